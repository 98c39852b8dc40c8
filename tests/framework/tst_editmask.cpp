#include "editmask.h"

#include <QTest>

using adv::EditMask;
using adv::FormatMaskText;

class TestEditMask : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void parse_data();
    void parse();
    void accepts_data();
    void accepts();
    void format_data();
    void format();
    void storedValue_data();
    void storedValue();
};

void TestEditMask::parse_data()
{
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("blankText");
    QTest::addColumn<bool>("saveLiterals");
    QTest::addColumn<bool>("fromRight");
    QTest::newRow("branch code") << ">aaaa;0; "
                                 << "    " << false << false;
    QTest::newRow("date") << "!99/99/9999;1;_"
                          << "__/__/____" << true << true;
    QTest::newRow("CPF") << "000.000.000-00;0;_"
                         << "___.___.___-__" << false << false;
    QTest::newRow("CNPJ") << "00.000.000/0000-00;0;_"
                          << "__.___.___/____-__" << false << false;
    QTest::newRow("defaults") << "00-00"
                              << "__-__" << true << false;
    QTest::newRow("escaped literal and separator") << "\\0\\;00;0;*"
                                                   << "0;**" << false << false;
    QTest::newRow("empty") << ""
                           << "" << true << false;
}

void TestEditMask::parse()
{
    QFETCH(QString, mask);
    QFETCH(QString, blankText);
    QFETCH(bool, saveLiterals);
    QFETCH(bool, fromRight);
    const EditMask m(mask);
    QCOMPARE(m.blankText(), blankText);
    QCOMPARE(m.size(), blankText.size());
    QCOMPARE(m.saveLiterals(), saveLiterals);
    QCOMPARE(m.fillFromRight(), fromRight);
}

void TestEditMask::accepts_data()
{
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("good"); // accepted at position 0
    QTest::addColumn<QString>("bad");
    QTest::addColumn<QString>("cased"); // `good` after the position's case change
    QTest::newRow("L") << "L"
                       << "aZç"
                       << "1 -"
                       << "aZç";
    QTest::newRow("l upper") << ">l"
                             << "aZ"
                             << "1"
                             << "AZ";
    QTest::newRow("A lower") << "<A"
                             << "aZ5"
                             << " -"
                             << "az5";
    QTest::newRow("a no case") << "><>a"
                               << "aZ5"
                               << " ."
                               << "aZ5";
    QTest::newRow("C") << "C"
                       << "a1 -/"
                       << "\t"
                       << "a1 -/";
    QTest::newRow("0") << "0"
                       << "09"
                       << "a -+"
                       << "09";
    QTest::newRow("9") << "9"
                       << "5"
                       << "x"
                       << "5";
    QTest::newRow("#") << "#"
                       << "5+-"
                       << "x"
                       << "5+-";
    QTest::newRow("literal") << "/"
                             << ""
                             << "/a1"
                             << "";
}

void TestEditMask::accepts()
{
    QFETCH(QString, mask);
    QFETCH(QString, good);
    QFETCH(QString, bad);
    QFETCH(QString, cased);
    const EditMask m(mask);
    for (qsizetype i = 0; i < good.size(); ++i) {
        QVERIFY2(m.accepts(0, good.at(i)), qPrintable(good.mid(i, 1)));
        QCOMPARE(m.applyCase(0, good.at(i)), cased.at(i));
    }
    for (QChar c : bad)
        QVERIFY2(!m.accepts(0, c), qPrintable(QString(c)));
    QVERIFY(!m.accepts(1, QLatin1Char('1'))); // past the end
}

void TestEditMask::format_data()
{
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("text");
    const QString cpf = "000.000.000-00;0;_";
    const QString cnpj = "00.000.000/0000-00;0;_";
    QTest::newRow("CPF full") << cpf << "12345678901"
                              << "123.456.789-01";
    QTest::newRow("CPF short") << cpf << "123"
                               << "123.___.___-__";
    QTest::newRow("CPF empty") << cpf << ""
                               << "___.___.___-__";
    QTest::newRow("CPF long") << cpf << "1234567890123"
                              << "123.456.789-01";
    QTest::newRow("CNPJ full") << cnpj << "12345678000199"
                               << "12.345.678/0001-99";
    QTest::newRow("CNPJ short") << cnpj << "1234"
                                << "12.34_.___/____-__";
    QTest::newRow("CNPJ empty") << cnpj << ""
                                << "__.___.___/____-__";
    QTest::newRow("branch upper") << ">aaaa;0; "
                                  << "ab"
                                  << "AB  ";
    QTest::newRow("branch full") << ">aaaa;0; "
                                 << "0a1b"
                                 << "0A1B";
    QTest::newRow("branch long") << ">aaaa;0; "
                                 << "abcdef"
                                 << "ABCD";
    QTest::newRow("date with literals") << "!99/99/9999;1;_"
                                        << "18/12/2026"
                                        << "18/12/2026";
    QTest::newRow("date short, from right") << "!99/99/9999;1;_"
                                            << "8/12/2026"
                                            << "_8/12/2026";
    QTest::newRow("date empty") << "!99/99/9999;1;_"
                                << ""
                                << "__/__/____";
    QTest::newRow("date of blanks") << "!99/99/9999;1;_"
                                    << "  /  /    "
                                    << "__/__/____";
    QTest::newRow("literals saved, from left") << "00-00;1;_"
                                               << "12-3"
                                               << "12-3_";
    QTest::newRow("no mask") << ""
                             << "abc"
                             << "abc";
}

void TestEditMask::format()
{
    QFETCH(QString, mask);
    QFETCH(QString, value);
    QFETCH(QString, text);
    QCOMPARE(FormatMaskText(mask, value), text);
}

void TestEditMask::storedValue_data()
{
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("editText");
    QTest::addColumn<QString>("value");
    QTest::newRow("branch") << ">aaaa;0; "
                            << "AB  "
                            << "AB";
    QTest::newRow("branch empty") << ">aaaa;0; "
                                  << "    "
                                  << "";
    QTest::newRow("CPF") << "000.000.000-00;0;_"
                         << "123.456.789-01"
                         << "12345678901";
    QTest::newRow("CPF partial") << "000.000.000-00;0;_"
                                 << "123.4__.___-__"
                                 << "1234";
    QTest::newRow("date") << "!99/99/9999;1;_"
                          << "18/12/2026"
                          << "18/12/2026";
    QTest::newRow("date empty") << "!99/99/9999;1;_"
                                << "__/__/____"
                                << "";
}

void TestEditMask::storedValue()
{
    QFETCH(QString, mask);
    QFETCH(QString, editText);
    QFETCH(QString, value);
    const EditMask m(mask);
    QCOMPARE(m.storedValue(editText), value);
    if (!value.isEmpty() && !m.fillFromRight() && !m.saveLiterals())
        QCOMPARE(m.storedValue(m.format(value)), value); // round trip
}

QTEST_APPLESS_MAIN(TestEditMask)
#include "tst_editmask.moc"
