#pragma once
// The user's context: who works, on which branch and day, and where the application
// server is (and the embedded server's database). The host sets it once at start (from its options
// and configuration); screens read it through the classic routines below.

#include "advsale_context_export.h"

#include <QDate>
#include <QDateTime>
#include <QString>

namespace adv {

struct UserContext
{
    QString operatorCode;
    QString branch;         // the processing branch
    bool perBranch = false; // the module works on the processing branch only
    QDate processingDate;   // invalid: today
    QString serverHost;
    int serverPort = 0;
    bool serverTls = false; // HTTPS, the server's certificate checked
    QString serverCaFile;   // the authorities that certificate is checked against (PEM)
    QString token;          // bearer token for the application server; never shown or logged
    QString database;       // "sqlite:PATH" or "postgresql://user[:pass]@host[:port]/db"
    QString language;       // the screens' language: "en"; empty or "pt" for the built-in texts
};

ADVSALE_CONTEXT_EXPORT void setUserContext(const UserContext& context);
ADVSALE_CONTEXT_EXPORT const UserContext& userContext();

ADVSALE_CONTEXT_EXPORT QString FiliProc(); // the processing branch
ADVSALE_CONTEXT_EXPORT bool ModuFili(); // true when the module works on the processing branch only
ADVSALE_CONTEXT_EXPORT QString Operador(); // the operator code
ADVSALE_CONTEXT_EXPORT QString WebURL();   // the application server's host
ADVSALE_CONTEXT_EXPORT int WebPort();      // the application server's port

// The processing date of the context (today unless configured), as a naive date-time.
ADVSALE_CONTEXT_EXPORT QDateTime hostProcessingDate();

// The host routines below read on the application server of the context (the desktop
// holds no database connection), for the signed-in operator; they raise Error when the
// server cannot be reached.

// The processing date stored for branch `code`; for an empty code, a branch that does not
// exist, one without a stored date or one the operator may not use, the context's date.
ADVSALE_CONTEXT_EXPORT QDateTime DataProc(const QString& code);

// The name of branch `code`. An empty code gives "" without error; otherwise raises
// "Filial não cadastrada." or "Operador sem acesso à filial." (decided on the server for the
// signed-in operator). `operatorCode` and `flag` are kept for the callers' signature.
ADVSALE_CONTEXT_EXPORT QString ValidaFilial(const QString& code, const QString& operatorCode,
                                            bool flag = false);

// The branches the signed-in operator may use, as a selection string: "T" for every branch,
// otherwise each branch code followed by "_" after a leading "_" ("_0001_0002_"), and "" for
// an operator that may use none. `code` is kept for the callers' signature.
ADVSALE_CONTEXT_EXPORT QString OperatorBranchSelection(const QString& code);

// The folder of report definitions. Kept apart from the context, which the host publishes
// whole, so that a setting made before or after the host starts (the host's --reports or
// [reports] dir=, the scenario runner's `reports DIR`) stays. An empty `dir` restores the
// default: reportsDirDefault().
ADVSALE_CONTEXT_EXPORT void setReportsDir(const QString& dir);
ADVSALE_CONTEXT_EXPORT QString reportsDir();
// "reports" beside the running executable (the build copies the definitions there).
ADVSALE_CONTEXT_EXPORT QString reportsDirDefault();

} // namespace adv
