// The cached cell painting against the style's own, pixel for pixel: every case is painted
// by the style and by the cache (laying the text out, then from the cache), on the same
// background, and the pictures must be equal.

#include "celltextcache.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTest>

using namespace adv;

// Lets the alignment be a test data column: addColumn and QFETCH pass values by their metatype.
Q_DECLARE_METATYPE(Qt::Alignment)

namespace {

// Each flag is its own bit, so one int column can combine them: Selected | Inactive is 2 + 4 = 6.
constexpr int Wrap = 1, Selected = 2, Inactive = 4, Disabled = 8, RightToLeft = 16, Bold = 32,
              Tint = 64;

// Builds by hand the option a view would give its style for one cell. The style and the cache
// receive the same option, so any difference in the pictures comes from the painting.
QStyleOptionViewItem itemOption(const QWidget& view, const QString& text, QSize size,
                                Qt::Alignment alignment, int flags, Qt::TextElideMode elide)
{
    QStyleOptionViewItem opt;
    // Must come first: initFrom sets the rectangle, direction and state from the widget and would
    // overwrite the values given below.
    opt.initFrom(&view);
    opt.widget = &view;
    // The offset is half the extra size canvas() adds, which leaves a margin on every side.
    // Painting that spills out of the cell then shows up in the comparison.
    opt.rect = QRect(QPoint(4, 3), size);
    opt.text = text;
    opt.features = QStyleOptionViewItem::HasDisplay;
    if (flags & Wrap)
        opt.features |= QStyleOptionViewItem::WrapText;
    opt.displayAlignment = alignment;
    opt.textElideMode = elide;
    opt.showDecorationSelected = true;
    // Both states are set explicitly because the view is never shown; the Inactive and Disabled
    // flags then clear them again.
    opt.state |= QStyle::State_Enabled | QStyle::State_Active;
    if (flags & Selected)
        opt.state |= QStyle::State_Selected;
    if (flags & Inactive)
        opt.state &= ~QStyle::State_Active;
    if (flags & Disabled)
        opt.state &= ~QStyle::State_Enabled;
    if (flags & RightToLeft)
        opt.direction = Qt::RightToLeft;
    if (flags & Bold) {
        opt.font.setBold(true);
        opt.font.setPointSize(opt.font.pointSize() + 3);
        // The option holds font and metrics separately, so the metrics must be rebuilt or the text
        // would be measured with the old font.
        opt.fontMetrics = QFontMetrics(opt.font);
    }
    if (flags & Tint)
        opt.backgroundBrush = QColor(200, 220, 255);
    return opt;
}

// An opaque background 8 pixels wider and 6 higher than the cell: a 60 by 22 cell gets a 68 by 28
// image, with the cell at (4, 3).
QImage canvas(QSize size)
{
    QImage image(size + QSize(8, 6), QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(250, 250, 245));
    return image;
}

} // namespace

class TestCellTextCache : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void paintsAsTheStyle_data();
    void paintsAsTheStyle();
    void leavesOtherItemsToTheStyle();
    void fontChangeEmptiesIt();
};

// The long name is used at several widths: 90 pixels forces it to be elided, while 260 leaves room
// for the state cases to show it whole.
void TestCellTextCache::paintsAsTheStyle_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<Qt::Alignment>("alignment");
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("elide");
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    const QString name = QStringLiteral("Cliente 17 Refeições Ltda");
    QTest::newRow("short, left") << "0001" << QSize(60, 22) << left << 0 << int(Qt::ElideRight);
    QTest::newRow("number, right")
        << "1.234,50" << QSize(90, 22) << right << 0 << int(Qt::ElideRight);
    QTest::newRow("accents, wrap that fits")
        << QStringLiteral("Serviço 3 almoço ÇÃÉ") << QSize(220, 22) << left << Wrap
        << int(Qt::ElideRight);
    QTest::newRow("elided right") << name << QSize(90, 22) << left << 0 << int(Qt::ElideRight);
    QTest::newRow("elided left, right aligned")
        << name << QSize(90, 22) << right << 0 << int(Qt::ElideLeft);
    QTest::newRow("elided middle") << name << QSize(90, 22) << left << 0 << int(Qt::ElideMiddle);
    QTest::newRow("selected, focused")
        << name << QSize(260, 22) << left << Selected << int(Qt::ElideRight);
    QTest::newRow("selected, window inactive")
        << name << QSize(260, 22) << left << (Selected | Inactive) << int(Qt::ElideRight);
    QTest::newRow("disabled") << name << QSize(260, 22) << left << Disabled << int(Qt::ElideRight);
    QTest::newRow("tinted row") << "00002" << QSize(60, 22) << left << Tint << int(Qt::ElideRight);
    QTest::newRow("right to left")
        << name << QSize(120, 22) << left << RightToLeft << int(Qt::ElideRight);
    QTest::newRow("bold, larger") << name << QSize(140, 26) << left << Bold << int(Qt::ElideRight);
    // The cell is much higher than its text, so top alignment gives a different picture from
    // centring.
    QTest::newRow("top aligned") << "Ceia" << QSize(80, 40) << (Qt::AlignLeft | Qt::AlignTop) << 0
                                 << int(Qt::ElideRight);
    // Lower than its text: the style clips it to the cell.
    QTest::newRow("clipped by a low row")
        << name << QSize(260, 8) << left << 0 << int(Qt::ElideRight);
}

void TestCellTextCache::paintsAsTheStyle()
{
    QFETCH(QString, text);
    QFETCH(QSize, size);
    QFETCH(Qt::Alignment, alignment);
    QFETCH(int, flags);
    QFETCH(int, elide);
    QTableView view;
    const QStyleOptionViewItem opt =
        itemOption(view, text, size, alignment, flags, Qt::TextElideMode(elide));

    // The painter lives in its own block, so it has finished with the image before the comparison.
    QImage expected = canvas(opt.rect.size());
    {
        QPainter p(&expected);
        view.style()->drawControl(QStyle::CE_ItemViewItem, &opt, &p, &view);
    }
    CellTextCache cache;
    // Each pass starts on a fresh canvas; painting twice on one would blend the smoothed text
    // edges and could never match.
    for (int pass = 0; pass < 2; ++pass) { // laid out, then from the cache
        QImage painted = canvas(opt.rect.size());
        QPainter p(&painted);
        QVERIFY(cache.paint(&p, opt));
        p.end();
        QCOMPARE(painted, expected);
    }
    // Still one entry after two passes, so the second found the first one's layout and did not add
    // its own.
    QCOMPARE(cache.size(), 1);
}

// These items must be refused: paint() returns false and leaves the image untouched, so the caller
// can let the style draw the cell.
void TestCellTextCache::leavesOtherItemsToTheStyle()
{
    QTableView view;
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    CellTextCache cache;
    const QImage blank = canvas(QSize(80, 22));
    auto paintsNothing = [&](const QStyleOptionViewItem& opt) {
        QImage painted = blank;
        QPainter p(&painted);
        const bool painted_ = cache.paint(&p, opt);
        p.end();
        // Both parts count. A refusal after painting something would leave traces under what the
        // style draws next.
        return !painted_ && painted == blank;
    };
    // Two lines, and a wrapped text too wide for its cell, break into lines; the focus frame
    // is drawn over the text.
    QVERIFY(paintsNothing(itemOption(view, QStringLiteral("Almoço\nJantar"), QSize(80, 22), left, 0,
                                     Qt::ElideRight)));
    QVERIFY(paintsNothing(itemOption(view, QStringLiteral("Cliente 17 Refeições Ltda"),
                                     QSize(80, 22), left, Wrap, Qt::ElideRight)));
    QStyleOptionViewItem focused =
        itemOption(view, QStringLiteral("Sim"), QSize(80, 22), left, Selected, Qt::ElideRight);
    focused.state |= QStyle::State_HasFocus;
    QVERIFY(paintsNothing(focused));
    QStyleOptionViewItem checked =
        itemOption(view, QStringLiteral("Sim"), QSize(80, 22), left, 0, Qt::ElideRight);
    checked.features |= QStyleOptionViewItem::HasCheckIndicator;
    QVERIFY(paintsNothing(checked));
    // Text that may not be elided is refused as well, even when it is short.
    QVERIFY(paintsNothing(
        itemOption(view, QStringLiteral("Ceia"), QSize(80, 22), left, 0, Qt::ElideNone)));
}

// The cache holds entries for one font at a time, so a new font drops all the others.
void TestCellTextCache::fontChangeEmptiesIt()
{
    QTableView view;
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    CellTextCache cache;
    QImage image = canvas(QSize(140, 26));
    QPainter p(&image);
    for (const char* text : {"Almoço", "Jantar", "Ceia"})
        QVERIFY(cache.paint(&p, itemOption(view, QString::fromUtf8(text), QSize(140, 26), left, 0,
                                           Qt::ElideRight)));
    QCOMPARE(cache.size(), 3);
    // The text and cell size are as before and only the font differs. The count goes from 3 to 1,
    // not to 4, because the old entries are dropped before this one is added.
    QVERIFY(cache.paint(
        &p, itemOption(view, QStringLiteral("Ceia"), QSize(140, 26), left, Bold, Qt::ElideRight)));
    QCOMPARE(cache.size(), 1);
}

QTEST_MAIN(TestCellTextCache)
#include "tst_celltextcache.moc"
