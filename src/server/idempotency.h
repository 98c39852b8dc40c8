#pragma once
// Writes that are safe to repeat. A write sent with a repeat key (the Idempotency-Key
// header) stores its outcome under that key, in the write's own transaction; a repeat of
// the same request with the same key gets the stored outcome and writes nothing again. So a
// client that lost the answer (a dropped connection, a server restart) sends the write
// again instead of reporting a failure that may have been committed.

#include "database.h"
#include "identity.h"

#include <QString>
#include <QVariant>

#include <optional>
#include <string_view>

namespace adv::Internal {

struct RepeatKey
{
    QString key;         // as the client sent it; empty: the write is not keyed
    QString requestHash; // of the operation and its body: a key names one request only
    bool empty() const { return key.isEmpty(); }
};

// The key of a request from its header value and body; nullopt when the value is not a
// key (1 to 64 letters, digits, '-' or '_'). An empty value gives an empty key.
std::optional<RepeatKey> repeatKey(std::string_view headerValue, const QString& operation,
                                   std::string_view body);

// How long a stored outcome answers repeats. Older ones are removed as writes go on.
constexpr qint64 repeatKeptSeconds = 24 * 3600;
// Removes the stored outcomes of before `naiveMsecs` (the storage's time), in the open
// write transaction.
void removeRepeatsBefore(Connection& c, qint64 naiveMsecs);

// Runs the write `operation` once for `key` and `caller`: the first call runs it and
// stores its result (and its arguments when it changed them) with the key, in one unit;
// a later call with the same key gets what the first stored, with `replayed` set. A key
// already used by another request is refused with CallError(409). Inside a batch the call
// is its own unit of it. Throws as callOperation does; nothing is stored for a call that
// throws.
QVariant callOnce(Connection& c, const QString& operation, QVariantList& args, const Caller& caller,
                  const RepeatKey& key, bool& replayed);

} // namespace adv::Internal
