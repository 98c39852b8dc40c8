#include "pgsession.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <libpq-fe.h>

namespace adv::Internal {

namespace {

// Type ids of PostgreSQL's catalog (fixed across versions; its header is the server's).
enum : Oid {
    boolOid = 16,
    int8Oid = 20,
    nameOid = 19,
    int2Oid = 21,
    int4Oid = 23,
    textOid = 25,
    oidOid = 26,
    float4Oid = 700,
    float8Oid = 701,
    dateOid = 1082,
    timestampOid = 1114,
    timestampTzOid = 1184,
    bpcharOid = 1042,
    varcharOid = 1043,
    numericOid = 1700,
};

// '?' placeholders as $1, $2... outside quoted text, as Qt's driver writes them.
QByteArray numbered(const QString& sql)
{
    const QByteArray in = sql.toUtf8();
    QByteArray out;
    out.reserve(in.size() + 16);
    char quote = 0;
    int n = 0;
    for (const char ch : in) {
        if (quote) {
            if (ch == quote)
                quote = 0;
        } else if (ch == '\'' || ch == '"') {
            quote = ch;
        } else if (ch == '?') {
            out += '$';
            out += QByteArray::number(++n);
            continue;
        }
        out += ch;
    }
    return out;
}

// A bind as the text PostgreSQL reads for the parameter's type.
QByteArray paramText(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Double: {
        const double d = v.toDouble();
        if (std::isnan(d))
            return QByteArrayLiteral("NaN");
        if (std::isinf(d))
            return d > 0 ? QByteArrayLiteral("Infinity") : QByteArrayLiteral("-Infinity");
        return QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QMetaType::Bool:
        return v.toBool() ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
    case QMetaType::QDate:
        return v.toDate().toString(Qt::ISODate).toLatin1();
    case QMetaType::QDateTime:
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toLatin1();
    case QMetaType::QByteArray:
        return v.toByteArray();
    default:
        return v.toString().toUtf8();
    }
}

QMetaType metaTypeOf(Oid t)
{
    switch (t) {
    case boolOid:
        return QMetaType(QMetaType::Bool);
    case int8Oid:
        return QMetaType(QMetaType::LongLong);
    case int2Oid:
    case int4Oid:
    case oidOid:
        return QMetaType(QMetaType::Int);
    case float4Oid:
    case float8Oid:
    case numericOid:
        return QMetaType(QMetaType::Double);
    case dateOid:
        return QMetaType(QMetaType::QDate);
    case timestampOid:
    case timestampTzOid:
        return QMetaType(QMetaType::QDateTime);
    default:
        return QMetaType(QMetaType::QString);
    }
}

// A parameter goes as a C string, and PostgreSQL's texts cannot hold U+0000: a text with
// one would reach the server cut there, another text.
bool holdsNul(const QVariantList& binds)
{
    return std::any_of(binds.begin(), binds.end(), [](const QVariant& v) {
        if (v.typeId() == QMetaType::QString)
            return v.toString().contains(QChar(0));
        return v.typeId() == QMetaType::QByteArray && v.toByteArray().contains('\0');
    });
}

bool succeeded(PGresult* r)
{
    const ExecStatusType s = PQresultStatus(r);
    return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
}

// A kept statement's name, the same for the same text in every session and process, so
// that a pooler's sessions never hold another text under it.
// A generation after the first marks statements prepared again after the old ones went stale.
QByteArray nameFor(const QString& sql, int generation)
{
    QByteArray n =
        QByteArrayLiteral("advsale_") +
        QCryptographicHash::hash(sql.toUtf8(), QCryptographicHash::Sha1).toHex().left(20);
    if (generation > 0)
        n += '_' + QByteArray::number(generation);
    return n;
}

} // namespace

PgResult::~PgResult()
{
    if (m_r)
        PQclear(m_r);
}

PgResult& PgResult::operator=(PgResult&& o) noexcept
{
    if (this != &o) {
        if (m_r)
            PQclear(m_r);
        m_r = o.m_r;
        o.m_r = nullptr;
    }
    return *this;
}

int PgResult::rows() const
{
    return m_r ? PQntuples(m_r) : 0;
}

bool PgResult::isNull(int row, int col) const
{
    return PQgetisnull(m_r, row, col) != 0;
}

QVariant PgResult::value(int row, int col) const
{
    if (col < 0 || col >= PQnfields(m_r))
        return {};
    const QMetaType type = metaTypeOf(PQftype(m_r, col));
    if (PQgetisnull(m_r, row, col))
        return QVariant(type, nullptr);
    const char* v = PQgetvalue(m_r, row, col);
    const auto len = qsizetype(PQgetlength(m_r, row, col));
    switch (type.id()) {
    case QMetaType::Bool:
        return QVariant(v[0] == 't');
    case QMetaType::LongLong:
        return QVariant(qlonglong(std::strtoll(v, nullptr, 10)));
    case QMetaType::Int:
        return QVariant(std::atoi(v));
    case QMetaType::Double: {
        bool ok = false;
        const double d = QByteArray::fromRawData(v, len).toDouble(&ok);
        if (ok)
            return QVariant(d);
        if (qstricmp(v, "NaN") == 0)
            return QVariant(std::nan(""));
        if (qstricmp(v, "Infinity") == 0)
            return QVariant(HUGE_VAL);
        if (qstricmp(v, "-Infinity") == 0)
            return QVariant(-HUGE_VAL);
        return {};
    }
    case QMetaType::QDate:
        return QVariant(QDate::fromString(QLatin1String(v, len), Qt::ISODate));
    case QMetaType::QDateTime: {
        // Without a zone the time is UTC, as Qt's driver reads it.
        QString t = QString::fromLatin1(v, len);
        const QStringView time = QStringView(t).mid(11);
        if (!time.contains(u'-') && !time.contains(u'+') && !time.endsWith(u'Z'))
            t += u'Z';
        return QVariant(QDateTime::fromString(t, Qt::ISODate));
    }
    default:
        return QVariant(QString::fromUtf8(v, len));
    }
}

std::string_view PgResult::utf8(int row, int col, QByteArray& scratch) const
{
    switch (PQftype(m_r, col)) {
    case textOid:
    case varcharOid:
    case bpcharOid:
    case nameOid:
        return std::string_view(PQgetvalue(m_r, row, col), size_t(PQgetlength(m_r, row, col)));
    default:
        scratch = value(row, col).toString().toUtf8();
        return std::string_view(scratch.constData(), size_t(scratch.size()));
    }
}

int PgResult::changes() const
{
    return m_r ? std::atoi(PQcmdTuples(m_r)) : 0;
}

void PgSession::reset(pg_conn* conn)
{
    m_conn = conn;
    m_kept.clear();
    m_ahead.clear();
    m_wedged = false;
}

void PgSession::dropHeld()
{
    m_beginHeld = false;
    m_queue.clear();
    m_ahead.clear();
}

void PgSession::rollback() noexcept
{
    const bool sent = !m_beginHeld;
    dropHeld();
    if (sent)
        PQclear(PQexec(m_conn, "ROLLBACK"));
}

void PgSession::queue(const QString& sql, const QVariantList& binds)
{
    m_queue.push_back({sql, binds, false, false});
}

void PgSession::readAhead(const QString& sql, const QVariantList& binds)
{
    m_queue.push_back({sql, binds, true, false});
}

bool PgSession::aheadHeld(const QString& sql, const QVariantList& binds) const
{
    return std::any_of(m_queue.begin(), m_queue.end(),
                       [&](const Step& q) { return q.keep && q.sql == sql && q.binds == binds; });
}

std::optional<PgResult> PgSession::takeAhead(const QString& sql, const QVariantList& binds)
{
    for (auto it = m_ahead.begin(); it != m_ahead.end(); ++it)
        if (it->sql == sql && it->binds == binds) {
            PgResult r = std::move(it->rows);
            m_ahead.erase(it);
            return r;
        }
    return std::nullopt;
}

bool PgSession::connectionBad() const
{
    return m_wedged || PQstatus(m_conn) == CONNECTION_BAD;
}

// As Qt's driver reports a failure: the session's message with the state's code, and the
// step that failed.
QSqlError PgSession::error(const char* driverText, pg_result* r) const
{
    QString msg = QString::fromUtf8(PQerrorMessage(m_conn));
    QString code;
    if (r) {
        const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
        code = QString::fromLatin1(state ? state : "");
        msg += QStringLiteral("(%1)").arg(code);
    }
    return QSqlError(QStringLiteral("QPSQL: ") + QLatin1String(driverText), msg,
                     QSqlError::StatementError, code);
}

const PgSession::Kept* PgSession::prepare(const QString& sql, bool hasBinds, QSqlError& err)
{
    auto it = m_kept.find(sql);
    if (it != m_kept.end())
        return &it.value();
    Kept k{nameFor(sql, m_generation)};
    PGresult* r = PQprepare(m_conn, k.name.constData(), numbered(sql).constData(), 0, nullptr);
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    // Already there: this session (or, behind a pooler, the server's) has it by its name.
    const bool there = state && std::strcmp(state, "42P05") == 0;
    if (!succeeded(r) && !there) {
        // Without values Qt's driver runs the text as it is: its failure reads that way.
        err = error(hasBinds ? "Unable to prepare statement" : "Unable to create query", r);
        PQclear(r);
        return nullptr;
    }
    PQclear(r);
    return &m_kept.insert(sql, k).value();
}

std::optional<PgResult> PgSession::run(const QString& sql, const QVariantList& binds,
                                       QSqlError& err, QString& what)
{
    const Step step{sql, binds, false, false};
    return send(&step, err, what);
}

std::optional<PgResult> PgSession::runOnce(const QString& sql, const QVariantList& binds,
                                           QSqlError& err, QString& what)
{
    const Step step{sql, binds, false, true};
    return send(&step, err, what);
}

bool PgSession::flush(QSqlError& err, QString& what)
{
    if (!m_beginHeld && m_queue.empty())
        return true;
    return send(nullptr, err, what).has_value();
}

bool PgSession::command(const char* sql, QSqlError& err, QString& what)
{
    const Step step{QString::fromLatin1(sql), {}, false, false};
    return send(&step, err, what).has_value();
}

std::optional<PgResult> PgSession::send(const Step* last, QSqlError& err, QString& what)
{
    static const Step begin{QStringLiteral("BEGIN"), {}, false, false};
    std::vector<const Step*> order;
    order.reserve(m_queue.size() + 2);
    if (m_beginHeld)
        order.push_back(&begin);
    for (const Step& q : m_queue)
        order.push_back(&q);
    if (last)
        order.push_back(last);
    if (order.empty())
        return PgResult();
    // Refused as the server refuses such a byte; nothing is sent, and a held write stays
    // held, so the transaction cannot commit.
    for (const Step* s : order)
        if (holdsNul(s->binds)) {
            err = QSqlError(QStringLiteral("QPSQL: Unable to create query"),
                            QStringLiteral("ERROR:  invalid byte sequence for encoding \"UTF8\": "
                                           "0x00\n(22021)"),
                            QSqlError::StatementError, QStringLiteral("22021"));
            what = s->sql.left(40);
            return std::nullopt;
        }
    for (int attempt = 0;; ++attempt) {
        size_t failedAt = 0;
        bool sentAny = false;
        std::vector<PgResult> results(order.size());
        const bool ok = order.size() == 1 && !order.front()->once
                            ? sendOne(*order.front(), err, results.front(), sentAny)
                            : sendPipeline(order, err, results, failedAt, sentAny);
        if (ok) {
            // The transaction has reached the server with all it held.
            for (size_t i = 0; i < order.size(); ++i)
                if (order[i]->keep)
                    m_ahead.push_back({order[i]->sql, order[i]->binds, std::move(results[i])});
            m_beginHeld = false;
            m_queue.clear();
            return last ? std::move(results.back()) : PgResult();
        }
        what = order[failedAt]->sql.left(40);
        // A lost session keeps what the transaction held, to be sent on the next one,
        // unless a COMMIT went with it: the server may have committed it all.
        if (connectionBad()) {
            if (sentAny && last && last->sql == QLatin1String("COMMIT")) {
                m_beginHeld = false;
                m_queue.clear();
            }
            return std::nullopt;
        }
        const PGTransactionStatusType tx = PQtransactionStatus(m_conn);
        const bool began = m_beginHeld && sentAny && failedAt > 0;
        // Kept statements found gone where nothing of the transaction had run before: the
        // transaction is undone and sent again with the statements prepared anew.
        if (attempt == 0 && statementsLost(err) && (began || tx == PQTRANS_IDLE)) {
            if (began)
                PQclear(PQexec(m_conn, "ROLLBACK"));
            continue;
        }
        if (began) // the transaction is open on the server, aborted, as after any failure
            m_beginHeld = false;
        if (sentAny)
            m_queue.clear();
        return std::nullopt;
    }
}

std::vector<const char*> PgSession::paramsOf(const Step& s, std::vector<QByteArray>& texts)
{
    texts.clear();
    texts.reserve(size_t(s.binds.size()));
    std::vector<const char*> values(size_t(s.binds.size()));
    for (qsizetype i = 0; i < s.binds.size(); ++i) {
        const QVariant& v = s.binds[i];
        texts.push_back(v.isNull() ? QByteArray() : paramText(v));
        values[size_t(i)] = v.isNull() ? nullptr : texts.back().constData();
    }
    return values;
}

bool PgSession::sendOne(const Step& s, QSqlError& err, PgResult& out, bool& sentAny)
{
    // One statement alone: one round trip, as Qt's driver sends it.
    const Kept* k = prepare(s.sql, !s.binds.isEmpty(), err);
    if (!k)
        return false;
    std::vector<QByteArray> texts;
    const std::vector<const char*> v = paramsOf(s, texts);
    PGresult* r =
        PQexecPrepared(m_conn, k->name.constData(), int(v.size()), v.data(), nullptr, nullptr, 0);
    sentAny = true;
    if (!succeeded(r)) {
        err = error("Unable to create query", r);
        PQclear(r);
        return false;
    }
    out = PgResult(r);
    return true;
}

bool PgSession::sendPipeline(const std::vector<const Step*>& order, QSqlError& err,
                             std::vector<PgResult>& results, size_t& failedAt, bool& sentAny)
{
    // Statements are prepared first: a round trip of its own, once a session.
    std::vector<const QByteArray*> names(order.size(), nullptr);
    for (size_t i = 0; i < order.size(); ++i) {
        if (order[i]->once)
            continue;
        const Kept* k = prepare(order[i]->sql, !order[i]->binds.isEmpty(), err);
        if (!k) {
            failedAt = i;
            return false;
        }
        names[i] = &k->name;
    }
    if (!PQenterPipelineMode(m_conn)) {
        err = error("Unable to send query", nullptr);
        failedAt = 0;
        return false;
    }
    sentAny = true;
    size_t sent = 0;
    std::vector<QByteArray> texts;
    static const QByteArray unnamed;
    for (; sent < order.size(); ++sent) {
        const Step& st = *order[sent];
        // A statement run once goes unnamed, parsed in the same round trip.
        if (st.once && !PQsendPrepare(m_conn, "", numbered(st.sql).constData(), 0, nullptr))
            break;
        const std::vector<const char*> v = paramsOf(st, texts);
        const QByteArray& name = st.once ? unnamed : *names[sent];
        if (!PQsendQueryPrepared(m_conn, name.constData(), int(v.size()), v.data(), nullptr,
                                 nullptr, 0))
            break;
    }
    if (sent < order.size() || !PQpipelineSync(m_conn)) {
        // Only a session in trouble refuses to send; it is given up (nothing sent is waited
        // for: the server answers a pipeline at its end).
        m_wedged = true;
        err = error("Unable to send query", nullptr);
        failedAt = std::min(sent, order.size() - 1);
        return false;
    }
    // Every result is read, so that the session is left ready for the next statement; the
    // first failure is the one reported (those after it were skipped by the server).
    // A statement run once answers its parse first, then its rows.
    std::vector<std::pair<size_t, bool>> answers; // the step, whether its parse
    for (size_t i = 0; i < order.size(); ++i) {
        if (order[i]->once)
            answers.emplace_back(i, true);
        answers.emplace_back(i, false);
    }
    bool failed = false;
    for (const auto& [i, parse] : answers) {
        PGresult* r = PQgetResult(m_conn);
        if (!r) { // the connection went away
            if (!failed)
                err = error("Unable to create query", nullptr), failedAt = i;
            failed = true;
            break;
        }
        if (!failed && !succeeded(r)) {
            failed = true;
            // As Qt's driver says it: its PREPARE failed, or the statement.
            err = error(parse && !order[i]->binds.isEmpty() ? "Unable to prepare statement"
                                                            : "Unable to create query",
                        r);
            failedAt = i;
        } else if (!failed && !parse) {
            results[i] = PgResult(r);
            r = nullptr;
        }
        PQclear(r);
        while (PGresult* end = PQgetResult(m_conn)) // the statement's end
            PQclear(end);
    }
    while (PGresult* r = PQgetResult(m_conn)) {
        const bool sync = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
        PQclear(r);
        if (sync)
            break;
    }
    if (!PQexitPipelineMode(m_conn))
        m_wedged = true;
    return !failed;
}

bool PgSession::statementsLost(const QSqlError& err)
{
    const QString code = err.nativeErrorCode();
    // 26000: a kept statement is gone (DISCARD ALL, DEALLOCATE ALL); 0A000: "cached plan must
    // not change result type" (a table changed by an upgrade while this session ran).
    if (code != QLatin1String("26000") && code != QLatin1String("0A000"))
        return false;
    // Prepared anew under other names: a stale one cannot be dropped inside the aborted
    // transaction, and would otherwise be found again by its name.
    m_kept.clear();
    ++m_generation;
    return true;
}

} // namespace adv::Internal
