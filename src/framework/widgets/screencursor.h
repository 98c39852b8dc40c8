#pragma once
// The screen cursor by its classic codes (0 default, -11 hourglass, ...), kept on one
// override cursor of the application so that it can never be left pushed twice.

#include "advsale_widgets_export.h"

namespace adv {

enum ScreenCursorCode : int {
    crDefault = 0,
    crArrow = -2,
    crCross = -3,
    crIBeam = -4,
    crSizeAll = -22,
    crHandPoint = -21,
    crHourGlass = -11,
    crSQLWait = -17,
    crNo = -18,
    crAppStart = -19,
};

// Sets the cursor shown over every window; 0 removes the override.
ADVSALE_WIDGETS_EXPORT void setScreenCursor(int code);
ADVSALE_WIDGETS_EXPORT int screenCursor();

} // namespace adv
