// The control screen's parts that no person's action reaches, or that a table of cases
// covers better than a script: the eight command states set at once, the start-up's date
// mask, the two handlers bound to no component, the sale-date window, the date cell's text,
// a refresh with nothing to repeat, and two connections changing one sale.

#include "../report/xlsxrows.h"
#include "Cli_ZEL04200.h"
#include "Cli_ZEL04220.h"
#include "buttons.h"
#include "clientdataset.h"
#include "dateroutines.h"
#include "dbnavigator.h"
#include "errors.h"
#include "field.h"
#include "fixtures.h"
#include "gridexport.h"
#include "interaction.h"
#include "maskedit.h"
#include "menuitem.h"
#include "modulehost.h"
#include "netconnection.h"
#include "operationnames.h"
#include "progress.h"
#include "routines.h"
#include "usercontext.h"

#include "dbgrid.h"
#include "dbgridmodel.h"
#include "delimitedtext.h"

#include <QAction>
#include <QFile>

#include <QTest>

namespace ops = adv::contract::ops;

using namespace adv;
using advtest::controlScreen;

namespace {

// A packet with the dataset's declared columns and the given rows.
Packet packetOf(const ClientDataSet& ds, const QList<QVariantList>& rows)
{
    QList<FieldDesc> fields;
    for (const Field* f : ds.fields())
        fields.append({f->fieldName(), f->dataType(), f->size()});
    Packet p(fields);
    for (const QVariantList& row : rows)
        p.appendRow(row);
    return p;
}

// The processing date of the tests' branch.
const QDate procDate(2026, 12, 10);

QVariant null()
{
    return QVariant();
}

} // namespace

class TestCtrlVendaAnt : public QObject
{
    Q_OBJECT
    RecordingInteraction m_rec;
    advtest::ModuleHost m_host{m_rec, QStringLiteral("c.sqlite")};

    QStringList messages() { return m_rec.takeMessageTexts(); }

    // The sale rows of December, loaded as the filter dialog's confirmation loads them.
    void loadDecember()
    {
        QString branch = QStringLiteral("0001");
        QString clients = QStringLiteral("T");
        controlScreen()->medCdFilial->setText(branch);
        controlScreen()->CarregaVendas(branch, clients, naiveDateTime(QDate(2026, 12, 1)),
                                       naiveDateTime(QDate(2026, 12, 31)));
    }

    // A second host's connection to the same server.
    void connectLikeTheScreen(TNetConnection& other)
    {
        other.ServerName = controlScreen()->netCtrlVendaAnt->ServerName;
        other.Host = controlScreen()->netCtrlVendaAnt->Host;
        other.Port = controlScreen()->netCtrlVendaAnt->Port;
        other.setToken(userContext().token);
        other.setConnected(true);
    }

    // What the server answers on `net` for branch 0001's December: clients, sales, rules.
    static QVariantList decemberPackets(TNetConnection& net)
    {
        QVariantList args{QStringLiteral("0001"), QStringLiteral("T"),
                          naiveDateTime(QDate(2026, 12, 1)), naiveDateTime(QDate(2026, 12, 31))};
        return CheckResultServ(net.AppServer().call(ops::GetCtrlVendaAntec, args)).toList();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_host.start());
        const QString& db = m_host.db();
        fixtures::addBranch(db, QStringLiteral("0001"), QStringLiteral("Centro"), procDate);
        fixtures::addService(db, QStringLiteral("0001"), QStringLiteral("00001"),
                             QStringLiteral("Almoço"));
        fixtures::addClient(db, QStringLiteral("0001"), QStringLiteral("C1"), QStringLiteral("J"),
                            QStringLiteral("12345678000195"), QStringLiteral("Alfa"));
        fixtures::allow(db, QStringLiteral("0001"), QStringLiteral("C1"),
                        {QStringLiteral("00001")});
        fixtures::addSale(db, QStringLiteral("0001"), QStringLiteral("C1"), QStringLiteral("00001"),
                          procDate, 10, std::nullopt);
        // An invoiced sale of a second client, listed after the first.
        fixtures::addClient(db, QStringLiteral("0001"), QStringLiteral("C2"), QStringLiteral("F"),
                            QStringLiteral("12345678901"), QStringLiteral("Beta"));
        fixtures::allow(db, QStringLiteral("0001"), QStringLiteral("C2"),
                        {QStringLiteral("00001")});
        fixtures::addSale(db, QStringLiteral("0001"), QStringLiteral("C2"), QStringLiteral("00001"),
                          procDate, 7,
                          fixtures::Invoice{QStringLiteral("555"), QStringLiteral("9")});
        QVERIFY(m_host.openControlScreen());
    }
    void cleanupTestCase() { m_host.stop(); }

    // A started screen: connected, the animation gone, the sale date's mask set.
    void startUp()
    {
        QVERIFY(m_rec.messages().empty());
        QVERIFY(!progressVisible());
        QVERIFY(controlScreen()->netCtrlVendaAnt->connected());
        QCOMPARE(controlScreen()->cdsServicoDTVENDA->editMask(), DateMask());
    }

    // Each argument sets its own command, in the written order; the invoice cancellation
    // and the navigator are left as they were.
    void habilita_data()
    {
        QTest::addColumn<int>("argument");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("button");
        QTest::newRow("incluir") << 0 << "mnuIncluir"
                                 << "sbtIncluir";
        QTest::newRow("alterar") << 1 << "mnuAlterar"
                                 << "sbtAlterar";
        QTest::newRow("excluir") << 2 << "mnuExcluir"
                                 << "sbtExcluir";
        QTest::newRow("procurar") << 3 << "mnuProcurar"
                                  << "sbtProcurar";
        QTest::newRow("verificar") << 4 << "mnuVerificar"
                                   << "sbtVerificar";
        QTest::newRow("confirmar") << 5 << "mnuConfirmar"
                                   << "sbtConfirmar";
        QTest::newRow("cancelar") << 6 << "mnuCancelar"
                                  << "sbtCancelar";
        QTest::newRow("geraNF") << 7 << "mnuGeraNF"
                                << "btnGeraNF";
    }
    void habilita()
    {
        QFETCH(int, argument);
        QFETCH(QString, item);
        QFETCH(QString, button);
        TfrmCtrlVendaAnt* s = controlScreen();
        s->mnuCancelNF->setEnabled(true);
        s->btnCancelNF->setEnabled(true);
        s->dbnPadrao->setEnabled(true);

        bool a[8] = {};
        a[argument] = true;
        s->Habilita(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);

        const QStringList items{"mnuIncluir",   "mnuAlterar",   "mnuExcluir",  "mnuProcurar",
                                "mnuVerificar", "mnuConfirmar", "mnuCancelar", "mnuGeraNF"};
        const QStringList buttons{"sbtIncluir",   "sbtAlterar",   "sbtExcluir",  "sbtProcurar",
                                  "sbtVerificar", "sbtConfirmar", "sbtCancelar", "btnGeraNF"};
        for (qsizetype i = 0; i < items.size(); ++i) {
            auto* m = s->findChild<TMenuItem*>(items[i]);
            auto* b = s->findChild<TButtonFlat*>(buttons[i]);
            QVERIFY2(m && b, qPrintable(items[i]));
            QCOMPARE(m->isEnabled(), items[i] == item);
            QCOMPARE(b->isEnabled(), buttons[i] == button);
        }
        QVERIFY(s->mnuCancelNF->isEnabled());
        QVERIFY(s->btnCancelNF->isEnabled());
        QVERIFY(s->dbnPadrao->isEnabled());
        s->dtsPadraoStateChange(nullptr);
    }

    // nbkFiltroEnter removes the rows but leaves the datasets open; nbkFiltroExit is the
    // branch panel's exit, so an empty branch is refused with its message.
    void nbkFiltroHandlers()
    {
        TfrmCtrlVendaAnt* s = controlScreen();
        s->cdsCliente->setData(packetOf(*s->cdsCliente, {{"0001", "C1", "", "Cliente Um", "J"}}));
        s->cdsServico->setData(
            packetOf(*s->cdsServico,
                     {{"0001", "C1", "Cliente Um", "00001", "Almoço",
                       QDateTime(QDate(2026, 12, 10), QTime(0, 0), Qt::UTC), 2.0, "", "J", ""}}));
        QCOMPARE(s->cdsServico->recordCount(), 1);
        QVERIFY(s->mnuAlterar->isEnabled());

        s->nbkFiltroEnter(s);
        QVERIFY(s->cdsCliente->active() && s->cdsCliente->isEmpty());
        QVERIFY(s->cdsServico->active() && s->cdsServico->isEmpty());
        s->dtsPadraoStateChange(nullptr);
        QVERIFY(!s->mnuIncluir->isEnabled());
        QVERIFY(!s->mnuAlterar->isEnabled());

        s->medCdFilial->clear();
        m_rec.messages().clear();
        runGuarded([s] { s->nbkFiltroExit(s); });
        QCOMPARE(m_rec.messages().size(), size_t(1));
        QCOMPARE(m_rec.messages().front().text, QStringLiteral("Filial deve ser informada."));
        m_rec.messages().clear();
    }

    // The checks before a post, on both sides of the processing date P: the branch's and
    // the general flags and day counts, P itself under every flag combination, and the
    // date and quantity that must be there. The parameters are the eight of the date
    // window in the order after-branch, its days, before-branch, its days, then the same
    // for the general rule; the sale date is P plus a number of days (a fraction is the
    // time of day).
    void validaVenda_data()
    {
        QTest::addColumn<QVariantList>("window");
        QTest::addColumn<double>("offset");
        QTest::addColumn<QVariant>("quantity");
        QTest::addColumn<QString>("message");
        const QString mai = QStringLiteral("Data informada não deve ser maior que a data de "
                                           "processamento.");
        const QString men = QStringLiteral("Data informada não deve ser menor que a data de "
                                           "processamento.");
        const QString fora = QStringLiteral("Data informada fora do período permitido.");
        const QVariant S = QStringLiteral("S"), N = QStringLiteral("N");
        const QVariant s = QStringLiteral("s"), x = QStringLiteral("x");
        const QVariant none = null();
        auto row = [](const char* name, const QVariantList& w, double offset,
                      const QString& message, const QVariant& qty = 1.0) {
            QTest::newRow(name) << w << offset << qty << message;
        };
        // After P.
        row("branch S:3, P+3, general N", {S, 3, none, none, N, 0, none, none}, 3, {});
        row("branch S:3, P+4, general N", {S, 3, none, none, N, 0, none, none}, 4, fora);
        row("branch S:3, P+3 at 10:00", {S, 3, none, none, none, none, none, none}, 3.5, fora);
        row("branch S:3 before general S:9", {S, 3, none, none, S, 9, none, none}, 4, fora);
        row("branch N, general N", {N, 9, none, none, N, 9, none, none}, 1, mai);
        row("branch N, general S:2, P+2", {N, 9, none, none, S, 2, none, none}, 2, {});
        row("branch N, general S:2, P+3", {N, 9, none, none, S, 2, none, none}, 3, fora);
        row("branch N, general null", {N, 0, none, none, none, none, none, none}, 30, {});
        row("branch N, general n", {N, 0, none, none, QStringLiteral("n"), 0, none, none}, 30, {});
        row("branch s, general S:1, P+1", {s, 9, none, none, S, 1, none, none}, 1, {});
        row("branch s, general S:1, P+2", {s, 9, none, none, S, 1, none, none}, 2, fora);
        row("branch null, general N", {none, none, none, none, N, 0, none, none}, 30, {});
        row("branch x, general x", {x, 0, none, none, x, 0, none, none}, 30, {});
        // Before P.
        row("before: branch S:3, P-3", {none, none, S, 3, none, none, N, 0}, -3, {});
        row("before: branch S:3, P-4", {none, none, S, 3, none, none, N, 0}, -4, fora);
        row("before: branch S:3, P-3 at 12:00", {none, none, S, 3, none, none, N, 0}, -2.5, {});
        row("before: branch N, general N", {none, none, N, 9, none, none, N, 9}, -1, men);
        row("before: branch N, general S:2, P-2", {none, none, N, 9, none, none, S, 2}, -2, {});
        row("before: branch N, general S:2, P-3", {none, none, N, 9, none, none, S, 2}, -3, fora);
        row("before: branch N, general null", {none, none, N, 0, none, none, none, none}, -30, {});
        row("before: branch s, general S:1, P-2", {none, none, s, 0, none, none, S, 1}, -2, fora);
        row("before: branch null, general N", {none, none, none, none, none, none, N, 0}, -30, {});
        // Day counts: 0 and null allow P alone; a fraction is dropped toward zero.
        row("count 0 after", {S, 0, none, none, none, none, none, none}, 1, fora);
        row("count null after", {S, none, none, none, none, none, none, none}, 1, fora);
        row("count null before", {none, none, S, none, none, none, none, none}, -1, fora);
        row("count 2.7 after, P+2", {S, 2.7, none, none, none, none, none, none}, 2, {});
        row("count 2.7 after, P+3", {S, 2.7, none, none, none, none, none, none}, 3, fora);
        row("count 2.7 before, P-2", {none, none, S, 2.7, none, none, none, none}, -2, {});
        row("count 2.7 before, P-3", {none, none, S, 2.7, none, none, none, none}, -3, fora);
        // Counts beyond the integer range are held to the largest window, not wrapped.
        row("count 3e9 after, P+1", {S, 3.0e9, none, none, none, none, none, none}, 1, {});
        row("count 3e9 before, P-1", {none, none, S, 3.0e9, none, none, none, none}, -1, {});
        row("count -3e9 after, P+1", {S, -3.0e9, none, none, none, none, none, none}, 1, fora);
        row("general count 2^31 after, P+400",
            {none, none, none, none, S, 2147483648.0, none, none}, 400, {});
        // P itself.
        row("P, all N", {N, 0, N, 0, N, 0, N, 0}, 0, {});
        row("P, all S:0", {S, 0, S, 0, S, 0, S, 0}, 0, {});
        row("P, all S:null", {S, none, S, none, S, none, S, none}, 0, {});
        row("P, branch N general S", {N, 0, N, 0, S, 0, S, 0}, 0, {});
        row("P, branch S general N", {S, 0, S, 0, N, 0, N, 0}, 0, {});
        row("P, all null", {none, none, none, none, none, none, none, none}, 0, {});
        row("P, all s", {s, 0, s, 0, s, 0, s, 0}, 0, {});
        // Date and quantity come first.
        row("quantity 0", {N, 0, N, 0, N, 0, N, 0}, 5,
            QStringLiteral("Quantidade deve ser informada."), 0.0);
        row("quantity null", {N, 0, N, 0, N, 0, N, 0}, 5,
            QStringLiteral("Quantidade deve ser informada."), null());
        row("quantity negative", {none, none, none, none, none, none, none, none}, 0, {}, -2.0);
    }
    void validaVenda()
    {
        QFETCH(QVariantList, window);
        QFETCH(double, offset);
        QFETCH(QVariant, quantity);
        QFETCH(QString, message);
        TfrmCtrlVendaAnt* s = controlScreen();
        loadDecember();
        s->cdsParam->setData(packetOf(*s->cdsParam, {window}));
        s->cdsServico->edit();
        s->cdsServicoDTVENDA->setAsDateTime(
            naiveDateTime(procDate).addMSecs(qint64(offset * 86400000)));
        s->cdsServicoQTREFEICAO->setValue(quantity);
        m_rec.messages().clear();
        try {
            s->ValidaVenda();
        } catch (const Abort&) {
        }
        s->cdsServico->cancel();
        QCOMPARE(messages(), message.isEmpty() ? QStringList() : QStringList{message});
    }

    // No date is refused before the quantity; an empty window (no parameter row) checks
    // nothing.
    void validaVendaWithoutDateOrWindow()
    {
        TfrmCtrlVendaAnt* s = controlScreen();
        loadDecember();
        s->cdsServico->edit();
        s->cdsServicoDTVENDA->clear();
        s->cdsServicoQTREFEICAO->clear();
        QVERIFY_THROWS_EXCEPTION(Abort, s->ValidaVenda());
        QCOMPARE(messages(), QStringList{QStringLiteral("Data deve ser informada.")});
        // The date-time 0, 30/12/1899, as typed into the cell, is no date either.
        s->cdsServicoDTVENDA->setText(QStringLiteral("30/12/1899"));
        s->cdsServicoQTREFEICAO->setAsFloat(1);
        QVERIFY_THROWS_EXCEPTION(Abort, s->ValidaVenda());
        QCOMPARE(messages(), QStringList{QStringLiteral("Data deve ser informada.")});
        s->cdsServicoQTREFEICAO->clear();

        s->cdsParam->setData(packetOf(*s->cdsParam, {}));
        for (int days : {-400, 400}) {
            s->cdsServicoDTVENDA->setAsDateTime(naiveDateTime(procDate.addDays(days)));
            s->cdsServicoQTREFEICAO->setAsFloat(1);
            s->ValidaVenda();
        }
        s->cdsServico->cancel();
        QCOMPARE(messages(), QStringList());
    }

    // The date cell: nothing but separators clears the date; a date is read as typed; any
    // other text is refused with the framework's text and the old date stays.
    void dateText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("error");
        QTest::newRow("separators") << "/-/"
                                    << ""
                                    << "";
        QTest::newRow("blank mask") << "  /  /    "
                                    << ""
                                    << "";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
        QTest::newRow("date") << "18/12/2026"
                              << "18/12/2026"
                              << "";
        QTest::newRow("no such day") << "31/02/2026"
                                     << "10/12/2026"
                                     << "'31/02/2026' não é uma data válida.";
    }
    void dateText()
    {
        QFETCH(QString, text);
        QFETCH(QString, stored);
        QFETCH(QString, error);
        TfrmCtrlVendaAnt* s = controlScreen();
        loadDecember();
        s->cdsServico->edit();
        QString raised;
        try {
            s->cdsServicoDTVENDA->setText(text);
        } catch (const Error& e) {
            raised = e.text();
        }
        QCOMPARE(raised, error);
        QCOMPARE(s->cdsServicoDTVENDA->asString(), stored);
        s->cdsServico->cancel();
    }

    // A save with an empty change log sends nothing and shows nothing.
    void saveWithoutChanges()
    {
        TfrmCtrlVendaAnt* s = controlScreen();
        loadDecember();
        const int calls = TNetConnection::callCount(ops::SetVendaAntec);
        s->cdsServicoAfterPost(*s->cdsServico);
        QCOMPARE(TNetConnection::callCount(ops::SetVendaAntec), calls);
        QCOMPARE(s->cdsServico->recordCount(), 1);
        QCOMPARE(messages(), QStringList());
    }

    // A refresh asked for before the filter dialog ever existed has nothing to repeat.
    void refreshBeforeTheDialog()
    {
        TfrmCtrlVendaAnt* s = controlScreen();
        loadDecember();
        QVERIFY(!Cli_ZEL04220::frmFiltroVendaAnt);
        const int calls = TNetConnection::callCount(ops::GetCtrlVendaAntec);
        s->sbtVerificarClick(s->sbtVerificar);
        QCOMPARE(TNetConnection::callCount(ops::GetCtrlVendaAntec), calls);
        QCOMPARE(s->cdsServico->recordCount(), 1);
        QCOMPARE(messages(), QStringList());
    }

    // The screen's datasets take the server's packets whole: each declared field is the
    // packet's column of the same name, type and size.
    void fieldsAreTheServersColumns()
    {
        TfrmCtrlVendaAnt* s = controlScreen();
        TNetConnection other;
        connectLikeTheScreen(other);
        const QVariantList packets = decemberPackets(other);
        const QVariant service = CheckResultServ(other.AppServer().call(
            ops::GetVdServico,
            QVariantList{QStringLiteral("0001"), QStringLiteral("00001"), QStringLiteral("C1")}));
        const std::pair<ClientDataSet*, QVariant> pairs[] = {{s->cdsCliente, packets.value(0)},
                                                             {s->cdsServico, packets.value(1)},
                                                             {s->cdsParam, packets.value(2)},
                                                             {s->cdsVdServico, service}};
        for (const auto& [screenData, packet] : pairs) {
            ClientDataSet server;
            server.setData(PacketOf(packet));
            for (const Field* f : screenData->fields()) {
                const Field* column = server.findField(f->fieldName());
                QVERIFY2(column, qPrintable(screenData->objectName() + u' ' + f->fieldName()));
                QCOMPARE(f->dataType(), column->dataType());
                QCOMPARE(f->size(), column->size());
            }
        }
    }

    // Two hosts on one server change the same sale: the second save is refused with the
    // server's text and undone on its screen; the first one's change is what is stored.
    void twoConnectionsOneSale()
    {
        TfrmCtrlVendaAnt* s = controlScreen();
        loadDecember();
        QCOMPARE(s->cdsServicoQTREFEICAO->asFloat(), 10.0);

        TNetConnection other;
        connectLikeTheScreen(other);
        const QVariantList packets = decemberPackets(other);
        ClientDataSet rows;
        rows.setData(PacketOf(packets.value(1)));
        rows.edit();
        rows.fieldByName(u"QTREFEICAO")->setAsFloat(20);
        rows.post();
        QCOMPARE(other.AppServer()
                     .call(ops::SetVendaAntec, QVariantList{QVariant::fromValue(rows.delta())})
                     .toString(),
                 QString());

        s->cdsServico->edit();
        s->cdsServicoQTREFEICAO->setAsFloat(30);
        QVERIFY_THROWS_EXCEPTION(Abort, s->cdsServico->post());
        QCOMPARE(messages(), QStringList{QStringLiteral("Venda antecipada alterada por outro "
                                                        "usuário. Atualize os dados.")});
        QCOMPARE(s->cdsServico->state(), DataSetState::Browse);
        QCOMPARE(s->cdsServicoQTREFEICAO->asFloat(), 10.0);
        QCOMPARE(s->cdsServico->changeCount(), 0);
        QVERIFY(s->mnuAlterar->isEnabled());
        const auto stored =
            fixtures::findSale(m_host.db(), QStringLiteral("0001"), QStringLiteral("C1"),
                               QStringLiteral("00001"), procDate);
        QVERIFY(stored);
        QCOMPARE(stored->qty, 20.0);

        loadDecember();
        QCOMPARE(s->cdsServicoQTREFEICAO->asFloat(), 20.0);
    }

    // An invoiced row does not enter edit, silently, unless the invoice generation has set
    // its flag: then exactly one edit passes. Here another host cancelled the invoice, so
    // the generation succeeds on a row the screen still shows invoiced; its save is then
    // refused (the row changed meanwhile), which is said, the row keeps the number the
    // server issued, and the flag is spent.
    // Each grid's export, CSV and XLSX, read back: the titles, then the rows the grid shows
    // (the sale grid filtered to the current client) with the texts it shows.
    void exportEachGrid()
    {
        loadDecember();
        controlScreen()->cdsCliente->locate(QStringLiteral("CDCLIENTE"), QStringLiteral("C2"));
        for (TDBGrid* grid : {controlScreen()->dbgCliente, controlScreen()->dbgPadrao}) {
            QList<QStringList> shown{{}};
            for (const TDBGridColumn* c : grid->columns())
                shown[0] << c->title();
            for (int r = 0; r < grid->gridModel()->rowCount(); ++r) {
                QStringList row;
                for (int c = 0; c < grid->columns().size(); ++c)
                    row << grid->gridModel()->index(r, c).data().toString();
                shown << row;
            }
            QVERIFY(shown.size() > 1);
            const QString csv = m_host.filePath(grid->objectName() + QStringLiteral(".csv"));
            const QString xlsx = m_host.filePath(grid->objectName() + QStringLiteral(".xlsx"));
            // The CSV through the grid's own command, as a person asks for it.
            m_rec.queueSaveFile(csv);
            grid->exportAction()->trigger();
            QCOMPARE(messages(),
                     QStringList{QStringLiteral("%1 linhas exportadas para %2.")
                                     .arg(shown.size() - 1)
                                     .arg(grid->objectName() + QStringLiteral(".csv"))});
            QFile file(csv);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QList<QStringList> read;
            for (const DelimitedRow& r :
                 parseDelimitedText(QString::fromUtf8(file.readAll()).remove(QChar(0xFEFF))))
                read << r.cells;
            QCOMPARE(read, shown);
            QCOMPARE(exportGridRows(*grid, xlsx), qint64(shown.size() - 1));
            QCOMPARE(xlsxRows(xlsx), shown);
        }
    }

    void editLockAndTheGenerationFlag()
    {
        TfrmCtrlVendaAnt* s = controlScreen();
        loadDecember();
        QVERIFY(s->cdsCliente->locate(QStringLiteral("CDCLIENTE"), QStringLiteral("C2")));
        QCOMPARE(s->cdsServicoNRNOTAFISCAL->asString(), QStringLiteral("555"));
        QVERIFY_THROWS_EXCEPTION(Abort, s->cdsServico->edit());
        QCOMPARE(s->cdsServico->state(), DataSetState::Browse);
        QCOMPARE(messages(), QStringList());

        TNetConnection other;
        connectLikeTheScreen(other);
        QCOMPARE(
            other.AppServer()
                .call(ops::CancelaNF, QVariantList{QStringLiteral("0001"), QStringLiteral("9")})
                .toString(),
            QString());

        QVERIFY_THROWS_EXCEPTION(Abort, s->btnGeraNFClick(s->btnGeraNF));
        const QStringList shown = messages();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.front().startsWith(QStringLiteral("A nota fiscal ")) &&
                     shown.front().contains(QStringLiteral("Venda antecipada alterada por outro "
                                                           "usuário. Atualize os dados.")),
                 qPrintable(shown.front()));
        // The screen keeps the number the server issued, not the cancelled one.
        const auto stored =
            fixtures::findSale(m_host.db(), QStringLiteral("0001"), QStringLiteral("C2"),
                               QStringLiteral("00001"), procDate);
        QVERIFY(stored && !stored->nf.isEmpty() && stored->nf != QLatin1String("555"));
        QCOMPARE(s->cdsServicoNRNOTAFISCAL->asString(), stored->nf);
        QCOMPARE(s->cdsServico->state(), DataSetState::Browse);
        QCOMPARE(s->cdsServico->changeCount(), 0);
        QVERIFY(s->mnuCancelNF->isEnabled());
        QVERIFY_THROWS_EXCEPTION(Abort, s->cdsServico->edit());
        QCOMPARE(s->cdsServico->state(), DataSetState::Browse);
        QCOMPARE(messages(), QStringList());
    }

    // The invoice's numbers change nothing that was typed, so no check of typed values
    // stands between the issued invoice and the row: here the client may no longer buy
    // the sale's service, which the service check would refuse.
    void generationPassesTheChecksOfTypedValues()
    {
        TfrmCtrlVendaAnt* s = controlScreen();
        fixtures::execSql(m_host.db(),
                          QStringLiteral("DELETE FROM CLIESERV WHERE CDCLIENTE = 'C1'"));
        loadDecember();
        QCOMPARE(s->cdsClienteCDCLIENTE->asString(), QStringLiteral("C1"));
        QVERIFY(s->cdsServicoNRNOTAFISCAL->asString().isEmpty());
        s->btnGeraNFClick(s->btnGeraNF);
        QCOMPARE(messages(), QStringList());
        const auto stored =
            fixtures::findSale(m_host.db(), QStringLiteral("0001"), QStringLiteral("C1"),
                               QStringLiteral("00001"), procDate);
        QVERIFY(stored && !stored->nf.isEmpty());
        QCOMPARE(s->cdsServicoNRNOTAFISCAL->asString(), stored->nf);
        QCOMPARE(s->cdsServico->state(), DataSetState::Browse);
        QVERIFY(s->mnuCancelNF->isEnabled());
        QVERIFY(!s->mnuGeraNF->isEnabled());
    }
};

QTEST_MAIN(TestCtrlVendaAnt)
#include "tst_ctrlvendaant.moc"
