// The control screen's parts that no person's action reaches: the eight command states set
// at once, the start-up's date mask, and the two handlers bound to no component.

#include "Cli_ZEL04200.h"
#include "buttons.h"
#include "clientdataset.h"
#include "dateroutines.h"
#include "dbnavigator.h"
#include "field.h"
#include "host.h"
#include "interaction.h"
#include "maskedit.h"
#include "menuitem.h"
#include "netconnection.h"
#include "progress.h"
#include "routines.h"

#include <QTemporaryDir>
#include <QTest>

using namespace adv;

namespace {

TfrmCtrlVendaAnt* screen()
{
    return Cli_ZEL04200::frmCtrlVendaAnt;
}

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

} // namespace

class TestCtrlVendaAnt : public QObject
{
    Q_OBJECT
    QTemporaryDir m_tmp;
    RecordingInteraction m_rec;
    std::unique_ptr<Host> m_host;

private Q_SLOTS:
    void initTestCase()
    {
        setInteraction(&m_rec);
        HostOptions o;
        o.database = QStringLiteral("sqlite:") + m_tmp.filePath(QStringLiteral("c.sqlite"));
        o.operatorCode = QStringLiteral("OPER");
        m_host = std::make_unique<Host>(o);
        QVERIFY(m_host->start());
        QVERIFY(m_host->loadModule());
        QVERIFY(m_host->callIniProc());
        QVERIFY(screen());
    }
    void cleanupTestCase()
    {
        m_host.reset();
        setInteraction(nullptr);
    }

    // A started screen: connected, the animation gone, the sale date's mask set.
    void startUp()
    {
        QVERIFY(m_rec.messages().empty());
        QVERIFY(!progressVisible());
        QVERIFY(screen()->netCtrlVendaAnt->connected());
        QCOMPARE(screen()->cdsServicoDTVENDA->editMask(), DateMask());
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
        TfrmCtrlVendaAnt* s = screen();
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
        TfrmCtrlVendaAnt* s = screen();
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
};

QTEST_MAIN(TestCtrlVendaAnt)
#include "tst_ctrlvendaant.moc"
