#include "cachedscrollbar.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

namespace adv {

CachedScrollBar::CachedScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent)
{
}

bool CachedScrollBar::event(QEvent* event)
{
    if (event->type() == QEvent::StyleChange)
        m_picture = QPixmap();
    return QScrollBar::event(event);
}

void CachedScrollBar::paintEvent(QPaintEvent* event)
{
    if (underMouse() || isSliderDown() || mouseGrabber() == this) {
        m_picture = QPixmap();
        QScrollBar::paintEvent(event);
        return;
    }
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    opt.subControls = QStyle::SC_All;
    opt.activeSubControls = QStyle::SC_None;
    const qreal ratio = devicePixelRatioF();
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
        // stand where they stood: the bands under the slider's old and new places and
        // under the arrows (which may show an end reached) are drawn again, the rest kept.
        const Look frame{look.size,
                         0,
                         0,
                         0,
                         0,
                         0,
                         look.singleStep,
                         look.state,
                         look.upsideDown,
                         look.direction,
                         look.palette,
                         look.ratio};
        const Look oldFrame{m_look.size,
                            0,
                            0,
                            0,
                            0,
                            0,
                            m_look.singleStep,
                            m_look.state,
                            m_look.upsideDown,
                            m_look.direction,
                            m_look.palette,
                            m_look.ratio};
        const bool keep = !m_picture.isNull() && frame == oldFrame;
        const QRect dirty = keep ? m_slider | slider | part(QStyle::SC_ScrollBarAddLine) |
                                       part(QStyle::SC_ScrollBarSubLine)
                                 : rect();
        if (!keep) {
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
        const int bandRows = qMax(1, int(BandPixelRows / ratio));
        for (int top = 0; top < height(); top += bandRows) {
            const int rows = qMin(bandRows, height() - top);
            if (top + rows <= dirty.top() || top > dirty.bottom())
                continue;
            QImage band(QSize(width(), rows) * ratio, QImage::Format_ARGB32_Premultiplied);
            band.setDevicePixelRatio(ratio);
            band.fill(Qt::transparent);
            QPainter p(&band);
            p.translate(0, -top);
            style()->drawComplexControl(QStyle::CC_ScrollBar, &opt, &p, this);
            p.end();
            whole.drawImage(QPoint(0, top), band);
        }
        whole.end();
        m_look = look;
        m_slider = slider;
    }
    QPainter p(this);
    p.drawPixmap(0, 0, m_picture);
}

} // namespace adv
