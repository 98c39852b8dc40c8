#include "adoibquery.h"

#include "clientdataset.h"
#include "dbgeral.h"
#include "errors.h"
#include "packet.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

namespace adv {

TADOIBQuery::TADOIBQuery(QObject* parent, const QString& componentName) : QObject(parent)
{
    setObjectName(componentName);
    // The inner dataset is a child of the query: a lookup button finds the query to run
    // through its dataset's parent.
    m_query = new ClientDataSet(this, componentName);
}

TADOIBQuery::~TADOIBQuery() = default;

TADOIBStringField* TADOIBQuery::AddStringField(const QString& name, int size)
{
    return m_query->addField(name, FieldType::String, size, objectName() + name);
}

QStringList TADOIBQuery::parameterNames(const QString& text)
{
    QStringList names;
    QChar quote;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            continue;
        }
        if (c != QLatin1Char(':'))
            continue;
        if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char(':')) {
            ++i; // "::type" is a cast, not a parameter
            continue;
        }
        qsizetype end = i + 1;
        while (end < text.size() && (text.at(end).isLetterOrNumber() || text.at(end) == '_'))
            ++end;
        if (end > i + 1) {
            const QString name = text.mid(i + 1, end - i - 1);
            if (!names.contains(name, Qt::CaseInsensitive))
                names.append(name);
        }
        i = end - 1;
    }
    return names;
}

QString TADOIBQuery::activeText() const
{
    const QString driver = dtmDBGeral().driverName();
    const QStringList* lines = &SQL;
    if (driver == QLatin1String("QOCI") && !SQL_ORACLE.isEmpty())
        lines = &SQL_ORACLE;
    else if ((driver == QLatin1String("QODBC") || driver == QLatin1String("QTDS")) &&
             !SQL_MSSQL.isEmpty())
        lines = &SQL_MSSQL;
    return lines->join(QLatin1Char('\n'));
}

void TADOIBQuery::syncParams()
{
    // Parameters follow the text; values of names that stay are kept.
    const QString text = SQL.join(QLatin1Char('\n'));
    if (text == m_paramsText && !m_params.empty())
        return;
    m_paramsText = text;
    std::vector<std::unique_ptr<TParam>> next;
    for (const QString& name : parameterNames(text)) {
        auto it = std::find_if(m_params.begin(), m_params.end(), [&](const auto& p) {
            return p->name().compare(name, Qt::CaseInsensitive) == 0;
        });
        next.push_back(it != m_params.end() ? std::move(*it) : std::make_unique<TParam>(name));
    }
    m_params = std::move(next);
}

TParam* TADOIBQuery::ParamByName(const QString& name)
{
    syncParams();
    for (const auto& p : m_params) {
        if (p->name().compare(name, Qt::CaseInsensitive) == 0)
            return p.get();
    }
    throw Error(
        QCoreApplication::translate("adoibquery", "Parâmetro '%1' não encontrado.").arg(name));
}

void TADOIBQuery::Open()
{
    if (Active())
        return;
    syncParams();
    const QString text = activeText();
    QSqlQuery query(dtmDBGeral().database());
    query.setForwardOnly(true);
    if (!query.prepare(text))
        throw Error(QCoreApplication::translate("adoibquery", "Erro na consulta '%1': %2")
                        .arg(objectName(), query.lastError().text()));
    for (const QString& name : parameterNames(text)) {
        // Unset parameters are bound as null rather than refused.
        QVariant value;
        for (const auto& p : m_params) {
            if (p->name().compare(name, Qt::CaseInsensitive) == 0)
                value = p->value();
        }
        query.bindValue(QLatin1Char(':') + name, value);
    }
    if (!query.exec())
        throw Error(QCoreApplication::translate("adoibquery", "Erro na consulta '%1': %2")
                        .arg(objectName(), query.lastError().text()));

    const QSqlRecord record = query.record();
    QList<FieldDesc> descs;
    for (int i = 0; i < record.count(); ++i) {
        const QString name = record.fieldName(i).toUpper();
        FieldDesc desc{name, FieldType::String, 0};
        if (Field* declared = m_query->findField(name)) {
            desc.type = declared->dataType();
            desc.size = declared->size();
        } else {
            switch (record.field(i).metaType().id()) {
            case QMetaType::Int:
            case QMetaType::LongLong:
            case QMetaType::UInt:
            case QMetaType::ULongLong:
                desc.type = FieldType::Integer;
                break;
            case QMetaType::Double:
                desc.type = FieldType::Float;
                break;
            case QMetaType::QDate:
            case QMetaType::QDateTime:
                desc.type = FieldType::DateTime;
                break;
            default:
                break;
            }
        }
        descs.append(desc);
    }
    Packet packet(descs);
    while (query.next()) {
        QVariantList row;
        row.reserve(descs.size());
        for (int i = 0; i < descs.size(); ++i) {
            QVariant v = query.value(i);
            if (descs[i].type == FieldType::String && !v.isNull())
                v = v.toString();
            row.append(v);
        }
        packet.appendRow(row);
    }
    m_query->setData(packet);
}

void TADOIBQuery::Close()
{
    m_query->close();
}

bool TADOIBQuery::Active() const
{
    return m_query->active();
}

bool TADOIBQuery::IsEmpty() const
{
    return !m_query->active() || m_query->isEmpty();
}

} // namespace adv
