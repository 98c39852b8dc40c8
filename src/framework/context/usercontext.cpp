#include "usercontext.h"

#include "dbgeral.h"
#include "errors.h"
#include "packet.h"
#include "serverdata.h"

#include <QCoreApplication>
#include <QDir>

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
    const QDateTime stored =
        storedDateTime(contextServer().call(QStringLiteral("GetDataProc"), {branch}));
    return stored.isValid() ? stored : hostProcessingDate();
}

QString OperatorBranchSelection(const QString&)
{
    // The server answers for the signed-in operator, whatever a caller names.
    return contextServer().call(QStringLiteral("GetOperatorBranches")).toString();
}

QString ValidaFilial(const QString& code, const QString&, bool)
{
    if (code.trimmed().isEmpty())
        return {};
    return contextServer().call(QStringLiteral("GetValidaFilial"), {code}).toString();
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
