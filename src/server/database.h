#pragma once
// Storage access shared by the operations, the fixtures and the demo seed: the database
// address, one Qt SQL connection per thread, transactions and statements with bound
// parameters only.

#include "dbtarget.h"
#include "errors.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace adv::Internal {

class PgResult;
class PgSession;

// The address parser is the framework's, shared with the host.
using adv::DbTarget;
using adv::parseDbTarget;

// A statement or connection failure. `unavailable` means the database could not be reached
// (the server answers 503); `uniqueViolation` a duplicate key.
class DbError : public adv::Error
{
public:
    DbError(const QString& text, bool unavailable, bool uniqueViolation = false)
        : adv::Error(text), m_unavailable(unavailable), m_unique(uniqueViolation)
    {
    }
    bool unavailable() const { return m_unavailable; }
    bool uniqueViolation() const { return m_unique; }

private:
    bool m_unavailable;
    bool m_unique;
};

// One open connection, used only on the thread that opened it.
class Connection
{
public:
    explicit Connection(const DbTarget& target); // throws DbError(unavailable)
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool isSqlite() const { return m_target.kind == DbTarget::Kind::SQLite; }
    const DbTarget& target() const { return m_target; }
    QSqlDatabase database() const;

    // Write transactions take SQLite's write lock at once (BEGIN IMMEDIATE), so that two
    // writers never deadlock on a lock upgrade.
    void begin(bool write);
    void commit();
    void rollback() noexcept;
    bool inTransaction() const { return m_inTx; }

    // Group commit: between beginBatch and commitBatch one write transaction is open, and
    // each operation's own transaction becomes a savepoint inside it, so a refused
    // operation undoes only itself and all of them share one commit (one sync to disk).
    // Begun again inside a batch, it opens a unit of several operations that is undone or
    // kept as one, inside the batch.
    void beginBatch();
    void commitBatch();
    void rollbackBatch() noexcept;
    bool inBatch() const { return m_batch; }
    // A batch whose first operation joins it instead of opening a savepoint, for a caller
    // that writes nothing before that operation and its own rows after it: the operation's
    // commit leaves the transaction open for those rows, and its rollback ends the batch
    // whole (inBatch() is then false). The operation's later transactions, if any, are
    // savepoints as in any batch. Not inside another batch.
    void beginJoinedBatch();

    // A savepoint inside the open transaction, so that one part of an operation (a row of a
    // change log stored row by row) can be undone alone.
    void savepoint(const QString& name);
    void releaseSavepoint(const QString& name);
    void rollbackToSavepoint(const QString& name);

    // Prepares and runs `sql` with `binds` as positional parameters ('?'). `stream` marks
    // the large reads that are consumed row by row.
    QSqlQuery exec(const QString& sql, const QVariantList& binds = {});
    QSqlQuery stream(const QString& sql, const QVariantList& binds = {});
    // Runs a script of ';'-separated statements without parameters (schema, fixtures).
    void execScript(const QString& script);
    // Runs a statement that returns no rows; the number of rows it changed. On SQLite it
    // goes through SQLite's own API (see Statement).
    int write(const QString& sql, const QVariantList& binds = {});
    // A write inside the open transaction whose outcome the caller does not wait for: on
    // PostgreSQL it goes to the server with the next statement or the commit, and its
    // failure is thrown there (the transaction then fails whole). Elsewhere, as write().
    void writeLater(const QString& sql, const QVariantList& binds = {});
    // A read the open transaction will make with a Statement of the same text and binds: on
    // PostgreSQL it goes to the server with the next statement, in its round trip, so the
    // statements in between must not change what it reads. Elsewhere nothing is done ahead.
    void readAhead(const QString& sql, const QVariantList& binds);

    // Dialect pieces: a date-time column read back as 'YYYY-MM-DD HH:MM:SS' text, a date
    // column as 'YYYY-MM-DD'.
    QString dateTimeText(const QString& column) const;
    QString dateText(const QString& column) const;

    // True when a failure left the connection unusable (drop it and open a new one).
    bool broken() const { return m_broken; }
    // Gives the pages this connection keeps cached back to the allocator (SQLite; the
    // database server keeps its own).
    void releaseCache();

private:
    friend class Statement;
    friend class RowReader;
    [[noreturn]] void fail(const QSqlError& err, const QString& what);
    // SQLite: the statement `sql` prepared once through SQLite's own API, reset.
    sqlite3_stmt* rawStatement(const QString& sql);
    [[noreturn]] void failRaw(const QString& what);
    // SQLite: runs one of the transaction statements, prepared once; false on failure.
    bool runRaw(const QString& sql);
    void runTransactionStatement(const QString& sql);
    // Whether a failure means the session is gone.
    bool lost(const QSqlError& err);
    // Opens a lost session again when the failed statement was the first of a call (no
    // transaction open, or none of it yet sent: `fresh`); true when it may be run again.
    bool reopenIfLost(const QSqlError& err, bool fresh = false);
    // PostgreSQL: a statement kept prepared for the session (or, not `keep`, sent unnamed),
    // sent with what the transaction holds back; sends only that when `sql` is empty.
    PgResult runPg(const QString& sql, const QVariantList& binds, bool keep = true);
    bool sendPgCommand(const char* sql, QSqlError& err, QString& what);
    void runPgCommand(const char* sql);
    QSqlQuery run(const QString& sql, const QVariantList& binds, bool forwardOnly);

    DbTarget m_target;
    QString m_name;
    // SQLite writers of this process queue here rather than in SQLite's sleeping busy
    // handler, which wastes most of the time when several clients write at once.
    std::mutex* m_writeGate = nullptr;
    // SQLite statements stay prepared for the connection's life (the same few run for
    // every call); they are reset before each commit or rollback.
    QHash<QString, QSqlQuery> m_statements;
    QHash<QString, sqlite3_stmt*> m_raw; // the few run on every call, through SQLite's API
    sqlite3* m_db = nullptr;             // SQLite: the handle under Qt's connection
    std::unique_ptr<PgSession> m_pg;     // PostgreSQL: libpq under Qt's connection
    void resetStatements();
    std::unique_lock<std::mutex> m_writeLock;
    bool m_inTx = false;
    bool m_batch = false;
    int m_units = 0;         // batches begun inside the open one (savepoints)
    bool m_joinNext = false; // the batch's next transaction joins it (beginJoinedBatch)
    bool m_joined = false;   // the operation's transaction is the batch itself
    bool m_broken = false;
};

// The rows of a large read, one at a time. On SQLite they come through SQLite's own API,
// text as the UTF-8 it stores (Qt's driver hands text over as UTF-16, which a packet turns
// back into UTF-8); on PostgreSQL through libpq, fetched whole in one round trip (an unnamed
// statement: its text changes with the arguments), text columns as the UTF-8 sent. Binds
// as for Connection::exec.
class RowReader
{
public:
    RowReader(Connection& c, const QString& sql, const QVariantList& binds = {});
    ~RowReader();
    RowReader(const RowReader&) = delete;
    RowReader& operator=(const RowReader&) = delete;

    bool next();
    bool isNull(int col) const;
    std::string_view text(int col); // UTF-8, valid until the next call
    double number(int col) const;
    void finish(); // done before the transaction ends

private:
    [[noreturn]] void fail(const char* what);
    sqlite3_stmt* m_stmt = nullptr;
    sqlite3* m_db = nullptr;
    QString m_sql;
    std::unique_ptr<PgResult> m_pg;
    int m_row = -1;
    QByteArray m_text;
};

// One of the statements that run on every call, with its binds as for Connection::exec,
// run on construction. On SQLite it is prepared once per connection and runs through
// SQLite's own API: Qt's driver binds and reads every text as UTF-16 and wraps every value,
// which costs more than the statement itself on this path. It is reset when it goes out
// of scope, so it never holds a snapshot past its use. On PostgreSQL it is kept prepared
// for the session and runs through libpq, one round trip.
class Statement
{
public:
    Statement(Connection& c, const QString& sql, const QVariantList& binds);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool next();
    bool isNull(int col) const;
    QVariant value(int col) const; // text as QString, numbers as double or qlonglong
    int changes() const { return m_changes; }

private:
    Connection& m_c;
    QString m_sql;
    sqlite3_stmt* m_stmt = nullptr;
    std::unique_ptr<PgResult> m_rows; // PostgreSQL
    int m_row = -1;
    int m_changes = 0;
    bool m_pending = false; // SQLite: the first row is already stepped to
    bool m_hasRow = false;
};

// Rolls back on scope exit unless committed.
class Transaction
{
public:
    Transaction(Connection& c, bool write) : m_c(c) { m_c.begin(write); }
    // One transaction, one owner: a copy would roll back the same transaction twice.
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction()
    {
        if (m_c.inTransaction())
            m_c.rollback();
    }
    void commit() { m_c.commit(); }

private:
    Connection& m_c;
};

// Splits a script at ';' outside quotes and comments; drops empty statements.
QStringList splitStatements(const QString& script);

// Date-times as the storage writes them: 'YYYY-MM-DD' at midnight, else
// 'YYYY-MM-DD HH:MM:SS'.
QString storageDateTime(qint64 naiveMsecs);
// Reads 'YYYY-MM-DD[ HH:MM:SS]' (or with 'T'); nullopt when malformed.
std::optional<qint64> parseStorageDateTime(const QString& text);

// Creates or upgrades the schema on an open connection.
void applySchema(Connection& c);
constexpr int schemaVersion = 4;
// Before serving: creates the schema on a database that has none; throws Error naming
// both versions when the database's schema is older (not yet upgraded) or newer than this
// server's, which it then must not serve.
void checkServedSchema(Connection& c);

} // namespace adv::Internal
