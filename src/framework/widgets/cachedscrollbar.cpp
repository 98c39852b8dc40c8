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
        // Drawn in bands of a few dozen rows, each on an image of its own: the raster engine
        // hands a fill of more rows to its worker threads and waits for them, which for a
        // bar's fills costs more than the filling. The band's edges cut the drawing as the
        // bar's own would, so every pixel comes out as in one piece.
        QImage picture(size() * ratio, QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter whole(&picture);
        whole.setCompositionMode(QPainter::CompositionMode_Source);
        const int bandRows = qMax(1, int(BandPixelRows / ratio));
        for (int top = 0; top < height(); top += bandRows) {
            const int rows = qMin(bandRows, height() - top);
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
        m_picture = QPixmap::fromImage(std::move(picture));
        m_look = look;
    }
    QPainter p(this);
    p.drawPixmap(0, 0, m_picture);
}

} // namespace adv
