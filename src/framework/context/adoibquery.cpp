#include "adoibquery.h"

#include "clientdataset.h"
#include "errors.h"
#include "packet.h"
#include "routines.h"
#include "serverdata.h"

#include <QCoreApplication>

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
    return SQL.join(QLatin1Char('\n'));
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
    // The server knows the statement by its text and runs its own copy of it, with these
    // values bound and the operator's branch rights applied.
    QVariantList args{activeText()};
    for (const auto& p : m_params)
        args << p->name() << p->value();
    Packet answer;
    try {
        answer = PacketOf(contextServer().call(QStringLiteral("GetQuery"), args));
    } catch (const Error& e) {
        throw Error(QCoreApplication::translate("adoibquery", "Erro na consulta '%1': %2")
                        .arg(objectName(), e.text()));
    }
    // The declared fields keep their types and sizes; the others come as the server sent.
    QList<FieldDesc> descs;
    for (const FieldDesc& f : answer.fields()) {
        FieldDesc desc = f;
        desc.name = f.name.toUpper();
        if (Field* declared = m_query->findField(desc.name)) {
            desc.type = declared->dataType();
            desc.size = declared->size();
        }
        descs.append(desc);
    }
    Packet packet(descs);
    packet.reserve(answer.rowCount());
    for (int r = 0; r < answer.rowCount(); ++r)
        packet.appendRow(answer.rowValues(r));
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
