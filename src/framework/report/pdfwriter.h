#pragma once
// A PDF file written page by page, for documents made of placed glyphs and lines (reports
// of thousands of pages). Each page goes to the file, deflated, when it ends, so memory
// holds one page. The faces are embedded at the end, cut down to the glyphs used: a
// TrueType face as a CIDFontType2 font with Identity-H, so a text's codes are its glyph
// indexes, with the glyphs' widths (one font resource per face and size, its widths the
// layout's own advances, so a text needs no positions inside it) and a map from glyphs
// back to characters, so the text can be searched and copied. A face without TrueType
// outlines is drawn as filled outlines instead. It knows nothing of what it draws.
//
// Writing errors are the device's own: check it at the end (QSaveFile::commit).

#include "advsale_report_export.h"

#include <QPointF>
#include <QSizeF>
#include <QString>

#include <memory>
#include <span>

class QIODevice;
class QRawFont;

namespace adv {

class ADVSALE_REPORT_EXPORT PdfWriter
{
public:
    // Starts the file on `out`, which stays open until finish().
    explicit PdfWriter(QIODevice& out);
    ~PdfWriter();
    PdfWriter(const PdfWriter&) = delete;
    PdfWriter& operator=(const PdfWriter&) = delete;

    // The document's information: its title and the program that made it.
    void setTitle(const QString& title);
    void setCreator(const QString& creator);

    // Starts a page `size` points large. Its drawing coordinates are in units of `unit`
    // points, from `origin` (points from the page's top left) rightwards and downwards.
    void beginPage(QSizeF size, QPointF origin, double unit);
    // A straight line `width` units wide with square ends, as a QPen draws by default.
    void drawLine(QPointF from, QPointF to, double width);
    // Glyphs of `font`, its pixel size taken in drawing units: glyph i with the start of its
    // baseline at `origin` + positions[i]. `text` is what they read as.
    void drawGlyphs(const QRawFont& font, QPointF origin, std::span<const quint32> glyphs,
                    std::span<const QPointF> positions, QStringView text);
    void endPage();
    // The fonts, the page tree and the cross-reference table: the end of the file. Ends the
    // page being drawn, if any; nothing may be drawn after.
    void finish();

    int pageCount() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace adv
