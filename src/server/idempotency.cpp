#include "idempotency.h"

#include "codec.h"
#include "operations.h"

#include <QCryptographicHash>
#include <QDateTime>

#include <openssl/evp.h>

#include <atomic>

namespace adv::Internal {

namespace {

struct Stored
{
    QString requestHash;
    QVariant result;
    std::optional<QVariantList> args;
};

std::optional<Stored> lookup(Connection& c, const QString& op, const RepeatKey& key)
{
    Statement q(c,
                QStringLiteral("SELECT DSHASHPEDIDO, DSRESULTADO, DSARGUMENTOS FROM REPETICAO "
                               "WHERE CDOPERADOR = ? AND DSCHAVE = ?"),
                {op, key.key});
    if (!q.next())
        return std::nullopt;
    Stored s;
    s.requestHash = q.value(0).toString();
    const QByteArray result = q.value(1).toString().toUtf8();
    s.result = json::decode(std::string_view(result.constData(), size_t(result.size())));
    if (!q.isNull(2)) {
        const QByteArray args = q.value(2).toString().toUtf8();
        s.args = json::decode(std::string_view(args.constData(), size_t(args.size()))).toList();
    }
    return s;
}

QString encoded(const QVariant& v)
{
    return QString::fromUtf8(json::encode(v));
}

// Outcomes past their time are removed now and then, by a write that stores one.
void purgeOld(Connection& c, qint64 nowMs)
{
    static std::atomic<qint64> last{0};
    qint64 seen = last.load();
    if (nowMs - seen < 10 * 60 * 1000 || !last.compare_exchange_strong(seen, nowMs))
        return;
    removeRepeatsBefore(c, nowMs - repeatKeptSeconds * 1000);
}

QVariant replay(const Stored& s, const RepeatKey& key, QVariantList& args, bool& replayed)
{
    if (s.requestHash != key.requestHash)
        throw CallError(409, QStringLiteral("Chave de repetição já usada por outro pedido."));
    if (s.args)
        args = *s.args;
    replayed = true;
    return s.result;
}

// One digest context per thread, with the algorithm fetched once: fetching it for every
// request cost more than the digest.
struct Sha256
{
    EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    Sha256() = default;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    ~Sha256()
    {
        EVP_MD_CTX_free(ctx);
        EVP_MD_free(md);
    }
};

// SHA-256 of the operation's name, a line feed and the body, in lower-case hex: the form
// stored outcomes have. Through OpenSSL, which uses the processor's SHA instructions where
// it has them (Qt's own code took about 3 us for a save's body, this about 0.5).
QString requestHash(const QString& operation, std::string_view body)
{
    thread_local Sha256 sha;
    const QByteArray name = operation.toUtf8();
    unsigned char digest[32];
    unsigned int size = 0;
    const bool done = sha.md && sha.ctx && EVP_DigestInit_ex(sha.ctx, sha.md, nullptr) == 1 &&
                      EVP_DigestUpdate(sha.ctx, name.constData(), size_t(name.size())) == 1 &&
                      EVP_DigestUpdate(sha.ctx, "\n", 1) == 1 &&
                      EVP_DigestUpdate(sha.ctx, body.data(), body.size()) == 1 &&
                      EVP_DigestFinal_ex(sha.ctx, digest, &size) == 1 && size == sizeof digest;
    if (!done) { // not expected: Qt's own code gives the same hash
        QCryptographicHash h(QCryptographicHash::Sha256);
        h.addData(name);
        h.addData(QByteArrayView("\n"));
        h.addData(QByteArrayView(body.data(), qsizetype(body.size())));
        return QString::fromLatin1(h.result().toHex());
    }
    static constexpr char digits[] = "0123456789abcdef";
    QString hex(2 * qsizetype(sizeof digest), Qt::Uninitialized);
    QChar* out = hex.data();
    for (const unsigned char byte : digest) {
        *out++ = QLatin1Char(digits[byte >> 4]);
        *out++ = QLatin1Char(digits[byte & 15]);
    }
    return hex;
}

} // namespace

void removeRepeatsBefore(Connection& c, qint64 naiveMsecs)
{
    const QString before = storageDateTime(naiveMsecs);
    if (!c.isSqlite()) {
        c.write(QStringLiteral("DELETE FROM REPETICAO WHERE DTREGISTRO < ?"), {before});
        return;
    }
    // Rows are stored in rowid order, so the old ones are those before the first that is
    // not: a walk from the oldest, as long as what it removes. A row stored while the clock
    // stood earlier waits for the rows before it, kept longer, never removed early.
    c.write(QStringLiteral("DELETE FROM REPETICAO WHERE rowid < COALESCE((SELECT rowid FROM "
                           "REPETICAO WHERE DTREGISTRO >= ? ORDER BY rowid LIMIT 1), (SELECT "
                           "MAX(rowid) + 1 FROM REPETICAO))"),
            {before});
}

std::optional<RepeatKey> repeatKey(std::string_view value, const QString& operation,
                                   std::string_view body)
{
    RepeatKey k;
    if (value.empty())
        return k;
    if (value.size() > 64)
        return std::nullopt;
    for (const char ch : value)
        if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
              ch == '-' || ch == '_'))
            return std::nullopt;
    k.key = QString::fromLatin1(value.data(), qsizetype(value.size()));
    k.requestHash = requestHash(operation, body);
    return k;
}

namespace {

void store(Connection& c, const QString& operation, const QVariantList& args,
           const QVariantList& sent, const Caller& caller, const RepeatKey& key,
           const QVariant& result)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    purgeOld(c, now);
    // Goes with the commit on PostgreSQL; a key already stored fails the commit as it would
    // fail here.
    c.writeLater(QStringLiteral("INSERT INTO REPETICAO (CDOPERADOR, DSCHAVE, IDOPERACAO, "
                                "DSHASHPEDIDO, DSRESULTADO, DSARGUMENTOS, DTREGISTRO) VALUES "
                                "(?, ?, ?, ?, ?, ?, ?)"),
                 {caller.operatorCode, key.key, operation, key.requestHash, encoded(result),
                  args.isSharedWith(sent) ? QVariant(QMetaType::fromType<QString>())
                                          : QVariant(encoded(QVariant(args))),
                  storageDateTime(now)});
}

// What an earlier call stored under the key, read in a transaction of its own.
std::optional<Stored> storedOutcome(Connection& c, const Caller& caller, const RepeatKey& key)
{
    Transaction tx(c, false);
    std::optional<Stored> s = lookup(c, caller.operatorCode, key);
    tx.commit();
    return s;
}

// Inside a batch of several callers' writes: the key is looked up first and the call is a
// unit of the batch, undone alone.
QVariant callOnceInBatch(Connection& c, const QString& operation, QVariantList& args,
                         const Caller& caller, const RepeatKey& key, bool& replayed)
{
    const QVariantList sent = args;
    c.beginBatch();
    try {
        if (const std::optional<Stored> s = lookup(c, caller.operatorCode, key)) {
            c.rollbackBatch();
            return replay(*s, key, args, replayed);
        }
        QVariant result = callOperation(c, operation, args, caller);
        store(c, operation, args, sent, caller, key, result);
        c.commitBatch();
        return result;
    } catch (const DbError& e) {
        c.rollbackBatch();
        if (!e.uniqueViolation())
            throw;
        // The same key stored meanwhile by a repeat on another connection: its outcome is
        // the answer.
        args = sent;
        const std::optional<Stored> s = storedOutcome(c, caller, key);
        if (!s)
            throw;
        return replay(*s, key, args, replayed);
    } catch (...) {
        c.rollbackBatch();
        throw;
    }
}

} // namespace

QVariant callOnce(Connection& c, const QString& operation, QVariantList& args, const Caller& caller,
                  const RepeatKey& key, bool& replayed)
{
    replayed = false;
    if (c.inBatch())
        return callOnceInBatch(c, operation, args, caller, key, replayed);
    // Alone, the key is claimed by the row that stores the outcome, in the operation's own
    // transaction: a repeat runs the operation again and the unique key undoes that run
    // before anything of it is kept. Nothing is looked up first and no savepoint is needed,
    // which a commit that keeps its outcome pays on every write, while repeats are rare.
    const QVariantList sent = args;
    try {
        c.beginJoinedBatch();
        QVariant result = callOperation(c, operation, args, caller);
        if (!c.inBatch()) // refused: the operation undid its transaction; the refusal is kept
            c.beginBatch();
        store(c, operation, args, sent, caller, key, result);
        c.commitBatch();
        return result;
    } catch (const DbError& e) {
        if (c.inBatch())
            c.rollbackBatch();
        if (!e.uniqueViolation())
            throw;
        args = sent;
        const std::optional<Stored> s = storedOutcome(c, caller, key);
        if (!s) // a duplicate of the operation's own, not a repeat
            throw;
        return replay(*s, key, args, replayed);
    } catch (const Error&) {
        // A repeat of a stored call gets its outcome, whatever this run of it met (a right
        // taken away since, say); any other call fails as the operation failed.
        if (c.inBatch())
            c.rollbackBatch();
        args = sent;
        if (const std::optional<Stored> s = storedOutcome(c, caller, key))
            return replay(*s, key, args, replayed);
        throw;
    } catch (...) {
        if (c.inBatch())
            c.rollbackBatch();
        throw;
    }
}

} // namespace adv::Internal
