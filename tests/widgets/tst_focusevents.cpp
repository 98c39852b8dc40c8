// Enter and exit events of controls and panels: order, a raising exit handler, keyboard
// and code moves, and dialogs that open over the screen.

#include "errors.h"
#include "focusevents.h"
#include "interaction.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

using namespace adv;

namespace {

// Window
//   panA  { edtA1, panAin { edtA2 } }
//   panB  { panBin { edtB1 } }
struct Screen
{
    // Owns the panels and edits below through Qt parenting, so the raw pointers stay valid as long
    // as the Screen lives.
    QWidget window;
    QWidget* panA;
    QWidget* panAin;
    QWidget* panB;
    QWidget* panBin;
    QLineEdit* edtA1;
    QLineEdit* edtA2;
    QLineEdit* edtB1;
    QStringList events;
    QString raiseOn; // "exit:name" or "enter:name"

    Screen()
    {
        // Gives each panel a layout at once, because edit() adds to parent->layout() without
        // checking it.
        auto panel = [](QWidget* parent, const char* name) {
            auto* w = new QWidget(parent);
            w->setObjectName(QString::fromLatin1(name));
            new QVBoxLayout(w);
            if (parent != nullptr && parent->layout())
                parent->layout()->addWidget(w);
            return w;
        };
        auto edit = [](QWidget* parent, const char* name) {
            auto* e = new QLineEdit(parent);
            e->setObjectName(QString::fromLatin1(name));
            parent->layout()->addWidget(e);
            return e;
        };
        // Must come before the first panel() call: without a layout on the window the panels would
        // be created but not laid out.
        new QVBoxLayout(&window);
        panA = panel(&window, "panA");
        edtA1 = edit(panA, "edtA1");
        panAin = panel(panA, "panAin");
        edtA2 = edit(panAin, "edtA2");
        panB = panel(&window, "panB");
        panBin = panel(panB, "panBin");
        edtB1 = edit(panBin, "edtB1");
        // The casts give the braced list one element type, which the range-for needs. These hooks
        // are only defaults: a test that calls setOnEnter or setOnExit on the same widget replaces
        // them, so its own handler must append the event if the test expects to see it.
        for (QWidget* w : {static_cast<QWidget*>(edtA1), static_cast<QWidget*>(edtA2),
                           static_cast<QWidget*>(edtB1), panA, panAin, panB, panBin}) {
            const QString name = w->objectName();
            // The name is captured by value because it ends with the loop pass; `this` ties the
            // handler to this very Screen object.
            setOnEnter(w, [this, name] { note(QStringLiteral("enter:") + name); });
            setOnExit(w, [this, name] { note(QStringLiteral("exit:") + name); });
        }
        // Activation is only requested here and completes later in the event loop, so tests wait
        // for it before they move the focus.
        window.show();
        window.activateWindow();
    }

    void note(const QString& event)
    {
        // Recorded before the throw, so the event that raises is itself the last entry of the
        // expected list. An empty raiseOn matches nothing, since the events passed in start with
        // "enter:" or "exit:".
        events << event;
        if (event == raiseOn)
            throw Error(QStringLiteral("Filial não cadastrada."));
    }

    // Searches all levels below the window but only line edits; a panel's name gives nullptr.
    QLineEdit* byName(const QString& name) { return window.findChild<QLineEdit*>(name); }

    // Waits for the window, puts the focus in `edit` and forgets the events so far; false
    // when the window never became active.
    bool startIn(QLineEdit* edit)
    {
        // While the window is inactive, setFocus() only notes the window's focus widget and
        // QApplication::focusWidget() does not follow, so activation has to come first.
        if (!QTest::qWaitForWindowActive(&window))
            return false;
        edit->setFocus();
        events.clear();
        return true;
    }
};

} // namespace

// Drives real Qt focus changes and compares the events the hooks recorded. A handler that raises
// is not caught by the tests; its error is expected to end up as a message in rec, which is why
// they count messages.
class TestFocusEvents : public QObject
{
    Q_OBJECT
    RecordingInteraction rec;

private Q_SLOTS:
    // Qt Test runs this before each test function and each data row, so messages from one row
    // cannot be counted in the next.
    void init()
    {
        rec.messages().clear();
        setInteraction(&rec);
    }
    // Also runs after a failed test, so the interaction pointer does not outlive the test that set
    // it.
    void cleanup() { setInteraction(nullptr); }

    // Exits run from the control outward and stop below the nearest container that holds both
    // ends; enters then run from there inward to the target. From edtA2 to edtA1 that container is
    // panA, so only edtA2 and panAin are left and panA stays silent.
    void order_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("raiseOn");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("focusAfter");
        QTest::newRow("across panels")
            << "edtA2"
            << "edtB1" << QString() << QStringList{"exit:edtA2", "exit:panAin",  "exit:panA",
                                                   "enter:panB", "enter:panBin", "enter:edtB1"}
            << "edtB1";
        QTest::newRow("out of inner panel")
            << "edtA2"
            << "edtA1" << QString() << QStringList{"exit:edtA2", "exit:panAin", "enter:edtA1"}
            << "edtA1";
        QTest::newRow("into inner panel")
            << "edtA1"
            << "edtA2" << QString() << QStringList{"exit:edtA1", "enter:panAin", "enter:edtA2"}
            << "edtA2";
        // The first exit raises, so the panels' exits are never asked and the focus is back in
        // edtA2.
        QTest::newRow("control exit raises")
            << "edtA2"
            << "edtB1"
            << "exit:edtA2" << QStringList{"exit:edtA2"} << "edtA2";
        // Two exits have already run when panA refuses. The focus still returns to edtA2, and no
        // enter event is fired to make up for those exits.
        QTest::newRow("panel exit raises")
            << "edtA2"
            << "edtB1"
            << "exit:panA" << QStringList{"exit:edtA2", "exit:panAin", "exit:panA"} << "edtA2";
        // Once the exits have passed, the move can no longer be refused: the error skips the
        // enters of panBin and edtB1, yet the focus ends in edtB1.
        QTest::newRow("enter raises: focus arrives")
            << "edtA1"
            << "edtB1"
            << "enter:panB" << QStringList{"exit:edtA1", "exit:panA", "enter:panB"} << "edtB1";
    }
    void order()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, raiseOn);
        QFETCH(QStringList, expected);
        QFETCH(QString, focusAfter);
        for (bool byTab : {false, true}) {
            // Tab reaches `to` only when it is next in the chain.
            Screen s;
            QVERIFY(QTest::qWaitForWindowActive(&s.window));
            s.byName(from)->setFocus();
            const bool tabbable = s.byName(from)->nextInFocusChain() == s.byName(to);
            if (byTab && !tabbable)
                continue;
            // Drops the events of putting the focus in the start control. raiseOn is set only
            // after that, so the preparation itself cannot raise.
            s.events.clear();
            rec.messages().clear();
            s.raiseOn = raiseOn;
            if (byTab)
                QTest::keyClick(s.byName(from), Qt::Key_Tab);
            else
                s.byName(to)->setFocus();
            QCOMPARE(s.events, expected);
            QCOMPARE(QApplication::focusWidget(), s.byName(focusAfter));
            QCOMPARE(focusedControl(&s.window), s.byName(focusAfter));
            // One raise gives exactly one message, for refused moves and for a raising enter
            // alike. The cast is there because QCOMPARE wants both sides of one type.
            QCOMPARE(rec.messages().size(), size_t(raiseOn.isEmpty() ? 0 : 1));

            // After a refused move the next move starts from where the focus stayed.
            s.events.clear();
            s.raiseOn.clear();
            // Picks a target in the other panel, so this is a real move in every row. In the row
            // where an enter raised, edtB1 must report its exit although its own enter never ran.
            s.byName(focusAfter == "edtB1" ? QStringLiteral("edtA1") : QStringLiteral("edtB1"))
                ->setFocus();
            // Guards the next line: first() must not be called on an empty list.
            QVERIFY(!s.events.isEmpty());
            QCOMPARE(s.events.first(), QStringLiteral("exit:") + focusAfter);
        }
    }

    void clickRefusedKeepsFocus()
    {
        Screen s;
        QVERIFY(s.startIn(s.edtA1));
        s.raiseOn = QStringLiteral("exit:edtA1");
        QTest::mouseClick(s.edtB1, Qt::LeftButton);
        // The single event shows that the refusal of edtA1 came before panA was asked.
        QCOMPARE(s.events, QStringList{"exit:edtA1"});
        QCOMPARE(QApplication::focusWidget(), s.edtA1);

        // A button clicked away from a refusing control does not run its command.
        auto* button = new QPushButton(QStringLiteral("Filtrar"), s.panB);
        // The button is created after the Screen's loop, so it has no hooks of its own; whatever
        // stops the click comes from edtA1.
        s.panB->layout()->addWidget(button);
        button->show();
        int clicks = 0;
        QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(clicks, 0);
        QCOMPARE(QApplication::focusWidget(), s.edtA1);
        s.raiseOn.clear();
        QTest::mouseClick(button, Qt::LeftButton); // accepted now: focus and click
        QCOMPARE(clicks, 1);
        QCOMPARE(QApplication::focusWidget(), button);
    }

    void dialogOverScreen()
    {
        // A dialog opening and closing over the screen fires nothing underneath; its own
        // controls have their own events.
        Screen s;
        QVERIFY(s.startIn(s.edtA1));
        QDialog dialog(&s.window);
        auto* edit = new QLineEdit(&dialog);
        edit->setObjectName(QStringLiteral("edtDialog"));
        // The handler refers to s, which is safe to use here because the dialog is declared after
        // s and is destroyed first.
        setOnEnter(edit, [&] { s.events << QStringLiteral("enter:edtDialog"); });
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        QTRY_COMPARE(QApplication::activeWindow(), &dialog);
        edit->setFocus();
        QCOMPARE(s.events, QStringList{"enter:edtDialog"});
        dialog.close();
        QApplication::setActiveWindow(&s.window);
        QTRY_COMPARE(QApplication::activeWindow(), &s.window);
        // The screen still counts edtA1 as its current control, so giving the focus back to it is
        // no move and adds no event.
        s.edtA1->setFocus();
        QCOMPARE(s.events, QStringList{"enter:edtDialog"});
        QCOMPARE(QApplication::focusWidget(), s.edtA1);
    }

    void modalDialogInExitHandler()
    {
        // A panel's exit that shows a modal dialog (the filter dialog) and returns: the move
        // goes on to where the user was going once the dialog has closed.
        Screen s;
        QVERIFY(s.startIn(s.edtA1));
        setOnExit(s.panA, [&] {
            s.events << QStringLiteral("exit:panA");
            QDialog dialog(&s.window);
            auto* edit = new QLineEdit(&dialog);
            // Would add "exit:edtDialog" if closing the dialog counted as leaving its edit; the
            // expected list below has no such entry.
            setOnExit(edit, [&] { s.events << QStringLiteral("exit:edtDialog"); });
            // Has to be queued before exec(), which blocks: the timer fires inside the dialog's
            // own event loop, takes the focus there and closes the dialog.
            QTimer::singleShot(0, &dialog, [&] {
                edit->setFocus();
                dialog.accept();
            });
            dialog.exec();
        });
        s.edtB1->setFocus();
        QCOMPARE(s.events, (QStringList{"exit:edtA1", "exit:panA", "enter:panB", "enter:panBin",
                                        "enter:edtB1"}));
        QCOMPARE(focusedControl(&s.window), s.edtB1);
        // Asks the window rather than QApplication, since this answer does not depend on the
        // window being active again after the dialog.
        QCOMPARE(s.window.focusWidget(), s.edtB1);
    }

    void raisingHandlerChoosesFocus()
    {
        // A refused move whose handler put the focus on the control in error leaves it there.
        Screen s;
        QVERIFY(s.startIn(s.edtA2));
        // Replaces the recording handler of panA. The focus is set before the throw, so the
        // refusal finds it already moved and must not put it back to edtA2.
        setOnExit(s.panA, [&] {
            s.edtA1->setFocus();
            throw Error(QStringLiteral("Data inicial não pode ser maior que a data final."));
        });
        s.edtB1->setFocus();
        QCOMPARE(QApplication::focusWidget(), s.edtA1);
        QCOMPARE(focusedControl(&s.window), s.edtA1);
        QCOMPARE(rec.messages().size(), size_t(1));
        s.events.clear();
        s.edtA2->setFocus(); // the next move starts from there
        // Both ends lie in panA, so its replaced exit handler, which would throw again, is not
        // called.
        QCOMPARE(s.events, (QStringList{"exit:edtA1", "enter:panAin", "enter:edtA2"}));
    }

    void childWindows()
    {
        // Each multi-document child keeps its own control: switching children fires nothing,
        // moves inside one child fire as usual.
        QMdiArea area;
        QStringList events;
        QLineEdit* edits[2][2];
        QMdiSubWindow* subs[2];
        for (int f = 0; f < 2; ++f) {
            auto* form = new QWidget;
            auto* layout = new QVBoxLayout(form);
            for (int e = 0; e < 2; ++e) {
                edits[f][e] = new QLineEdit(form);
                layout->addWidget(edits[f][e]);
                const QString name = QStringLiteral("f%1e%2").arg(f).arg(e);
                setOnEnter(edits[f][e], [&events, name] { events << "enter:" + name; });
                setOnExit(edits[f][e], [&events, name] { events << "exit:" + name; });
            }
            // The area's subwindow takes over the form, which was created without a parent.
            subs[f] = area.addSubWindow(form);
            form->show();
        }
        area.show();
        QVERIFY(QTest::qWaitForWindowActive(&area));
        area.setActiveSubWindow(subs[0]);
        // Leaves child 0 on its first edit and child 1 on its second, so each child has a
        // different control to remember; the events of this setup are cleared below.
        edits[0][0]->setFocus();
        area.setActiveSubWindow(subs[1]);
        edits[1][1]->setFocus();
        events.clear();
        area.setActiveSubWindow(subs[0]);
        edits[0][0]->setFocus(); // back to where that child was
        QCOMPARE(events, QStringList());
        edits[0][1]->setFocus();
        QCOMPARE(events, (QStringList{"exit:f0e0", "enter:f0e1"}));
        // Child 1 still reports its own control although child 0 is active and has moved since.
        QCOMPARE(focusedControl(subs[1]), edits[1][1]);
    }

    void handlerMovesFocus()
    {
        // An exit handler that puts the focus elsewhere ends the move there.
        Screen s;
        QVERIFY(s.startIn(s.edtA1));
        // Nothing is thrown here, so the move ends only because the focus was set. Setting it to
        // edtA1, the control being left, must neither run the exits again nor enter panB; either
        // would lengthen the list below.
        setOnExit(s.panA, [&] {
            s.events << QStringLiteral("exit:panA");
            s.edtA1->setFocus();
        });
        s.edtB1->setFocus();
        QCOMPARE(s.events, (QStringList{"exit:edtA1", "exit:panA"}));
        QCOMPARE(QApplication::focusWidget(), s.edtA1);
        QCOMPARE(focusedControl(&s.window), s.edtA1);
    }
};

QTEST_MAIN(TestFocusEvents)
#include "tst_focusevents.moc"
