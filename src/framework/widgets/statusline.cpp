/*
 * Forwards each call at once to the single stored listener, which setStatusLine replaces whole.
 */
#include "statusline.h"

namespace adv {

namespace {

StatusLine& listener()
{
    static StatusLine line;
    return line;
}

} // namespace

void setStatusLine(StatusLine line)
{
    listener() = std::move(line);
}

void StatusBranch(const QString& code, const QString& name)
{
    // Calling an empty std::function would throw std::bad_function_call.
    if (listener().branch)
        listener().branch(code, name);
}

void StatusMessage(const QString& text)
{
    if (listener().message)
        listener().message(text);
}

} // namespace adv
