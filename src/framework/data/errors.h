#pragma once
// Exceptions shared by every layer. Errors carry a user-facing Portuguese text; the
// application's exception handler shows it. Abort is the silent abort: it ends the
// current action and nothing is shown.

#include "advsale_data_export.h"

#include <QString>
#include <stdexcept>

namespace adv {

class ADVSALE_DATA_EXPORT Error : public std::runtime_error
{
public:
    explicit Error(const QString& text) : std::runtime_error(text.toStdString()), m_text(text) {}
    ~Error() override; // out of line: one vtable and type, in this library, for every catch
    const QString& text() const noexcept { return m_text; }

private:
    QString m_text;
};

// Ends the current action without a message (a refused insert, MensErro after showing).
class ADVSALE_DATA_EXPORT Abort : public Error
{
public:
    Abort() : Error(QStringLiteral("Operação abortada")) {}
    ~Abort() override;
};

// Bad encoded data: malformed JSON, wrong value types, unknown field types, bad rows.
class ADVSALE_DATA_EXPORT CodecError : public Error
{
public:
    using Error::Error;
    ~CodecError() override;
};

// A call to the application server failed (connection refused, HTTP error, server text).
class ADVSALE_DATA_EXPORT ConnectionError : public Error
{
public:
    using Error::Error;
    ~ConnectionError() override;
};

} // namespace adv
