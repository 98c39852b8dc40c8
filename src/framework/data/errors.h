#pragma once
// Exceptions shared by every layer. Errors carry a user-facing Portuguese text; the
// application's exception handler shows it. Abort is the silent abort: it ends the
// current action and nothing is shown.

#include <QString>
#include <stdexcept>

namespace adv {

class Error : public std::runtime_error
{
public:
    explicit Error(const QString& text) : std::runtime_error(text.toStdString()), m_text(text) {}
    const QString& text() const noexcept { return m_text; }

private:
    QString m_text;
};

// Ends the current action without a message (a refused insert, MensErro after showing).
class Abort : public Error
{
public:
    Abort() : Error(QStringLiteral("Operação abortada")) {}
};

// Bad encoded data: malformed JSON, wrong value types, unknown field types, bad rows.
class CodecError : public Error
{
public:
    using Error::Error;
};

// A call to the application server failed (connection refused, HTTP error, server text).
class ConnectionError : public Error
{
public:
    using Error::Error;
};

} // namespace adv
