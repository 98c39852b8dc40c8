#pragma once
// A TrueType face cut down to the glyphs a document uses, for embedding in it. Every glyph
// keeps its index, so a document may address glyphs by their index in the whole face; the
// glyphs not used are left empty, and composite glyphs bring the glyphs they are built of.

#include "advsale_report_export.h"

#include <QByteArray>

#include <vector>

class QRawFont;

namespace adv {

// The face's font file with the outlines of the glyphs marked in `used` (by glyph index;
// glyph 0, the shape of a missing character, is always kept) and the tables a viewer needs
// to draw them: head, hhea, hmtx, maxp, loca, glyf, and cvt, fpgm and prep where the face
// has them. Empty when the face has no TrueType outlines (an OpenType face with CFF
// outlines) or its tables do not hold together.
ADVSALE_REPORT_EXPORT QByteArray subsetTrueType(const QRawFont& face, std::vector<bool> used);

} // namespace adv
