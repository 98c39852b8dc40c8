#pragma once
// Enter and exit events for controls and panels (any widget), in the classic order: when
// the focus moves from control A to control B, A's exit runs, then the exit of each
// container of A that does not contain B (innermost first), then the enter of each
// container of B that did not contain A (outermost first), then B's enter.
//
// An exit handler that raises keeps the focus on A, reports the error through the
// application's exception handler and stops the move: no later exit or enter runs. A
// handler that moves the focus itself also ends the move where it put the focus.
//
// Each form (a top-level window or a multi-document child window) keeps its own focused
// control, so a modal dialog or message box opening over a screen, or a switch to another
// child window, fires no exit or enter of the controls it leaves behind.

#include "advsale_widgets_export.h"

#include <QString>

#include <functional>

class QWidget;

namespace adv {

ADVSALE_WIDGETS_EXPORT void setOnEnter(QWidget* widget, std::function<void()> handler);
ADVSALE_WIDGETS_EXPORT void setOnExit(QWidget* widget, std::function<void()> handler);

// The control that, for the focus events, has the focus in `form` (nullptr if none yet).
ADVSALE_WIDGETS_EXPORT QWidget* focusedControl(QWidget* form);

} // namespace adv
