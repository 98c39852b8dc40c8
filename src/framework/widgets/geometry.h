#pragma once
// Geometry written in pixels of the classic small form font, laid out in the font the
// screens really use: every written length is scaled by the ratio of the font's average
// character width to the classic one (6 pixels), never below 1, so that titles and
// captions sized for the classic font are not clipped by a wider one. The written
// numbers stay in the screens' code; only the layout scales them.

#include "advsale_widgets_export.h"

#include <QFont>
#include <QSize>

namespace adv {

// The classic font's average character width, in pixels.
constexpr double classicCharWidth = 6.0;

// How much wider `font` is than the classic font (1 when it is not wider).
ADVSALE_WIDGETS_EXPORT double fontScale(const QFont& font);
// A written length (or size) in pixels of the classic font, for `font`; by default the
// application's font.
ADVSALE_WIDGETS_EXPORT int scaled(int pixels, const QFont& font);
ADVSALE_WIDGETS_EXPORT int scaled(int pixels);
ADVSALE_WIDGETS_EXPORT QSize scaled(QSize size, const QFont& font);
ADVSALE_WIDGETS_EXPORT QSize scaled(QSize size);

} // namespace adv
