// The cached scroll bar against a plain one, pixel for pixel: the same bar drawn from its
// kept picture, drawn again after a change, and drawn by the style must look the same.

#include "cachedscrollbar.h"

#include <QApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QScreen>
#include <QStyleOptionSlider>
#include <QTest>

using namespace adv;

class TestCachedScrollBar : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void looksAsAPlainOne_data();
    void looksAsAPlainOne();
    void sliderEndsAcrossBands();
    void opaqueOnlyWhenCovered();
};

void TestCachedScrollBar::looksAsAPlainOne_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("vertical, top") << int(Qt::Vertical) << QSize(16, 400) << 70 << 25 << 0 << true;
    QTest::newRow("vertical, middle")
        << int(Qt::Vertical) << QSize(16, 400) << 199975 << 25 << 120000 << true;
    QTest::newRow("horizontal, end")
        << int(Qt::Horizontal) << QSize(600, 16) << 4 << 6 << 4 << true;
    QTest::newRow("disabled") << int(Qt::Vertical) << QSize(16, 300) << 10 << 25 << 3 << false;
}

void TestCachedScrollBar::looksAsAPlainOne()
{
    QFETCH(int, orientation);
    QFETCH(QSize, size);
    QFETCH(int, maximum);
    QFETCH(int, page);
    QFETCH(int, value);
    QFETCH(bool, enabled);
    QScrollBar plain{Qt::Orientation(orientation)};
    CachedScrollBar cached{Qt::Orientation(orientation)};
    for (QScrollBar* bar : {&plain, static_cast<QScrollBar*>(&cached)}) {
        bar->resize(size);
        bar->setRange(0, maximum + maximum / 3 + 1);
        bar->setPageStep(page);
        bar->setEnabled(enabled);
        bar->setValue(maximum / 2 == value ? 0 : maximum / 2); // a picture to replace
    }
    cached.grab();
    for (QScrollBar* bar : {&plain, static_cast<QScrollBar*>(&cached)}) {
        bar->setRange(0, maximum); // as a reset to fewer rows does
        bar->setValue(value);
    }
    const QImage expected = plain.grab().toImage();
    QCOMPARE(cached.grab().toImage(), expected); // drawn again after the change
    QCOMPARE(cached.grab().toImage(), expected); // from the kept picture
}

// One client after another: the slider's length changes with every range, its end passing
// the edges of the bands the picture is drawn in, and the bar keeps what did not change.
void TestCachedScrollBar::sliderEndsAcrossBands()
{
    QScrollBar plain{Qt::Vertical};
    CachedScrollBar cached{Qt::Vertical};
    for (QScrollBar* bar : {&plain, static_cast<QScrollBar*>(&cached)}) {
        bar->resize(16, 400);
        bar->setPageStep(25);
    }
    for (int maximum = 1; maximum <= 200; ++maximum) {
        for (QScrollBar* bar : {&plain, static_cast<QScrollBar*>(&cached)}) {
            bar->setRange(0, maximum);
            bar->setValue(maximum % 2 ? 0 : maximum / 3);
        }
        QCOMPARE(cached.grab().toImage(), plain.grab().toImage());
    }
}

namespace {

// Draws a scroll bar as a half-transparent fill: what lies under it shows through.
struct SeeThroughStyle : QProxyStyle
{
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override
    {
        if (control == CC_ScrollBar)
            painter->fillRect(option->rect, QColor(0, 0, 255, 128));
        else
            QProxyStyle::drawComplexControl(control, option, painter, widget);
    }
};

} // namespace

// A bar whose picture covers every pixel says it paints opaquely (what lies under it is not
// drawn for it); one whose style lets the window show through is drawn over the window, as
// the window shows it afresh.
void TestCachedScrollBar::opaqueOnlyWhenCovered()
{
    QWidget window;
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, Qt::red);
    window.setPalette(palette);
    window.resize(40, 200);
    auto* bar = new CachedScrollBar(Qt::Vertical, &window);
    bar->setGeometry(10, 0, 16, 200);
    bar->setRange(0, 50);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(bar->testAttribute(Qt::WA_OpaquePaintEvent));

    SeeThroughStyle style;
    bar->setStyle(&style);
    bar->setValue(20);
    const auto shown = [&] {
        return window.screen()->grabWindow(window.winId(), 10, 0, 16, 200).toImage();
    };
    const QImage expected = window.grab(QRect(10, 0, 16, 200)).toImage();
    QCOMPARE(expected.pixelColor(8, 100), QColor(127, 0, 128)); // red under half blue
    QTRY_COMPARE(shown().convertToFormat(expected.format()), expected);
    QVERIFY(!bar->testAttribute(Qt::WA_OpaquePaintEvent));
}

QTEST_MAIN(TestCachedScrollBar)
#include "tst_cachedscrollbar.moc"
