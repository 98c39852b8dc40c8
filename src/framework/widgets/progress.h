#pragma once
// The progress animation: a small frameless busy window with a moving indicator and a
// text, centred over its owner while a long call blocks the user-interface thread.

#include "advsale_widgets_export.h"

#include <QString>

class QWidget;

namespace adv {

// `kind` is the animation's kind (0 while connecting, 6 while cancelling an invoice); a
// second call while one is shown replaces its text and kind.
ADVSALE_WIDGETS_EXPORT void ActiveShowAvi(QWidget* owner, int kind, const QString& text = {});
// Removes the animation; does nothing when none is shown.
ADVSALE_WIDGETS_EXPORT void DeactiveShowAvi();

ADVSALE_WIDGETS_EXPORT bool progressVisible();
ADVSALE_WIDGETS_EXPORT QString progressText();
ADVSALE_WIDGETS_EXPORT int progressKind();

} // namespace adv
