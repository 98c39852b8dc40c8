#include "cachedscrollbar.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QStyle>
#include <QStyleOptionSlider>

namespace adv {

namespace {

bool allOpaque(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(line[x]) != 255)
                return false;
    }
    return true;
}

} // namespace

CachedScrollBar::CachedScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent)
{
}

bool CachedScrollBar::Look::sameFrame(const Look& other) const
{
    return size == other.size && singleStep == other.singleStep && state == other.state &&
           upsideDown == other.upsideDown && direction == other.direction &&
           palette == other.palette && ratio == other.ratio;
}

bool CachedScrollBar::event(QEvent* event)
{
    if (event->type() == QEvent::StyleChange)
        m_picture = QPixmap();
    return QScrollBar::event(event);
}

void CachedScrollBar::setOpaque(bool opaque)
{
    m_opaque = opaque;
    setAttribute(Qt::WA_OpaquePaintEvent, opaque);
}

void CachedScrollBar::paintPlain(QPaintEvent* event)
{
    m_picture = QPixmap();
    // What lies under the bar was not drawn for this paint: the style's own picture (a
    // hover highlight) may not cover it, so it is drawn again with what is under it.
    const bool wasOpaque = m_opaque;
    setOpaque(false);
    QScrollBar::paintEvent(event);
    if (wasOpaque)
        update();
}

void CachedScrollBar::paintEvent(QPaintEvent* event)
{
    if (underMouse() || isSliderDown() || mouseGrabber() == this) {
        paintPlain(event);
        return;
    }
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    opt.subControls = QStyle::SC_All;
    opt.activeSubControls = QStyle::SC_None;
    const qreal ratio = devicePixelRatioF();
    const int bandRows = qMax(1, int(BandPixelRows / ratio));
    const Look look{size(),
                    opt.minimum,
                    opt.maximum,
                    opt.sliderPosition,
                    opt.sliderValue,
                    opt.pageStep,
                    opt.singleStep,
                    int(opt.state),
                    opt.upsideDown,
                    int(opt.direction),
                    opt.palette.cacheKey(),
                    ratio};
    if (m_picture.isNull() || !(look == m_look)) {
        const auto part = [&](QStyle::SubControl c) {
            return style()->subControlRect(QStyle::CC_ScrollBar, &opt, c, this);
        };
        const QRect slider = part(QStyle::SC_ScrollBarSlider);
        // When only the range, the page or the position changed, the groove and the arrows
        // stand where they stood: what is drawn again is the slider's old and new places,
        // with a margin for the edges a style draws beside the slider, and the arrows when
        // an end was reached or left (a style may grey an arrow there); the rest is kept.
        const bool keep = !m_picture.isNull() && look.sameFrame(m_look);
        QRegion dirty(rect());
        if (keep) {
            const int margin = orientation() == Qt::Vertical ? width() : height();
            dirty = QRegion(m_slider.adjusted(-margin, -margin, margin, margin)) |
                    slider.adjusted(-margin, -margin, margin, margin);
            const bool atStart = look.value == look.minimum;
            const bool atEnd = look.value == look.maximum;
            if (atStart != (m_look.value == m_look.minimum) ||
                atEnd != (m_look.value == m_look.maximum))
                dirty =
                    dirty | part(QStyle::SC_ScrollBarAddLine) | part(QStyle::SC_ScrollBarSubLine);
        } else {
            m_picture = QPixmap(size() * ratio);
            m_picture.setDevicePixelRatio(ratio);
            m_picture.fill(Qt::transparent);
        }
        // Drawn in bands of a few dozen rows, each on an image of its own: the raster engine
        // hands a fill of more rows to its worker threads and waits for them, which for a
        // bar's fills costs more than the filling. The band's edges cut the drawing as the
        // bar's own would, so every pixel comes out as in one piece.
        QPainter whole(&m_picture);
        whole.setCompositionMode(QPainter::CompositionMode_Source);
        bool opaque = keep ? m_opaque : true;
        for (int top = 0; top < height(); top += bandRows) {
            const int rows = qMin(bandRows, height() - top);
            if (!dirty.intersects(QRect(0, top, width(), rows)))
                continue;
            QImage band(QSize(width(), rows) * ratio, QImage::Format_ARGB32_Premultiplied);
            band.setDevicePixelRatio(ratio);
            band.fill(Qt::transparent);
            QPainter p(&band);
            p.translate(0, -top);
            style()->drawComplexControl(QStyle::CC_ScrollBar, &opt, &p, this);
            p.end();
            opaque = opaque && allOpaque(band);
            whole.drawImage(QPoint(0, top), band);
        }
        whole.end();
        m_look = look;
        m_slider = slider;
        if (opaque != m_opaque) {
            // Opaque from now on; or, no longer, drawn again over what lies under it.
            const bool wasOpaque = m_opaque;
            setOpaque(opaque);
            if (wasOpaque)
                update();
        }
    }
    // Put on the screen in bands too: a picture of more rows would go to the worker threads
    // as a fill does. An opaque picture is copied, not blended: the same pixels, sooner.
    QPainter p(this);
    if (m_opaque)
        p.setCompositionMode(QPainter::CompositionMode_Source);
    const QRect exposed = event->rect();
    for (int top = exposed.top(); top <= exposed.bottom(); top += bandRows) {
        const QRect band(0, top, width(), qMin(bandRows, exposed.bottom() + 1 - top));
        p.drawPixmap(band.topLeft(), m_picture,
                     QRectF(QPointF(band.topLeft()) * ratio, QSizeF(band.size()) * ratio));
    }
}

} // namespace adv
