// The cached scroll bar against a plain one, pixel for pixel: the same bar drawn from its
// kept picture, drawn again after a change, and drawn by the style must look the same.

#include "cachedscrollbar.h"

#include <QApplication>
#include <QTest>

using namespace adv;

class TestCachedScrollBar : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void looksAsAPlainOne_data();
    void looksAsAPlainOne();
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

QTEST_MAIN(TestCachedScrollBar)
#include "tst_cachedscrollbar.moc"
