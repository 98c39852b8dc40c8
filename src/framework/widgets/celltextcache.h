#pragma once
// A view item painted as the style paints it, its text laid out once: the style draws the
// item without its text (background, selection, focus frame), then the text is drawn from a
// small cache of laid-out texts. Laying a text out and shaping it is most of what drawing a
// grid costs, and a grid shows the same texts over and over (the branch, a client's name on
// each of its rows, the services), at the same widths.
//
// An entry is a text laid out for its width and height, alignment, direction and elide mode,
// elided as the style elides one line; the cache keeps a bounded number of them (the least
// recently drawn go first) and empties itself when the font changes. Items the style draws
// otherwise (an icon, a check box, several lines, a wrapped text that does not fit, a focus
// or editing frame) are left to the style.

#include "advsale_widgets_export.h"

#include <QCache>
#include <QFont>
#include <QString>

class QPainter;
class QStyleOptionViewItem;

namespace adv {

class ADVSALE_WIDGETS_EXPORT CellTextCache
{
public:
    explicit CellTextCache(int capacity = 2048);
    ~CellTextCache();
    CellTextCache(const CellTextCache&) = delete;
    CellTextCache& operator=(const CellTextCache&) = delete;

    // Paints the item as the style would, or nothing and false when it is not one line of
    // text this cache lays out as the style does (the caller lets the style paint it).
    bool paint(QPainter* painter, const QStyleOptionViewItem& option);
    void clear();
    int size() const { return int(m_texts.size()); }

private:
    struct Key
    {
        QString text;
        int width;
        int height;
        int alignment;
        int elideMode;
        int direction;
        bool operator==(const Key&) const = default;
    };
    friend size_t qHash(const Key& key, size_t seed) noexcept
    {
        return qHashMulti(seed, key.text, key.width, key.height, key.alignment, key.elideMode,
                          key.direction);
    }
    struct Laid;
    static bool plainLine(const QStyleOptionViewItem& option);
    Laid* layOut(const Key& key) const;

    QCache<Key, Laid> m_texts;
    QFont m_font;
};

} // namespace adv
