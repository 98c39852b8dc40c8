#include "idempotency.h"

#include "codec.h"
#include "operations.h"

#include <QCryptographicHash>
#include <QDateTime>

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
    c.write(QStringLiteral("DELETE FROM REPETICAO WHERE DTREGISTRO < ?"),
            {storageDateTime(nowMs - repeatKeptSeconds * 1000)});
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

} // namespace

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
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(operation.toUtf8());
    h.addData(QByteArrayView("\n"));
    h.addData(QByteArrayView(body.data(), qsizetype(body.size())));
    k.requestHash = QString::fromLatin1(h.result().toHex());
    return k;
}

QVariant callOnce(Connection& c, const QString& operation, QVariantList& args, const Caller& caller,
                  const RepeatKey& key, bool& replayed)
{
    replayed = false;
    const QVariantList sent = args;
    c.beginBatch();
    try {
        if (const std::optional<Stored> s = lookup(c, caller.operatorCode, key)) {
            c.rollbackBatch();
            return replay(*s, key, args, replayed);
        }
        QVariant result = callOperation(c, operation, args, caller);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        purgeOld(c, now);
        c.write(QStringLiteral("INSERT INTO REPETICAO (CDOPERADOR, DSCHAVE, IDOPERACAO, "
                               "DSHASHPEDIDO, DSRESULTADO, DSARGUMENTOS, DTREGISTRO) VALUES "
                               "(?, ?, ?, ?, ?, ?, ?)"),
                {caller.operatorCode, key.key, operation, key.requestHash, encoded(result),
                 args.isSharedWith(sent) ? QVariant(QMetaType::fromType<QString>())
                                         : QVariant(encoded(QVariant(args))),
                 storageDateTime(now)});
        c.commitBatch();
        return result;
    } catch (const DbError& e) {
        c.rollbackBatch();
        if (!e.uniqueViolation())
            throw;
        // The same key stored meanwhile by a repeat on another connection (PostgreSQL,
        // several servers): its outcome is the answer.
        args = sent;
        Transaction tx(c, false);
        const std::optional<Stored> s = lookup(c, caller.operatorCode, key);
        tx.commit();
        if (!s)
            throw;
        return replay(*s, key, args, replayed);
    } catch (...) {
        c.rollbackBatch();
        throw;
    }
}

} // namespace adv::Internal
