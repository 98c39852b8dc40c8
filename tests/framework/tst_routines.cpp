/*
 * Checks small shared routines (day counts, code padding, masks, server answers, error messages),
 * the replaceable service for messages, questions and picks, and the parser for delimited text.
 * Tests that talk to the user queue their answers on one recording service, call through
 * interaction() and then look at what was recorded and what is still queued. That service is
 * global state, so it is reset and installed before each test and taken out at the end. Most tests
 * are tables in which a non-empty error column means the call must throw exactly that text.
 */
#include "clientdataset.h"
#include "daycount.h"
#include "delimitedtext.h"
#include "errors.h"
#include "interaction.h"
#include "routines.h"

#include <QtTest>

using namespace adv;

using PickKeys = std::optional<QStringList>;
// Lets the test tables carry the type in their columns. The two empty forms differ: no value is a
// cancelled list, an empty list is one confirmed with nothing marked.
Q_DECLARE_METATYPE(PickKeys)

namespace {

// Three branches, listed in the order "0003", "0001", "0002".
void loadBranches(ClientDataSet& ds)
{
    // The rows are out of key order, so a result in list order can be told from a sorted one.
    Packet p({{QStringLiteral("CDFILIAL"), FieldType::String, 4},
              {QStringLiteral("NMFILIAL"), FieldType::String, 40}});
    for (const char* code : {"0003", "0001", "0002"})
        p.appendRow({QString::fromLatin1(code), QStringLiteral("Filial %1").arg(code)});
    ds.setData(p);
}

} // namespace

class TestRoutines : public QObject
{
    Q_OBJECT

private:
    // Installed by address as the global service, so it must not go away while it is installed.
    RecordingInteraction rec;

private Q_SLOTS:
    // A day count of the sale-date window, read alike by the screen and the server.
    void wholeDays_data()
    {
        // Fractions are cut toward zero, numbers too large are held at plus or minus
        // maxWindowDays, and what is not a finite number counts as 0.
        QTest::addColumn<QVariant>("count");
        QTest::addColumn<qint64>("days");
        QTest::newRow("null") << QVariant() << qint64(0);
        QTest::newRow("whole") << QVariant(3.0) << qint64(3);
        QTest::newRow("integer") << QVariant(7) << qint64(7);
        QTest::newRow("fraction dropped") << QVariant(2.7) << qint64(2);
        QTest::newRow("negative fraction toward zero") << QVariant(-2.7) << qint64(-2);
        // NaN and the infinities give 0 rather than the limit, unlike 1e300, which is finite and
        // is held at maxWindowDays.
        QTest::newRow("NaN") << QVariant(qQNaN()) << qint64(0);
        QTest::newRow("infinite") << QVariant(qInf()) << qint64(0);
        QTest::newRow("minus infinite") << QVariant(-qInf()) << qint64(0);
        // One more than a 32-bit signed integer can hold: the value must end at the limit and not
        // wrap to a negative count.
        QTest::newRow("2^31") << QVariant(2147483648.0) << maxWindowDays;
        QTest::newRow("the largest window") << QVariant(1.0e7) << qint64(10000000);
        QTest::newRow("3e9") << QVariant(3.0e9) << maxWindowDays;
        QTest::newRow("-3e9") << QVariant(-3.0e9) << -maxWindowDays;
        QTest::newRow("1e300") << QVariant(1.0e300) << maxWindowDays;
        QTest::newRow("no number") << QVariant(QStringLiteral("x")) << qint64(0);
    }
    void wholeDays()
    {
        QFETCH(QVariant, count);
        QFETCH(qint64, days);
        // The namespace is needed here, since inside the class the plain name means this test
        // slot.
        QCOMPARE(adv::wholeDays(count), days);
    }

    void init()
    {
        // Runs before each test and each table row. Assigning a new object in place drops queued
        // answers and recorded messages while the address stays the same.
        rec = RecordingInteraction();
        setInteraction(&rec);
    }
    // The recorder is a member and dies with the test object, so the global pointer is cleared
    // first.
    void cleanupTestCase() { setInteraction(nullptr); }

    void ajusta_data()
    {
        // Blanks at both ends go first, then zeros fill up on the left: "  12 " becomes "12" and
        // then "0012". An empty code stays empty instead of turning into zeros, and a code longer
        // than the width is not cut.
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("expected");
        QTest::newRow("digit") << "1" << 4 << "0001";
        QTest::newRow("letters") << "AB" << 4 << "00AB";
        QTest::newRow("blanks") << "  12 " << 4 << "0012";
        QTest::newRow("empty") << "" << 4 << "";
        QTest::newRow("only blanks") << "   " << 5 << "";
        QTest::newRow("longer") << "12345" << 4 << "12345";
        QTest::newRow("longer with blanks") << " 12345 " << 4 << "12345";
        QTest::newRow("exact") << "0001" << 4 << "0001";
        QTest::newRow("service") << "7" << 5 << "00007";
    }
    void ajusta()
    {
        QFETCH(QString, code);
        QFETCH(int, width);
        QFETCH(QString, expected);
        QCOMPARE(Ajusta(code, width), expected);
    }

    void masksAndEmpty()
    {
        QCOMPARE(PictPess(QStringLiteral("F")), QStringLiteral("000.000.000-00;0;_"));
        QCOMPARE(PictPess(QStringLiteral("J")), QStringLiteral("00.000.000/0000-00;0;_"));
        // An unknown or empty kind gives no mask at all and raises no error.
        for (const char* other : {"", "X", "E"})
            QCOMPARE(PictPess(QString::fromLatin1(other)), QString());
        QCOMPARE(DateMask(), QStringLiteral("!99/99/9999;1;_"));
        QVERIFY(EmptyString(QString()));
        // Tabs count as blanks too, so text made only of white space is empty.
        QVERIFY(EmptyString(QStringLiteral(" \t ")));
        QVERIFY(!EmptyString(QStringLiteral(" a ")));
    }

    void checkResultServ_data()
    {
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<QVariant>("data"); // returned when ok
        QTest::addColumn<QString>("error"); // raised otherwise
        const auto env = [](QVariantMap m) { return QVariant(m); };
        // Expected wherever the answer is not a map with a boolean "ok", or says ok but brings no
        // "data".
        const QString invalid = QStringLiteral("Resposta inválida do servidor de aplicação.");
        QTest::newRow("ok list") << env({{"ok", true}, {"data", QVariantList{1, 2}}})
                                 << QVariant(QVariantList{1, 2}) << QString();
        // Null is a valid result as long as the key is there; the row without the key, further
        // down, is an invalid answer.
        QTest::newRow("ok null data")
            << env({{"ok", true}, {"data", QVariant()}}) << QVariant() << QString();
        QTest::newRow("refused") << env({{"ok", false},
                                         {"message", QStringLiteral("Filial não cadastrada.")}})
                                 << QVariant() << QStringLiteral("Filial não cadastrada.");
        // A refusal needs no message: a general text stands in for it.
        QTest::newRow("refused without text")
            << env({{"ok", false}}) << QVariant()
            << QStringLiteral("O servidor de aplicação recusou a operação.");
        QTest::newRow("ok without data") << env({{"ok", true}}) << QVariant() << invalid;
        // The text "true" is not accepted for the flag, although a QVariant would convert it to a
        // bool.
        QTest::newRow("ok not a bool")
            << env({{"ok", QStringLiteral("true")}, {"data", 1}}) << QVariant() << invalid;
        QTest::newRow("plain map") << env({{"data", 1}}) << QVariant() << invalid;
        QTest::newRow("string") << QVariant(QStringLiteral("ok")) << QVariant() << invalid;
        QTest::newRow("null") << QVariant() << QVariant() << invalid;
    }
    void checkResultServ()
    {
        QFETCH(QVariant, answer);
        QFETCH(QVariant, data);
        QFETCH(QString, error);
        try {
            const QVariant got = CheckResultServ(answer, true, 0);
            // Reached only when the call returned, which is wrong for a row that names an error.
            // The opposite case fails in the handler below, where the raised text is compared with
            // an empty one.
            QVERIFY2(error.isEmpty(), "no error raised");
            QCOMPARE(got, data);
        } catch (const Abort&) {
            QFAIL("silent abort instead of an error");
        } catch (const Error& e) {
            QCOMPARE(e.text(), error);
        }
    }

    void mensErro()
    {
        // Without a second argument the routine behaves as with true: it shows the message and
        // then throws Abort.
        QVERIFY_THROWS_EXCEPTION(Abort, MensErro(QStringLiteral("Data inválida.")));
        QVERIFY_THROWS_EXCEPTION(Abort, MensErro(QStringLiteral("Outra."), true));
        MensErro(QStringLiteral("Só aviso."), false); // shows and returns
        // The two calls that threw are counted as well, so the message was recorded before the
        // exception left.
        QCOMPARE(rec.messages().size(), size_t(3));
        for (const auto& m : rec.messages()) {
            QCOMPARE(m.kind, MessageKind::Error);
            QVERIFY(!m.question);
        }
        QCOMPARE(rec.messages()[0].text, QStringLiteral("Data inválida."));
        // Throws the same Abort without showing anything, so the count stays at 3.
        QVERIFY_THROWS_EXCEPTION(Abort, SilentAbort());
        QCOMPARE(rec.messages().size(), size_t(3));
    }

    void messagesAndQuestions()
    {
        // An OK in front answers a message box; other answers wait for their question.
        rec.queueAnswer(mrOk);
        rec.queueAnswer(mrYes);
        interaction().showMessage(MessageKind::Information, QStringLiteral("Um"));
        // The first message used up the OK; the Yes is left.
        QCOMPARE(rec.pendingAnswers().size(), size_t(1));
        interaction().showMessage(MessageKind::Warning, QStringLiteral("Dois"));
        // The Yes is now in front and is no answer to a message box, so the second message leaves
        // it for the question.
        QCOMPARE(rec.pendingAnswers().size(), size_t(1));
        QCOMPARE(
            interaction().ask(MessageKind::Confirmation, QStringLiteral("Gerar?"), mbYes | mbNo),
            int(mrYes));
        QVERIFY(rec.pendingAnswers().empty());
        // Questions are recorded in the same list as messages and told apart by their flag.
        QCOMPARE(rec.messages().size(), size_t(3));
        QVERIFY(rec.messages()[2].question);
        QCOMPARE(rec.messages()[2].text, QStringLiteral("Gerar?"));
    }

    void questionWithoutAnswer_data()
    {
        QTest::addColumn<bool>("queuePick");
        QTest::newRow("empty queue") << false;
        QTest::newRow("pick in front") << true;
    }
    void questionWithoutAnswer()
    {
        QFETCH(bool, queuePick);
        // A queued pick is no answer to a question, so both rows must raise the same error.
        if (queuePick)
            rec.queuePick(1);
        try {
            interaction().ask(MessageKind::Confirmation, QStringLiteral("Cancelar NF?"), mbYes);
            QFAIL("no error");
        } catch (const Error& e) {
            QCOMPARE(e.text(), QStringLiteral("Pergunta sem resposta na fila: Cancelar NF?"));
        }
        // The failed question must not use up the pick: one entry stays in the second row.
        QCOMPARE(rec.pendingAnswers().size(), size_t(queuePick ? 1 : 0));
    }

    // Queued answer (or none: -1) -> picked row, or the error raised.
    void pickOne_data()
    {
        // Picks count rows from 1, which leaves 0 free for a list closed without a choice; -1
        // queues nothing.
        QTest::addColumn<int>("queued");
        QTest::addColumn<int>("picked"); // 0 = closed without choice
        QTest::addColumn<QString>("error");
        QTest::newRow("second") << 2 << 2 << QString();
        QTest::newRow("last") << 3 << 3 << QString();
        QTest::newRow("closed") << 0 << 0 << QString();
        // The list has three rows, so 4 is the first number outside it. The error names the
        // number, the list and its size.
        QTest::newRow("beyond the rows")
            << 4 << 0 << QStringLiteral("Escolha 4 fora da lista Filiais, que tem 3 linhas.");
        QTest::newRow("nothing queued")
            << -1 << 0 << QStringLiteral("Lista sem escolha na fila: Filiais");
    }
    void pickOne()
    {
        QFETCH(int, queued);
        QFETCH(int, picked);
        QFETCH(QString, error);
        ClientDataSet ds;
        loadBranches(ds);
        if (queued >= 0)
            rec.queuePick(queued);
        try {
            const std::optional<int> got = interaction().pickOne(ds, QStringLiteral("Filiais"));
            QVERIFY2(error.isEmpty(), "no error raised");
            // No choice comes back as an empty optional and is compared as 0, as in the table.
            QCOMPARE(got.value_or(0), picked);
            QVERIFY(rec.pendingAnswers().empty());
        } catch (const Error& e) {
            QCOMPARE(e.text(), error);
        }
    }

    void pickMany_data()
    {
        QTest::addColumn<PickKeys>("queued");
        QTest::addColumn<PickKeys>("chosen");
        QTest::addColumn<QString>("error");
        // The keys are queued as 0002, 0003 but come back as 0003, 0002, the order of the rows in
        // the dataset.
        QTest::newRow("list order") << PickKeys(QStringList{"0002", "0003"})
                                    << PickKeys(QStringList{"0003", "0002"}) << QString();
        // Confirming with nothing marked gives an empty list, which must not be confused with the
        // cancelled case in the next row.
        QTest::newRow("none marked")
            << PickKeys(QStringList{}) << PickKeys(QStringList{}) << QString();
        QTest::newRow("cancelled") << PickKeys() << PickKeys() << QString();
        // The error lists every unknown key and leaves out 0001, which exists; one wrong key is
        // enough to refuse the whole answer.
        QTest::newRow("unknown keys") << PickKeys(QStringList{"0001", "0009", "X"}) << PickKeys()
                                      << QStringLiteral("Chaves fora da lista Filiais: 0009, X");
    }
    void pickMany()
    {
        QFETCH(PickKeys, queued);
        QFETCH(PickKeys, chosen);
        QFETCH(QString, error);
        ClientDataSet ds;
        loadBranches(ds);
        rec.queuePickKeys(queued);
        try {
            // The 0001 passed last is in no expected result: what comes back is decided by the
            // queued keys alone.
            const PickKeys got = interaction().pickMany(ds, QStringLiteral("CDFILIAL"),
                                                        QStringLiteral("Filiais"), {"0001"});
            QVERIFY2(error.isEmpty(), "no error raised");
            QCOMPARE(got, chosen);
            QVERIFY(rec.pendingAnswers().empty());
        } catch (const Error& e) {
            QCOMPARE(e.text(), error);
        }
    }

    void pickNeedsItsKindOfAnswer()
    {
        ClientDataSet ds;
        loadBranches(ds);
        // Both picks below meet this same answer, because the first one refuses it without
        // removing it.
        rec.queueAnswer(mrYes);
        QVERIFY_THROWS_EXCEPTION(Error, interaction().pickOne(ds, QStringLiteral("Filiais")));
        QVERIFY_THROWS_EXCEPTION(Error, interaction().pickMany(ds, QStringLiteral("CDFILIAL"),
                                                               QStringLiteral("Filiais"), {}));
        rec.pendingAnswers().clear();
        // A set of keys answers pickMany only; even an empty one is refused by pickOne.
        rec.queuePickKeys(QStringList{});
        QVERIFY_THROWS_EXCEPTION(Error, interaction().pickOne(ds, QStringLiteral("Filiais")));
        QCOMPARE(rec.pendingAnswers().size(), size_t(1)); // a refused answer stays queued
    }

    void builtInServiceWhenNoneInstalled()
    {
        // With nothing installed, interaction() still returns a usable service: a recorder of its
        // own, separate from the one in this class.
        setInteraction(nullptr);
        QVERIFY(dynamic_cast<RecordingInteraction*>(&interaction()));
        QVERIFY(&interaction() != &rec);
        setInteraction(&rec);
        // The cast gives both sides the same pointer type, which QCOMPARE needs.
        QCOMPARE(&interaction(), static_cast<Interaction*>(&rec));
    }

    // Rows as a spreadsheet or a CSV file gives them: each row "line:cell|cell|...".
    void delimitedText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("rows");
        // Windows line ends leave nothing in the last cell, and the decimal comma stays plain
        // text.
        QTest::newRow("tabs") << "1\t18/12/2026\t2,5\r\n2\t19/12/2026\t3\r\n"
                              << QStringList{"1:1|18/12/2026|2,5", "2:2|19/12/2026|3"};
        QTest::newRow("semicolons, blank lines dropped")
            << "a;b;c\n\n  \nd;;f" << QStringList{"1:a|b|c", "4:d||f"};
        // A single tab makes tabs the separator, and the semicolon stays inside the first cell.
        QTest::newRow("semicolons stay cells' text when tabs separate")
            << "a;b\tc" << QStringList{"1:a;b|c"};
        QTest::newRow("quoted cells") << "\"x;y\";\"say \"\"hi\"\"\";\"two\nlines\"\nz"
                                      << QStringList{"1:x;y|say \"hi\"|two\nlines", "3:z"};
        QTest::newRow("a quote inside a cell is text") << "ab\"c;d" << QStringList{"1:ab\"c|d"};
        QTest::newRow("nothing") << "" << QStringList{};
    }
    void delimitedText()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, rows);
        QStringList got;
        // The cells are joined with a bar, which occurs in none of the texts, so wrongly split
        // cells show up in the comparison.
        for (const DelimitedRow& r : parseDelimitedText(text))
            got << QString::number(r.line) + u':' + r.cells.join(u'|');
        QCOMPARE(got, rows);
    }
};

// Runs with a core application object but no GUI, so the tests need no display.
QTEST_GUILESS_MAIN(TestRoutines)
#include "tst_routines.moc"
