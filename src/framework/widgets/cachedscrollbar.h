#pragma once
// A scroll bar that keeps its last picture and draws it again only when what it shows
// changes (size, range, position, page, state, palette). A scroll area lays its scroll bars
// out again whenever its contents change (a grid after every filter switch) and repaints
// both of them then, even when neither moved; the style's drawing of a tall bar is a set
// of large gradient fills. Under the mouse or while pressed (hover and press highlights the
// bar alone knows of) it is drawn by the style as any scroll bar.
//
// When the style's picture covers every pixel, the bar says it paints opaquely, so that
// a repaint of the bar alone does not repaint what lies under it (the scroll area's frame,
// the window's background).

#include "advsale_widgets_export.h"

#include <QPixmap>
#include <QScrollBar>

namespace adv {

class ADVSALE_WIDGETS_EXPORT CachedScrollBar : public QScrollBar
{
public:
    explicit CachedScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Below the raster engine's threshold for handing a fill to its worker threads (96
    // rows of pixels), in as few bands as that allows.
    static constexpr int BandPixelRows = 95;
    struct Look
    {
        QSize size;
        int minimum, maximum, position, value, pageStep, singleStep, state;
        bool upsideDown;
        int direction;
        qint64 palette;
        qreal ratio;
        bool operator==(const Look&) const = default;
        // All but the range, the page and the position: the groove and the arrows stand
        // where they stood.
        bool sameFrame(const Look& other) const;
    };
    // Paints as a plain scroll bar; says it is not opaque, repainting once more if it did.
    void paintPlain(QPaintEvent* event);
    void setOpaque(bool opaque);
    Look m_look{};
    QRect m_slider; // where the picture shows the slider
    QPixmap m_picture;
    bool m_opaque = false; // every pixel of the picture is opaque
};

} // namespace adv
