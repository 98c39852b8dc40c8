// The widget-side services: exception handler and guard, pick lists, catalogue, progress
// window, screen cursor, the signs of a server call, lookup button, menu items and the
// host-database query.

#include "adoibquery.h"
#include "appserver.h"
#include "buttons.h"
#include "callfeedback.h"
#include "clientdataset.h"
#include "datasource.h"
#include "dbgeral.h"
#include "dialoginteraction.h"
#include "errors.h"
#include "guard.h"
#include "interaction.h"
#include "lookups.h"
#include "menuitem.h"
#include "messages.h"
#include "netconnection.h"
#include "packet.h"
#include "progress.h"
#include "scratchdatabase.h"
#include "screencursor.h"
#include "serverdata.h"
#include "usercontext.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QUrl>

using namespace adv;

// The macro specialises a Qt template, so it has to stand at global scope with the qualified type
// name, ahead of the anonymous namespace.
Q_DECLARE_METATYPE(adv::MessageKind)

namespace {

// Keeps what the pick list was given as marked beforehand.
class MarkRecorder : public RecordingInteraction
{
public:
    // Overwritten by each pickMany call. It is declared here, so the inherited reset() does not
    // touch it, and it means something only after a pick in the same test row.
    QStringList lastMarked;
    // Notes the marks and then hands the call on to the base class, so the answer queued by the
    // test still decides the result. An empty optional stands for a cancelled list, an empty
    // QStringList for a confirmed list with no marks.
    std::optional<QStringList> pickMany(ClientDataSet& data, const QString& keyField,
                                        const QString& title, const QStringList& marked) override
    {
        lastMarked = marked;
        return RecordingInteraction::pickMany(data, keyField, title, marked);
    }
};

// Branch rows: code and name.
void fillBranches(ClientDataSet& data, const QList<QPair<QString, QString>>& rows)
{
    // Values are appended by position, so the order of these descriptors must match the {code,
    // name} pairs below. The dialog tests also count on this order for their column numbers.
    Packet packet({FieldDesc{QStringLiteral("CDFILIAL"), FieldType::String, 4},
                   FieldDesc{QStringLiteral("NMFILIAL"), FieldType::String, 30}});
    // With no rows the packet still carries both fields, which gives the empty-list tests a data
    // set that is loaded but has no records.
    for (const auto& [code, name] : rows)
        packet.appendRow({code, name});
    data.setData(packet);
}

// Kept in ascending code order without gaps, so record n has code 000n. The tests lean on this:
// queuePick(3) must lead to "0003", and table row index 1 is "0002".
const QList<QPair<QString, QString>> kBranches = {
    {QStringLiteral("0001"), QStringLiteral("Matriz")},
    {QStringLiteral("0002"), QStringLiteral("Centro")},
    {QStringLiteral("0003"), QStringLiteral("Norte")},
};

} // namespace

// Qt Test runs each private slot as a test, and a slot named with the suffix _data supplies the
// rows for the one it is named after. The tests share the recorder, which is installed as the
// global interaction, so a message or question raised by the code under test ends up there instead
// of in a real dialog. The dialog tests create PickDialog or DialogInteraction themselves and
// drive them with simulated input.
class TestServices : public QObject
{
    Q_OBJECT
    MarkRecorder rec;

private Q_SLOTS:
    // Runs before every data row as well as every plain test, so the exact message counts checked
    // below do not include what an earlier row reported.
    void init()
    {
        rec.reset();
        setInteraction(&rec);
    }
    // Takes the recorder out again after each test, so the global interaction does not keep
    // pointing at a member of the test object once main destroys it.
    void cleanup() { setInteraction(nullptr); }

    void handleException_data()
    {
        // Chooses what the handler throws: 0 is Abort, 1 is Error, and any other value is a
        // std::runtime_error.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("shown"); // empty: nothing shown
        QTest::newRow("abort") << 0 << QString();
        QTest::newRow("error") << 1 << QStringLiteral("Filial não cadastrada.");
        QTest::newRow("std") << 2 << QStringLiteral("falha interna");
    }
    void handleException()
    {
        QFETCH(int, kind);
        QFETCH(QString, shown);
        // Through a guarded signal connection, as every handler runs.
        QObject sender;
        // Slots run in the order of their connection, so this plain one is called first and the
        // throwing one after it.
        QObject::connect(&sender, &QObject::objectNameChanged, &sender, [] {});
        // The wrapper must catch the exception before it reaches Qt's signal code. What arrives in
        // the recorder shows how each exception type is reported.
        connectGuarded(&sender, &QObject::objectNameChanged, &sender, [kind](const QString&) {
            if (kind == 0)
                throw Abort();
            if (kind == 1)
                throw Error(QStringLiteral("Filial não cadastrada."));
            throw std::runtime_error("falha interna");
        });
        // The signal is emitted only when the name really changes. The sender starts with an empty
        // name, so "x" triggers the handler; setting an empty name would not.
        sender.setObjectName(QStringLiteral("x"));
        // Abort ends the handler silently, so the check is that no message was recorded at all.
        if (shown.isEmpty()) {
            QVERIFY(rec.messages().empty());
        } else {
            QCOMPARE(rec.messages().size(), size_t(1));
            QCOMPARE(rec.messages()[0].kind, MessageKind::Error);
            QCOMPARE(rec.messages()[0].text, shown);
        }
    }

    // Here no guarded connection is involved: the exception leaves a virtual event() and has to be
    // caught further out.
    void eventHandlerException()
    {
        // An exception that escapes an event handler stops at the application object.
        struct Thrower : QObject
        {
            bool event(QEvent* e) override
            {
                if (e->type() == QEvent::User)
                    throw Error(QStringLiteral("Data deve ser informada."));
                return QObject::event(e);
            }
        } target;
        QEvent event(QEvent::User);
        // sendEvent delivers through the application object's notify(), and main creates a
        // GuardedApplication for that purpose. The false result means that the event counts as not
        // handled, while the error text still reaches the recorder.
        QVERIFY(!QCoreApplication::sendEvent(&target, &event));
        QCOMPARE(rec.messages().size(), size_t(1));
        QCOMPARE(rec.messages()[0].text, QStringLiteral("Data deve ser informada."));
    }

    // Each row gives the incoming selection, the marks the list should open with, the user's
    // answer and the selection expected afterwards.
    void pesquisaLista_data()
    {
        QTest::addColumn<QString>("incoming");
        QTest::addColumn<QStringList>("expectMarked");
        QTest::addColumn<int>("answer"); // 0 cancel, 1 confirm with `chosen`
        QTest::addColumn<QStringList>("chosen");
        QTest::addColumn<QString>("result");
        QTest::addColumn<bool>("confirmed");
        // A selection is the codes joined by underscores, with one more at each end: 0001 and 0003
        // become "_0001_0003_".
        const QString two = QStringLiteral("_0001_0003_");
        // The confirmed marks replace the old ones and are not merged with them: 0001 was marked
        // on opening but is missing from the answer, so the result is "_0002_0003_".
        QTest::newRow("premarked, confirm")
            << two << QStringList{"0001", "0003"} << 1 << QStringList{"0002", "0003"}
            << QStringLiteral("_0002_0003_") << true;
        // Confirming with no marks is a valid answer: the selection becomes an empty string and
        // the call still returns true.
        QTest::newRow("nothing marked")
            << two << QStringList{"0001", "0003"} << 1 << QStringList{} << QString() << true;
        // A cancel returns false and leaves the incoming string as it was, unlike the row above,
        // where the same empty choice is confirmed.
        QTest::newRow("cancel keeps")
            << two << QStringList{"0001", "0003"} << 0 << QStringList{} << two << false;
        // "T" is not read as a code, so the list opens without marks. Confirming 0001 then
        // replaces the marker with "_0001_".
        QTest::newRow("all marker T") << QStringLiteral("T") << QStringList{} << 1
                                      << QStringList{"0001"} << QStringLiteral("_0001_") << true;
        QTest::newRow("empty incoming") << QString() << QStringList{} << 1 << QStringList{"0002"}
                                        << QStringLiteral("_0002_") << true;
    }
    void pesquisaLista()
    {
        QFETCH(QString, incoming);
        QFETCH(QStringList, expectMarked);
        QFETCH(int, answer);
        QFETCH(QStringList, chosen);
        QFETCH(QString, result);
        QFETCH(bool, confirmed);
        ClientDataSet data(nullptr, QStringLiteral("cdsFilial"));
        DataSource source(nullptr, QStringLiteral("dtsFilial"));
        source.setDataSet(&data);
        fillBranches(data, kBranches);
        // Must be queued before the call, because the list asks for its answer while PesquisaLista
        // is running. nullopt plays the cancel.
        rec.queuePickKeys(answer ? std::optional<QStringList>(chosen) : std::nullopt);
        // The selection is passed by reference and is both input and output, so a local copy is
        // handed over.
        QString selection = incoming;
        QCOMPARE(PesquisaLista(&source, QStringLiteral("CDFILIAL"), QStringLiteral("Filial"), false,
                               selection),
                 confirmed);
        // Proves that the incoming string was split into keys: "_0001_0003_" has to arrive as the
        // two entries 0001 and 0003.
        QCOMPARE(rec.lastMarked, expectMarked);
        QCOMPARE(selection, result);
    }

    void emptyListMessage()
    {
        // "title|message": an empty list shows the message and no list; nothing changes.
        ClientDataSet data(nullptr, QStringLiteral("cdsVdServico"));
        DataSource source;
        source.setDataSet(&data);
        fillBranches(data, {});
        QString selection = QStringLiteral("_0001_");
        // The part before the bar is the title and the part after it the message for an empty
        // list. No pick is queued, as no list should open.
        QVERIFY(!PesquisaLista(&source, QStringLiteral("CDFILIAL"),
                               QStringLiteral("Serviço|Não há serviço cadastrado,"), false,
                               selection));
        QVERIFY(!Pesquisar(&source, QStringLiteral("Serviço|Não há serviço cadastrado,")));
        QCOMPARE(selection, QStringLiteral("_0001_"));
        // One message from PesquisaLista and one from Pesquisar, since both understand the same
        // "title|message" form.
        QCOMPARE(rec.messages().size(), size_t(2));
        QCOMPARE(rec.messages()[0].text, QStringLiteral("Não há serviço cadastrado,"));
        QVERIFY(rec.pendingAnswers().empty());
    }

    void pesquisar()
    {
        ClientDataSet data(nullptr, QStringLiteral("cdsFilial"));
        DataSource source;
        source.setDataSet(&data);
        fillBranches(data, kBranches);
        // Picks count records from 1, so 3 is the third branch. Zero stands for closing the list
        // without a choice.
        rec.queuePick(3);
        QVERIFY(Pesquisar(&source, QStringLiteral("Filial")));
        QCOMPARE(data.fieldByName(u"CDFILIAL")->asString(), QStringLiteral("0003"));
        rec.queuePick(0); // closed without a choice: the row stays
        // The record is still 3 from the first pick, which shows that a refused choice does not
        // move the data set back to its start.
        QVERIFY(!Pesquisar(&source, QStringLiteral("Filial")));
        QCOMPARE(data.recNo(), 3);
    }

    void messages()
    {
        TMessages msg(nullptr);
        // No name was passed to the constructor, so the object gives itself this default one.
        QCOMPARE(msg.objectName(), QStringLiteral("msgPadrao"));
        // Each entry is a key and a text divided by the first bar only. The third entry proves it:
        // key "Com", text "Texto | com barra", with the second bar kept.
        msg.setMessages({QStringLiteral("Serv_Nao_Cad|Não há serviço cadastrado,"),
                         QStringLiteral("Excl|Confirma exclusão?"),
                         QStringLiteral("Com|Texto | com barra")});
        QCOMPARE(msg.Msg(QStringLiteral("Serv_Nao_Cad")),
                 QStringLiteral("Não há serviço cadastrado,"));
        QCOMPARE(msg.Msg(QStringLiteral("Com")), QStringLiteral("Texto | com barra"));
        // A try block is used so that the text can be checked too: the error has to name the key
        // that was not found.
        try {
            msg.Msg(QStringLiteral("excl")); // keys are case-sensitive
            QFAIL("unknown key accepted");
        } catch (const Error& e) {
            QVERIFY(e.text().contains(QStringLiteral("'excl'")));
        }
        // Answers the confirmation that follows. The later information message has just an OK
        // button and returns mrOk without a queued answer.
        rec.queueAnswer(mrNo);
        QCOMPARE(msg.ShowMsg(QStringLiteral("Excl"), MessageKind::Confirmation, mbYes | mbNo, 0),
                 int(mrNo));
        QCOMPARE(msg.ShowMsg(QStringLiteral("Serv_Nao_Cad"), MessageKind::Information, mbOK, 0),
                 int(mrOk));
        QCOMPARE(rec.messages().size(), size_t(2));
        // The confirmation, with its Yes and No buttons, is recorded as a question.
        QVERIFY(rec.messages()[0].question);
    }

    void progress()
    {
        QWidget owner;
        owner.resize(400, 300);
        owner.show();
        DeactiveShowAvi(); // none shown: nothing happens
        QVERIFY(!progressVisible());
        // The 6 is handed back unchanged by progressKind(), which callFeedback uses as well to
        // tell the screen's window from the call's own.
        ActiveShowAvi(&owner, 6, QStringLiteral("Efetuando cancelamento da nota fiscal"));
        QVERIFY(progressVisible());
        QCOMPARE(progressText(), QStringLiteral("Efetuando cancelamento da nota fiscal"));
        QCOMPARE(progressKind(), 6);
        DeactiveShowAvi();
        // Closing is not counted: one opening may be followed by any number of closings, and the
        // text is cleared along with the window.
        DeactiveShowAvi();
        QVERIFY(!progressVisible());
        QCOMPARE(progressText(), QString());
    }

    void cursorBalance()
    {
        // Qt returns null when no override cursor is set. The test needs this clean start, as a
        // cursor left behind by an earlier test would upset the checks below.
        QVERIFY(!QApplication::overrideCursor());
        // Qt keeps override cursors on a stack, where two pushes need two pops. setScreenCursor
        // must push just once for repeated calls, or the single reset to crDefault would leave the
        // wait cursor behind.
        setScreenCursor(crHourGlass);
        setScreenCursor(crHourGlass); // twice: still one override
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        QCOMPARE(screenCursor(), int(crHourGlass));
        setScreenCursor(crDefault);
        QVERIFY(!QApplication::overrideCursor());
        setScreenCursor(crDefault); // nothing pushed: nothing popped
        QVERIFY(!QApplication::overrideCursor());
        QCOMPARE(screenCursor(), 0);
    }

    // A call to a server that never answers: the busy cursor and, past the delay, the
    // progress window with the operation's title, both gone when the call has failed. A
    // window that the screen put up itself stays as it was.
    void callFeedback_data()
    {
        // Says whether the screen has already opened its own progress window before the call
        // starts.
        QTest::addColumn<bool>("screenWindow");
        QTest::newRow("call alone") << false;
        QTest::newRow("under the screen's window") << true;
    }
    void callFeedback()
    {
        QFETCH(bool, screenWindow);
        // Takes a sample of the cursor and the progress window while the call is still waiting.
        // Once the call returns both have been taken back, so they could not be checked from the
        // test body.
        struct Probe : CallObserver
        {
            bool sawProgress = false;
            QString text;
            int kind = -1;
            // Starts as a shape other than the expected one, so the check fails if no override
            // cursor was ever seen.
            Qt::CursorShape cursor = Qt::ArrowCursor;
            void callStarted(const TNetConnection&, const QString&) override {}
            // Each notification overwrites the previous sample, so the checks after the call see
            // the last one.
            void callWaiting(const TNetConnection&, const QString&,
                             std::chrono::milliseconds) override
            {
                sawProgress = progressVisible();
                text = progressText();
                kind = progressKind();
                if (QCursor* c = QApplication::overrideCursor())
                    cursor = c->shape();
            }
            void callFinished(const TNetConnection&, const QString&) override {}
        } probe;
        QWidget owner;
        owner.resize(400, 300);
        owner.show();
        QTcpServer silent; // never accepts: the kernel holds the connection, nobody answers
        // No port is given, so the system picks a free one, and serverPort() passes it to the
        // connection below.
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        TNetConnection net;
        net.ServerName = QStringLiteral("ZEL04200.rdmCtrlVendaAnt");
        net.Host = QStringLiteral("127.0.0.1");
        net.Port = silent.serverPort();
        // Limits how long the test blocks, and also shows up in the waiting text, which has to end
        // in " de 1 s".
        net.setCallTimeout(std::chrono::seconds(1));
        // The key is the operation name passed to call(). Its title becomes the first line of the
        // progress text.
        net.OperationTitles[QStringLiteral("SetVendaAntec")] = QStringLiteral("Gravando a venda");
        if (screenWindow)
            ActiveShowAvi(&owner, 6, QStringLiteral("Efetuando cancelamento da nota fiscal"));
        // With a delay of zero the window is due as soon as the call waits, so the one-second
        // limit leaves enough time to see it.
        CallFeedback feedback(std::chrono::milliseconds(0));
        // Observers are registered for the class and by pointer. Both are locals, so they have to
        // be removed again before this function ends.
        TNetConnection::addCallObserver(&feedback);
        TNetConnection::addCallObserver(&probe);
        bool failed = false;
        try {
            // Blocks until the time limit is reached. The observers are called in the meantime,
            // and the failure arrives as a ConnectionError.
            net.AppServer().call(QStringLiteral("SetVendaAntec"));
        } catch (const ConnectionError&) {
            failed = true;
        }
        TNetConnection::removeCallObserver(&probe);
        TNetConnection::removeCallObserver(&feedback);
        QVERIFY(failed);
        QVERIFY(probe.sawProgress);
        QCOMPARE(probe.cursor, Qt::WaitCursor);
        QVERIFY(!QApplication::overrideCursor());
        if (screenWindow) {
            // The feedback may not replace a window it did not open: kind and text are still those
            // given to ActiveShowAvi above.
            QCOMPARE(probe.kind, 6);
            QCOMPARE(probe.text, QStringLiteral("Efetuando cancelamento da nota fiscal"));
            QVERIFY(progressVisible());
            // The feedback leaves the screen's window open, so the test has to close it, or it
            // would still be showing in the tests that follow.
            DeactiveShowAvi();
        } else {
            QCOMPARE(probe.kind, int(CallFeedback::progressKindCall));
            // Only the start and the end of the text are compared, because the part between them
            // depends on the moment of the sample.
            QVERIFY2(probe.text.startsWith(QStringLiteral("Gravando a venda\nAguardando o "
                                                          "servidor de aplicação: ")),
                     qPrintable(probe.text));
            QVERIFY(probe.text.endsWith(QStringLiteral(" de 1 s")));
            QVERIFY(!progressVisible());
        }
    }

    void lookupButton()
    {
        ClientDataSet data(nullptr, QStringLiteral("cdsFilial"));
        DataSource source;
        source.setDataSet(&data);
        TBtnPesquisa button(nullptr, QStringLiteral("btpFilial"));
        button.setDataSource(&source);
        button.setTitle(QStringLiteral("Filial"));
        button.setEmptyError(QStringLiteral("Não há filial cadastrada"));
        QStringList events;
        // QCOMPARE returns from the function it stands in, here the lambda: on a mismatch the
        // failure is recorded, "before" is not added and the test body carries on.
        button.OnBeforePesq = [&](QObject* sender, bool&) {
            QCOMPARE(sender, &button);
            events << QStringLiteral("before");
        };
        // Reads the current record inside the event, so the entry "after:0002" proves that the
        // data set was already on the chosen row when the event ran.
        button.OnAfterPesq = [&](QObject*) {
            events << QStringLiteral("after:") + data.fieldByName(u"CDFILIAL")->asString();
        };
        QCOMPARE(button.Hint(), QStringLiteral("Pesquisar"));

        // The title has no bar this time, so the message for the empty list must come from
        // setEmptyError.
        fillBranches(data, {});
        button.click(); // empty: the message, no list, no after-event
        QCOMPARE(events, QStringList{"before"});
        QCOMPARE(rec.messages().size(), size_t(1));
        QCOMPARE(rec.messages()[0].kind, MessageKind::Error);
        QCOMPARE(rec.messages()[0].text, QStringLiteral("Não há filial cadastrada"));

        events.clear();
        fillBranches(data, kBranches);
        // The second record is 0002, the code that the after-event is expected to report.
        rec.queuePick(2);
        button.click();
        QCOMPARE(events, (QStringList{"before", "after:0002"}));

        events.clear();
        rec.queuePick(0); // no choice: no after-event
        button.click();
        QCOMPARE(events, QStringList{"before"});

        // An own click handler replaces the default.
        events.clear();
        // Neither "before" nor "after" may appear now, and no pick is queued because the built-in
        // search must not run.
        button.onClick = [&](QObject*) { events << QStringLiteral("own"); };
        button.click();
        QCOMPARE(events, QStringList{"own"});
    }

    void menuItemShortcut_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QKeySequence>("keys");
        // The function keys are numbered in sequence: 117, 119 and 121 are F6, F8 and F10, so Fn
        // is 111 + n.
        QTest::newRow("F6") << 117 << QKeySequence(Qt::Key_F6);
        QTest::newRow("F8") << 119 << QKeySequence(Qt::Key_F8);
        QTest::newRow("F10") << 121 << QKeySequence(Qt::Key_F10);
        // A modifier is a flag combined with the key code by a bitwise or. The letter is given as
        // its capital.
        QTest::newRow("Ctrl+S") << (scCtrl | 'S') << QKeySequence(Qt::CTRL | Qt::Key_S);
        QTest::newRow("Shift+Insert") << (scShift | 45) << QKeySequence(Qt::SHIFT | Qt::Key_Insert);
        // Code 0 means no shortcut and has to give an empty key sequence, not a key numbered zero.
        QTest::newRow("none") << 0 << QKeySequence();
    }
    void menuItemShortcut()
    {
        QFETCH(int, code);
        QFETCH(QKeySequence, keys);
        TMenuItem item(nullptr, QStringLiteral("mnuGeraNF"), QStringLiteral("&Gerar NF"), code);
        QCOMPARE(item.shortcut(), keys);
        // The numeric code must be readable again exactly as it was passed in, beside the Qt form
        // derived from it.
        QCOMPARE(item.ShortCut(), code);
    }

    void menuItemClick()
    {
        TMenuItem item(nullptr, QStringLiteral("mnuFiltro"), QStringLiteral("&Filtrar"), 119);
        QToolButton button;
        // Ties the button's enabled state to the menu item, so that disabling the item below also
        // disables the button.
        followEnabled(&button, &item);
        int clicks = 0;
        item.onClick = [&](QObject* sender) {
            QCOMPARE(sender, &item);
            ++clicks;
            throw Error(QStringLiteral("recusado")); // reported, not thrown through Qt
        };
        // The handler throws after counting. The click must still return normally, with the text
        // turned into a recorded message.
        item.click();
        QCOMPARE(clicks, 1);
        QCOMPARE(rec.messages().back().text, QStringLiteral("recusado"));
        item.setEnabled(false);
        QVERIFY(!button.isEnabled());
        // A disabled item ignores a click made from code too, so the count stays at 1.
        item.click();
        QCOMPARE(clicks, 1);
    }

    void pickDialogKeys()
    {
        // The real single-choice dialog: type to search, Enter chooses; Escape cancels.
        ClientDataSet data(nullptr, QStringLiteral("cdsFilial"));
        fillBranches(data, kBranches);
        data.fieldByName(u"CDFILIAL")->setDisplayLabel(QStringLiteral("Código"));
        {
            // The false asks for the single-choice form, which has no column for marks: the two
            // columns are just the two fields.
            Internal::PickDialog dialog(data, QStringLiteral("Filial"), false);
            dialog.show();
            QCOMPARE(dialog.table()->columnCount(), 2);
            // The heading comes from the field's display label, which therefore has to be set
            // before the dialog is built.
            QCOMPARE(dialog.table()->horizontalHeaderItem(0)->text(), QStringLiteral("Código"));
            // The keys add up to one search text, and the current row follows it. chosenRow()
            // counts from 1.
            QTest::keyClicks(dialog.table(), QStringLiteral("0003"));
            QCOMPARE(dialog.chosenRow(), 3);
            // Two backspaces shorten "0003" to "00", and typing "02" then gives "0002". The search
            // moves back up from row 3 to row 2.
            QTest::keyClick(dialog.table(), Qt::Key_Backspace);
            QTest::keyClick(dialog.table(), Qt::Key_Backspace);
            QTest::keyClicks(dialog.table(), QStringLiteral("02"));
            QCOMPARE(dialog.searchText(), QStringLiteral("0002"));
            QTest::keyClick(dialog.table(), Qt::Key_Return);
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QCOMPARE(dialog.chosenRow(), 2);
        }
        {
            // The multiple-choice form also takes the key field and the keys to mark on opening.
            Internal::PickDialog dialog(data, QStringLiteral("Filial"), true,
                                        QStringLiteral("CDFILIAL"), {QStringLiteral("0002")});
            dialog.show();
            QCOMPARE(dialog.markedKeys(), QStringList{"0002"});
            QCOMPARE(dialog.chosenRow(), 2); // the first marked row
            // The dialog opens on row 2, the only marked one. Up and Space mark 0001, Down and
            // Space clear 0002, Down and Space mark 0003, which leaves 0001 and 0003.
            QTest::keyClick(dialog.table(), Qt::Key_Up);
            QTest::keyClick(dialog.table(), Qt::Key_Space); // row 1
            QTest::keyClick(dialog.table(), Qt::Key_Down);
            QTest::keyClick(dialog.table(), Qt::Key_Space); // row 2 off
            QTest::keyClick(dialog.table(), Qt::Key_Down);
            QTest::keyClick(dialog.table(), Qt::Key_Space); // row 3
            QCOMPARE(dialog.markedKeys(), (QStringList{"0001", "0003"}));
            // Escape closes with Rejected, and this result is what tells the caller to disregard
            // the marks.
            QTest::keyClick(dialog.table(), Qt::Key_Escape);
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
        }
    }

    void pickDialogMarks()
    {
        ClientDataSet data(nullptr, QStringLiteral("cdsFilial"));
        fillBranches(data, kBranches);
        // The point is in viewport coordinates, so the mouse events have to be sent to the
        // viewport and not to the table itself.
        auto cellPoint = [](QTableWidget* t, int row, int column) {
            return t->visualRect(t->model()->index(row, column)).center();
        };
        // A double click as the window system delivers it: a click, then the second press.
        auto doubleClick = [&](QTableWidget* t, int row, int column) {
            QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, cellPoint(t, row, column));
            QTest::mouseDClick(t->viewport(), Qt::LeftButton, {}, cellPoint(t, row, column));
        };
        {
            // The marks of the incoming choice, its first row current, the count in the title.
            Internal::PickDialog dialog(data, QStringLiteral("Filial"), true,
                                        QStringLiteral("CDFILIAL"), {QStringLiteral("0003")});
            dialog.show();
            // Cell positions are reliable only once the window is shown and laid out, so the
            // simulated clicks have to wait for this.
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            QTableWidget* t = dialog.table();
            QCOMPARE(dialog.chosenRow(), 3);
            // The title has three forms, all checked in this test: "nenhum marcado", "1 marcado"
            // and, from two on, "marcados".
            QCOMPARE(dialog.windowTitle(), QStringLiteral("Filial (1 marcado)"));
            // A click on the mark toggles it; a click elsewhere only moves.
            QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, cellPoint(t, 0, 0));
            // In this form column 0 holds the mark, column 1 the code and column 2 the name. The
            // click in column 2 makes 0002 current without marking it, so the marks are 0001 and
            // 0003.
            QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, cellPoint(t, 1, 2));
            QCOMPARE(dialog.markedKeys(), (QStringList{"0001", "0003"}));
            QCOMPARE(dialog.windowTitle(), QStringLiteral("Filial (2 marcados)"));
            // Typing a name finds it although the current column shows codes.
            QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, cellPoint(t, 0, 1));
            // The search ignores case and looks beyond the current column: "nor" finds "Norte" in
            // row 3 while the code column is current.
            QTest::keyClicks(t, QStringLiteral("nor"));
            QCOMPARE(dialog.chosenRow(), 3);
            // Space toggles the mark even after a search was typed. Row 3 was marked, so 0003 is
            // cleared and just 0001 remains.
            QTest::keyClick(t, Qt::Key_Space);
            QCOMPARE(dialog.windowTitle(), QStringLiteral("Filial (1 marcado)"));
            QTest::keyClick(t, Qt::Key_Return);
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QCOMPARE(dialog.markedKeys(), QStringList{"0001"});
        }
        {
            // A double click on a row confirms; with nothing marked it picks that row.
            Internal::PickDialog dialog(data, QStringLiteral("Filial"), true,
                                        QStringLiteral("CDFILIAL"), {});
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            QCOMPARE(dialog.windowTitle(), QStringLiteral("Filial (nenhum marcado)"));
            // Row indexes of the table count from 0, so index 1 is the second branch, 0002.
            doubleClick(dialog.table(), 1, 2);
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QCOMPARE(dialog.markedKeys(), QStringList{"0002"});
        }
        {
            // Single choice: a double click chooses its row.
            Internal::PickDialog dialog(data, QStringLiteral("Filial"), false);
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            // Index 2 in the table is row 3 for chosenRow(), which counts from 1.
            doubleClick(dialog.table(), 2, 1);
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QCOMPARE(dialog.chosenRow(), 3);
        }
    }

    // In English every button and title of a question is English, and the box is wide
    // enough for its title.
    void dialogInteractionInEnglish()
    {
        QTranslator english;
        // The translation file has to lie beside the test program; if it cannot be loaded the test
        // fails here.
        QVERIFY(english.load(QStringLiteral("advsale_en"), QCoreApplication::applicationDirPath()));
        QCoreApplication::installTranslator(&english);
        DialogInteraction dialogs;
        QStringList seen;
        QString title;
        int width = 0;
        // ask() blocks in its own event loop, so the code that reads and closes the box must be
        // scheduled first. The zero timer fires once that loop is running.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            title = box->windowTitle();
            width = box->width();
            for (QAbstractButton* b : box->buttons())
                seen << b->text();
            // Closing without pressing a button counts as a cancel, hence the expected mrCancel.
            box->reject();
        });
        QCOMPARE(
            dialogs.ask(MessageKind::Confirmation, QStringLiteral("Ok?"), mbYes | mbNo | mbCancel),
            int(mrCancel));
        // Removed before the checks: a failing QCOMPARE returns at once and would otherwise leave
        // the later tests, which expect Portuguese texts, running in English.
        QCoreApplication::removeTranslator(&english);
        QCOMPARE(title, QStringLiteral("Confirmation"));
        // The order of the buttons depends on the platform's style, so the captions are sorted
        // before they are compared.
        seen.sort();
        QCOMPARE(seen, (QStringList{QStringLiteral("Cancel"), QStringLiteral("No"),
                                    QStringLiteral("Yes")}));
        // Asks for 100 pixels more than the title text itself needs.
        QVERIFY(width > QFontMetrics(QApplication::font()).horizontalAdvance(title) + 100);
    }

    void dialogInteractionButtons()
    {
        // The message box answers with the classic modal results and Portuguese buttons.
        DialogInteraction dialogs;
        QStringList seen;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            for (QAbstractButton* b : box->buttons())
                seen << b->text();
            // A second loop, so that every caption has been collected before the click closes the
            // box.
            for (QAbstractButton* b : box->buttons()) {
                if (b->text() == QStringLiteral("Não"))
                    b->click();
            }
        });
        QCOMPARE(dialogs.ask(MessageKind::Confirmation, QStringLiteral("Confirma exclusão?"),
                             mbYes | mbNo),
                 int(mrNo));
        QCOMPARE(seen, (QStringList{QStringLiteral("Sim"), QStringLiteral("Não")}));

        // Enter takes the default button the question names; the detail is shown under it.
        QString detail;
        // The key goes to the box and not to a button, so the result depends on the default. With
        // mbNo named as default, Enter must give mrNo.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            detail = box->informativeText();
            QTest::keyClick(box, Qt::Key_Return);
        });
        QCOMPARE(dialogs.ask(MessageKind::Confirmation, QStringLiteral("Confirma exclusão?"),
                             mbYes | mbNo, {mbNo, QStringLiteral("Serviço 00001")}),
                 int(mrNo));
        QCOMPARE(detail, QStringLiteral("Serviço 00001"));
        // Save, discard or go back: Escape goes back.
        QTimer::singleShot(
            0, [&] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape); });
        // The default is mbYes here, so mrCancel proves that Escape goes to the cancel button and
        // not to the default one.
        QCOMPARE(dialogs.ask(MessageKind::Confirmation, QStringLiteral("Salvar?"),
                             mbYes | mbNo | mbCancel, {mbYes, {}}),
                 int(mrCancel));
    }

    void dialogInteractionText()
    {
        // The text question starts from the given text; Enter gives what was typed, Escape
        // gives nothing.
        DialogInteraction dialogs;
        QString initial;
        QTimer::singleShot(0, [&] {
            auto* input = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            QVERIFY(input);
            // Read before any key is sent, to capture the text the dialog opened with.
            initial = input->textValue();
            auto* edit = input->findChild<QLineEdit*>();
            QVERIFY(edit);
            // Selects the whole text first, so that "almo" replaces "jan" and is not added to it.
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(edit, QStringLiteral("almo"));
            QTest::keyClick(edit, Qt::Key_Return);
        });
        QCOMPARE(dialogs.askText(QStringLiteral("Procurar"), QStringLiteral("Texto a procurar:"),
                                 QStringLiteral("jan")),
                 std::optional(QStringLiteral("almo")));
        QCOMPARE(initial, QStringLiteral("jan"));
        QTimer::singleShot(0, [] {
            auto* input = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            QVERIFY(input);
            QTest::keyClick(input->findChild<QLineEdit*>(), Qt::Key_Escape);
        });
        // A cancel gives nullopt, which the caller can tell apart from an empty text that was
        // confirmed with Enter.
        QCOMPARE(dialogs.askText(QStringLiteral("Procurar"), QStringLiteral("Texto a procurar:"),
                                 QString()),
                 std::nullopt);
    }

    void query_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::newRow("sqlite") << QStringLiteral("sqlite");
        QTest::newRow("postgresql") << QStringLiteral("postgresql");
    }
    // Runs the whole path: a scratch database with the product's schema, an application server in
    // this process and the query as its client. The order of the declarations matters, because the
    // locals are destroyed in reverse.
    void query()
    {
        QFETCH(QString, backend);
        QTemporaryDir dir;
        std::optional<adv::fixtures::ScratchDatabase> pg;
        // The desktop's connection goes before its database does.
        const auto closeFirst = qScopeGuard([&pg] {
            if (pg)
                dtmDBGeral().close();
        });
        if (backend == QLatin1String("sqlite")) {
            dtmDBGeral().open(QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("g.db")));
        } else {
            // QSKIP leaves the function for this row only; the SQLite row does not depend on the
            // variable.
            if (qEnvironmentVariableIsEmpty("ADVSALE_TEST_PG"))
                QSKIP("ADVSALE_TEST_PG is not set: PostgreSQL run skipped");
            pg.emplace(true);
            dtmDBGeral().open(pg->db());
        }
        // The desktop's query runs on the application server, over the product's schema.
        const QString target =
            dtmDBGeral().database().driverName() == u"QSQLITE"
                ? QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("g.db"))
                : pg->db();
        // The connection was needed only to find out the target. It is closed while initDatabase
        // sets up the schema and then opened again for the inserts.
        dtmDBGeral().close();
        initDatabase(target);
        dtmDBGeral().open(target);
        {
            // The block destroys the query before the connection is closed below, as a QSqlQuery
            // should not outlive the connection it uses.
            QSqlQuery q(dtmDBGeral().database());
            // The rows go in out of code order, so the sorted result further down must come from
            // the ORDER BY. The doubled quote is SQL escaping: the stored name is O'Brien; DROP.
            for (const char* row :
                 {"('0003','Norte','N','01','3','3')", "('0001','Matriz','N','01','1','1')",
                  "('0002','O''Brien; DROP','S','01','2','2')"})
                QVERIFY2(q.exec(QStringLiteral("INSERT INTO FILIAL (CDFILIAL, NMFILIAL, "
                                               "IDCNTRRESC, CDEMPRESA, CDINSCMUNI, CDINSCESTA) "
                                               "VALUES ") +
                                QString::fromLatin1(row)),
                         qPrintable(q.lastError().text()));
        }
        dtmDBGeral().close();
        ServerOptions so;
        so.db = target;
        // Port 0 lets the system choose a free port, so server.port() can be asked only after
        // start().
        so.listen = QStringLiteral("127.0.0.1:0");
        so.token = "query-token";
        so.logRequests = false;
        AppServer server(so);
        server.start();
        const UserContext before = userContext();
        UserContext c;
        c.serverHost = QStringLiteral("127.0.0.1");
        c.serverPort = server.port();
        // Has to equal the token in the server options, as the client presents it with its calls.
        c.token = QStringLiteral("query-token");
        setUserContext(c);
        // Declared after the server, so it runs first: the client's connection is closed and the
        // previous context restored while the server still exists.
        const auto done = qScopeGuard([before] {
            closeContextServer();
            setUserContext(before);
        });

        TADOIBQuery qry(nullptr, QStringLiteral("qryFilial"));
        // The server accepts only statements it knows, as the last part of this test shows, so
        // this text cannot be changed freely.
        qry.SQL =
            QStringList{QStringLiteral("SELECT CDFILIAL,  NMFILIAL,   IDCNTRRESC,"),
                        QStringLiteral("       CDEMPRESA, CDINSCMUNI, CDINSCESTA"),
                        QStringLiteral("FROM FILIAL"),
                        QStringLiteral("WHERE ((CDFILIAL = :P_CDFILIAL) OR (:P_TCDFILIAL = 'T'))"),
                        QStringLiteral("ORDER BY CDFILIAL")};
        // The query has separate texts for different databases. All three get the same one here,
        // so the result does not depend on which is used.
        qry.SQL_ORACLE = qry.SQL_MSSQL = qry.SQL;
        Field* code = qry.AddStringField(QStringLiteral("CDFILIAL"), 4);
        qry.AddStringField(QStringLiteral("NMFILIAL"), 30);
        // A field's object name is the query's name followed by the field's name.
        QCOMPARE(code->objectName(), QStringLiteral("qryFilialCDFILIAL"));
        // The names come without the colon and in the order in which they appear in the text.
        QCOMPARE(TADOIBQuery::parameterNames(qry.SQL.join('\n')),
                 (QStringList{"P_CDFILIAL", "P_TCDFILIAL"}));
        QVERIFY(!qry.Active());
        QVERIFY(qry.IsEmpty());

        // All branches, in code order.
        qry.ParamByName(QStringLiteral("P_CDFILIAL"))->setValue(QString());
        // With 'T' the second half of the WHERE clause is true for every row, so the empty code
        // does not matter and all three branches come back.
        qry.ParamByName(QStringLiteral("P_TCDFILIAL"))->setValue(QStringLiteral("T"));
        qry.Open();
        QVERIFY(qry.Active());
        QStringList codes;
        // The field made by AddStringField belongs to the query's data set, so its value follows
        // the current record through the loop.
        for (qry.Query()->first(); !qry.Query()->eof(); qry.Query()->next())
            codes << code->asString();
        QCOMPARE(codes, (QStringList{"0001", "0002", "0003"}));

        // One branch; a value with quotes is bound, never part of the text.
        qry.Close();
        qry.ParamByName(QStringLiteral("P_CDFILIAL"))->setValue(QStringLiteral("0002"));
        // Any value but 'T' switches the second half of the condition off, so only the row whose
        // code equals P_CDFILIAL is left.
        qry.ParamByName(QStringLiteral("P_TCDFILIAL"))->setValue(QStringLiteral("N"));
        qry.Open();
        QCOMPARE(qry.Query()->recordCount(), 1);
        QCOMPARE(qry.Query()->fieldByName(u"NMFILIAL")->asString(),
                 QStringLiteral("O'Brien; DROP"));
        qry.Close();
        // Pasted into the statement, this text would make the condition true for every row. As a
        // bound value it is compared as a whole, equals no code and gives an empty result.
        qry.ParamByName(QStringLiteral("P_CDFILIAL"))->setValue(QStringLiteral("x' OR '1'='1"));
        qry.Open();
        QVERIFY(qry.IsEmpty());
        // Asking for a parameter that the statement does not contain raises an Error instead of
        // returning null.
        QVERIFY_THROWS_EXCEPTION(Error, qry.ParamByName(QStringLiteral("P_OUTRO")));

        // The lookup button runs the query through its data source.
        qry.Close();
        DataSource dts(nullptr, QStringLiteral("dtsFilial"));
        dts.setDataSet(qry.Query());
        TBtnPesquisa button(nullptr, QStringLiteral("btpFilial"));
        button.setDataSource(&dts);
        // Sets the parameters while the query is closed. The test does not call Open() afterwards:
        // the search itself has to open the query after this event.
        button.OnBeforePesq = [&](QObject*, bool&) {
            qry.Close();
            qry.ParamByName(QStringLiteral("P_CDFILIAL"))->setValue(QString());
            qry.ParamByName(QStringLiteral("P_TCDFILIAL"))->setValue(QStringLiteral("T"));
        };
        // The rows arrive in code order, so the third one is 0003, whatever the order of the
        // inserts.
        rec.queuePick(3);
        QVERIFY(button.search());
        QCOMPARE(code->asString(), QStringLiteral("0003"));
        qry.Close();

        // A text the server does not know is refused, whatever it asks.
        TADOIBQuery other(nullptr, QStringLiteral("qryOutra"));
        other.SQL = QStringList{QStringLiteral("SELECT CDOPERADOR, DSHASHSENHA FROM OPERADOR")};
        try {
            other.Open();
            QFAIL("an unknown statement ran");
        } catch (const Error& e) {
            QVERIFY2(e.text().contains(QLatin1String("Consulta desconhecida")),
                     qPrintable(e.text()));
        }
        // A refused Open() must leave the query closed, so that no one takes it for an empty
        // result.
        QVERIFY(!other.Active());
    }
};

// The guarded application has to exist before any widget is created, and eventHandlerException
// relies on its type. The test object is declared later and so is destroyed first. The return
// value is the number of failed tests, which makes the process fail when it is not zero.
int main(int argc, char** argv)
{
    GuardedApplication app(argc, argv);
    TestServices test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_services.moc"
