#pragma once
// What a PostgreSQL session keeps between statements, on libpq under Qt's connection: the
// statements that run on every call, prepared once for the session's life, and what a
// transaction has not yet sent (its BEGIN and the writes whose outcome nobody waits for),
// which go out in one round trip with the next statement.

#include <QByteArray>
#include <QHash>
#include <QSqlError>
#include <QString>
#include <QVariant>

#include <optional>
#include <string_view>
#include <vector>

struct pg_conn;
struct pg_result;

namespace adv::Internal {

// One statement's rows or outcome, owned.
class PgResult
{
public:
    PgResult() = default;
    explicit PgResult(pg_result* r) : m_r(r) {}
    ~PgResult();
    PgResult(PgResult&& o) noexcept : m_r(o.m_r) { o.m_r = nullptr; }
    PgResult& operator=(PgResult&& o) noexcept;
    PgResult(const PgResult&) = delete;
    PgResult& operator=(const PgResult&) = delete;

    int rows() const;
    bool isNull(int row, int col) const;
    // The value typed as Qt's PostgreSQL driver types it (int, qlonglong, double, bool,
    // QDate, QDateTime, QString), a typed null for NULL.
    QVariant value(int row, int col) const;
    int changes() const;
    // The value's UTF-8: the bytes PostgreSQL sent for a text column, else the text of
    // value() (kept in `scratch`).
    std::string_view utf8(int row, int col, QByteArray& scratch) const;

private:
    pg_result* m_r = nullptr;
};

class PgSession
{
public:
    explicit PgSession(pg_conn* conn) : m_conn(conn) {}

    // A session opened again: its kept statements are gone with the old one. What the
    // transaction holds back stays, to be sent on the new session.
    void reset(pg_conn* conn);

    // BEGIN is held back and goes with the transaction's first statement.
    void holdBegin() { m_beginHeld = true; }
    bool beginHeld() const { return m_beginHeld; }
    // Only BEGIN is held: nothing of the transaction is there to commit or roll back.
    bool onlyBeginHeld() const { return m_beginHeld && m_queue.empty(); }
    // Drops what the transaction held back (it is rolled back).
    void dropHeld();
    // Drops the queued writes (a savepoint before them is rolled back to).
    void dropQueue()
    {
        m_queue.clear();
        m_ahead.clear();
    }
    // The transaction ended: reads made ahead are of no more use.
    void ended() { m_ahead.clear(); }
    // Ends the transaction undone: ROLLBACK, when any of it reached the server.
    void rollback() noexcept;
    // Nothing of the transaction has reached the server yet.
    bool fresh() const { return m_beginHeld; }

    // A write whose outcome is checked with the next round trip; a failure then stops
    // what follows it in the transaction and is reported by that statement.
    void queue(const QString& sql, const QVariantList& binds);
    // A read the transaction will make, sent with the next round trip; its rows are kept
    // for the statement that asks for them (takeAhead) until the transaction ends.
    void readAhead(const QString& sql, const QVariantList& binds);
    // Whether such a read is held, not yet sent.
    bool aheadHeld(const QString& sql, const QVariantList& binds) const;
    // The rows of a read made ahead with these binds and sent, taken; else nullopt.
    std::optional<PgResult> takeAhead(const QString& sql, const QVariantList& binds);

    // Runs `sql` (placeholders '?') as a kept statement, after what is held back.
    // On failure `err` is as Qt's driver makes it and `what` names the failed statement.
    std::optional<PgResult> run(const QString& sql, const QVariantList& binds, QSqlError& err,
                                QString& what);
    // `sql` as an unnamed statement, parsed in the same round trip and not kept: a large
    // read whose text changes with its arguments.
    std::optional<PgResult> runOnce(const QString& sql, const QVariantList& binds, QSqlError& err,
                                    QString& what);
    // Sends what is held back, alone; false with `err` and `what` on failure.
    bool flush(QSqlError& err, QString& what);
    // A statement without parameters (a transaction's own: COMMIT, SAVEPOINT...) after what
    // is held back.
    bool command(const char* sql, QSqlError& err, QString& what);

    // Whether a failure says the kept statements are gone or stale (the session discarded
    // by a pooler, a table changed under a plan); they are then forgotten.
    bool statementsLost(const QSqlError& err);
    bool connectionBad() const;

private:
    struct Kept
    {
        QByteArray name;
    };
    // A statement to send, kept prepared (the transaction's own commands too).
    struct Step
    {
        QString sql;
        QVariantList binds;
        bool keep; // a read made ahead: its rows are kept
        bool once; // unnamed, not kept
    };
    struct Ahead
    {
        QString sql;
        QVariantList binds;
        PgResult rows;
    };
    const Kept* prepare(const QString& sql, bool hasBinds, QSqlError& err);
    // Sends what is held back and `last` (when given) in one round trip; the result of
    // `last`. A kept statement found gone where nothing of the transaction had run before
    // is prepared again and the whole sent again, once.
    std::optional<PgResult> send(const Step* last, QSqlError& err, QString& what);
    bool sendOne(const Step& s, QSqlError& err, PgResult& out, bool& sentAny);
    bool sendPipeline(const std::vector<const Step*>& order, QSqlError& err,
                      std::vector<PgResult>& results, size_t& failedAt, bool& sentAny);
    static std::vector<const char*> paramsOf(const Step& s, std::vector<QByteArray>& texts);
    QSqlError error(const char* driverText, pg_result* r) const;

    pg_conn* m_conn;
    QHash<QString, Kept> m_kept;
    std::vector<Step> m_queue;
    std::vector<Ahead> m_ahead;
    int m_generation = 0; // of the kept statements' names
    bool m_beginHeld = false;
    bool m_wedged = false; // a pipeline could not be sent whole: the session is unusable
};

} // namespace adv::Internal
