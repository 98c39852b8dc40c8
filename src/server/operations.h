#pragma once
// The seven operations of the remote data module rdmCtrlVendaAnt, called by name with
// positional arguments. Storage is reached only through bound parameters.

#include "database.h"
#include "identity.h"

#include <QString>
#include <QVariant>

#include <string>

namespace adv::Internal {

// A call that cannot run as asked (unknown operation, bad arguments): HTTP status + text.
class CallError : public adv::Error
{
public:
    CallError(int status, const QString& text) : adv::Error(text), m_status(status) {}
    int status() const { return m_status; }

private:
    int m_status;
};

// The whole selection string of "T" or a '_'-separated list of codes.
struct Selection
{
    bool all = false;
    QStringList codes;
};
// "T"; one code; codes each followed by '_' with or without one leading '_'. Throws
// CallError(400) when a code is longer than maxLen.
Selection parseSelection(const QString& text, int maxLen, const QString& what);

// The answer envelopes of the reads: {"ok": true, "data": X} and {"ok": false, "message"}.
QVariant ok(const QVariant& data);
QVariant refused(const QString& message);
// A call's arguments that do not fit: CallError(400).
[[noreturn]] void badArg(const QString& text);
void expectCount(const QString& op, const QVariantList& args, int n);

bool isOperation(const QString& name);
// SetVendaAntec, GeraNF and CancelaNF: the operations that write.
bool isWriteOperation(const QString& name);

// Runs `name` for `caller`; `args` are the positional arguments and come back as the call
// leaves them. Returns the call's result (an envelope for the Get operations and GeraNF, a
// string for SetVendaAntec and CancelaNF). A branch the caller may not use is refused with
// CallError(403); "T" and branch lists are narrowed to the caller's branches. Every
// accepted change is written to the audit trail in its own transaction. Throws CallError
// or DbError.
QVariant callOperation(Connection& c, const QString& name, QVariantList& args,
                       const Caller& caller);

// Where an answer is written as it is produced: text is appended to text(), and flush()
// hands what gathered to the connection once there is enough of it (it may wait for the
// connection to take it, and throws when the connection is gone).
class AnswerOut
{
public:
    virtual ~AnswerOut() = default;
    virtual std::string& text() = 0;
    virtual void flush() = 0;
};

// The operations whose answer can be written as their rows are read.
bool streamsAnswer(const QString& name);
// Runs `name` as callOperation does, writing the JSON of its result into `out` as it goes:
// the same text as encoding callOperation's result. Throws as callOperation does, possibly
// after part of the text was written.
void streamOperation(Connection& c, const QString& name, QVariantList& args, const Caller& caller,
                     AnswerOut& out);

} // namespace adv::Internal
