#pragma once
// Who calls the server: operators with their passwords (Argon2id hashes only), their
// branch rights, sessions shared through the database (so every server process on the
// same database knows them) and the audit trail of accepted changes.

#include "database.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

namespace adv::Internal {

// The operator that a request with the shared service token acts as.
inline const QString serviceOperator = QStringLiteral("SERVICO");

// Operator codes are stored upper case; a code typed in lower case is the same operator.
QString operatorCode(const QString& typed);

// libsodium's self-describing Argon2id string; verification takes about the same time
// whatever the password.
QByteArray hashPassword(const QByteArray& password);
bool verifyPassword(const QByteArray& hash, const QByteArray& password);

struct OperatorInfo
{
    QString code;
    QString name;
    bool allBranches = false;
    QStringList branches; // sorted; empty when allBranches
    bool hasPassword = false;
};

// branches = {"all"} gives every branch, present and future. Throws adv::Error when the
// code is taken or a branch does not exist.
void addOperator(Connection& c, const QString& code, const QString& name,
                 const QStringList& branches, const QByteArray& passwordHash);
// Throws adv::Error when there is no such operator.
void setPasswordHash(Connection& c, const QString& code, const QByteArray& passwordHash);
std::optional<OperatorInfo> findOperator(Connection& c, const QString& code);
QList<OperatorInfo> listOperators(Connection& c);

// The branches one caller may use.
struct Rights
{
    bool all = false;
    QSet<QString> branches;
    bool allows(const QString& branch) const { return all || branches.contains(branch); }
};
Rights rightsOf(Connection& c, const QString& operatorCode);

// The operator a request acts for, with that operator's rights.
struct Caller
{
    QString operatorCode;
    Rights rights;
};
Caller callerOf(Connection& c, const QString& operatorCode);

struct OperatorSession
{
    QByteArray token; // handed to the caller once; only its hash is stored
    QString operatorCode;
    QString name;
};

// Checks the password and opens a session; nullopt when the code or the password is wrong
// (the same answer, and about the same time, for both). The wait after repeated failures
// is the server's (see SignInLimiter), kept off this call.
std::optional<OperatorSession> startSession(Connection& c, const QString& code,
                                            const QByteArray& password);
// How far behind the real last use the stored one may be: the last use is written when it
// is older than this (a tenth of the idle limit, from 1 s to 1 min), so that most reads
// stay reads.
qint64 sessionRefreshMsecs(qint64 idleSeconds);
// The operator of a session still in use; a session idle longer than `idleSeconds` is
// ended, counted from its last use, never earlier (at most one refresh later). `nowMs`
// (UTC msecs) stands for the clock when not 0. The writes this may need (the last use
// refreshed, an ended session removed) run on `c` at once, or are handed to `later` when
// given, so that a caller that must not wait for the database's write lock only reads.
using LaterWrite = std::function<void(std::function<void(Connection&)>)>;
std::optional<QString> sessionOperator(Connection& c, const QByteArray& token, qint64 idleSeconds,
                                       qint64 nowMs = 0, const LaterWrite& later = {});
// Removes every session past its idle limit; the number removed.
int removeExpiredSessions(Connection& c, qint64 idleSeconds, qint64 nowMs = 0);
// Ends the session everywhere; unknown tokens are ignored.
void endSession(Connection& c, const QByteArray& token);

// One accepted change, written in the change's own transaction.
struct AuditEntry
{
    QString operatorCode;
    QString operation; // INCLUSAO, ALTERACAO, EXCLUSAO, GERANF, CANCELANF
    QString branch;
    QString client;
    QString service;
    QVariant saleDate; // naive msecs since the epoch (qint64) or null
    QString run;
    QString before; // JSON object of the old values, "" when none
    QString after;  // JSON object of the new values, "" when none
};
void recordAudit(Connection& c, const AuditEntry& e);

struct AuditFilter
{
    QString branch;
    QString since; // YYYY-MM-DD
    QString operatorCode;
};
// One line per audit row, oldest first, tab-separated.
QStringList auditLines(Connection& c, const AuditFilter& f);

} // namespace adv::Internal
