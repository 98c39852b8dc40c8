#include "usercontext.h"

#include "dbgeral.h"
#include "errors.h"
#include "packet.h"

#include <QCoreApplication>
#include <QDir>
#include <QSqlError>
#include <QSqlQuery>

namespace adv {

namespace {

UserContext& current()
{
    static UserContext context;
    return context;
}

QString& configuredReportsDir()
{
    static QString dir;
    return dir;
}

QSqlQuery run(const QString& sql, const QVariantList& values)
{
    QSqlQuery query(dtmDBGeral().database());
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw Error(
            QCoreApplication::translate("usercontext", "Erro ao consultar o banco de dados: %1")
                .arg(query.lastError().text()));
    for (const QVariant& v : values)
        query.addBindValue(v);
    if (!query.exec())
        throw Error(
            QCoreApplication::translate("usercontext", "Erro ao consultar o banco de dados: %1")
                .arg(query.lastError().text()));
    return query;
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
    const QDateTime stored = storedDateTime(query.value(0));
    return stored.isValid() ? stored : hostProcessingDate();
}

QString OperatorBranchSelection(const QString& code)
{
    QSqlQuery op =
        run(QStringLiteral("SELECT IDTODASFILI FROM OPERADOR WHERE CDOPERADOR = ?"), {code});
    if (!op.next())
        return {};
    if (op.value(0).toString() == QLatin1String("S"))
        return QStringLiteral("T");
    QSqlQuery branches = run(QStringLiteral("SELECT CDFILIAL FROM OPERFILI WHERE CDOPERADOR = ? "
                                            "ORDER BY CDFILIAL"),
                             {code});
    QString selection;
    while (branches.next())
        selection += branches.value(0).toString() + QLatin1Char('_');
    return selection.isEmpty() ? QString() : QLatin1Char('_') + selection;
}

QString ValidaFilial(const QString& code, const QString& operatorCode, bool)
{
    if (code.trimmed().isEmpty())
        return {};
    QSqlQuery branch =
        run(QStringLiteral("SELECT NMFILIAL FROM FILIAL WHERE CDFILIAL = ?"), {code});
    if (!branch.next())
        throw Error(QCoreApplication::translate("usercontext", "Filial não cadastrada."));
    const QString name = branch.value(0).toString();
    QSqlQuery right = run(QStringLiteral("SELECT 1 FROM OPERADOR O WHERE O.CDOPERADOR = ? "
                                         "AND (O.IDTODASFILI = 'S' OR EXISTS (SELECT 1 FROM "
                                         "OPERFILI F WHERE F.CDOPERADOR = O.CDOPERADOR AND "
                                         "F.CDFILIAL = ?))"),
                          {operatorCode, code});
    if (!right.next())
        throw Error(QCoreApplication::translate("usercontext", "Operador sem acesso à filial."));
    return name;
}

void setReportsDir(const QString& dir)
{
    configuredReportsDir() = dir;
}

QString reportsDir()
{
    const QString& dir = configuredReportsDir();
    return dir.isEmpty() ? reportsDirDefault() : dir;
}

QString reportsDirDefault()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("reports"));
}

} // namespace adv
