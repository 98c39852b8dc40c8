/*
 * Keeps operators, their branch rights, sign-in sessions and the audit trail in the database.
 * startSession checks a password and hands out a random token, storing just its hash;
 * sessionOperator later turns a presented token back into an operator code, from which callerOf
 * can read the rights. Tokens are hashed the same way when stored, looked up and deleted, so the
 * three must change together. The functions that change operators or sessions open their own write
 * transaction, while recordAudit opens none and relies on its caller's.
 */
#include "identity.h"

#include <QDateTime>

#include <sodium.h>

#include <algorithm>

namespace adv::Internal {

namespace {

// The static is set once, even when several threads arrive together. sodium_init gives 1 when the
// library was already started, which is why the test is >= 0. A failure is remembered, so later
// calls throw too without trying again.
void initSodium()
{
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw Error(QStringLiteral("Não foi possível iniciar a biblioteca criptográfica."));
}

// A null that still carries the text type, so a bind has a type even without a value.
QVariant nullText()
{
    return QVariant(QMetaType::fromType<QString>());
}

QVariant textOrNull(const QString& s)
{
    return s.isEmpty() ? nullText() : QVariant(s);
}

qint64 nowMsecs()
{
    // Zone-less UTC, as every date-time the storage writes.
    return QDateTime::currentMSecsSinceEpoch();
}

// An unkeyed BLAKE2b hash without salt: the same token gives the same 64 hex characters, so a
// session can be found by equality. A fast hash is enough here because the token is 32 random
// bytes, not a password someone chose. Callers run initSodium first.
QString tokenHash(const QByteArray& token)
{
    unsigned char out[crypto_generichash_BYTES];
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(token.constData()),
                       size_t(token.size()), nullptr, 0);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(out), sizeof out).toHex());
}

// A hash that no password matches, verified when the operator is unknown so that a wrong
// code costs as long as a wrong password.
const QByteArray& decoyHash()
{
    // Made on first use and kept for the life of the process; the random password behind it is
    // thrown away.
    static const QByteArray h = [] {
        unsigned char random[32];
        randombytes_buf(random, sizeof random);
        return hashPassword(QByteArray(reinterpret_cast<const char*>(random), sizeof random));
    }();
    return h;
}

// An operator without rows here gets an empty list, which rightsOf turns into rights to no branch.
QStringList branchesOf(Connection& c, const QString& code)
{
    QStringList out;
    Statement q(c,
                QStringLiteral("SELECT CDFILIAL FROM OPERFILI WHERE CDOPERADOR = ? "
                               "ORDER BY CDFILIAL"),
                {code});
    while (q.next())
        out << q.value(0).toString();
    return out;
}

// Reads the columns by position, in the order operatorColumns selects them, and needs q to stand
// on a row. The branches take a second query on the same connection while q is still open.
OperatorInfo readOperator(Connection& c, const QSqlQuery& q)
{
    OperatorInfo o;
    o.code = q.value(0).toString();
    o.name = q.value(1).toString();
    o.allBranches = q.value(2).toString() == QLatin1String("S");
    // Whether a hash exists is all that leaves here, not the hash.
    o.hasPassword = !q.value(3).toString().isEmpty();
    if (!o.allBranches)
        o.branches = branchesOf(c, o.code);
    return o;
}

// Callers append WHERE or ORDER BY, with the leading space in their own part. The column order is
// what readOperator relies on.
const QString operatorColumns =
    QStringLiteral("SELECT CDOPERADOR, NMOPERADOR, IDTODASFILI, DSHASHSENHA FROM OPERADOR");

} // namespace

// " ana " and "ANA" both give "ANA". rightsOf and callerOf do not apply this, so they need the
// code as it is stored.
QString operatorCode(const QString& typed)
{
    return typed.trimmed().toUpper();
}

QByteArray hashPassword(const QByteArray& password)
{
    initSodium();
    char out[crypto_pwhash_STRBYTES];
    // The output is zero-terminated text that holds the salt and the cost parameters, so
    // verification needs nothing else and older hashes still verify if the limits here change.
    if (crypto_pwhash_str_alg(
            out, password.constData(), quint64(password.size()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
            crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw Error(QStringLiteral("Memória insuficiente para calcular o hash da senha."));
    return QByteArray(out);
}

bool verifyPassword(const QByteArray& hash, const QByteArray& password)
{
    initSodium();
    // An operator stored without a password has no hash and matches no password, not even an empty
    // one.
    if (hash.isEmpty())
        return false;
    return crypto_pwhash_str_verify(hash.constData(), password.constData(),
                                    quint64(password.size())) == 0;
}

// The checks and inserts share one write transaction, committed at the end, so an unknown branch
// throws before the operator's row is committed.
void addOperator(Connection& c, const QString& code, const QString& name,
                 const QStringList& branches, const QByteArray& passwordHash)
{
    const QString op = operatorCode(code);
    // The length is measured on the trimmed code, the form that is stored.
    if (op.isEmpty() || op.size() > 12)
        throw Error(QStringLiteral("O código do operador deve ter de 1 a 12 caracteres."));
    if (name.trimmed().isEmpty())
        throw Error(QStringLiteral("O nome do operador deve ser informado."));
    // "all" anywhere in the list wins: the other entries are then neither checked nor stored.
    const bool all = branches.contains(QStringLiteral("all"));
    Transaction tx(c, true);
    if (c.exec(operatorColumns + QStringLiteral(" WHERE CDOPERADOR = ?"), {op}).next())
        throw Error(QStringLiteral("Operador %1 já cadastrado.").arg(op));
    c.exec(QStringLiteral("INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR, IDTODASFILI, "
                          "DSHASHSENHA) VALUES (?, ?, ?, ?)"),
           {op, name.trimmed(), all ? QStringLiteral("S") : QStringLiteral("N"),
            passwordHash.isEmpty() ? nullText() : QVariant(QString::fromLatin1(passwordHash))});
    if (!all)
        for (const QString& b : branches) {
            if (!c.exec(QStringLiteral("SELECT 1 FROM FILIAL WHERE CDFILIAL = ?"), {b}).next())
                throw Error(QStringLiteral("Filial não cadastrada: %1.").arg(b));
            c.exec(QStringLiteral("INSERT INTO OPERFILI (CDOPERADOR, CDFILIAL) VALUES (?, ?)"),
                   {op, b});
        }
    tx.commit();
}

void setPasswordHash(Connection& c, const QString& code, const QByteArray& passwordHash)
{
    const QString op = operatorCode(code);
    Transaction tx(c, true);
    // An UPDATE that matches no row is not an error, so an unknown code has to be found out here.
    if (!c.exec(operatorColumns + QStringLiteral(" WHERE CDOPERADOR = ?"), {op}).next())
        throw Error(QStringLiteral("Operador %1 não cadastrado.").arg(op));
    c.exec(QStringLiteral("UPDATE OPERADOR SET DSHASHSENHA = ? WHERE CDOPERADOR = ?"),
           {QString::fromLatin1(passwordHash), op});
    // A new password ends the sessions opened with the old one.
    c.exec(QStringLiteral("DELETE FROM SESSAO WHERE CDOPERADOR = ?"), {op});
    tx.commit();
}

std::optional<OperatorInfo> findOperator(Connection& c, const QString& code)
{
    Transaction tx(c, false);
    QSqlQuery q =
        c.exec(operatorColumns + QStringLiteral(" WHERE CDOPERADOR = ?"), {operatorCode(code)});
    if (!q.next())
        return std::nullopt;
    return readOperator(c, q);
}

QList<OperatorInfo> listOperators(Connection& c)
{
    Transaction tx(c, false);
    QList<OperatorInfo> out;
    QSqlQuery q = c.exec(operatorColumns + QStringLiteral(" ORDER BY CDOPERADOR"));
    while (q.next())
        out << readOperator(c, q);
    return out;
}

// An unknown operator gets empty rights, which allow nothing, rather than an error. The service
// operator is answered without a query and needs no row in OPERADOR.
Rights rightsOf(Connection& c, const QString& code)
{
    Rights r;
    if (code == serviceOperator) {
        r.all = true;
        return r;
    }
    Statement q(c, QStringLiteral("SELECT IDTODASFILI FROM OPERADOR WHERE CDOPERADOR = ?"), {code});
    if (!q.next())
        return r;
    r.all = q.value(0).toString() == QLatin1String("S");
    if (!r.all)
        for (const QString& b : branchesOf(c, code))
            r.branches.insert(b);
    return r;
}

Caller callerOf(Connection& c, const QString& code)
{
    if (code == serviceOperator)
        return Caller{code, rightsOf(c, code)};
    // In a read transaction of its own, whose end resets the statements: one left open in
    // autocommit would keep an old snapshot, and the write that follows on this connection
    // would then fail at once with "database is locked".
    Transaction tx(c, false);
    Caller caller{code, rightsOf(c, code)};
    tx.commit();
    return caller;
}

// The slow password check runs between two transactions: the read one ends with its block, and the
// write one opens after the password is accepted, so neither is held open while hashing. An
// unknown code and an operator without a password both leave the hash empty and get the same
// answer.
std::optional<OperatorSession> startSession(Connection& c, const QString& code,
                                            const QByteArray& password)
{
    initSodium();
    const QString op = operatorCode(code);
    QByteArray hash;
    QString name;
    {
        Transaction tx(c, false);
        QSqlQuery q = c.exec(QStringLiteral("SELECT NMOPERADOR, DSHASHSENHA FROM OPERADOR WHERE "
                                            "CDOPERADOR = ?"),
                             {op});
        if (q.next()) {
            name = q.value(0).toString();
            hash = q.value(1).toString().toLatin1();
        }
    }
    // The verification must stay on the left of &&: with the empty test first, an unknown code
    // would skip the hashing and answer sooner.
    const bool ok =
        verifyPassword(hash.isEmpty() ? decoyHash() : hash, password) && !hash.isEmpty();
    if (!ok)
        return std::nullopt;
    unsigned char random[32];
    randombytes_buf(random, sizeof random);
    OperatorSession s;
    s.token = QByteArray(reinterpret_cast<const char*>(random), sizeof random).toHex();
    s.operatorCode = op;
    s.name = name;
    const QString now = storageDateTime(nowMsecs());
    Transaction tx(c, true);
    c.exec(QStringLiteral("INSERT INTO SESSAO (DSHASHTOKEN, CDOPERADOR, DTINICIO, DTULTIMOUSO) "
                          "VALUES (?, ?, ?, ?)"),
           {tokenHash(s.token), op, now, now});
    tx.commit();
    return s;
}

// A tenth of the limit, in milliseconds: 300 s gives 30000, 5 s gives 500 raised to 1000, and
// 28800 s gives 2880000 cut to 60000.
qint64 sessionRefreshMsecs(qint64 idleSeconds)
{
    return std::clamp<qint64>(idleSeconds * 100, 1000, 60 * 1000);
}

std::optional<QString> sessionOperator(Connection& c, const QByteArray& token, qint64 idleSeconds,
                                       qint64 nowMs, const LaterWrite& later)
{
    initSodium();
    const QString key = tokenHash(token);
    QString op;
    qint64 lastUse = 0;
    {
        Transaction tx(c, false);
        // The join makes a session whose operator no longer exists count as unknown.
        Statement q(c,
                    QStringLiteral("SELECT S.CDOPERADOR, %1 FROM SESSAO S JOIN OPERADOR O ON "
                                   "O.CDOPERADOR = S.CDOPERADOR WHERE S.DSHASHTOKEN = ?")
                        .arg(c.dateTimeText(QStringLiteral("S.DTULTIMOUSO"))),
                    {key});
        if (!q.next())
            return std::nullopt;
        op = q.value(0).toString();
        // A last use that can't be read counts as 1970, so the session is treated as expired.
        lastUse = parseStorageDateTime(q.value(1).toString()).value_or(0);
    }
    const qint64 now = nowMs ? nowMs : nowMsecs();
    // The stored last use is at most one refresh behind the real one: counted from it with
    // that much more, no session ends before it has been idle its whole limit.
    const qint64 refresh = sessionRefreshMsecs(idleSeconds);
    // Capturing by reference is fine for this helper, which runs within the call. The work given
    // to it may run after the call has returned, on another connection, so those lambdas copy what
    // they need and use the connection they are passed.
    const auto write = [&](std::function<void(Connection&)> w) {
        if (later)
            later(std::move(w));
        else
            w(c);
    };
    // With a limit of 300 s the refresh is 30 s, so the session ends once the stored last use is
    // more than 330 s old.
    if (now - lastUse > idleSeconds * 1000 + refresh) {
        write([token](Connection& wc) { endSession(wc, token); });
        return std::nullopt;
    }
    // The captured time is that of the request, so a write that runs late still stores when the
    // session was used.
    if (now - lastUse >= refresh)
        write([key, now](Connection& wc) {
            Transaction tx(wc, true);
            wc.exec(QStringLiteral("UPDATE SESSAO SET DTULTIMOUSO = ? WHERE DSHASHTOKEN = ?"),
                    {storageDateTime(now), key});
            tx.commit();
        });
    return op;
}

// Uses the same cutoff as sessionOperator, limit plus refresh. Without the refresh, this could
// remove a session that sessionOperator would still accept.
int removeExpiredSessions(Connection& c, qint64 idleSeconds, qint64 nowMs)
{
    const qint64 now = nowMs ? nowMs : nowMsecs();
    Transaction tx(c, true);
    const int n =
        c.write(QStringLiteral("DELETE FROM SESSAO WHERE DTULTIMOUSO < ?"),
                {storageDateTime(now - idleSeconds * 1000 - sessionRefreshMsecs(idleSeconds))});
    tx.commit();
    return n;
}

void endSession(Connection& c, const QByteArray& token)
{
    initSodium();
    Transaction tx(c, true);
    c.exec(QStringLiteral("DELETE FROM SESSAO WHERE DSHASHTOKEN = ?"), {tokenHash(token)});
    tx.commit();
}

// Optional fields left empty are stored as NULL; the operator, operation and branch are bound as
// they come.
void recordAudit(Connection& c, const AuditEntry& e)
{
    // Nothing waits for the row: on PostgreSQL it goes with the next statement or the commit.
    c.writeLater(
        QStringLiteral("INSERT INTO AUDITORIA (DTEVENTO, CDOPERADOR, IDOPERACAO, CDFILIAL, "
                       "CDCLIENTE, CDSERVFILI, DTVENDA, NRAPURACFAT, DSANTERIOR, DSNOVO) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {storageDateTime(nowMsecs()), e.operatorCode, e.operation, e.branch, textOrNull(e.client),
         textOrNull(e.service),
         e.saleDate.isNull() ? nullText() : QVariant(storageDateTime(e.saleDate.toLongLong())),
         textOrNull(e.run), textOrNull(e.before), textOrNull(e.after)});
}

QStringList auditLines(Connection& c, const AuditFilter& f)
{
    // The condition that is true for every row lets each filter add its part with AND. Filter
    // values go in as binds, appended in the same order as their question marks.
    QString sql = QStringLiteral("SELECT %1, CDOPERADOR, IDOPERACAO, CDFILIAL, CDCLIENTE, "
                                 "CDSERVFILI, %2, NRAPURACFAT, DSANTERIOR, DSNOVO FROM AUDITORIA "
                                 "WHERE 1 = 1")
                      .arg(c.dateTimeText(QStringLiteral("DTEVENTO")),
                           c.dateTimeText(QStringLiteral("DTVENDA")));
    QVariantList binds;
    if (!f.branch.isEmpty()) {
        sql += QStringLiteral(" AND CDFILIAL = ?");
        binds << f.branch;
    }
    // Inclusive: a bare date takes in that whole day.
    if (!f.since.isEmpty()) {
        sql += QStringLiteral(" AND DTEVENTO >= ?");
        binds << f.since;
    }
    if (!f.operatorCode.isEmpty()) {
        sql += QStringLiteral(" AND CDOPERADOR = ?");
        binds << operatorCode(f.operatorCode);
    }
    sql += QStringLiteral(" ORDER BY NRAUDITORIA");
    Transaction tx(c, false);
    QSqlQuery q = c.exec(sql, binds);
    QStringList out;
    while (q.next()) {
        QStringList cells;
        // Ten cells in the order of the SELECT, where 0 and 6 are the two dates. A NULL gives an
        // empty cell, so the columns stay aligned; an empty sale date does not parse and is left
        // as it is.
        for (int i = 0; i < 10; ++i)
            cells << q.value(i).toString();
        // Both databases print dates as the storage writes them.
        for (int i : {0, 6})
            if (const auto ms = parseStorageDateTime(cells[i]))
                cells[i] = storageDateTime(*ms);
        out << cells.join(u'\t');
    }
    return out;
}

} // namespace adv::Internal
