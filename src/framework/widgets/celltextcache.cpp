#include "celltextcache.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTextLayout>

namespace adv {

struct CellTextCache::Laid
{
    QTextLayout layout;
    QPointF offset; // from the top left of the text's rectangle
    bool fits;      // one line as wide as the rectangle holds it whole
};

namespace {

// The lines of an item's text as the style lays them out: each as wide as the text's
// rectangle, one under the other.
void layOutLines(QTextLayout& layout, int width)
{
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
}

} // namespace

CellTextCache::CellTextCache(int capacity) : m_texts(capacity) {}

CellTextCache::~CellTextCache() = default;

bool CellTextCache::plainLine(const QStyleOptionViewItem& option)
{
    using F = QStyleOptionViewItem;
    if (!(option.features & F::HasDisplay) || option.text.isEmpty())
        return false;
    if (option.features & (F::HasCheckIndicator | F::HasDecoration))
        return false;
    // The focus frame goes over the text (it may cover some of it): the one focused cell
    // is the style's.
    if (option.state & (QStyle::State_Editing | QStyle::State_HasFocus))
        return false;
    if (option.textElideMode != Qt::ElideRight && option.textElideMode != Qt::ElideLeft &&
        option.textElideMode != Qt::ElideMiddle)
        return false;
    // One line: the style breaks lines at these, and \x9c separates a text's variants.
    for (const QChar c : option.text) {
        if (c == QLatin1Char('\n') || c == QChar::LineSeparator || c == QChar::ParagraphSeparator ||
            c == QChar(0x9c))
            return false;
    }
    return true;
}

CellTextCache::Laid* CellTextCache::layOut(const Key& key) const
{
    const auto direction = Qt::LayoutDirection(key.direction);
    const auto alignment = Qt::Alignment(key.alignment);
    QTextOption textOption;
    textOption.setWrapMode(QTextOption::ManualWrap);
    textOption.setTextDirection(direction);
    textOption.setAlignment(QStyle::visualAlignment(direction, alignment));
    auto* laid = new Laid;
    laid->layout.setCacheEnabled(true); // keeps the shaped glyphs, not only the lines
    laid->layout.setFont(m_font);
    laid->layout.setTextOption(textOption);
    laid->layout.setText(key.text);
    layOutLines(laid->layout, key.width);
    // Placed in the rectangle by the size of the whole text, elided or not.
    const QRect placed = QStyle::alignedRect(Qt::LayoutDirectionAuto, alignment,
                                             laid->layout.boundingRect().size().toSize(),
                                             QRect(0, 0, key.width, key.height));
    laid->offset = QPointF(0, placed.top());
    laid->fits = laid->layout.lineAt(0).naturalTextWidth() <= key.width;
    if (!laid->fits) {
        // Too wide: elided, and ended with a line break as the style ends it.
        QString elided =
            QFontMetrics(m_font).elidedText(key.text, Qt::TextElideMode(key.elideMode), key.width);
        if (!elided.endsWith(QChar::LineSeparator))
            elided += QChar::LineSeparator;
        laid->layout.setText(elided);
        layOutLines(laid->layout, key.width);
    }
    return laid;
}

bool CellTextCache::paint(QPainter* painter, const QStyleOptionViewItem& option)
{
    if (!plainLine(option))
        return false;
    if (option.font != m_font) {
        m_texts.clear();
        m_font = option.font;
    }
    const QWidget* widget = option.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect textRect = option.rect.adjusted(margin, 0, -margin, 0);
    const Key key{option.text,
                  textRect.width(),
                  textRect.height(),
                  int(option.displayAlignment),
                  int(option.textElideMode),
                  int(option.direction)};
    Laid* laid = m_texts.object(key);
    if (!laid) {
        laid = layOut(key);
        m_texts.insert(key, laid);
    }
    // A wrapped text too wide for its cell breaks into lines: the style's to draw.
    if (!laid->fits && (option.features & QStyleOptionViewItem::WrapText))
        return false;

    QStyleOptionViewItem textless = option;
    textless.text.clear();
    textless.features &= ~QStyleOptionViewItem::HasDisplay;
    style->drawControl(QStyle::CE_ItemViewItem, &textless, painter, widget);

    // The text colour as the style picks it.
    QPalette::ColorGroup group =
        option.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(option.state & QStyle::State_Active))
        group = QPalette::Inactive;
    const QColor color = option.palette.color(
        group, option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text);

    // Clipped to the cell as the style clips it (which also picks how the glyphs are blended).
    painter->save();
    painter->setClipRect(option.rect, Qt::IntersectClip);
    painter->setPen(color);
    laid->layout.draw(painter, QPointF(textRect.topLeft()) + laid->offset);
    painter->restore();
    return true;
}

void CellTextCache::clear()
{
    m_texts.clear();
}

} // namespace adv
