#include "remotereport.h"

#include "errors.h"
#include "routines.h"
#include "serverdata.h"

#include <QCoreApplication>

namespace adv {

ReportDefinition loadServerReportDefinition(FrameworkServer& server, const QString& code)
{
    const QVariantMap answer = server.call(QStringLiteral("GetReportDefinition"), {code}).toMap();
    const auto text = answer.constFind(QStringLiteral("text"));
    if (text == answer.constEnd())
        throw ReportDefinitionError(answer.value(QStringLiteral("message")).toString(),
                                    answer.value(QStringLiteral("missing")).toBool(),
                                    answer.value(QStringLiteral("dir")).toString());
    return parseReportDefinition(text->toString().toUtf8(),
                                 QStringLiteral("%1 (servidor)").arg(code));
}

RemoteReportRows::RemoteReportRows(FrameworkServer& server, const ReportDefinition& definition,
                                   TReportParams& params)
    : m_server(server), m_code(definition.code)
{
    QVariantList args{definition.code};
    for (const ReportParamDef& p : definition.params) {
        const TReportParam* given = ParamByName(params, p.name);
        if (!p.context.isEmpty() || !given)
            continue;
        QVariant value = reportParamValue(p, given->value);
        // Dates travel as ISO text, which the server reads back for every type.
        if (value.typeId() == QMetaType::QDate)
            value = value.toDate().toString(Qt::ISODate);
        else if (value.typeId() == QMetaType::QDateTime)
            value = value.toDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        args << p.name << value;
    }
    const QVariantMap answer = m_server.call(QStringLiteral("GetReportRun"), args).toMap();
    m_run = answer.value(QStringLiteral("run")).toString();
    const QVariantList context = answer.value(QStringLiteral("context")).toList();
    for (qsizetype i = 0; i + 1 < context.size(); i += 2) {
        const QString name = context[i].toString();
        if (TReportParam* target = ParamByName(params, name))
            target->value = context[i + 1];
        else
            params.append({name, context[i + 1]});
    }
    take(answer);
}

RemoteReportRows::~RemoteReportRows()
{
    if (!m_more || m_run.isEmpty())
        return;
    try {
        m_server.call(QStringLiteral("CloseReportRun"), {m_run});
    } catch (...) {
        // The server ends a run nobody reads from by itself.
    }
}

void RemoteReportRows::take(const QVariant& data)
{
    const QVariantMap answer = data.toMap();
    m_page = PacketOf(answer.value(QStringLiteral("page")));
    m_more = answer.value(QStringLiteral("more")).toBool();
    m_row = -1;
}

bool RemoteReportRows::next()
{
    while (m_row + 1 >= m_page.rowCount()) {
        if (!m_more)
            return false;
        const int columns = m_page.fieldCount();
        take(m_server.call(QStringLiteral("GetReportPage"), {m_run, qint64(++m_pageNo)}));
        // Every page has the columns of the first (their types follow their values).
        if (m_page.fieldCount() != columns)
            throw Error(QCoreApplication::translate("remotereport",
                                                    "Resposta inválida do servidor de aplicação."));
    }
    ++m_row;
    return true;
}

QVariant RemoteReportRows::value(int index) const
{
    return m_page.value(m_row, index);
}

int RemoteReportRows::indexOf(const QString& field) const
{
    const int i = m_page.fieldIndex(field);
    if (i < 0)
        throw Error(QCoreApplication::translate("reportquery",
                                                "A consulta do relatório '%1' não traz o campo %2.")
                        .arg(m_code, field));
    return i;
}

} // namespace adv
