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
        QPixmap picture(size() * ratio);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter p(&picture);
        style()->drawComplexControl(QStyle::CC_ScrollBar, &opt, &p, this);
        p.end();
        m_picture = picture;
        m_look = look;
    }
    QPainter p(this);
    p.drawPixmap(0, 0, m_picture);
}

} // namespace adv
