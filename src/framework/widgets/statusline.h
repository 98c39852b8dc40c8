#pragma once
// What the screens tell the person in the host's status bar: the branch a screen works on
// and a line about what was last done (an invoice issued or cancelled). The host shows
// them; with no host listening (a test of a screen alone) they go nowhere.

#include "advsale_widgets_export.h"

#include <QString>

#include <functional>

namespace adv {

struct StatusLine
{
    std::function<void(const QString& code, const QString& name)> branch;
    std::function<void(const QString& text)> message;
};

// The host's listener; an empty StatusLine stops listening.
ADVSALE_WIDGETS_EXPORT void setStatusLine(StatusLine line);

// The branch the screen works on ("" for none).
ADVSALE_WIDGETS_EXPORT void StatusBranch(const QString& code, const QString& name);
// A line about what was done, shown until the next one.
ADVSALE_WIDGETS_EXPORT void StatusMessage(const QString& text);

} // namespace adv
