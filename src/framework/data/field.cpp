#include "field.h"

#include "clientdataset.h"
#include "errors.h"

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace adv {

QString formatFloatBr(double v)
{
    if (v == 0)
        v = 0; // no "-0"
    QString s = QString::number(v, 'f', QLocale::FloatingPointShortest);
    s.replace(u'.', u',');
    return s;
}

std::optional<double> parseFloatBr(const QString& text)
{
    QString s = text.trimmed();
    if (s.isEmpty())
        return std::nullopt;
    if (s.contains(u',')) {
        s.remove(u'.');
        s.replace(u',', u'.');
    }
    bool ok = false;
    const double v = QLocale::c().toDouble(s, &ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

QString formatDateTimeBr(const QDateTime& dt)
{
    if (!dt.isValid())
        return QString();
    const QTime t = dt.time();
    if (t == QTime(0, 0))
        return dt.date().toString(u"dd/MM/yyyy");
    return dt.date().toString(u"dd/MM/yyyy") + u' ' + t.toString(u"hh:mm:ss");
}

std::optional<QDateTime> parseDateTimeBr(const QString& text)
{
    static const QRegularExpression re(
        QStringLiteral(R"(^(\d{1,2})/(\d{1,2})/(\d{4})(?:\s+(\d{1,2}):(\d{2})(?::(\d{2}))?)?$)"));
    const QString s = text.trimmed();
    const auto m = re.match(s);
    if (m.hasMatch()) {
        const QDate d(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
        QTime t(0, 0);
        if (m.hasCaptured(4))
            t = QTime(m.captured(4).toInt(), m.captured(5).toInt(),
                      m.hasCaptured(6) ? m.captured(6).toInt() : 0);
        if (!d.isValid() || !t.isValid())
            return std::nullopt;
        return naiveDateTime(d, t);
    }
    const QByteArray u = s.toUtf8();
    if (const auto ms = parseIsoMsecs(std::string_view(u.constData(), size_t(u.size()))))
        return naiveFromMsecs(*ms);
    return std::nullopt;
}

Field::Field(ClientDataSet* dataSet, const QString& fieldName, FieldType type, int size,
             const QString& componentName)
    : QObject(dataSet), m_dataSet(dataSet), m_name(fieldName), m_type(type), m_size(size)
{
    setObjectName(componentName);
}

Field::~Field() = default;

QString Field::displayLabel() const
{
    return m_label.isEmpty() ? m_name : m_label;
}

int Field::displayWidth() const
{
    if (m_displayWidth > 0)
        return m_displayWidth;
    switch (m_type) {
    case FieldType::String:
        return m_size > 0 ? m_size : 20;
    case FieldType::DateTime:
        return 10;
    case FieldType::Float:
    case FieldType::Integer:
        return 10;
    }
    return 10;
}

bool Field::isNull() const
{
    const int r = m_col >= 0 ? m_dataSet->currentStoreRow() : -1;
    return r < 0 || m_dataSet->store().isNull(r, m_col);
}

QVariant Field::value() const
{
    if (isNull())
        return QVariant();
    const QVariant v = m_dataSet->store().value(m_dataSet->currentStoreRow(), m_col);
    if (m_colType == m_type)
        return v;
    try {
        return convertToField(v, desc());
    } catch (const CodecError&) {
        return v; // a column that does not fit the declared type shows what it holds
    }
}

QString Field::asString() const
{
    if (isNull())
        return QString();
    const Packet& p = m_dataSet->store();
    const int r = m_dataSet->currentStoreRow();
    switch (m_colType) {
    case FieldType::String:
        return p.stringAt(r, m_col);
    case FieldType::Float:
        return formatFloatBr(p.floatAt(r, m_col));
    case FieldType::Integer:
        return QString::number(p.integerAt(r, m_col));
    case FieldType::DateTime:
        return formatDateTimeBr(naiveFromMsecs(p.msecsAt(r, m_col)));
    }
    return QString();
}

double Field::asFloat() const
{
    if (isNull())
        return 0;
    const Packet& p = m_dataSet->store();
    const int r = m_dataSet->currentStoreRow();
    switch (m_colType) {
    case FieldType::Float:
        return p.floatAt(r, m_col);
    case FieldType::Integer:
        return double(p.integerAt(r, m_col));
    case FieldType::String: {
        const QString s = p.stringAt(r, m_col);
        if (s.trimmed().isEmpty())
            return 0;
        if (const auto v = parseFloatBr(s))
            return *v;
        throw Error(QCoreApplication::translate("field", "'%1' não é um número válido.").arg(s));
    }
    case FieldType::DateTime:
        break;
    }
    throw Error(QCoreApplication::translate("field", "O campo '%1' não é numérico.").arg(m_name));
}

qint64 Field::asInteger() const
{
    if (isNull())
        return 0;
    if (m_colType == FieldType::Integer)
        return m_dataSet->store().integerAt(m_dataSet->currentStoreRow(), m_col);
    return qRound64(asFloat());
}

QDateTime Field::asDateTime() const
{
    if (isNull())
        return QDateTime();
    const Packet& p = m_dataSet->store();
    const int r = m_dataSet->currentStoreRow();
    if (m_colType == FieldType::DateTime)
        return naiveFromMsecs(p.msecsAt(r, m_col));
    if (m_colType == FieldType::String) {
        const QString s = p.stringAt(r, m_col);
        if (s.trimmed().isEmpty())
            return QDateTime();
        if (const auto dt = parseDateTimeBr(s))
            return *dt;
        throw Error(QCoreApplication::translate("field", "'%1' não é uma data válida.").arg(s));
    }
    throw Error(QCoreApplication::translate("field", "O campo '%1' não é uma data.").arg(m_name));
}

QVariant Field::fromText(const QString& s) const
{
    switch (m_type) {
    case FieldType::String:
        return s;
    case FieldType::Float: {
        if (s.trimmed().isEmpty())
            return QVariant();
        if (const auto v = parseFloatBr(s))
            return *v;
        throw Error(QCoreApplication::translate("field", "'%1' não é um número válido.").arg(s));
    }
    case FieldType::Integer: {
        if (s.trimmed().isEmpty())
            return QVariant();
        bool ok = false;
        const qint64 v = s.trimmed().toLongLong(&ok);
        if (ok)
            return v;
        throw Error(
            QCoreApplication::translate("field", "'%1' não é um número inteiro válido.").arg(s));
    }
    case FieldType::DateTime: {
        if (s.trimmed().isEmpty())
            return QVariant();
        if (const auto dt = parseDateTimeBr(s))
            return *dt;
        throw Error(QCoreApplication::translate("field", "'%1' não é uma data válida.").arg(s));
    }
    }
    return QVariant();
}

void Field::setValue(const QVariant& v)
{
    m_dataSet->checkFieldWritable(*this);
    QVariant x;
    if (v.isValid() && !v.isNull()) {
        if (v.metaType().id() == QMetaType::QString && m_type != FieldType::String)
            x = fromText(v.toString());
        else
            x = convertToField(v, desc());
    }
    assign(x);
}

void Field::setAsString(const QString& s)
{
    m_dataSet->checkFieldWritable(*this);
    assign(fromText(s));
}

void Field::setAsFloat(double v)
{
    setValue(v);
}
void Field::setAsDateTime(const QDateTime& dt)
{
    setValue(dt.isValid() ? QVariant(dt) : QVariant());
}

void Field::clear()
{
    m_dataSet->checkFieldWritable(*this);
    assign(QVariant());
}

void Field::assign(const QVariant& converted)
{
    QVariant x = converted;
    if (x.isValid() && m_type == FieldType::String && m_size > 0) {
        const QString s = x.toString();
        // Refused rather than cut: a cut value would be stored without anybody noticing.
        if (s.size() > m_size)
            throw Error(
                QStringLiteral("O valor '%1' excede o tamanho do campo '%2' (%3 caracteres).")
                    .arg(s, displayLabel())
                    .arg(m_size));
    }
    if (x.isValid() && m_colType != m_type)
        x = convertToField(x, FieldDesc{m_name, m_colType, 0});
    m_dataSet->writeField(*this, x);
    if (onChange)
        onChange(*this);
}

QString Field::defaultEditText() const
{
    if (isNull())
        return QString();
    switch (m_type) {
    case FieldType::String:
        return asString();
    case FieldType::Float:
        return formatFloatBr(asFloat());
    case FieldType::Integer:
        return QString::number(asInteger());
    case FieldType::DateTime:
        return formatDateTimeBr(asDateTime());
    }
    return QString();
}

QString Field::defaultDisplayText() const
{
    if (m_type == FieldType::Float && !m_displayFormat.isEmpty() && !isNull()) {
        const qsizetype dot = m_displayFormat.indexOf(u'.');
        const int decimals = dot < 0 ? 0 : int(m_displayFormat.size() - dot - 1);
        QLocale br(QLocale::Portuguese, QLocale::Brazil);
        if (!m_displayFormat.contains(u','))
            br.setNumberOptions(QLocale::OmitGroupSeparator);
        return br.toString(asFloat(), 'f', decimals);
    }
    return defaultEditText();
}

QString Field::displayText() const
{
    QString t = defaultDisplayText();
    if (onGetText)
        onGetText(const_cast<Field&>(*this), t, true);
    return t;
}

QString Field::text() const
{
    QString t = defaultEditText();
    if (onGetText)
        onGetText(const_cast<Field&>(*this), t, false);
    return t;
}

void Field::setText(const QString& text)
{
    if (onSetText)
        onSetText(*this, text);
    else
        setAsString(text);
}

void Field::focusControl()
{
    if (m_dataSet->focusHook)
        m_dataSet->focusHook(*this);
}

} // namespace adv
