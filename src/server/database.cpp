/*
 * Runs SQL for the server on SQLite or PostgreSQL and gives both the same transactions, batches
 * and error type. A Connection opens the database through Qt, then takes the native handle beneath
 * it; Statement and RowReader use that handle for one query each, while exec() and stream() stay
 * with Qt's own queries. Control over nesting lies in a few flags: begin() opens a real
 * transaction, a savepoint or nothing at all, depending on whether a batch is open, and commit()
 * and rollback() read the same flags to undo the matching step. On PostgreSQL, BEGIN and queued
 * writes are held back in the session object, so each path that goes around it must flush it
 * first. Failures are thrown as DbError, except in the rollback paths.
 */
#include "database.h"

#include "packet.h"
#include "pgsession.h"
#include "sqlitebind.h"

#include <QSqlDriver>
#include <QSqlError>

#include <atomic>
#include <map>
#include <memory>

#include <sqlite3.h>

namespace adv::Internal {

extern const char sqliteSchema[];
extern const char postgresqlSchema[];

namespace {

// Qt registers connections by name for the whole process, so each Connection needs a name of its
// own; the counter is atomic because connections may be opened on several threads at once.
std::atomic<quint64> connectionCounter{0};

// Connections given the same path text share one mutex. The gates are held by pointer and no entry
// is erased, so the address handed out stays good after `guard` is released.
std::mutex* writeGateFor(const QString& path)
{
    static std::mutex guard;
    static std::map<QString, std::unique_ptr<std::mutex>> gates;
    std::lock_guard<std::mutex> l(guard);
    auto& g = gates[path];
    if (!g)
        g = std::make_unique<std::mutex>();
    return g.get();
}

// The type name is compared before the cast because the handle's type depends on the driver;
// reading another type through this pointer would be undefined. A mismatch gives nullptr.
pg_conn* pgHandle(const QSqlDatabase& db)
{
    const QVariant handle = db.driver()->handle();
    return qstrcmp(handle.typeName(), "pg_conn*") == 0
               ? *static_cast<pg_conn* const*>(handle.constData())
               : nullptr;
}

// Binds `v` as the shared helper does; a short ASCII text (the codes and dates of every
// call) is narrowed on the stack instead of through a QByteArray allocated for each.
int bindValue(sqlite3_stmt* st, int i, const QVariant& v)
{
    if (v.typeId() == QMetaType::QString && !v.isNull()) {
        const QString& s = *static_cast<const QString*>(v.constData());
        char narrow[128];
        if (s.size() <= qsizetype(sizeof narrow)) {
            const QChar* p = s.constData();
            qsizetype n = 0;
            while (n < s.size() && p[n].unicode() < 0x80) {
                narrow[n] = char(p[n].unicode());
                ++n;
            }
            // The loop stops early at the first character outside ASCII: "2024-05-01" ends with n
            // = 10 and is bound here, while "São" ends with n = 1 and goes to the shared helper.
            // An empty string is bound as empty text, not NULL. SQLITE_TRANSIENT makes SQLite copy
            // the bytes, which is needed since `narrow` is gone on return.
            if (n == s.size())
                return sqlite3_bind_text(st, i, narrow, int(n), SQLITE_TRANSIENT);
        }
    }
    return bindSqliteValue(st, i, v);
}

// 23505 is PostgreSQL's SQLSTATE for a duplicate key; 2067 and 1555 are SQLite's extended codes
// for a UNIQUE and a PRIMARY KEY constraint. The text is searched as well, for an error that
// carries only SQLite's general constraint code.
bool isUniqueViolation(const QSqlError& e)
{
    const QString code = e.nativeErrorCode();
    return code == QLatin1String("23505") || code == QLatin1String("2067") ||
           code == QLatin1String("1555") ||
           e.databaseText().contains(QLatin1String("UNIQUE constraint failed"));
}

} // namespace

Connection::Connection(const DbTarget& target)
    : m_target(target), m_name(QStringLiteral("advsale-server-%1").arg(++connectionCounter))
{
    const bool lite = isSqlite();
    const QString driver = lite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL");
    QString failure;
    {
        // `db` lives in a block of its own because removeDatabase() below must find no
        // QSqlDatabase object still using the connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, m_name);
        if (!db.isValid()) {
            failure = QStringLiteral("driver %1 não disponível").arg(driver);
        } else {
            if (lite) {
                db.setDatabaseName(target.path);
                db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
            } else {
                db.setHostName(target.host);
                // A port of zero or less is not passed on, which leaves the driver's default in
                // force.
                if (target.port > 0)
                    db.setPort(target.port);
                db.setUserName(target.user);
                db.setPassword(target.password);
                db.setDatabaseName(target.name);
                db.setConnectOptions(QStringLiteral("connect_timeout=5"));
            }
            if (!db.open())
                failure = db.lastError().text();
        }
    }
    // The destructor does not run when a constructor throws, so the name registered above is
    // removed here first.
    if (!failure.isEmpty()) {
        QSqlDatabase::removeDatabase(m_name);
        throw DbError(QStringLiteral("Não foi possível abrir o banco de dados: %1").arg(failure),
                      true);
    }
    if (lite) {
        // The handle is only borrowed: Qt's driver still owns and closes it. From here on a
        // non-null m_db is what sends begin, commit and the statements down the SQLite path.
        const QVariant handle = database().driver()->handle();
        if (qstrcmp(handle.typeName(), "sqlite3*") == 0)
            m_db = *static_cast<sqlite3* const*>(handle.constData());
        m_writeGate = writeGateFor(target.path);
        // WAL lets readers run beside the one writer; FULL makes an answered commit durable.
        exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        exec(QStringLiteral("PRAGMA synchronous=FULL"));
        exec(QStringLiteral("PRAGMA busy_timeout=10000"));
        exec(QStringLiteral("PRAGMA foreign_keys=ON"));
        resetStatements(); // a pragma's row left unread would keep SQLite from dropping an index
    } else {
        m_pg = std::make_unique<PgSession>(pgHandle(database()));
    }
}

Connection::~Connection()
{
    // Both kinds of kept statement belong to the open database handle, so they are let go before
    // it is closed.
    m_statements.clear();
    for (sqlite3_stmt* st : std::as_const(m_raw))
        sqlite3_finalize(st);
    m_raw.clear();
    {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        if (db.isOpen()) {
            if (m_inTx)
                rollback();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(m_name);
}

// The second argument keeps the lookup from opening a closed connection as a side effect;
// reopening is the work of reopenIfLost().
QSqlDatabase Connection::database() const
{
    return QSqlDatabase::database(m_name, false);
}

// The tests run from cheap to costly: error type, the state libpq knows, the message text, and
// last a statement sent to the server. A duplicate key is ruled out early, since its answer proves
// that the session works.
bool Connection::lost(const QSqlError& err)
{
    if (err.type() == QSqlError::ConnectionError)
        return true;
    if (isSqlite() || isUniqueViolation(err))
        return false;
    if (m_pg && m_pg->connectionBad())
        return true;
    // A dropped PostgreSQL session shows up as a statement error; probe it.
    if (err.text().contains(QLatin1String("connection"), Qt::CaseInsensitive) ||
        err.text().contains(QLatin1String("server closed"), Qt::CaseInsensitive))
        return true;
    // The probe counts only outside a transaction: after an error PostgreSQL refuses every
    // statement until the transaction is rolled back, so SELECT 1 would fail there on a healthy
    // session too.
    QSqlQuery probe(database());
    return !m_inTx && !probe.exec(QStringLiteral("SELECT 1"));
}

// True means that a new session is already open and the caller may repeat its statement. lost() is
// asked last because it may itself send a probe.
bool Connection::reopenIfLost(const QSqlError& err, bool fresh)
{
    // Only a PostgreSQL session outside a transaction, or in one none of which has reached
    // the server: then nothing of the call has run yet (every operation begins with its
    // transaction) and it may simply go on. SQLite files do not go away this way.
    if (isSqlite() || (!fresh && (m_inTx || m_batch)) || !lost(err))
        return false;
    // `db` refers to the connection registered under m_name, so closing and opening it here
    // replaces the session for every later database() call as well.
    QSqlDatabase db = database();
    db.close();
    if (!db.open()) {
        m_broken = true;
        m_pg->reset(nullptr); // the old session is freed; libpq answers a null one as bad
        return false;
    }
    // The kept statements went with the old session.
    m_pg->reset(pgHandle(db));
    return true;
}

// There are at most two attempts: a failure of the first is repeated only on a reopened session,
// and a failure of the second always ends in fail(), which throws.
PgResult Connection::runPg(const QString& sql, const QVariantList& binds, bool keep)
{
    for (int attempt = 0;; ++attempt) {
        // Read before the attempt, because running the statement may send the held BEGIN and so
        // end the state in which a repeat is harmless.
        const bool fresh = m_pg->fresh();
        QSqlError err;
        QString what;
        // Empty `sql` only flushes what is held. Success is turned into an empty PgResult so that
        // both kinds of call share the retry below.
        std::optional<PgResult> r =
            sql.isEmpty()
                ? (m_pg->flush(err, what) ? std::optional<PgResult>(PgResult()) : std::nullopt)
                : (keep ? m_pg->run(sql, binds, err, what) : m_pg->runOnce(sql, binds, err, what));
        if (r)
            return std::move(*r);
        if (attempt > 0 || !reopenIfLost(err, fresh))
            fail(err, what);
    }
}

// Reports failure by its return value instead of throwing, so that commit() can roll back before
// it raises the error.
bool Connection::sendPgCommand(const char* sql, QSqlError& err, QString& what)
{
    for (int attempt = 0;; ++attempt) {
        if (m_pg->command(sql, err, what))
            return true;
        // Asked after the attempt: a COMMIT whose answer was lost leaves nothing fresh.
        if (attempt > 0 || !reopenIfLost(err, m_pg->fresh()))
            return false;
    }
}

void Connection::runPgCommand(const char* sql)
{
    QSqlError err;
    QString what;
    if (!sendPgCommand(sql, err, what))
        fail(err, what);
}

// m_broken is set before the throw, so whoever catches the error can already ask broken() and
// replace the connection.
void Connection::fail(const QSqlError& err, const QString& what)
{
    const bool unique = isUniqueViolation(err);
    const bool lost = this->lost(err);
    if (lost)
        m_broken = true;
    const QString text =
        lost ? QStringLiteral("Banco de dados indisponível: %1").arg(err.text())
             : QStringLiteral("Erro no banco de dados (%1): %2").arg(what, err.text());
    throw DbError(text, lost, unique);
}

QSqlQuery Connection::exec(const QString& sql, const QVariantList& binds)
{
    return run(sql, binds, isSqlite());
}

QSqlQuery Connection::stream(const QString& sql, const QVariantList& binds)
{
    return run(sql, binds, true);
}

QSqlQuery Connection::run(const QString& sql, const QVariantList& binds, bool forwardOnly)
{
    if (isSqlite()) {
        // Statements are kept by their exact text, so values belong in `binds`: text with values
        // written into it would add a new entry for each call. A failed prepare is not kept, since
        // fail() throws before the insert.
        auto it = m_statements.find(sql);
        if (it == m_statements.end()) {
            QSqlQuery q(database());
            q.setForwardOnly(true);
            if (!q.prepare(sql))
                fail(q.lastError(), sql.left(40));
            it = m_statements.insert(sql, q);
        }
        QSqlQuery& q = it.value();
        for (int i = 0; i < binds.size(); ++i)
            q.bindValue(i, binds[i]);
        if (!q.exec())
            fail(q.lastError(), sql.left(40));
        // The returned query shares its result with the kept one. Running the same text again, or
        // calling resetStatements(), therefore ends the rows a caller is still reading.
        return q;
    }
    // Qt's PostgreSQL driver streams forward-only results row by row and loses rows when
    // another statement runs on the session in between; there results are fetched whole.
    Q_UNUSED(forwardOnly);
    runPg({}, {}); // what the transaction holds back goes first
    for (int attempt = 0;; ++attempt) {
        QSqlQuery q(database());
        // Without values the text goes as it is: PostgreSQL prepares no SAVEPOINT or RELEASE.
        bool done = binds.isEmpty() ? q.exec(sql) : q.prepare(sql);
        if (done && !binds.isEmpty()) {
            for (int i = 0; i < binds.size(); ++i)
                q.bindValue(i, binds[i]);
            done = q.exec();
        }
        if (done)
            return q;
        // reopenIfLost() is called without `fresh`, so inside a transaction the error is thrown at
        // once. The flush above has already sent BEGIN, and a repeat on a new session would run
        // outside the transaction.
        const QSqlError err = q.lastError();
        if (attempt > 0 || !reopenIfLost(err))
            fail(err, sql.left(40));
    }
}

// finish() ends the cursor but keeps the query prepared. The statements in m_raw need no pass
// here, because runRaw() and Statement reset their own.
void Connection::resetStatements()
{
    for (QSqlQuery& q : m_statements)
        q.finish();
}

void Connection::releaseCache()
{
    if (m_db)
        sqlite3_db_release_memory(m_db);
}

// A savepoint name cannot be a bound parameter, so it goes into the text unquoted and must be a
// plain identifier. On SQLite each distinct name also stays prepared for the connection's life, so
// names should come from a small fixed set.
void Connection::savepoint(const QString& name)
{
    runTransactionStatement(QStringLiteral("SAVEPOINT ") + name);
}

void Connection::releaseSavepoint(const QString& name)
{
    runTransactionStatement(QStringLiteral("RELEASE ") + name);
}

void Connection::rollbackToSavepoint(const QString& name)
{
    if (m_pg)
        m_pg->dropQueue(); // written after the savepoint, undone with it
    // ROLLBACK TO undoes the work but leaves the savepoint itself open; the RELEASE after it takes
    // it off the stack.
    runTransactionStatement(QStringLiteral("ROLLBACK TO ") + name);
    runTransactionStatement(QStringLiteral("RELEASE ") + name);
}

// Unprepared on PostgreSQL, which prepares no transaction statement; through SQLite's own
// API on SQLite, prepared once.
void Connection::runTransactionStatement(const QString& sql)
{
    resetStatements(); // SQLite opens no savepoint while a statement is active
    if (m_db) {
        if (!runRaw(sql))
            failRaw(sql);
        return;
    }
    const QByteArray text = sql.toUtf8();
    runPgCommand(text.constData());
}

// Runs on Qt queries that go around PgSession, so held statements are flushed first to keep their
// order. The script stops at the first failure, and undoing the statements before it is up to the
// caller's transaction.
void Connection::execScript(const QString& script)
{
    if (m_pg)
        runPg({}, {});
    for (const QString& st : splitStatements(script)) {
        QSqlQuery q(database());
        if (!q.exec(st))
            fail(q.lastError(), st.left(40));
    }
}

// m_inTx is set only once a step has succeeded, so a failed begin leaves nothing for Transaction
// to roll back. For one operation in a plain batch the sequence is BEGIN from beginBatch(),
// SAVEPOINT here, RELEASE from commit() and COMMIT from commitBatch().
void Connection::begin(bool write)
{
    if (m_batch && m_joinNext) {
        m_joinNext = false;
        m_joined = true;
        m_inTx = true;
        return;
    }
    if (m_batch) {
        resetStatements(); // SQLite opens no savepoint while a statement is active
        exec(QStringLiteral("SAVEPOINT advsale_op")); // prepared once, like the operations'
        m_inTx = true;
        return;
    }
    // The gate is taken before BEGIN IMMEDIATE and released after the transaction ends, so it
    // covers the whole time the database lock is held. The mutex is not recursive: a thread that
    // holds a write transaction must not begin another on the same path through a second
    // Connection, or it waits for itself.
    if (write && m_writeGate)
        m_writeLock = std::unique_lock<std::mutex>(*m_writeGate);
    if (m_db) {
        if (!runRaw(write ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"))) {
            // m_writeLock is a member and outlives the exception, so without this unlock the other
            // writers would stay blocked.
            if (m_writeLock.owns_lock())
                m_writeLock.unlock();
            failRaw(QStringLiteral("BEGIN"));
        }
        m_inTx = true;
        return;
    }
    if (m_pg) {
        // Sent with the transaction's first statement, in the same round trip.
        m_pg->holdBegin();
        m_inTx = true;
        return;
    }
    QSqlQuery q(database());
    const QString sql = isSqlite()
                            ? (write ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"))
                            : QStringLiteral("BEGIN");
    bool begun = q.exec(sql);
    // A session found dead here (the database restarted) is opened again, once.
    if (!begun && reopenIfLost(q.lastError())) {
        q = QSqlQuery(database());
        begun = q.exec(sql);
    }
    if (!begun) {
        if (m_writeLock.owns_lock())
            m_writeLock.unlock();
        fail(q.lastError(), sql);
    }
    m_inTx = true;
}

void Connection::commit()
{
    resetStatements();
    if (m_batch) {
        m_inTx = false;
        if (m_joined)
            m_joined = false; // kept open for the caller's rows
        else
            exec(QStringLiteral("RELEASE advsale_op"));
        return;
    }
    if (m_db) {
        if (!runRaw(QStringLiteral("COMMIT"))) {
            // The message is copied before rollback(), because the next statement on the handle
            // overwrites SQLite's error text.
            const QString text = QString::fromUtf8(sqlite3_errmsg(m_db));
            rollback();
            throw DbError(QStringLiteral("Erro no banco de dados (COMMIT): %1").arg(text), false);
        }
        m_inTx = false;
        if (m_writeLock.owns_lock())
            m_writeLock.unlock();
        return;
    }
    if (m_pg) {
        if (m_pg->onlyBeginHeld()) {
            // Nothing of it reached the server: there is nothing to commit.
            m_pg->dropHeld();
            m_inTx = false;
            return;
        }
        QSqlError err;
        QString what;
        // The first error is kept in `err` and reported after the rollback. rollback() also clears
        // m_inTx, which allows lost() inside fail() to probe the session.
        if (!sendPgCommand("COMMIT", err, what)) {
            rollback();
            fail(err, what);
        }
        m_pg->ended();
        m_inTx = false;
        return;
    }
    QSqlQuery q(database());
    if (!q.exec(QStringLiteral("COMMIT"))) {
        const QSqlError e = q.lastError();
        rollback();
        fail(e, QStringLiteral("COMMIT"));
    }
    m_inTx = false;
    if (m_writeLock.owns_lock())
        m_writeLock.unlock();
}

void Connection::rollback() noexcept
{
    resetStatements();
    QSqlQuery q(database());
    if (m_joined) {
        // Nothing precedes the operation in its batch: the whole of it is undone.
        m_joined = false;
        m_batch = false;
    } else if (m_batch) {
        if (m_pg)
            m_pg->dropQueue(); // written after the savepoint, undone with it
        // Run on a plain query with the outcome ignored: exec() throws on failure, and an
        // exception leaving a noexcept function ends the program.
        q.exec(QStringLiteral("ROLLBACK TO advsale_op"));
        q.exec(QStringLiteral("RELEASE advsale_op"));
        m_inTx = false;
        return;
    }
    if (m_db)
        runRaw(QStringLiteral("ROLLBACK"));
    else if (m_pg)
        m_pg->rollback();
    else
        q.exec(QStringLiteral("ROLLBACK"));
    m_inTx = false;
    if (m_writeLock.owns_lock())
        m_writeLock.unlock();
}

// The connection owns the returned statement and hands out the same one for the same text. Two
// Statement objects with equal text must therefore not be alive at once on a connection, or one
// would rebind and restart the other's rows.
sqlite3_stmt* Connection::rawStatement(const QString& sql)
{
    if (sqlite3_stmt* st = m_raw.value(sql))
        return st;
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(m_db, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &st,
                           nullptr) != SQLITE_OK) {
        // After a failed prepare `st` is null, so this call does nothing and the error is still
        // there for failRaw() to read.
        sqlite3_finalize(st);
        failRaw(sql.left(40));
    }
    m_raw.insert(sql, st);
    return st;
}

bool Connection::runRaw(const QString& sql)
{
    sqlite3_stmt* st = rawStatement(sql);
    const int rc = sqlite3_step(st);
    // Reset at once so that the statement can run again and holds no lock. Resetting after a
    // failed step keeps that step's error on the handle, where failRaw() finds it.
    sqlite3_reset(st);
    return rc == SQLITE_DONE || rc == SQLITE_ROW;
}

// Reads the latest error on the handle, so no other statement may run on it between the failure
// and this call. Errors reported here are never marked unavailable.
void Connection::failRaw(const QString& what)
{
    const int code = sqlite3_extended_errcode(m_db);
    const bool unique = code == SQLITE_CONSTRAINT_PRIMARYKEY || code == SQLITE_CONSTRAINT_UNIQUE;
    throw DbError(QStringLiteral("Erro no banco de dados (%1): %2")
                      .arg(what, QString::fromUtf8(sqlite3_errmsg(m_db))),
                  false, unique);
}

// The temporary runs the statement in its constructor and resets it at the end of this expression,
// so no cursor stays open after the call.
int Connection::write(const QString& sql, const QVariantList& binds)
{
    return Statement(*this, sql, binds).changes();
}

void Connection::readAhead(const QString& sql, const QVariantList& binds)
{
    if (m_pg && (m_inTx || m_batch))
        m_pg->readAhead(sql, binds);
}

// Queued only while a transaction or batch is open, since its commit is what sends a write that no
// later statement has carried along.
void Connection::writeLater(const QString& sql, const QVariantList& binds)
{
    if (m_pg && (m_inTx || m_batch))
        m_pg->queue(sql, binds);
    else
        write(sql, binds);
}

Statement::Statement(Connection& c, const QString& sql, const QVariantList& binds)
    : m_c(c), m_sql(sql)
{
    if (!c.m_db) {
        // A read announced by readAhead() is in one of two states. If it is still held, it is
        // flushed now and its rows are taken below; if an earlier statement already carried it,
        // the rows are waiting and no round trip is made. With no match the query simply runs.
        if (c.m_pg->aheadHeld(sql, binds))
            c.runPg({}, {}); // sent now, with what else is held
        if (std::optional<PgResult> ahead = c.m_pg->takeAhead(sql, binds))
            m_rows = std::make_unique<PgResult>(std::move(*ahead));
        else
            m_rows = std::make_unique<PgResult>(c.runPg(sql, binds));
        m_changes = m_rows->changes();
        return;
    }
    m_stmt = c.rawStatement(sql);
    // SQLite numbers parameters from 1, so binds[0] goes to parameter 1.
    for (int i = 0; i < binds.size(); ++i)
        if (bindValue(m_stmt, i + 1, binds[i]) != SQLITE_OK) {
            sqlite3_reset(m_stmt);
            c.failRaw(sql.left(40));
        }
    // The first step is taken here, so a write takes effect without any call to next(). If it
    // lands on a row, m_pending remembers that the row has not been handed out yet.
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) {
        m_pending = m_hasRow = true;
    } else if (rc == SQLITE_DONE) {
        // Read right after the step, before another write on the handle replaces it. The count
        // means something only after a write, because SQLite does not update it for a SELECT.
        m_changes = sqlite3_changes(c.m_db);
    } else {
        sqlite3_reset(m_stmt);
        m_stmt = nullptr;
        c.failRaw(sql.left(40));
    }
}

// Reset, not finalized: the connection keeps the statement for the next use. A Statement must
// therefore not outlive its Connection.
Statement::~Statement()
{
    if (m_stmt)
        sqlite3_reset(m_stmt);
}

// With two rows on SQLite, the constructor already stands on the first: call one only clears
// m_pending, call two steps to the second row, and call three meets SQLITE_DONE and clears
// m_hasRow. Later calls return false without stepping, because another step would run the
// statement from the start.
bool Statement::next()
{
    if (!m_stmt)
        return m_rows && ++m_row < m_rows->rows();
    if (m_pending) {
        m_pending = false;
        return true;
    }
    if (!m_hasRow)
        return false;
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    m_hasRow = false;
    if (rc != SQLITE_DONE) {
        sqlite3_reset(m_stmt);
        m_stmt = nullptr;
        m_c.failRaw(m_sql.left(40));
    }
    return false;
}

bool Statement::isNull(int col) const
{
    if (!m_stmt)
        return !m_rows || m_rows->isNull(m_row, col);
    return sqlite3_column_type(m_stmt, col) == SQLITE_NULL;
}

QVariant Statement::value(int col) const
{
    if (!m_stmt)
        return m_rows ? m_rows->value(m_row, col) : QVariant();
    // SQLite types each value rather than each column, so the same column may give a qlonglong in
    // one row and a double or a string in the next.
    switch (sqlite3_column_type(m_stmt, col)) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(m_stmt, col)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(m_stmt, col));
    case SQLITE_NULL:
        return QVariant();
    default: {
        // The text is fetched before its length, since the fetch may convert the value to UTF-8
        // and change the number of bytes. Blobs take this branch too and are read as UTF-8.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, col));
        return QVariant(QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, col)));
    }
    }
}

void Connection::beginBatch()
{
    if (m_batch) {
        // A unit inside the batch: undone alone, kept with the batch.
        resetStatements();
        // Nested units reuse one name. Both databases resolve a savepoint name to the most recent
        // one, so RELEASE and ROLLBACK TO reach the innermost unit, and m_units only has to count
        // them.
        exec(QStringLiteral("SAVEPOINT advsale_unit"));
        ++m_units;
        return;
    }
    // m_batch is still false at this point, which makes begin() open a real transaction instead of
    // a savepoint.
    begin(true);
    // From here m_inTx tells whether an operation inside the batch is open, while m_batch stands
    // for the outer transaction.
    m_inTx = false;
    m_batch = true;
}

void Connection::beginJoinedBatch()
{
    beginBatch();
    m_joinNext = true;
}

void Connection::commitBatch()
{
    // Cleared even if no operation used it, so that a joined batch left empty does not affect the
    // next batch.
    m_joinNext = false;
    if (m_units > 0) {
        resetStatements();
        exec(QStringLiteral("RELEASE advsale_unit"));
        --m_units;
        return;
    }
    // The flags are put back to those of an ordinary open transaction, so commit() sends COMMIT
    // instead of releasing a savepoint. After two beginBatch() calls, the first commitBatch()
    // takes m_units from 1 to 0 with a RELEASE and only the second comes this far.
    m_batch = false;
    m_inTx = true;
    commit();
}

void Connection::rollbackBatch() noexcept
{
    m_joinNext = false;
    m_joined = false;
    if (m_units > 0) {
        resetStatements();
        if (m_pg)
            m_pg->dropQueue(); // written after the savepoint, undone with it
        QSqlQuery q(database());
        q.exec(QStringLiteral("ROLLBACK TO advsale_unit"));
        q.exec(QStringLiteral("RELEASE advsale_unit"));
        --m_units;
        return;
    }
    // With m_batch off, rollback() ends the real transaction and also releases the write gate.
    m_batch = false;
    m_inTx = true;
    rollback();
}

// SQLite returns the text as stored, so a midnight value may read '2024-05-01' there and
// '2024-05-01 00:00:00' on PostgreSQL; callers must accept both. `column` becomes part of the SQL
// text and has to be an expression written in code.
QString Connection::dateTimeText(const QString& column) const
{
    if (isSqlite())
        return column;
    return QStringLiteral("TO_CHAR(%1, 'YYYY-MM-DD HH24:MI:SS')").arg(column);
}

QString Connection::dateText(const QString& column) const
{
    if (isSqlite())
        return column;
    return QStringLiteral("TO_CHAR(%1, 'YYYY-MM-DD')").arg(column);
}

RowReader::RowReader(Connection& c, const QString& sql, const QVariantList& binds) : m_sql(sql)
{
    if (!c.isSqlite()) {
        m_pg = std::make_unique<PgResult>(c.runPg(sql, binds, false));
        return;
    }
    const QVariant handle = c.database().driver()->handle();
    if (qstrcmp(handle.typeName(), "sqlite3*") == 0)
        m_db = *static_cast<sqlite3* const*>(handle.constData());
    if (!m_db)
        throw DbError(QStringLiteral("Banco de dados indisponível: conexão SQLite fechada."), true);
    // The statement is prepared for this reader alone and finalized with it, outside the
    // connection's kept statements, which suits text that changes from call to call.
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &m_stmt, nullptr) != SQLITE_OK)
        fail("prepare");
    for (int i = 0; i < binds.size(); ++i) {
        const QVariant& v = binds[i];
        int rc;
        // Null is tested first, because a null QVariant can still carry a type and would otherwise
        // be bound as 0 or as empty text.
        if (v.isNull()) {
            rc = sqlite3_bind_null(m_stmt, i + 1);
        } else if (v.typeId() == QMetaType::Double) {
            rc = sqlite3_bind_double(m_stmt, i + 1, v.toDouble());
        } else if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int) {
            rc = sqlite3_bind_int64(m_stmt, i + 1, v.toLongLong());
        } else {
            // Types not listed above are bound as text. `u` lives only in this branch, so SQLite
            // has to take a copy of its own.
            const QByteArray u = v.toString().toUtf8();
            rc = sqlite3_bind_text(m_stmt, i + 1, u.constData(), int(u.size()), SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK)
            fail("bind");
    }
}

RowReader::~RowReader()
{
    finish();
}

void RowReader::finish()
{
    if (m_stmt)
        sqlite3_finalize(m_stmt);
    // Set to null so that the destructor's second call does nothing and next() answers false after
    // an early finish().
    m_stmt = nullptr;
    m_pg.reset();
}

// The message is built before finish() gives up the statement. Finishing here matters when the
// constructor fails, since the destructor does not run then and the statement would leak.
void RowReader::fail(const char* what)
{
    const QString text =
        QStringLiteral("Erro no banco de dados (%1, %2): %3")
            .arg(m_sql.left(40), QLatin1String(what), QString::fromUtf8(sqlite3_errmsg(m_db)));
    finish();
    throw DbError(text, false);
}

// On SQLite stop at the first false: the statement stays prepared until finish(), and one more
// step would run the query again.
bool RowReader::next()
{
    if (!m_db)
        return m_pg && ++m_row < m_pg->rows();
    if (!m_stmt)
        return false;
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        fail("step");
    return false;
}

bool RowReader::isNull(int col) const
{
    if (!m_db)
        return !m_pg || m_pg->isNull(m_row, col);
    return sqlite3_column_type(m_stmt, col) == SQLITE_NULL;
}

// On SQLite the view points into SQLite's own memory, so it must be copied if it is needed past
// the next step or finish(). NULL and empty text both give an empty view; isNull() tells them
// apart.
std::string_view RowReader::text(int col)
{
    if (!m_db)
        return m_pg ? m_pg->utf8(m_row, col, m_text) : std::string_view();
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, col));
    return p ? std::string_view(p, size_t(sqlite3_column_bytes(m_stmt, col))) : std::string_view();
}

double RowReader::number(int col) const
{
    if (!m_db)
        return m_pg ? m_pg->value(m_row, col).toDouble() : 0.0;
    return sqlite3_column_double(m_stmt, col);
}

// Knows quotes and -- comments only, so a script must not put ';' inside a block comment or a
// dollar-quoted body. Texts come back trimmed and without their ';'.
QStringList splitStatements(const QString& script)
{
    QStringList out;
    QString cur;
    QChar quote;
    for (qsizetype i = 0; i < script.size(); ++i) {
        const QChar c = script[i];
        // A doubled quote needs no case of its own: in 'it''s; ok' the second quote closes the
        // text and the third opens it again at once, so the ';' stays inside. Since this test
        // comes first, a -- within quotes is kept as well.
        if (!quote.isNull()) {
            cur += c;
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'-' && i + 1 < script.size() && script[i + 1] == u'-') {
            while (i < script.size() && script[i] != u'\n')
                ++i;
            // The loop stops on the line break, which the for loop then skips, so one is added by
            // hand. Otherwise the words before and after a comment could run together.
            cur += u'\n';
            continue;
        }
        if (c == u'\'' || c == u'"') {
            quote = c;
            cur += c;
            continue;
        }
        if (c == u';') {
            if (!cur.trimmed().isEmpty())
                out << cur.trimmed();
            cur.clear();
            continue;
        }
        cur += c;
    }
    // The last statement may lack its ';'.
    if (!cur.trimmed().isEmpty())
        out << cur.trimmed();
    return out;
}

QString storageDateTime(qint64 naiveMsecs)
{
    std::string s;
    appendIsoText(s, naiveMsecs);
    // Nineteen characters reach exactly to the seconds. '2024-05-01T13:45:00' becomes '2024-05-01
    // 13:45:00' by replacing the character at index 10, and '2024-05-01T00:00:00' is cut to
    // '2024-05-01'.
    QString t = QString::fromLatin1(s.data(), qsizetype(s.size())).left(19);
    // Whole days are stored as the bare date, which is also what hand-written SQL uses;
    // both forms sort correctly against the day bounds of a period.
    if (t.size() < 19 || t.endsWith(QLatin1String("T00:00:00")))
        return t.left(10);
    t[10] = u' ';
    return t;
}

std::optional<qint64> parseStorageDateTime(const QString& text)
{
    // Held in a variable because the view passed to the parser only points at its bytes.
    const QByteArray b = text.toLatin1();
    return parseIsoMsecs(std::string_view(b.constData(), size_t(b.size())));
}

void checkServedSchema(Connection& c)
{
    // Stays -1 when the version table does not exist and becomes 0 when it exists without a
    // version; both lead to applySchema(). With schemaVersion at 4, a database at 3 or at 5 is
    // refused with an error.
    int version = -1;
    {
        // Read-only and never committed: the block's end rolls it back, so that applySchema() can
        // begin a write transaction of its own afterwards.
        Transaction tx(c, false);
        // PostgreSQL folds unquoted names to lower case, which is why the same table is looked up
        // in capitals in one catalogue and in small letters in the other.
        QSqlQuery t =
            c.exec(c.isSqlite() ? QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE "
                                                 "type = 'table' AND name = 'VERSAOESQUEMA'")
                                : QStringLiteral("SELECT COUNT(*) FROM information_schema.tables "
                                                 "WHERE table_schema = current_schema() AND "
                                                 "table_name = 'versaoesquema'"));
        const bool hasSchema = t.next() && t.value(0).toInt() > 0;
        t.finish();
        if (hasSchema) {
            QSqlQuery q = c.exec(QStringLiteral("SELECT MAX(NRVERSAO) FROM VERSAOESQUEMA"));
            version = q.next() && !q.isNull(0) ? q.value(0).toInt() : 0;
            q.finish();
        }
    }
    if (version <= 0) { // a new database gets its schema on the first start
        applySchema(c);
        return;
    }
    if (version < schemaVersion)
        throw Error(QStringLiteral("O banco de dados está na versão %1 do esquema e este servidor "
                                   "espera a versão %2: atualize o banco antes, com "
                                   "advsale-server init.")
                        .arg(version)
                        .arg(schemaVersion));
    if (version > schemaVersion)
        throw Error(QStringLiteral("O banco de dados está na versão %1 do esquema, mais nova do "
                                   "que a versão %2 que este servidor espera: instale a versão "
                                   "do servidor que corresponde ao banco.")
                        .arg(version)
                        .arg(schemaVersion));
}

void applySchema(Connection& c)
{
    // The script, the upgrade steps and the version number share one transaction, so an error at
    // any point, the refusal of a newer schema included, leaves the database as it was.
    Transaction tx(c, true);
    // Also runs on a database that already has its tables, so each statement in the script has to
    // tolerate what exists.
    c.execScript(QString::fromUtf8(c.isSqlite() ? sqliteSchema : postgresqlSchema));
    QSqlQuery q = c.exec(QStringLiteral("SELECT MAX(NRVERSAO) FROM VERSAOESQUEMA"));
    int version = 0;
    if (q.next() && !q.isNull(0))
        version = q.value(0).toInt();
    q.finish();
    if (version > schemaVersion)
        throw Error(QStringLiteral("O banco de dados tem um esquema mais novo (versão %1) do que "
                                   "este servidor conhece (versão %2).")
                        .arg(version)
                        .arg(schemaVersion));
    // Upgrades from older versions go here, one step per version. The script above has
    // already created the tables that are new (version 2 to 3: REPETICAO); columns added
    // to old tables come here. Run unprepared, as the script is: PostgreSQL prepares no
    // ALTER TABLE.
    if (version == 1)
        c.execScript(c.isSqlite()
                         ? QStringLiteral("ALTER TABLE OPERADOR ADD COLUMN DSHASHSENHA TEXT")
                         : QStringLiteral("ALTER TABLE OPERADOR ADD COLUMN IF NOT EXISTS "
                                          "DSHASHSENHA VARCHAR(200)"));
    // Version 3 to 4: SQLite removes stored outcomes in rowid order, without the index of
    // their time (PostgreSQL keeps it).
    if (version >= 1 && version < 4 && c.isSqlite())
        c.execScript(QStringLiteral("DROP INDEX IF EXISTS IXREPETICAO_DATA"));
    // The number is written last, within the same transaction, so an upgrade step is not repeated
    // once it has been committed. Version 0 inserts the row, versions 1 to 3 update it, and at
    // version 4 nothing is written.
    if (version == 0)
        c.exec(QStringLiteral("INSERT INTO VERSAOESQUEMA (NRVERSAO) VALUES (?)"), {schemaVersion});
    else if (version < schemaVersion)
        c.exec(QStringLiteral("UPDATE VERSAOESQUEMA SET NRVERSAO = ?"), {schemaVersion});
    tx.commit();
}

} // namespace adv::Internal
