#include "usercontext.h"

#include "dbgeral.h"
#include "errors.h"
#include "packet.h"

#include <QSqlError>
#include <QSqlQuery>

namespace adv {

namespace {

UserContext& current()
{
    static UserContext context;
    return context;
}

QSqlQuery run(const QString& sql, const QVariantList& values)
{
    QSqlQuery query(dtmDBGeral().database());
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw Error(
            QStringLiteral("Erro ao consultar o banco de dados: %1").arg(query.lastError().text()));
    for (const QVariant& v : values)
        query.addBindValue(v);
    if (!query.exec())
        throw Error(
            QStringLiteral("Erro ao consultar o banco de dados: %1").arg(query.lastError().text()));
    return query;
}

// A stored date: a DATE/TIMESTAMP column (PostgreSQL) or ISO text (SQLite).
QDateTime storedDate(const QVariant& value)
{
    if (value.isNull())
        return {};
    if (value.metaType().id() == QMetaType::QDate)
        return naiveDateTime(value.toDate());
    if (value.metaType().id() == QMetaType::QDateTime) {
        const QDateTime dt = value.toDateTime();
        return naiveDateTime(dt.date(), dt.time());
    }
    const QString text = value.toString().trimmed();
    if (const auto msecs = parseIsoMsecs(text.toStdString()))
        return naiveFromMsecs(*msecs);
    const QDateTime spaced = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (spaced.isValid())
        return naiveDateTime(spaced.date(), spaced.time());
    return {};
}

} // namespace

void setUserContext(const UserContext& context)
{
    current() = context;
}

const UserContext& userContext()
{
    return current();
}

QString FiliProc()
{
    return current().branch;
}

bool ModuFili()
{
    return current().perBranch;
}

QString Operador()
{
    return current().operatorCode;
}

QString WebURL()
{
    return current().serverHost;
}

int WebPort()
{
    return current().serverPort;
}

QDateTime hostProcessingDate()
{
    const QDate date = current().processingDate;
    return naiveDateTime(date.isValid() ? date : QDate::currentDate());
}

QDateTime DataProc(const QString& code)
{
    const QString branch = code.trimmed();
    if (branch.isEmpty())
        return hostProcessingDate();
    QSqlQuery query =
        run(QStringLiteral("SELECT DTPROCESSA FROM FILIAL WHERE CDFILIAL = ?"), {branch});
    if (!query.next())
        return hostProcessingDate();
    const QDateTime stored = storedDate(query.value(0));
    return stored.isValid() ? stored : hostProcessingDate();
}

QString ValidaFilial(const QString& code, const QString& operatorCode, bool)
{
    if (code.trimmed().isEmpty())
        return {};
    QSqlQuery branch =
        run(QStringLiteral("SELECT NMFILIAL FROM FILIAL WHERE CDFILIAL = ?"), {code});
    if (!branch.next())
        throw Error(QStringLiteral("Filial não cadastrada."));
    const QString name = branch.value(0).toString();
    QSqlQuery right = run(QStringLiteral("SELECT 1 FROM OPERADOR O WHERE O.CDOPERADOR = ? "
                                         "AND (O.IDTODASFILI = 'S' OR EXISTS (SELECT 1 FROM "
                                         "OPERFILI F WHERE F.CDOPERADOR = O.CDOPERADOR AND "
                                         "F.CDFILIAL = ?))"),
                          {operatorCode, code});
    if (!right.next())
        throw Error(QStringLiteral("Operador sem acesso à filial."));
    return name;
}

} // namespace adv
