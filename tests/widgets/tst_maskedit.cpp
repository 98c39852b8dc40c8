/*
 * Types scripted keys into masked edits and date edits and compares what they display, what they
 * store and which changes they report. Most cases are table rows: a script goes through play(),
 * which turns it into key events, and the row's expected texts are compared afterwards. The edits
 * are set up in a fixed order, mask first, then text, then cursor, because each step works on the
 * result of the one before. The later tests cover mouse clicks, the change hook, date checking and
 * the focus after a failed check.
 */
#include "dateeditplus.h"
#include "errors.h"
#include "maskedit.h"
#include "packet.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QVBoxLayout>

using namespace adv;

// Key scripts: printable characters are typed; these control characters press keys.
static void play(QWidget* w, const QString& keys)
{
    // Each character becomes its own press and release, sent straight to w, so the widget need not
    // be shown or focused. For example "\x01\x7f" presses Home and then Delete. Ordinary
    // characters go through toLatin1(), so a script must stay within Latin-1.
    for (QChar c : keys) {
        switch (c.unicode()) {
        case '\b':
            QTest::keyClick(w, Qt::Key_Backspace);
            break;
        case 0x7f:
            QTest::keyClick(w, Qt::Key_Delete);
            break;
        case 0x01:
            QTest::keyClick(w, Qt::Key_Home);
            break;
        case 0x05:
            QTest::keyClick(w, Qt::Key_End);
            break;
        case 0x02:
            QTest::keyClick(w, Qt::Key_Left);
            break;
        case 0x06:
            QTest::keyClick(w, Qt::Key_Right);
            break;
        case 0x03:
            QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
            break; // select all
        case 0x1a:
            QTest::keyClick(w, Qt::Key_Z, Qt::ControlModifier);
            break; // undo
        case 0x0b:
            QTest::keyClick(w, Qt::Key_K, Qt::ControlModifier);
            break; // kill line
        case 0x13:
            QTest::keyClick(w, Qt::Key_Right, Qt::ShiftModifier);
            break; // extend
        case 0x16:
            QTest::keyClick(w, Qt::Key_V, Qt::ControlModifier);
            break; // paste
        default:
            QTest::keyClick(w, c.toLatin1());
            break;
        }
    }
}

// Slots ending in _data fill the table for the slot of the same name, which Qt Test then runs once
// per row.
class TestMaskEdit : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void typing_data();
    void typing();
    void atCursor_data();
    void atCursor();
    void clickIntoBlanks();
    void changeHook();
    void dateEdit_data();
    void dateEdit();
    void dateSetGet();
    void invalidDateKeepsFocus();
};

void TestMaskEdit::typing_data()
{
    // editText is the whole display with literals and blanks; text is the stored value. For
    // "123.___.___-__" under the second mask below the stored value is "123".
    QTest::addColumn<QString>("mask");
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<QString>("initial"); // set by code before typing
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("editText");
    QTest::addColumn<QString>("text");

    // The part after the first semicolon decides whether literals are stored (0 drops them, 1
    // keeps them), and the last part is the character shown for a blank. The leading '>' turns
    // letters into upper case.
    const QString branch = ">aaaa;0; ";
    const QString cpf = "000.000.000-00;0;_";
    // Taken from the date edit itself, so these rows test the mask that control really uses.
    const QString date = TDateEditPlus::dateMask();
    QTest::newRow("upper case") << branch << 4 << ""
                                << "ab"
                                << "AB  "
                                << "AB";
    // '-', the space and '.' are dropped without using up a position, so a, b, 1 and c fill all
    // four and the final 2 finds no room.
    QTest::newRow("refused chars") << branch << 4 << ""
                                   << "a-b 1.c2"
                                   << "AB1C"
                                   << "AB1C";
    QTest::newRow("full mask refuses more") << branch << 4 << ""
                                            << "abcde"
                                            << "ABCD"
                                            << "ABCD";
    QTest::newRow("backspace") << branch << 4 << ""
                               << "abc\b\bd"
                               << "AD  "
                               << "AD";
    QTest::newRow("backspace at start") << branch << 4 << ""
                                        << "\b\ba"
                                        << "A   "
                                        << "A";
    // Setting text leaves the cursor behind the last character. All four positions are filled, so
    // the 2 is refused instead of overwriting something.
    QTest::newRow("set, cursor at end") << branch << 4 << "0001"
                                        << "2"
                                        << "0001"
                                        << "0001";
    // The script is split in two because a hex escape takes in every hex digit after it: "\x032"
    // would be one character, not Ctrl+A followed by 2.
    QTest::newRow("set, select all, replace") << branch << 4 << "0001"
                                              << "\x03"
                                                 "2"
                                              << "2   "
                                              << "2";
    // Typing replaces the character at the cursor rather than pushing the rest along: 0001 becomes
    // 9001.
    QTest::newRow("home then overwrite") << branch << 4 << "0001"
                                         << "\x01"
                                            "9"
                                         << "9001"
                                         << "9001";
    // Each Delete closes up the rest and leaves the cursor at the start: ABCD, BCD, CD. The x then
    // overwrites the C, giving XD. Text set by code is put in upper case as well.
    QTest::newRow("delete keeps place") << branch << 4 << "abcd"
                                        << "\x01\x7f\x7f"
                                           "x"
                                        << "XD  "
                                        << "XD";
    // Home and Right put the cursor at 1, and two Shift+Right select B and C. Deleting a selection
    // blanks it in place, unlike a single Delete, which closes up; the stored text leaves the gap
    // out, so "A  D" is stored as "AD".
    QTest::newRow("selection delete") << branch << 4 << "abcd"
                                      << "\x01\x06\x13\x13\x7f"
                                      << "A  D"
                                      << "AD";
    // Both shortcuts would change the text of a plain line edit; here AB has to survive Ctrl+Z,
    // and Ctrl+K from the start.
    QTest::newRow("undo and kill line refused") << branch << 4 << ""
                                                << "ab\x1a\x01\x0b"
                                                << "AB  "
                                                << "AB";
    // The smaller limit wins: three characters are accepted, and the other mask positions stay
    // visible as blanks.
    QTest::newRow("max length below mask") << "aaaaaa;0;_" << 3 << ""
                                           << "abcdef"
                                           << "abc___"
                                           << "abc";
    // A maximum length of 0 means no limit, so all eleven digits go in.
    QTest::newRow("cpf skips literals") << cpf << 0 << ""
                                        << "12345678901"
                                        << "123.456.789-01"
                                        << "12345678901";
    QTest::newRow("cpf letter refused") << cpf << 0 << ""
                                        << "12a3"
                                        << "123.___.___-__"
                                        << "123";
    // Closing up ends at the literal: 123 becomes "23_" and the digits of the later groups do not
    // move. The stored value has ten digits and no longer tells where the gap was.
    QTest::newRow("cpf delete closes up the group") << cpf << 0 << "12345678901"
                                                    << "\x01\x7f"
                                                    << "23_.456.789-01"
                                                    << "2345678901";
    // The typed '.' takes no digit position, so the 4 lands first in the second group.
    QTest::newRow("cpf typed literal") << cpf << 0 << ""
                                       << "123.4"
                                       << "123.4__.___-__"
                                       << "1234";
    QTest::newRow("date digits") << date << 0 << ""
                                 << "18122026"
                                 << "18/12/2026"
                                 << "18/12/2026";
    QTest::newRow("date with slashes") << date << 0 << ""
                                       << "18/12/2026"
                                       << "18/12/2026"
                                       << "18/12/2026";
    // Typing '/' before a group is full jumps to the next group and leaves a blank behind. The
    // stored text drops the blanks but keeps the slashes, giving 1/3/2026.
    QTest::newRow("date short parts") << date << 0 << ""
                                      << "1/3/2026"
                                      << "1_/3_/2026"
                                      << "1/3/2026";
    // From "18/1" the first backspace removes the 1 of the month and the second steps over the
    // slash to remove the 8. The stored text is then "1//", so an unfinished date is not an empty
    // string.
    QTest::newRow("date backspace over literal") << date << 0 << ""
                                                 << "181\b\b"
                                                 << "1_/__/____"
                                                 << "1//";
    // With an empty mask the edit acts as a plain one: only the length limit applies, and nothing
    // is padded.
    QTest::newRow("no mask, max length") << "" << 4 << ""
                                         << "abcdef"
                                         << "abcd"
                                         << "abcd";
    QTest::newRow("no mask, unlimited") << "" << 0 << ""
                                        << "ab-1"
                                        << "ab-1"
                                        << "ab-1";
}

void TestMaskEdit::typing()
{
    QFETCH(QString, mask);
    QFETCH(int, maxLength);
    QFETCH(QString, initial);
    QFETCH(QString, keys);
    QFETCH(QString, editText);
    QFETCH(QString, text);

    TMaskEdit edit(nullptr, "medTeste");
    // Text is set last so that it is laid into the mask and cut by the limit already in force.
    edit.setMaxLength(maxLength);
    edit.setEditMask(mask);
    edit.setText(initial);
    play(&edit, keys);
    QCOMPARE(edit.editText(), editText);
    QCOMPARE(edit.text(), text);
    // Code that reads the value through Qt's property system must get the stored text too, not the
    // display with its literals and blanks.
    QCOMPARE(edit.property("text").toString(), text);
    QCOMPARE(edit.objectName(), QString("medTeste"));
}

// Typing, erasing and pasting with the cursor put anywhere first, as a click puts it.
void TestMaskEdit::atCursor_data()
{
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("initial");
    // An index into the displayed text, literals included: in "__/__/____" the year starts at 6.
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("editText");

    const QString branch = ">aaaa;0; ";
    const QString date = "!99/99/9999;1;_";
    const QString cpf = "000.000.000-00;0;_";
    const QString cnpj = "00.000.000/0000-00;0;_";
    // A cursor in the blanks does not leave a gap: typing starts at the first free position, so
    // the 1 lands at 0 although the cursor was put at 2.
    QTest::newRow("empty branch, middle") << branch << "" << 2 << ""
                                          << "1"
                                          << "1   ";
    QTest::newRow("empty branch, end") << branch << "" << 4 << ""
                                       << "ab"
                                       << "AB  ";
    QTest::newRow("branch after the entry") << branch << "ab" << 3 << ""
                                            << "c"
                                            << "ABC ";
    // Here the cursor lies within the entry, so it is respected and x overwrites the B.
    QTest::newRow("branch inside the entry") << branch << "ab" << 1 << ""
                                             << "x"
                                             << "AX  ";
    QTest::newRow("branch, right past the selection") << branch << "" << 0 << ""
                                                      << "\x03\x06\x06"
                                                         "7"
                                                      << "7   ";
    // Backspace takes the last entered character, the B, and not the blank next to the cursor.
    QTest::newRow("branch backspace in the blanks") << branch << "ab" << 4 << ""
                                                    << "\b"
                                                    << "A   ";
    // Delete has nothing to its right here and must not reach back into the entry.
    QTest::newRow("branch delete in the blanks") << branch << "ab" << 3 << ""
                                                 << "\x7f"
                                                 << "AB  ";
    QTest::newRow("branch paste in the blanks") << branch << "a" << 3 << "bc"
                                                << "\x16"
                                                << "ABC ";
    // Cursor 7 is inside the year, yet the digits fill the date from the day on, because nothing
    // has been entered.
    QTest::newRow("date, year of an empty date") << date << "" << 7 << ""
                                                 << "18122026"
                                                 << "18/12/2026";
    // Cursor 3 is the first digit of the month: 12 becomes 01, and the year behind it is
    // untouched.
    QTest::newRow("date, month overwritten") << date << "18/12/2026" << 3 << ""
                                             << "01"
                                             << "18/01/2026";
    // End goes behind the entry 18/12, so the backspace removes its 2 rather than a blank of the
    // year.
    QTest::newRow("date backspace in the blanks") << date << "" << 0 << ""
                                                  << "1812\x05\b"
                                                  << "18/1_/____";
    // The pasted text brings its own dots and dash; they fall on the mask's literals and are not
    // doubled.
    QTest::newRow("cpf paste in the blanks") << cpf << "" << 9 << "123.456.789-01"
                                             << "\x16"
                                             << "123.456.789-01";
    QTest::newRow("cpf paste after the entry") << cpf << "123" << 12 << "456"
                                               << "\x16"
                                               << "123.456.___-__";
    // Cursor 15 is far to the right, but the entry ends after the first group, so 345 fills the
    // second.
    QTest::newRow("cnpj typed in the blanks") << cnpj << "12" << 15 << ""
                                              << "345"
                                              << "12.345.___/____-__";
}

void TestMaskEdit::atCursor()
{
    QFETCH(QString, mask);
    QFETCH(QString, initial);
    QFETCH(int, cursor);
    QFETCH(QString, clipboard);
    QFETCH(QString, keys);
    QFETCH(QString, editText);

    TMaskEdit edit;
    edit.setEditMask(mask);
    edit.setText(initial);
    // Has to follow setText(), which moves the cursor to the end.
    edit.setCursorPosition(cursor);
    // Ctrl+V reads the clipboard of the whole application, so rows with a paste fill it just
    // before they play their keys.
    if (!clipboard.isEmpty())
        QApplication::clipboard()->setText(clipboard);
    play(&edit, keys);
    QCOMPARE(edit.editText(), editText);
    // The stored text is worked out from the expected display by the mask class, so the rows need
    // only one expected text.
    QCOMPARE(edit.text(), EditMask(mask).storedValue(editText));
}

// A click into the empty part of the field puts the cursor where typing goes on.
void TestMaskEdit::clickIntoBlanks()
{
    TMaskEdit edit;
    edit.setEditMask(">aaaa;0; ");
    // Makes the field much wider than four characters, so a click 10 pixels from the right edge
    // falls beyond the text.
    edit.resize(200, edit.sizeHint().height());
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    edit.setText("a");
    QTest::mouseClick(&edit, Qt::LeftButton, {}, QPoint(edit.width() - 10, edit.height() / 2));
    // One character is entered, so the cursor goes to 1, not to 4 where the mask ends.
    QCOMPARE(edit.cursorPosition(), 1);
    QTest::keyClicks(&edit, "b");
    QCOMPARE(edit.text(), QString("AB"));
}

void TestMaskEdit::changeHook()
{
    TMaskEdit edit;
    edit.setEditMask(">aaaa;0; ");
    QStringList seen;
    // Reads the edit inside the hook, so the list also proves that the new text is in place by the
    // time the hook is called.
    edit.onChange = [&] { seen << edit.text(); };
    play(&edit, "a-b");    // the refused '-' is no change
    edit.setText("0001");  // by code
    edit.setText("0001");  // the same text again is no change
    play(&edit, "\x1a\b"); // undo refused; backspace at the end blanks the last position
    QCOMPARE(seen, QStringList({"A", "AB", "0001", "000"}));

    // Text set through the base class is laid into the mask, and typing goes on from it.
    static_cast<QLineEdit&>(edit).setText("ab");
    // QLineEdit::setText() is not virtual, so that call bypasses the edit's own setText(); the
    // mask has to be applied all the same.
    QCOMPARE(edit.editText(), QString("AB  "));
    play(&edit, "c");
    QCOMPARE(edit.text(), QString("ABC"));
    // Skips the four entries checked above. The text set through the base class counts as one
    // change, reported in its masked form AB.
    QCOMPARE(seen.mid(4), QStringList({"AB", "ABC"}));

    // A throwing handler does not escape the event: the text still changes.
    edit.onChange = [] { throw Abort(); };
    play(&edit, "\x03z");
    QCOMPARE(edit.text(), QString("Z"));
}

void TestMaskEdit::dateEdit_data()
{
    // GetDate() returns an invalid date for an empty field and for a wrong one alike; the error
    // column is what tells them apart. The message quotes the text without its blanks.
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QDate>("date");    // invalid when none
    QTest::addColumn<QString>("error"); // of CheckValidDate; empty when none
    QTest::addColumn<QString>("weekday");
    QTest::newRow("valid") << "18122026" << QDate(2026, 12, 18) << ""
                           << "Sexta";
    QTest::newRow("short day and month") << "1/3/2026" << QDate(2026, 3, 1) << ""
                                         << "Domingo";
    QTest::newRow("empty") << "" << QDate() << ""
                           << "";
    // Only the two slashes remain after the erasing, and that still counts as empty, not as a
    // wrong date.
    QTest::newRow("typed then erased") << "12\b\b" << QDate() << ""
                                       << "";
    QTest::newRow("no such day") << "31022026" << QDate() << "'31/02/2026' não é uma data válida."
                                 << "";
    QTest::newRow("month 13") << "01132026" << QDate() << "'01/13/2026' não é uma data válida."
                              << "";
    // A two-digit year is not completed to a century; the check rejects 18/12/26.
    QTest::newRow("short year") << "181226" << QDate() << "'18/12/26' não é uma data válida."
                                << "";
    QTest::newRow("no year") << "1812" << QDate() << "'18/12/' não é uma data válida."
                             << "";
}

void TestMaskEdit::dateEdit()
{
    QFETCH(QString, keys);
    QFETCH(QDate, date);
    QFETCH(QString, error);
    QFETCH(QString, weekday);

    TDateEditPlus edit;
    // The names start with Sunday: 18/12/2026 is a Friday and so takes the sixth, Sexta.
    edit.setNomeSemana({"Domingo", "Segunda", "Terça", "Quarta", "Quinta", "Sexta", "Sábado"});
    edit.setValidDateColor(Qt::blue);
    play(&edit, keys);

    QCOMPARE(edit.GetDate(), date.isValid() ? naiveDateTime(date) : QDateTime());
    // Stays empty when nothing is thrown, which matches the rows without an error.
    QString raised;
    try {
        edit.CheckValidDate();
    } catch (const Error& e) {
        raised = e.text();
    }
    QCOMPARE(raised, error);
    QCOMPARE(edit.weekdayName(), weekday);
    QCOMPARE(edit.toolTip(), weekday);
    // Compares two booleans, so the row also fails if an empty or wrong date is shown in the
    // colour for valid ones.
    QCOMPARE(edit.palette().color(QPalette::Text) == QColor(Qt::blue), date.isValid());
}

void TestMaskEdit::dateSetGet()
{
    TDateEditPlus edit;
    const QDateTime when = naiveDateTime(QDate(2026, 2, 5), QTime(10, 20));
    edit.SetDate(when);
    QCOMPARE(edit.editText(), QString("05/02/2026"));
    QCOMPARE(edit.GetDate(), naiveDateTime(QDate(2026, 2, 5))); // dates only
    // The display has no place for a time, so with this on the edit keeps 10:20 beside the text
    // and GetDate() returns both.
    edit.setSaveTime(true);
    edit.SetDate(when);
    QCOMPARE(edit.GetDate(), when);
    // An invalid value clears the field back to blanks, and both queries below must then agree
    // that there is no date.
    edit.SetDate(QDateTime());
    QCOMPARE(edit.editText(), QString("__/__/____"));
    QVERIFY(!edit.GetDate().isValid());
    QVERIFY(edit.isEmptyDate());
}

void TestMaskEdit::invalidDateKeepsFocus()
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* date = new TDateEditPlus(&window, "depDataIni");
    auto* other = new TMaskEdit(&window, "medOutro");
    layout->addWidget(date);
    layout->addWidget(other);
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));

    date->setFocus();
    play(date, "99");
    other->setFocus();
    // Leaving the edit checks nothing: the focus moves on despite the unfinished date. It is
    // CheckValidDate() that throws and brings the focus back.
    QCOMPARE(QApplication::focusWidget(), other);
    QVERIFY_THROWS_EXCEPTION(Error, date->CheckValidDate());
    QCOMPARE(QApplication::focusWidget(), date);

    // Entering the edit selects its text, so typing replaces it.
    other->setFocus();
    // The failed check already left the focus here, so the detour through the other edit is what
    // makes this a new entry. The leftover 99 is then selected, and the new digits replace it.
    date->setFocus();
    play(date, "01012027");
    QCOMPARE(date->GetDate(), naiveDateTime(QDate(2027, 1, 1)));
}

QTEST_MAIN(TestMaskEdit)
#include "tst_maskedit.moc"
