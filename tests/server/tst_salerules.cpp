// The server's sale rules without a database: the date window's decision table row by row
// on both sides of the processing date, and the quantity checks.
#include "packet.h"
#include "salerules.h"

#include <QTest>

using namespace adv::Internal;

namespace {

// 24 * 60 * 60 * 1000, to turn the table's day offsets into the milliseconds that
// dateWindowRefusal compares.
constexpr qint64 msPerDay = 86400000;
const qint64 P = adv::naiveToMsecs(adv::naiveDateTime(QDate(2026, 12, 18)));

// The expected result for an accepted date. QCOMPARE treats null and empty strings as equal, so
// either one passes.
const QString none;
// mai and men are the refusals after and before P when both flags are "N"; fora is the one for a
// date beyond an allowed count of days.
const QString mai =
    QStringLiteral("Data informada não deve ser maior que a data de processamento.");
const QString men =
    QStringLiteral("Data informada não deve ser menor que a data de processamento.");
const QString fora = QStringLiteral("Data informada fora do período permitido.");

// A null pointer gives a null QVariant, the case of a flag that is not set, which differs from an
// empty text.
QVariant flag(const char* f)
{
    return f ? QVariant(QString::fromLatin1(f)) : QVariant();
}

} // namespace

class TestSaleRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // One side of P at a time: the same table serves "after" (offset > 0) and "before"
    // (offset < 0), with the branch's and the general flag and count of that side.
    void dateWindow_data()
    {
        QTest::addColumn<QVariant>("branchFlag");
        QTest::addColumn<QVariant>("branchDays");
        QTest::addColumn<QVariant>("generalFlag");
        QTest::addColumn<QVariant>("generalDays");
        QTest::addColumn<double>("offsetDays"); // distance from P, away from it
        QTest::addColumn<bool>("refused");
        QTest::addColumn<bool>("both"); // refused as "not after/before P" (both "N")
        // other is a lower-case "s": a value that is present but is neither "S" nor "N".
        const QVariant S = flag("S"), N = flag("N"), other = flag("s"), null = flag(nullptr);
        QTest::newRow("branch S, at its count")
            << S << QVariant(3.0) << N << QVariant() << 3.0 << false << false;
        QTest::newRow("branch S, one past")
            << S << QVariant(3.0) << N << QVariant() << 4.0 << true << false;
        // The general count of 30 would allow 4 days, but the branch's own "S" decides and its
        // count is 3.
        QTest::newRow("branch S wins over general S")
            << S << QVariant(3.0) << S << QVariant(30.0) << 4.0 << true << false;
        // 3.25 days is 3 days and 6 hours. The limit is the exact moment P plus 3 days, not the
        // end of that day.
        QTest::newRow("branch S, a time past its last day")
            << S << QVariant(3.0) << other << QVariant() << 3.25 << true << false;
        QTest::newRow("branch S, null count: only P")
            << S << QVariant() << N << QVariant() << 1.0 << true << false;
        // The count is cut, not rounded: 2.7 becomes 2, so 3 days is refused while 2 days, in the
        // next row, still passes. Rounding would give 3 and accept both.
        QTest::newRow("branch S, fraction dropped: 2.7 allows 2")
            << S << QVariant(2.7) << N << QVariant() << 3.0 << true << false;
        QTest::newRow("branch S, fraction dropped: 2 allowed")
            << S << QVariant(2.7) << N << QVariant() << 2.0 << false << false;
        QTest::newRow("branch S, count 0")
            << S << QVariant(0.0) << N << QVariant() << 1.0 << true << false;
        QTest::newRow("both N") << N << QVariant(9.0) << N << QVariant(9.0) << 1.0 << true << true;
        // A branch "N" hands the decision to the general flag, and then the general count of 5
        // applies. The branch's own count of 1 is ignored.
        QTest::newRow("branch N, general S within")
            << N << QVariant(1.0) << S << QVariant(5.0) << 5.0 << false << false;
        QTest::newRow("branch N, general S past")
            << N << QVariant(1.0) << S << QVariant(5.0) << 6.0 << true << false;
        // Only "N" on both levels refuses every date on that side. With any other general value
        // there is no limit, hence the 400 days.
        QTest::newRow("branch N, general other")
            << N << QVariant() << other << QVariant() << 400.0 << false << false;
        QTest::newRow("branch other, general S past")
            << other << QVariant() << S << QVariant(5.0) << 6.0 << true << false;
        QTest::newRow("branch other, general N")
            << other << QVariant() << N << QVariant() << 400.0 << false << false;
        QTest::newRow("all null") << null << QVariant() << null << QVariant() << 4000.0 << false
                                  << false;
        QTest::newRow("lower-case s is no flag")
            << flag("s") << QVariant(1.0) << flag("n") << QVariant() << 10.0 << false << false;
    }
    void dateWindow()
    {
        QFETCH(QVariant, branchFlag);
        QFETCH(QVariant, branchDays);
        QFETCH(QVariant, generalFlag);
        QFETCH(QVariant, generalDays);
        QFETCH(double, offsetDays);
        QFETCH(bool, refused);
        QFETCH(bool, both);
        // Only the fields of one side are set in each window, so the checks on the opposite side
        // at the end run against default values.
        DateWindow after;
        after.afterBranch = branchFlag;
        after.afterBranchDays = branchDays;
        after.afterGeneral = generalFlag;
        after.afterGeneralDays = generalDays;
        DateWindow before;
        before.beforeBranch = branchFlag;
        before.beforeBranchDays = branchDays;
        before.beforeGeneral = generalFlag;
        before.beforeGeneralDays = generalDays;
        // The same distance is added for after and subtracted for before. For example, 3.25 days
        // gives 280800000 ms.
        const qint64 offset = qint64(offsetDays * msPerDay);
        QCOMPARE(dateWindowRefusal(after, P, P + offset), refused ? (both ? mai : fora) : none);
        QCOMPARE(dateWindowRefusal(before, P, P - offset), refused ? (both ? men : fora) : none);
        // Each side's rule leaves the other side alone, and P itself always passes.
        QCOMPARE(dateWindowRefusal(after, P, P - 400 * msPerDay), none);
        QCOMPARE(dateWindowRefusal(before, P, P + 400 * msPerDay), none);
        QCOMPARE(dateWindowRefusal(after, P, P), none);
        QCOMPARE(dateWindowRefusal(before, P, P), none);
    }

    // Zero is refused in both signs, since -0.0 equals 0.0, but negative and fractional quantities
    // pass. Null, infinite, not-a-number and text that is no number are refused as well.
    void quantity_data()
    {
        QTest::addColumn<QVariant>("qty");
        QTest::addColumn<bool>("refused");
        QTest::newRow("null") << QVariant() << true;
        QTest::newRow("zero") << QVariant(0.0) << true;
        QTest::newRow("negative zero") << QVariant(-0.0) << true;
        QTest::newRow("negative") << QVariant(-3.0) << false;
        QTest::newRow("fraction") << QVariant(0.5) << false;
        QTest::newRow("infinite") << QVariant(qInf()) << true;
        QTest::newRow("not a number") << QVariant(qQNaN()) << true;
        QTest::newRow("text") << QVariant(QStringLiteral("dez")) << true;
    }
    // Checks only whether there is a refusal text, not its wording.
    void quantity()
    {
        QFETCH(QVariant, qty);
        QFETCH(bool, refused);
        QCOMPARE(!quantityRefusal(qty).isEmpty(), refused);
    }

    // The arguments are the invoice number, the old quantity and the new one. Without a number, 10
    // may become 12; with one, the quantity must stay as it was, and a null new quantity counts as
    // a change.
    void invoicedQuantity()
    {
        QVERIFY(invoicedQuantityRefusal(QString(), 10.0, 12.0).isEmpty());
        QVERIFY(invoicedQuantityRefusal(QStringLiteral("7"), 10.0, 10.0).isEmpty());
        QVERIFY(!invoicedQuantityRefusal(QStringLiteral("7"), 10.0, 12.0).isEmpty());
        QVERIFY(!invoicedQuantityRefusal(QStringLiteral("7"), 10.0, QVariant()).isEmpty());
    }
};

// Creates no application object, since these rules need neither an event loop nor a database.
QTEST_APPLESS_MAIN(TestSaleRules)
#include "tst_salerules.moc"
