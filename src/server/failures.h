#pragma once
// Failures the caller cannot mend (the database unreachable or full, a fault of the
// server): the client gets a short generic text with an id, the server's log the cause
// (the database's own text and SQL state, the statement) with the same id, so that an
// operator's report finds its log line while nothing of the storage reaches the client.

#include <QString>

#include <functional>
#include <string>

namespace adv::Internal {

struct Failure
{
    QString id;         // 8 hex digits, random
    QString clientText; // what the answer says
    QString logLine;    // what the log says
};

// `unavailable`: the database cannot be reached now (the answer is 503), else 500.
Failure describeFailure(bool unavailable, const std::string& operation, const QString& cause);

} // namespace adv::Internal
