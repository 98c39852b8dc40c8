// The pieces the filter dialog, the report screen and the control screen share: the
// "Todos"/"Lista" choice, the period check and the info-tip colour.
#include "dialogparts.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace adv;
using namespace adv::DialogParts;

// Qt Test runs choice() and period() once for each row that the function of the same name ending
// in _data adds. The cases share no fields, and widgets are built anew inside each call.
class TestDialogParts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void choice_data()
    {
        QTest::addColumn<bool>("list");         // "Lista" chosen, or "Todos"
        QTest::addColumn<QString>("selection"); // before
        QTest::addColumn<bool>("listChecked");  // after
        QTest::addColumn<bool>("pickEnabled");
        QTest::addColumn<QString>("selectionAfter");
        QTest::newRow("Todos") << false << "C1" << false << false << "T";
        // "T" stands for all clients, so going over to a list has to drop it: "T" becomes "". The
        // next row starts from "C1,C2", a real list, which must survive the same call.
        QTest::newRow("Lista after Todos") << true << "T" << true << true << "";
        QTest::newRow("Lista keeps a picked list") << true << "C1,C2" << true << true << "C1,C2";
    }
    void choice()
    {
        QFETCH(bool, list);
        QFETCH(QString, selection);
        QFETCH(bool, listChecked);
        QFETCH(bool, pickEnabled);
        QFETCH(QString, selectionAfter);
        QWidget box;
        auto* todos = new QRadioButton(QStringLiteral("Todos"), &box);
        auto* lista = new QRadioButton(QStringLiteral("Lista"), &box);
        auto* pick = new QPushButton(&box);
        // Qt would otherwise uncheck one sibling whenever the other is checked. With that off, the
        // states compared below come from the setChecked line and the helper alone.
        todos->setAutoExclusive(false);
        lista->setAutoExclusive(false);
        (list ? lista : todos)->setChecked(true);
        const Choice c{todos, lista, pick};
        // The helper edits `selection` in place, so the fetched variable is both the input and the
        // value compared at the end.
        if (list)
            chooseList(c, selection);
        else
            chooseAll(c, selection);
        QCOMPARE(lista->isChecked(), listChecked);
        QCOMPARE(todos->isChecked(), !listChecked);
        QCOMPARE(pick->isEnabled(), pickEnabled);
        QCOMPARE(selection, selectionAfter);
    }

    void period_data()
    {
        QTest::addColumn<QDateTime>("ini");
        QTest::addColumn<QDateTime>("fin");
        QTest::addColumn<bool>("earliest"); // EmptyDate::EarliestOfAll, or CheckedElsewhere
        QTest::addColumn<bool>("refused");
        const QDateTime d10(QDate(2026, 12, 10), QTime()), d11(QDate(2026, 12, 11), QTime());
        const QDateTime none;
        // The six rows run under both modes, giving twelve cases with names such as "equal,
        // checked elsewhere".
        for (const bool earliest : {true, false}) {
            const char* mode = earliest ? "as the date-time 0" : "checked elsewhere";
            auto row = [&](const char* name, const QDateTime& a, const QDateTime& b, bool r) {
                QTest::newRow(qPrintable(
                    QStringLiteral("%1, %2").arg(QLatin1String(name), QLatin1String(mode))))
                    << a << b << earliest << r;
            };
            row("equal", d10, d10, false);
            row("final after initial", d10, d11, false);
            row("final before initial", d11, d10, true);
            // The one row where the mode decides. As the date-time 0, an empty final date lies
            // before 10/12 and is refused; otherwise it passes here. An empty initial date, or two
            // empty dates, can't put the final one first, so the rows below pass in both modes.
            row("no final date", d10, none, earliest);
            row("no initial date", none, d10, false);
            row("no dates", none, none, false);
        }
    }
    void period()
    {
        QFETCH(QDateTime, ini);
        QFETCH(QDateTime, fin);
        QFETCH(bool, earliest);
        QFETCH(bool, refused);
        QCOMPARE(finalBeforeInitial(
                     ini, fin, earliest ? EmptyDate::EarliestOfAll : EmptyDate::CheckedElsewhere),
                 refused);
    }

    // The edits and grids of the classic screens wear the info-tip colours.
    void infoColour()
    {
        QLineEdit edit;
        useInfoColour(&edit);
        // Comparing roles within one palette, not fixed colours, keeps the case independent of the
        // desktop theme.
        const QPalette p = edit.palette();
        QCOMPARE(p.color(QPalette::Base), p.color(QPalette::ToolTipBase));
        QCOMPARE(p.color(QPalette::Text), p.color(QPalette::ToolTipText));
    }
};

QTEST_MAIN(TestDialogParts)
#include "tst_dialogparts.moc"
