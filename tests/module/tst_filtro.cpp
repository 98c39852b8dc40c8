// The filter dialog on the real host: its embedded server over a throw-away SQLite file,
// the control screen it loads, and recorded answers for messages and pick lists.

#include "Cli_ZEL04200.h"
#include "Cli_ZEL04220.h"
#include "buttons.h"
#include "clientdataset.h"
#include "dateeditplus.h"
#include "errors.h"
#include "fixtures.h"
#include "interaction.h"
#include "maskedit.h"
#include "messages.h"
#include "modulehost.h"
#include "netconnection.h"
#include "operationnames.h"
#include "routines.h"
#include "screencursor.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QRadioButton>
#include <QTest>

#include <functional>

namespace ops = adv::contract::ops;

using namespace adv;
using advtest::controlScreen;

namespace {

// Read anew at each call, because the pointer is null until CriaFiltro has made the dialog and
// again after the dialog is deleted. show() hands over the function itself for that reason: the
// dialog may not exist yet when the wait begins.
TfrmFiltroVendaAnt* dialog()
{
    return Cli_ZEL04220::frmFiltroVendaAnt;
}

QDateTime day(int y, int m, int d)
{
    return naiveDateTime(QDate(y, m, d));
}

// What a person did inside the dialog, observed before CriaFiltro returned.
struct Showing
{
    // What CriaFiltro returned. It stays false when the dialog is closed without a confirmation.
    bool result = false;
    // Whether `inside` was run. Cases check it first, since values recorded by a lambda that never
    // ran would mean nothing.
    bool ran = false;
};

} // namespace

// The cases share one host, one seeded database, one control screen and one dialog that survives
// between showings. init() resets the recorder, the fault hook, the call counts and the branch;
// dates and loaded datasets carry over, so a case that depends on them sets or clears them itself.
// Lambdas given to show() mostly record values for checks made afterwards, because a failing
// QVERIFY inside a lambda would return from the lambda and not from the case.
class TestFiltro : public QObject
{
    Q_OBJECT

    RecordingInteraction m_rec;
    // Holds a reference to m_rec, so it must stay declared after it: members are built in this
    // order and destroyed in reverse.
    advtest::ModuleHost m_host{m_rec, QStringLiteral("f.sqlite")};

    // Opens the dialog through CriaFiltro and runs `inside` while it is shown; closes it
    // with the title-bar close afterwards if `inside` left it open.
    Showing show(const std::function<void(TfrmFiltroVendaAnt&)>& inside)
    {
        Showing s;
        // CriaFiltro runs inside whileShown and returns once the dialog is closed, so both fields
        // of `s` are set when this statement ends.
        s.ran = advtest::whileShown(dialog, inside, [&] { s.result = CriaFiltro(); });
        return s;
    }

    // The control screen's branch, as the user leaves it before opening the dialog.
    void setBranch(const QString& code) { controlScreen()->medCdFilial->setText(code); }

    // Removes the texts from the recorder as it returns them. A case that expects a message has to
    // read it through here, or it is still there when cleanup() looks.
    QStringList messages() { return m_rec.takeMessageTexts(); }

    // Every loaded sale row, whichever client the screen shows.
    int saleRows() { return controlScreen()->cdsServico->data().rowCount(); }

    // Closes the datasets that a confirmation fills. After this, an active dataset or a row count
    // can only come from the case's own load, not from an earlier case.
    void clearScreen()
    {
        for (ClientDataSet* ds :
             {controlScreen()->cdsCliente, controlScreen()->cdsServico, controlScreen()->cdsParam})
            ds->close();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // When a check in this function fails, Qt Test skips the cases, so they can rely on the
        // host and the control screen being there.
        QVERIFY(m_host.start());
        const QString& db = m_host.db();
        // The date given to each branch is its processing date; firstShowing() expects the dialog
        // to open on 10/12 for this one.
        fixtures::addBranch(db, QStringLiteral("0001"), QStringLiteral("Centro"),
                            QDate(2026, 12, 10));
        fixtures::addBranch(db, QStringLiteral("0002"), QStringLiteral("Norte"),
                            QDate(2026, 11, 5));
        // Gets no clients on purpose: pickRefused() needs a branch whose pick list is empty.
        fixtures::addBranch(db, QStringLiteral("0003"), QStringLiteral("Sul"), QDate(2026, 12, 1));
        fixtures::addService(db, QStringLiteral("0001"), QStringLiteral("00001"),
                             QStringLiteral("Almoço"));
        // Listed by name: Alfa (C1), Beta (C2), Delta (C4), Gama (C3).
        fixtures::addClient(db, QStringLiteral("0001"), QStringLiteral("C1"), QStringLiteral("J"),
                            QStringLiteral("12345678000195"), QStringLiteral("Alfa"));
        fixtures::addClient(db, QStringLiteral("0001"), QStringLiteral("C2"), QStringLiteral("F"),
                            QStringLiteral("12345678901"), QStringLiteral("Beta"));
        // An empty number, which registrationNumber() expects to be shown empty.
        fixtures::addClient(db, QStringLiteral("0001"), QStringLiteral("C3"), QStringLiteral("J"),
                            QString(), QStringLiteral("Gama"));
        // Type "X" is neither "J" nor "F", the two types used with a mask, so this number must
        // come out as stored.
        fixtures::addClient(db, QStringLiteral("0001"), QStringLiteral("C4"), QStringLiteral("X"),
                            QStringLiteral("AB-77"), QStringLiteral("Delta"));
        fixtures::addClient(db, QStringLiteral("0002"), QStringLiteral("N1"), QStringLiteral("F"),
                            QStringLiteral("98765432100"), QStringLiteral("Norte Um"));
        for (const char* c : {"C1", "C2", "C3"})
            fixtures::allow(db, QStringLiteral("0001"), QString::fromLatin1(c),
                            {QStringLiteral("00001")});
        fixtures::allow(db, QStringLiteral("0002"), QStringLiteral("N1"), {});
        const QString s = QStringLiteral("00001");
        // The expected row counts rest on these four sales: two on 10/12, one on 11/12 and one on
        // 12/12. Another sale in this period changes the numbers in firstShowing(), period() and
        // failedLoad().
        fixtures::addSale(db, QStringLiteral("0001"), QStringLiteral("C1"), s, QDate(2026, 12, 10),
                          10);
        fixtures::addSale(db, QStringLiteral("0001"), QStringLiteral("C2"), s, QDate(2026, 12, 10),
                          5);
        fixtures::addSale(db, QStringLiteral("0001"), QStringLiteral("C1"), s, QDate(2026, 12, 11),
                          7);
        fixtures::addSale(db, QStringLiteral("0001"), QStringLiteral("C3"), s, QDate(2026, 12, 12),
                          3);

        // Must succeed before the first case, since init() writes the branch into this screen and
        // the cases read its datasets.
        QVERIFY(m_host.openControlScreen());
        m_rec.messages().clear();
    }
    void cleanupTestCase() { m_host.stop(); }
    void init()
    {
        m_rec.messages().clear();
        m_rec.pendingAnswers().clear();
        // The hook is static and outlives a case. pickRefused() leaves its own in place, and a
        // failed check can return before a case removes it, so it is cleared here for the next
        // one.
        TNetConnection::faultHook = nullptr;
        // Lets the cases compare absolute counts, such as 1 for one confirmation, whatever ran
        // before.
        TNetConnection::resetCallCounts();
        setBranch(QStringLiteral("0001"));
    }
    void cleanup()
    {
        QVERIFY2(m_rec.messages().empty(), qPrintable(messages().join(QStringLiteral(" / "))));
        // An answer left over means that a pick list the case had prepared for did not open.
        QVERIFY(m_rec.pendingAnswers().empty());
        // A closed dialog is hidden and not deleted, so either no dialog or an invisible one is
        // accepted.
        QVERIFY(!dialog() || !dialog()->isVisible());
    }

    // First showing: created once, dates on the branch's processing date, all clients; an
    // immediate confirmation loads the day's data and closes.
    void firstShowing()
    {
        // The cases run in any order: an earlier one's dialog goes, as if none was made.
        delete dialog();
        QVERIFY(!dialog());
        QMainWindow* main = m_host->mainWindow();
        // The main window has to be the active one beforehand, or the check that activation
        // returns to it after closing would prove nothing. Activation is asynchronous, hence the
        // wait.
        main->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(main));
        QDateTime ini, fin;
        QString cli, branch;
        // Each start value is the opposite of what is expected, or impossible like the cursor's
        // -1, so a value the lambda fails to set can't pass by chance.
        bool todos = false, lista = true, pick = true, confirmaAtShow = true, modal = false;
        int cursor = -1;
        const Showing s = show([&](TfrmFiltroVendaAnt& d) {
            ini = d.depDataIni->GetDate();
            fin = d.depDataFin->GetDate();
            cli = d.stCli();
            branch = d.stCdFilial();
            todos = d.rbtTodos->isChecked();
            lista = d.rbtLista->isChecked();
            pick = d.sbtPesqCli->isEnabled();
            // Read before the click, because confirming sets this flag; here it must still be
            // false.
            confirmaAtShow = Cli_ZEL04220::boConfirma;
            modal = QApplication::activeModalWidget() == &d;
            cursor = screenCursor();
            d.sbtConfirma->click();
        });
        QVERIFY(s.ran);
        QVERIFY(s.result);
        QVERIFY(modal);
        QCOMPARE(cursor, int(crDefault));
        QCOMPARE(ini, day(2026, 12, 10));
        QCOMPARE(fin, day(2026, 12, 10));
        QCOMPARE(cli, QStringLiteral("T"));
        QCOMPARE(branch, QStringLiteral("0001"));
        QVERIFY(todos);
        QVERIFY(!lista);
        QVERIFY(!pick);
        QVERIFY(!confirmaAtShow);
        QVERIFY(!dialog()->isVisible());
        // No parent owns the dialog. It stays alive through the unit's pointer, which lets
        // secondShowing() find the same object again.
        QCOMPARE(dialog()->parent(), nullptr);
        QCOMPARE(QApplication::activeWindow(), main); // handed back as the dialog closes
        // The clients are not narrowed by the period: C3 and C4 have no sale on 10/12 and are
        // counted all the same.
        QCOMPARE(controlScreen()->cdsCliente->recordCount(), 4);
        QCOMPARE(saleRows(), 2); // the sales of 10/12 only
        QCOMPARE(controlScreen()->cdsParam->recordCount(), 1);
        QCOMPARE(TNetConnection::callCount(ops::GetCtrlVendaAntec), 1);
    }

    void components()
    {
        // When this case runs alone or first there is no dialog yet. An empty showing creates it,
        // and show() closes it again; what follows is read from the hidden dialog.
        if (!dialog())
            show([](TfrmFiltroVendaAnt&) {});
        TfrmFiltroVendaAnt* d = dialog();
        QVERIFY(d);
        QCOMPARE(d->objectName(), QStringLiteral("frmFiltroVendaAnt"));
        QCOMPARE(d->windowTitle(), QStringLiteral("Filtro Controle Venda Antecipada"));
        QCOMPARE(d->lblCodTela->text(), QStringLiteral("ZEL04220"));
        // The leading space is part of the title, and the comparison is exact.
        QCOMPARE(d->grbData->title(), QStringLiteral(" Data"));
        QVERIFY(d->grbData->font().bold());
        QCOMPARE(d->grbServ->title(), QStringLiteral("Cliente"));
        QVERIFY(d->grbServ->font().bold());
        QCOMPARE(d->lblDataIni->text(), QStringLiteral("Inicial"));
        QCOMPARE(d->lblDataFin->text(), QStringLiteral("Final"));
        QCOMPARE(d->rbtTodos->text(), QStringLiteral("Todos"));
        QCOMPARE(d->rbtLista->text(), QStringLiteral("Lista"));
        for (TDateEditPlus* e : {d->depDataIni, d->depDataFin}) {
            QCOMPARE(e->parentWidget(), d->grbData);
            QVERIFY(!e->saveTime());
            QCOMPARE(e->validDateColor(), QColor(Qt::blue));
            QCOMPARE(e->nomeSemana(), (QStringList{"Domingo", "Segunda", "Terça", "Quarta",
                                                   "Quinta", "Sexta", "Sábado"}));
        }
        QCOMPARE(d->grbData->parentWidget(), d->grbDadosRel);
        QCOMPARE(d->grbServ->parentWidget(), d->grbDadosRel);
        QCOMPARE(d->sbtPesqCli->Hint(), QStringLiteral("Pesquisar"));
        // The same control that pickRefused() finds focused after a pick that could not be made.
        QCOMPARE(d->sbtPesqCli->Associate(), d->rbtLista);
        QCOMPARE(d->sbtPesqCli->Title(), QStringLiteral("Cliente"));
        QCOMPARE(d->sbtPesqCli->dataSource(), d->dtsCliente);
        QCOMPARE(d->sbtPesqCli->EmptyError(), QStringLiteral("Não há cliente cadastrado."));
        QCOMPARE(d->dtsCliente->dataSet(), d->cdsFiltroCliente);

        struct F
        {
            const char* name;
            bool visible;
            const char* label;
        };
        // Compared by position, so the order counts as well as the names. Four of the seven fields
        // are visible. The labels hold accented letters, which is why they are read as UTF-8
        // below.
        const F expected[] = {
            {"IDMARCADO", true, "IDMARCADO"},     {"CDFILIAL", false, "CDFILIAL"},
            {"CDCLIENTE", false, "CDCLIENTE"},    {"IDTPIJURCLIE", false, "IDTPIJURCLIE"},
            {"NRINSJURCLIE", true, "Inscrição"},  {"NMRAZSOCCLIE", true, "Razão Social"},
            {"NMFANTCLIE", true, "Nome Fantasia"}};
        // The pick list takes the server's packet whole: each field is the packet's column of
        // the same name, type and size.
        ClientDataSet server;
        // A separate copy fetched straight from the server, so the dialog's fields are measured
        // against the packet and not against themselves.
        server.setData(PacketOf(CheckResultServ(controlScreen()->netCtrlVendaAnt->AppServer().call(
            ops::GetFiltroCliente, QVariantList{QStringLiteral("T")}))));
        const QList<Field*>& fields = d->cdsFiltroCliente->fields();
        // Has to come before the loop: a different number of fields ends the case here instead of
        // indexing past `expected`.
        QCOMPARE(fields.size(), int(std::size(expected)));
        for (int i = 0; i < fields.size(); ++i) {
            QCOMPARE(fields[i]->fieldName(), QString::fromUtf8(expected[i].name));
            const Field* column = server.findField(fields[i]->fieldName());
            // Ends the case on a missing column before the null pointer is used, and names the
            // field in the failure.
            QVERIFY2(column, qPrintable(fields[i]->fieldName()));
            QCOMPARE(fields[i]->dataType(), column->dataType());
            QCOMPARE(fields[i]->size(), column->size());
            QCOMPARE(fields[i]->isVisible(), expected[i].visible);
            QCOMPARE(fields[i]->displayLabel(), QString::fromUtf8(expected[i].label));
        }
        // Entries have the form key|text. "Cliente_emp" repeats the pick button's EmptyError, and
        // the last two are the refusals that period() and clientChoice() expect, so a changed text
        // has to be changed there too.
        QCOMPARE(d->msgPadrao->Messages(),
                 (QStringList{"Cliente|Cliente", "Cliente_emp|Não há cliente cadastrado.",
                              "Data_n_valida|Data inicial não pode ser maior que a data final.",
                              "Lista_Cli|Cliente deve ser informado."}));
    }

    // The period check, on confirmation and on leaving the date group.
    void period_data()
    {
        QTest::addColumn<QDateTime>("ini");
        QTest::addColumn<QDateTime>("fin");
        QTest::addColumn<bool>("byLeaving"); // leave the group instead of confirming
        QTest::addColumn<bool>("accepted");
        // Compared only after an accepted confirmation; the 0 in the other rows is a filler.
        QTest::addColumn<int>("rows"); // sale rows loaded
        QTest::newRow("equal") << day(2026, 12, 11) << day(2026, 12, 11) << false << true << 1;
        // Both ends of the period count: 10/12 to 12/12 gives 2 + 1 + 1 = 4 rows. Leaving out
        // either end would give 2 or 3.
        QTest::newRow("final after initial")
            << day(2026, 12, 10) << day(2026, 12, 12) << false << true << 4;
        QTest::newRow("final before initial")
            << day(2026, 12, 12) << day(2026, 12, 11) << false << false << 0;
        QTest::newRow("leaving, equal")
            << day(2026, 12, 11) << day(2026, 12, 11) << true << true << 0;
        // Crosses the year end, so that a comparison by day or month alone is caught: 1 January
        // looks earlier than 31 December until the year is taken into account.
        QTest::newRow("leaving, final before initial")
            << day(2027, 1, 1) << day(2026, 12, 31) << true << false << 0;
    }
    void period()
    {
        QFETCH(QDateTime, ini);
        QFETCH(QDateTime, fin);
        QFETCH(bool, byLeaving);
        QFETCH(bool, accepted);
        QFETCH(int, rows);
        // Needed for the refused rows, which expect cdsServico to be inactive afterwards; an
        // earlier case's load would still be open.
        clearScreen();
        QWidget* focusAfter = nullptr;
        bool openAfter = false;
        const Showing s = show([&](TfrmFiltroVendaAnt& d) {
            d.depDataIni->SetDate(ini);
            d.depDataFin->SetDate(fin);
            if (byLeaving) {
                // The focus has to be inside the group before it can leave it. Starting from the
                // final date also shows that a refusal moves the focus to the initial date and
                // does not merely leave it where it was.
                d.depDataFin->setFocus();
                d.rbtTodos->setFocus(); // out of the group
            } else {
                d.sbtConfirma->click();
            }
            // Read while the lambda runs, since show() closes a dialog that is still open as soon
            // as it ends.
            focusAfter = QApplication::focusWidget();
            openAfter = d.isVisible();
        });
        QVERIFY(s.ran);
        const QString refusal = QStringLiteral("Data inicial não pode ser maior que a data final.");
        QCOMPARE(messages(), accepted ? QStringList() : QStringList{refusal});
        if (!accepted)
            QCOMPARE(focusAfter, dialog()->depDataIni);
        // Leaving the group checks the dates and does nothing more: the dialog stays open and
        // nothing is loaded, even when the period is good. The later close is not a confirmation,
        // so the result is false.
        if (byLeaving) {
            QVERIFY(openAfter);
            QVERIFY(!s.result);
            QCOMPARE(TNetConnection::callCount(ops::GetCtrlVendaAntec), 0);
            return;
        }
        QCOMPARE(s.result, accepted);
        QCOMPARE(openAfter, !accepted);
        // A refused period must stop before the server is asked.
        QCOMPARE(TNetConnection::callCount(ops::GetCtrlVendaAntec), accepted ? 1 : 0);
        QCOMPARE(controlScreen()->cdsServico->active(), accepted);
        if (accepted)
            QCOMPARE(saleRows(), rows);
    }

    // The client choice within one showing: what stCli holds, what the controls show and
    // what a confirmation loads. Steps: L = click Lista, T = click Todos, P = pick C1 and C2,
    // C = pick cancelled, then the dialog is confirmed.
    void clientChoice_data()
    {
        QTest::addColumn<QString>("steps");
        // "T" for all clients, "" for a list with nothing picked, or the picked codes with an
        // underscore before, between and after them, as in "_C1_C2_".
        QTest::addColumn<QString>("stCli");
        QTest::addColumn<bool>("pickEnabled");
        QTest::addColumn<int>("clientsLoaded"); // -1: refused, "Cliente deve ser informado."
        QTest::newRow("Todos") << ""
                               << "T" << false << 4;
        QTest::newRow("Lista without a pick") << "L"
                                              << "" << true << -1;
        // The keys are queued as C2, C1 but the choice reads C1 first, so it does not follow the
        // order in which they were picked.
        QTest::newRow("a pick") << "LP"
                                << "_C1_C2_" << true << 2;
        QTest::newRow("a cancelled pick keeps the choice") << "LC"
                                                           << "" << true << -1;
        QTest::newRow("Todos after a pick") << "LPT"
                                            << "T" << false << 4;
        QTest::newRow("Lista again after Todos") << "LPTL"
                                                 << "" << true << -1;
        QTest::newRow("Lista again keeps a pick") << "LPL"
                                                  << "_C1_C2_" << true << 2;
        // Were the second pick added to the first, the choice would read "_C1_C2_C1_C2_".
        QTest::newRow("a second pick replaces the first") << "LPP"
                                                          << "_C1_C2_" << true << 2;
    }
    void clientChoice()
    {
        QFETCH(QString, steps);
        QFETCH(QString, stCli);
        QFETCH(bool, pickEnabled);
        QFETCH(int, clientsLoaded);
        clearScreen();
        QString cli;
        bool enabled = false, lista = false, todos = false, open = false;
        QWidget* focusAfter = nullptr;
        const Showing s = show([&](TfrmFiltroVendaAnt& d) {
            d.depDataIni->SetDate(day(2026, 12, 10));
            d.depDataFin->SetDate(day(2026, 12, 10));
            for (QChar step : steps) {
                if (step == u'L')
                    d.rbtLista->click();
                else if (step == u'T')
                    d.rbtTodos->click();
                else {
                    // The answer must be queued before the click, because the click opens the pick
                    // list and the recorder answers it from the queue. std::nullopt stands for a
                    // cancelled list.
                    if (step == u'P')
                        m_rec.queuePickKeys(QStringList{"C2", "C1"});
                    else
                        m_rec.queuePickKeys(std::nullopt);
                    d.sbtPesqCli->click();
                }
            }
            // Taken before the confirmation, so these values show the effect of the steps alone.
            cli = d.stCli();
            enabled = d.sbtPesqCli->isEnabled();
            lista = d.rbtLista->isChecked();
            todos = d.rbtTodos->isChecked();
            d.sbtConfirma->click();
            open = d.isVisible();
            focusAfter = QApplication::focusWidget();
        });
        QVERIFY(s.ran);
        QCOMPARE(cli, stCli);
        QCOMPARE(enabled, pickEnabled);
        QCOMPARE(lista, pickEnabled);
        QCOMPARE(todos, !pickEnabled);
        // A list without a client is refused before the server is called: the dialog stays open
        // with the focus on "Lista", and cdsCliente is still closed as clearScreen() left it.
        if (clientsLoaded < 0) {
            QCOMPARE(messages(), QStringList{QStringLiteral("Cliente deve ser informado.")});
            QVERIFY(open);
            QVERIFY(!s.result);
            QCOMPARE(focusAfter, dialog()->rbtLista);
            QCOMPARE(TNetConnection::callCount(ops::GetCtrlVendaAntec), 0);
            QVERIFY(!controlScreen()->cdsCliente->active());
        } else {
            QVERIFY(s.result);
            QVERIFY(!open);
            QCOMPARE(controlScreen()->cdsCliente->recordCount(), clientsLoaded);
            QCOMPARE(dialog()->stCli(), stCli); // what the refresh will send again
        }
    }

    // The pick list marks what the choice already holds and shows the clients' numbers
    // through their person type's mask.
    void registrationNumber_data()
    {
        QTest::addColumn<QString>("client");
        QTest::addColumn<QString>("shown");
        QTest::newRow("company") << "C1"
                                 << "12.345.678/0001-95";
        QTest::newRow("person") << "C2"
                                << "123.456.789-01";
        // Without a number, the mask's dots, slash and dash must not appear by themselves.
        QTest::newRow("empty") << "C3"
                               << "";
        QTest::newRow("other type, as stored") << "C4"
                                               << "AB-77";
    }
    void registrationNumber()
    {
        QFETCH(QString, client);
        QFETCH(QString, shown);
        QString display, edit;
        bool found = false;
        show([&](TfrmFiltroVendaAnt& d) {
            d.rbtLista->click();
            // Cancelling is enough here: the list is loaded before it is answered and stays open
            // afterwards, so its rows can be read.
            m_rec.queuePickKeys(std::nullopt);
            d.sbtPesqCli->click();
            ClientDataSet* cds = d.cdsFiltroCliente;
            // Also makes the client's row the current one, which the two field reads below depend
            // on.
            found = cds->locate(QStringLiteral("CDCLIENTE"), client);
            // The display text and the edit text are separate readings of a field; both must carry
            // the mask.
            display = d.cdsFiltroClienteNRINSJURCLIE->displayText();
            edit = d.cdsFiltroClienteNRINSJURCLIE->text();
        });
        QVERIFY(found);
        QCOMPARE(display, shown);
        QCOMPARE(edit, shown);
        QCOMPARE(dialog()->cdsFiltroCliente->recordCount(), 4); // the branch's clients only
    }

    // A pick over a branch without clients, or a failing call: the focus goes to Lista
    // and the choice stays as it was.
    void pickRefused_data()
    {
        QTest::addColumn<QString>("branch");
        QTest::addColumn<bool>("fail");
        QTest::addColumn<QString>("message");
        QTest::newRow("no clients") << "0003" << false << "Não há cliente cadastrado.";
        QTest::newRow("call fails") << "0001" << true << "servidor fora do ar";
    }
    void pickRefused()
    {
        QFETCH(QString, branch);
        QFETCH(bool, fail);
        QFETCH(QString, message);
        // Has to precede show(), since the dialog takes over the branch when it is shown.
        setBranch(branch);
        if (fail)
            TNetConnection::faultHook = [](const QString& op) {
                // Fails this one operation and lets others through, so that the dialog itself can
                // still open.
                if (op == ops::GetFiltroCliente)
                    throw ConnectionError(QStringLiteral("servidor fora do ar"));
            };
        QString after;
        QWidget* focusAfter = nullptr;
        bool emptyActive = false;
        show([&](TfrmFiltroVendaAnt& d) {
            // Equal dates keep the period check quiet. The focus later leaves the date group for
            // "Lista", and a bad period would add a second message to the one expected.
            d.depDataIni->SetDate(day(2026, 12, 10));
            d.depDataFin->SetDate(day(2026, 12, 10));
            d.rbtLista->click();
            // Moves the focus away from "Lista", so that finding it there afterwards is the work
            // of the refused pick.
            d.depDataIni->setFocus();
            d.sbtPesqCli->click(); // no pick list may open: none is answered
            after = d.stCli();
            focusAfter = QApplication::focusWidget();
            // An empty branch still leaves the dataset open, with no rows. For the failing call
            // its state is not checked.
            emptyActive = d.cdsFiltroCliente->active() && d.cdsFiltroCliente->isEmpty();
        });
        QCOMPARE(messages(), QStringList{message});
        QCOMPARE(after, QString());
        QCOMPARE(focusAfter, dialog()->rbtLista);
        if (!fail)
            QVERIFY(emptyActive);
    }

    // A second showing takes the branch changed in between, keeps the dates, and shows
    // the "Todos" choice that its confirmation will load.
    void secondShowing()
    {
        bool firstConfirm = false;
        show([&](TfrmFiltroVendaAnt& d) {
            // October has no sales and differs from the processing dates, so dates kept from this
            // showing can't be confused with newly set ones.
            d.depDataIni->SetDate(day(2026, 10, 1));
            d.depDataFin->SetDate(day(2026, 10, 31));
            d.rbtLista->click();
            m_rec.queuePickKeys(QStringList{"C1"});
            d.sbtPesqCli->click();
            d.sbtConfirma->click();
            firstConfirm = Cli_ZEL04220::boConfirma;
        });
        QVERIFY(firstConfirm);
        QCOMPARE(dialog()->stCli(), QStringLiteral("_C1_"));

        // The new branch has its own processing date, 5/11. The dates expected below are still
        // October's, so a showing of an existing dialog must not reset them.
        setBranch(QStringLiteral("0002"));
        TfrmFiltroVendaAnt* first = dialog();
        QString branch, cli;
        QDateTime ini, fin;
        bool todos = false, lista = true, pick = true, confirma = true;
        const Showing s = show([&](TfrmFiltroVendaAnt& d) {
            branch = d.stCdFilial();
            cli = d.stCli();
            ini = d.depDataIni->GetDate();
            fin = d.depDataFin->GetDate();
            todos = d.rbtTodos->isChecked();
            lista = d.rbtLista->isChecked();
            pick = d.sbtPesqCli->isEnabled();
            confirma = Cli_ZEL04220::boConfirma;
        });
        QVERIFY(!s.result); // closed without confirming
        QCOMPARE(dialog(), first);
        QCOMPARE(branch, QStringLiteral("0002"));
        // The dialog held "_C1_" after the first showing, so this proves that the choice is reset
        // while the dates are not.
        QCOMPARE(cli, QStringLiteral("T"));
        QCOMPARE(ini, day(2026, 10, 1));
        QCOMPARE(fin, day(2026, 10, 31));
        QVERIFY(todos);
        QVERIFY(!lista);
        QVERIFY(!pick);
        QVERIFY(!confirma);
        // C1 alone, from the October load. Closing without a confirmation leaves the control
        // screen untouched, although the dialog was already on another branch.
        QCOMPARE(controlScreen()->cdsCliente->recordCount(), 1); // the first showing's load stays
    }

    // A load that fails leaves the dialog open and the datasets as they were; closing the
    // dialog then still reports the confirmation.
    void failedLoad()
    {
        // Known contents: the 10/12 load of branch 0001.
        show([&](TfrmFiltroVendaAnt& d) {
            d.depDataIni->SetDate(day(2026, 12, 10));
            d.depDataFin->SetDate(day(2026, 12, 10));
            d.sbtConfirma->click();
        });
        QCOMPARE(controlScreen()->cdsCliente->recordCount(), 4);
        QCOMPARE(saleRows(), 2);

        // Branch 0002 has one client and no sales, so a load that got through would change the
        // counts of 4 and 2 checked at the end.
        setBranch(QStringLiteral("0002"));
        bool open = false, confirma = false;
        const Showing s = show([&](TfrmFiltroVendaAnt& d) {
            // Set inside the showing, so the dialog opens normally and only the confirmation's
            // load fails. It is removed again before the dialog is closed.
            TNetConnection::faultHook = [](const QString& op) {
                if (op == ops::GetCtrlVendaAntec)
                    throw ConnectionError(QStringLiteral("servidor fora do ar"));
            };
            d.sbtConfirma->click();
            open = d.isVisible();
            confirma = Cli_ZEL04220::boConfirma;
            TNetConnection::faultHook = nullptr;
        });
        QVERIFY(open);
        // The flag is set although the load failed, and CriaFiltro's result agrees with it. A true
        // result therefore says that the user confirmed, not that new data arrived.
        QVERIFY(confirma);
        QVERIFY(s.result);
        QCOMPARE(messages(), QStringList{QStringLiteral("servidor fora do ar")});
        // One for the good load and one for the failed attempt: a call that the hook stops is
        // counted too.
        QCOMPARE(TNetConnection::callCount(ops::GetCtrlVendaAntec), 2);
        QCOMPARE(controlScreen()->cdsCliente->recordCount(), 4);
        QCOMPARE(saleRows(), 2);
        QCOMPARE(controlScreen()->cdsParam->recordCount(), 1);
    }
};

QTEST_MAIN(TestFiltro)
#include "tst_filtro.moc"
