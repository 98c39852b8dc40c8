// The package entry and the control screen's model, on the real host with its embedded
// server over a throw-away SQLite file.

#include "Cli_ZEL04200.h"
#include "Pkg_ZEL04200.h"
#include "adoibquery.h"
#include "buttons.h"
#include "clientdataset.h"
#include "dbgrid.h"
#include "fixtures.h"
#include "interaction.h"
#include "maskedit.h"
#include "menuitem.h"
#include "messages.h"
#include "modulehost.h"
#include "netconnection.h"
#include "screencursor.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QTabBar>
#include <QTest>

using namespace adv;
using advtest::controlScreen;

namespace {

// Drives one live screen through a Qt Test class: initTestCase starts the host, stores three
// branches, loads the module and opens the control screen, and the later slots read and change
// that same instance. Qt Test runs the slots in declaration order, so window state, dataset rows
// and recorded messages left by one slot are seen by the next. A slot with a _data partner runs
// once per row of that table. liveScreens counts the screens among the application's widgets,
// hidden ones included, so a slot can show that no second instance was made. The slot that
// destroys the screen must stay last.
int liveScreens()
{
    int n = 0;
    for (QWidget* w : QApplication::allWidgets())
        if (qobject_cast<TfrmCtrlVendaAnt*>(w))
            ++n;
    return n;
}

} // namespace

class TestModule : public QObject
{
    Q_OBJECT

    RecordingInteraction m_rec;
    // Built from m_rec, so it must be declared after it: members are constructed in declaration
    // order and destroyed in reverse, which keeps m_rec alive for as long as the host exists.
    advtest::ModuleHost m_host{m_rec, QStringLiteral("m.sqlite")};

    // Finds a child of the open screen, at any depth, by object name and type. A miss ends the
    // whole run through qFatal, because QVERIFY expands to a plain return and cannot be used in a
    // function that returns a value. The screen must exist when this is called.
    template <class T> T* component(const QString& name)
    {
        auto* c = controlScreen()->findChild<T*>(name);
        if (!c)
            qFatal("component %s not found", qPrintable(name));
        return c;
    }

private Q_SLOTS:
    // Runs once, before the other slots; if a check fails here, Qt Test does not run them. The
    // order is the point: the branches go into the database before the module is loaded, and the
    // screen is looked for both before and after it is opened.
    void initTestCase()
    {
        QVERIFY(m_host.start());
        const QString& db = m_host.db();
        // Branches stored out of code order.
        fixtures::addBranch(db, QStringLiteral("0003"), QStringLiteral("Filial Três"));
        // With 0003 already stored, rows read back in insertion order would be 0003, 0001, 0002.
        // The list 0001, 0002, 0003 expected in branchQuery therefore shows that the query sorts.
        fixtures::addBranch(db, QStringLiteral("0001"), QStringLiteral("Filial Um"));
        fixtures::addBranch(db, QStringLiteral("0002"), QStringLiteral("Filial Dois"));
        QVERIFY(m_host->loadModule());
        // Loading the module alone makes no screen: the flag and the pointer are both still unset
        // here, and both are set once openControlScreen has returned.
        QVERIFY(!Cli_ZEL04200::boIdCriado);
        QVERIFY(!controlScreen());
        QVERIFY(m_host.openControlScreen());
        QVERIFY(Cli_ZEL04200::boIdCriado);
        // The screen opens with the cursor in the branch code.
        QVERIFY(QTest::qWaitForWindowActive(m_host->mainWindow()));
        // focusWidget returns null while no window of the application is active, so the wait above
        // has to come first.
        QCOMPARE(QApplication::focusWidget(), controlScreen()->medCdFilial);
    }
    void cleanupTestCase() { m_host.stop(); }

    // The first IniProc made the one instance; later calls show it again at normal size,
    // whatever the user did with it, and it keeps its data.
    void iniProcShowsTheSameInstance_data()
    {
        QTest::addColumn<QString>("action");
        // This row matches none of the branches in the test, so IniProc is called again on an
        // untouched window.
        QTest::newRow("again") << "again";
        QTest::newRow("minimized") << "minimized";
        QTest::newRow("maximized") << "maximized";
        QTest::newRow("closed") << "closed";
    }
    // Notes the screen and its sub-window, loads two client rows, changes the window as the row
    // says and calls IniProc again. Equal pointers and surviving rows together show that the old
    // instance came back rather than a new one in its place.
    void iniProcShowsTheSameInstance()
    {
        QFETCH(QString, action);
        TfrmCtrlVendaAnt* first = controlScreen();
        QMdiSubWindow* sub = m_host->subWindowOf(first);
        QVERIFY(sub);
        QCOMPARE(sub->mdiArea(), m_host->mdiArea());

        // The columns follow the declared fields of cdsCliente in name, order, type and size, as
        // fields_data and datasetsAtCreation list them; a change to those fields has to be made
        // here too.
        Packet clients({{"CDFILIAL", FieldType::String, 4},
                        {"CDCLIENTE", FieldType::String, 21},
                        {"NRINSJURCLIE", FieldType::String, 20},
                        {"NMRAZSOCCLIE", FieldType::String, 50},
                        {"IDTPIJURCLIE", FieldType::String, 1}});
        clients.appendRow({"0001", "C1", "", "Cliente Um", "J"});
        clients.appendRow({"0001", "C2", "", "Cliente Dois", "F"});
        // Each of the four table rows passes here, yet the count checked below stays 2, so setData
        // has to replace the rows. Appending would give 4 on the second pass.
        first->cdsCliente->setData(clients);

        if (action == u"minimized")
            sub->showMinimized();
        else if (action == u"maximized")
            sub->showMaximized();
        else if (action == u"closed") {
            // Closing must only hide the sub-window, not delete it: sub is read on the next line
            // and again after IniProc, where it must still be the window of the same screen.
            sub->close();
            QVERIFY(!sub->isVisible());
        }
        QVERIFY(m_host->callIniProc());

        QCOMPARE(controlScreen(), first);
        QCOMPARE(liveScreens(), 1);
        QVERIFY(Cli_ZEL04200::boIdCriado);
        QCOMPARE(m_host->subWindowOf(first), sub);
        QVERIFY(sub->isVisible());
        QVERIFY(first->isVisible());
        // Only the minimized and maximized bits are compared. The window is expected to be active
        // at this point, and a set Qt::WindowActive bit would make a comparison of the whole state
        // fail.
        QCOMPARE(sub->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized),
                 Qt::WindowNoState);
        QCOMPARE(m_host->mdiArea()->activeSubWindow(), sub);
        QCOMPARE(first->cdsCliente->recordCount(), 2);
        // IniProc must leave the default cursor behind, whatever it shows while it runs.
        QCOMPARE(screenCursor(), int(crDefault));
    }

    // The host's menu entry is the way a person opens the screen.
    void menuEntryOpensTheScreen()
    {
        QMdiSubWindow* sub = m_host->subWindowOf(controlScreen());
        // The earlier slots leave the screen visible, so it is closed first; otherwise the
        // visibility check after the trigger would pass even if the menu entry did nothing.
        sub->close();
        QVERIFY(!sub->isVisible());
        auto* entry = m_host->mainWindow()->findChild<QAction*>(QStringLiteral("actCtrlVendaAnt"));
        QVERIFY(entry);
        QCOMPARE(entry->text(), QStringLiteral("&Controle Venda Antecipada"));
        entry->trigger();
        QVERIFY(sub->isVisible());
        QCOMPARE(liveScreens(), 1);
    }

    // A second Initialize runs no unit initialization.
    void initializeTwice()
    {
        // The pointer is taken before the two calls and compared after them. An initialization
        // that ran again and cleared the globals would show up as a lost pointer or flag, or as a
        // second live screen after IniProc.
        TfrmCtrlVendaAnt* first = controlScreen();
        Initialize();
        Initialize();
        QVERIFY(Cli_ZEL04200::boIdCriado);
        QCOMPARE(controlScreen(), first);
        QVERIFY(m_host->callIniProc());
        QCOMPARE(liveScreens(), 1);
    }

    // Walks the exported table by its own unitCount and compares the names in order, with the
    // package unit last. aboutListsTheUnits expects the same four names in the same order, so a
    // new unit changes both tests.
    void unitTable()
    {
        const PackageInfoTable* t = GetPackageInfoTable();
        QVERIFY(t);
        QStringList names;
        for (int i = 0; i < t->unitCount; ++i)
            names << QString::fromLatin1(t->units[i].name);
        QCOMPARE(names,
                 (QStringList{"Cli_ZEL04220", "Cli_ZEL04210", "Cli_ZEL04200", "Pkg_ZEL04200"}));
    }

    // The host lists the module's units from its package table.
    void aboutListsTheUnits()
    {
        // m_rec is shared by the whole class, so messages recorded by earlier slots are dropped
        // first; the count of exactly one below depends on it.
        m_rec.messages().clear();
        auto* about = m_host->mainWindow()->findChild<QAction*>(QStringLiteral("actSobre"));
        QVERIFY(about);
        about->trigger();
        QCOMPARE(m_rec.messages().size(), size_t(1));
        // Only the end of the text is compared, so whatever the message says before the unit list
        // may change freely. The size check above must come first, as front needs a non-empty
        // list.
        QVERIFY2(m_rec.messages().front().text.endsWith(
                     QStringLiteral("Unidades: Cli_ZEL04220, Cli_ZEL04210, Cli_ZEL04200, "
                                    "Pkg_ZEL04200")),
                 qPrintable(m_rec.messages().front().text));
        m_rec.messages().clear();
    }

    // No language resource beside the library: the built-in texts.
    void builtInTexts()
    {
        // No translator means that the texts below come from the code itself. The same window
        // title reads "Controle de Vendas Antecipadas" in the language test, where a .qm lies
        // beside the module.
        QVERIFY(!packageTranslator());
        QCOMPARE(controlScreen()->objectName(), QStringLiteral("frmCtrlVendaAnt"));
        QCOMPARE(controlScreen()->windowTitle(), QStringLiteral("Controle Venda Antecipada"));
        QCOMPARE(controlScreen()->lblCodTela->text(), QStringLiteral("ZEL04200"));
        QCOMPARE(controlScreen()->lblFilial->text(), QStringLiteral("Filial"));
        QVERIFY(controlScreen()->lblFilial->font().bold());
    }

    // One row per catalogue key, with the key doubling as the row name so that a failure tells
    // which text differs. The texts hold accented letters, which is why they are converted with
    // fromUtf8.
    void catalogue_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        const char* rows[][2] = {
            {"Excl", "Confirma exclusão?"},
            {"Fili_Inf", "Filial deve ser informada."},
            {"Servico", "Serviço"},
            {"Serv_Nao_Cad", "Não há serviço cadastrado,"},
            {"Serv_n_Cad", "Serviço não cadastrado."},
            {"Serv_n_Inf", "Serviço deve ser informado."},
            {"Data_n_Inf", "Data deve ser informada."},
            {"Quant_n_inf", "Quantidade deve ser informada."},
            {"Venda_ja_Cad", "Venda antecipada já cadastrada."},
            {"Data_Mai", "Data informada não deve ser maior que a data de processamento."},
            {"Data_Men", "Data informada não deve ser menor que a data de processamento."},
            {"Data_M", "Data informada fora do período permitido."},
            {"CONF_CANCEL_NF", "Confirma cancelamento da nota fiscal?"},
            {"CANCELANDO_NF", "Efetuando cancelamento da nota fiscal"},
            {"MSG_IDSTATUSNFE_A_T_D", "Operação bloqueada. Nota fiscal já transmitida/aceita."},
            {"MSG_STATUS_E_A_C", "Operação bloqueada. Nota fiscal já emitida/aprovada."},
            {"MSG_NFBLOQ",
             "Operação bloqueada. Situação atual da nota fiscal não permite cancelamento."},
            {"CANCEL_NF_SUCESSO", "Cancelamento da nota fiscal concluído com sucesso."},
        };
        for (const auto& r : rows)
            QTest::newRow(r[0]) << QString::fromUtf8(r[0]) << QString::fromUtf8(r[1]);
    }
    void catalogue()
    {
        QFETCH(QString, key);
        QFETCH(QString, text);
        QCOMPARE(controlScreen()->msgPadrao->Msg(key), text);
    }
    void catalogueHasNoOtherKeys()
    {
        // The catalogue test finds each of its 18 keys, so a total of 18 leaves no room for
        // another one. A new message needs both a row in that table and a higher number here.
        QCOMPARE(controlScreen()->msgPadrao->Messages().size(), 18);
        // Keys are exact: another spelling is not found.
        QVERIFY(!controlScreen()->msgPadrao->contains(QStringLiteral("serv_nao_cad")));
    }

    // Captions, hints, shortcuts and the enabled state of every command at creation.
    void commands_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("hint");
        // Zero stands for no shortcut. A negative value tells the test to skip caption, hint and
        // shortcut and to compare the enabled state alone.
        QTest::addColumn<int>("shortCut");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("btnGeraNF") << "btnGeraNF"
                                   << ""
                                   << "Gerar NF" << 0 << false;
        QTest::newRow("btnCancelNF") << "btnCancelNF"
                                     << ""
                                     << "Cancelar NF" << 0 << false;
        QTest::newRow("btnFiltro") << "btnFiltro"
                                   << ""
                                   << "Filtrar" << 0 << true;
        QTest::newRow("mnuFiltro") << "mnuFiltro"
                                   << "&Filtrar"
                                   << "Filtrar" << 119 << true;
        QTest::newRow("mnuGeraNF") << "mnuGeraNF"
                                   << "&Gerar NF"
                                   << "Gerar NF" << 117 << false;
        QTest::newRow("mnuCancelNF") << "mnuCancelNF"
                                     << "&Cancelar NF"
                                     << "" << 121 << false;
        // Seven commands times two prefixes give 14 rows, for example mnuIncluir and sbtIncluir.
        // They pass -1 as the shortcut, so only their being disabled at creation is checked.
        for (const char* cmd :
             {"Incluir", "Alterar", "Excluir", "Procurar", "Verificar", "Cancelar", "Confirmar"}) {
            for (const char* prefix : {"mnu", "sbt"}) {
                const QString name = QLatin1String(prefix) + QLatin1String(cmd);
                QTest::newRow(qPrintable(name)) << name << QString() << QString() << -1 << false;
            }
        }
    }
    // Serves menu items and buttons from one table. The name is tried as a TMenuItem first; if
    // that finds nothing it must be a TButtonFlat, and component ends the run when it is neither.
    // Caption and shortcut are compared for menu items only.
    void commands()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QString, hint);
        QFETCH(int, shortCut);
        QFETCH(bool, enabled);
        if (auto* item = controlScreen()->findChild<TMenuItem*>(name)) {
            if (shortCut >= 0) {
                QCOMPARE(item->Caption(), caption);
                QCOMPARE(item->Hint(), hint);
                QCOMPARE(item->ShortCut(), shortCut);
            }
            QCOMPARE(item->isEnabled(), enabled);
        } else {
            auto* button = component<TButtonFlat>(name);
            if (shortCut >= 0)
                QCOMPARE(button->Hint(), hint);
            QCOMPARE(button->isEnabled(), enabled);
        }
    }

    void printButtonHint()
    {
        QCOMPARE(controlScreen()->sbtImprimir->Hint(), QStringLiteral("Filtro"));
    }

    // Compares the complete action list, separator included, so adding, removing or moving an
    // entry fails here. N1 has to be found as an action of its own between mnuImprimir and
    // mnuColarLinhas.
    void menuOrder()
    {
        QStringList names;
        for (QAction* a : controlScreen()->mnuManutencao->actions())
            names << a->objectName();
        QCOMPARE(names, (QStringList{"mnuIncluir", "mnuAlterar", "mnuExcluir", "mnuProcurar",
                                     "mnuVerificar", "mnuFiltro", "mnuGeraNF", "mnuCancelNF",
                                     "mnuImprimir", "N1", "mnuColarLinhas", "mnuCancelar",
                                     "mnuConfirmar"}));
        QVERIFY(controlScreen()->N1->isSeparator());
        QCOMPARE(controlScreen()->mnuImprimir->shortcut(), QKeySequence(QStringLiteral("Ctrl+P")));
    }

    // Collects the TButtonFlat names in layout order. Layout items without a widget, such as
    // spacers, give null from widget() and are passed over, as are widgets of other types.
    void toolBarOrder()
    {
        QStringList names;
        QLayout* bar = controlScreen()->panMenu->layout();
        for (int i = 0; i < bar->count(); ++i)
            if (QWidget* w = bar->itemAt(i)->widget(); w && qobject_cast<TButtonFlat*>(w))
                names << w->objectName();
        const qsizetype from = names.indexOf(QStringLiteral("btnGeraNF"));
        // indexOf gives -1 for a missing name, and 0 would mean that btnGeraNF comes first.
        // Requiring more than 0 asks for it to be present with at least one other button before
        // it.
        QVERIFY(from > 0);
        // mid without a length runs to the end of the list, so no button may follow sbtFechar. The
        // buttons before btnGeraNF are not compared.
        QCOMPARE(names.mid(from), (QStringList{"btnGeraNF", "btnCancelNF", "sbtImprimir",
                                               "btnFiltro", "sbtAjuda", "sbtFechar"}));
    }

    void gridColumns_data()
    {
        QTest::addColumn<QString>("grid");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QList<int>>("widths"); // empty: default widths
        QTest::newRow("dbgPadrao")
            << "dbgPadrao"
            << QStringList{"CDSERVFILI", "NMSERVICO", "DTVENDA", "QTREFEICAO", "NRNOTAFISCAL"}
            << QList<int>{60, 211, 77, 84, 89};
        QTest::newRow("dbgCliente")
            << "dbgCliente" << QStringList{"NRINSJURCLIE", "NMRAZSOCCLIE"} << QList<int>{};
    }
    // The column count is compared first, which keeps at(i) in range in the loop. IndiceCol must
    // then give the position back from the field name: DTVENDA in dbgPadrao has to yield 2.
    void gridColumns()
    {
        QFETCH(QString, grid);
        QFETCH(QStringList, fields);
        QFETCH(QList<int>, widths);
        auto* g = component<TDBGrid>(grid);
        QCOMPARE(g->columns().size(), fields.size());
        for (int i = 0; i < fields.size(); ++i) {
            QCOMPARE(g->columns().at(i)->fieldName(), fields[i]);
            QCOMPARE(IndiceCol(g, fields[i]), i);
            if (!widths.isEmpty())
                QCOMPARE(g->columns().at(i)->width(), widths[i]);
        }
    }

    // Every declared field: type, size, visibility, label and read-only flag.
    void fields_data()
    {
        QTest::addColumn<QString>("component");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("readOnly");
        // The enum values are turned into int because the type column is declared as int; the test
        // converts the field's own type in the same way before comparing.
        const int S = int(FieldType::String), F = int(FieldType::Float),
                  D = int(FieldType::DateTime);
        // The component name is used both as row name and as lookup key, and it is the dataset
        // name followed by the field name, as in cdsServico and DTVENDA. Labels go through
        // fromUtf8 because some have accents.
        auto row = [](const char* c, int t, int s, bool v, const char* l, bool ro) {
            QTest::newRow(c) << QString::fromLatin1(c) << t << s << v << QString::fromUtf8(l) << ro;
        };
        // The five cdsCliente fields are the only read-only ones in the table. In the rows below,
        // date and float fields have size 0, while string fields state their length.
        row("cdsClienteCDFILIAL", S, 4, false, "CDFILIAL", true);
        row("cdsClienteCDCLIENTE", S, 21, false, "CDCLIENTE", true);
        row("cdsClienteNRINSJURCLIE", S, 20, true, "Inscrição", true);
        row("cdsClienteNMRAZSOCCLIE", S, 50, true, "Razão Social", true);
        row("cdsClienteIDTPIJURCLIE", S, 1, false, "IDTPIJURCLIE", true);
        row("cdsServicoCDFILIAL", S, 4, false, "CDFILIAL", false);
        row("cdsServicoCDCLIENTE", S, 21, false, "CDCLIENTE", false);
        row("cdsServicoNMRAZSOCCLIE", S, 50, false, "NMRAZSOCCLIE", false);
        row("cdsServicoCDSERVFILI", S, 5, true, "Serviço", false);
        row("cdsServicoNMSERVICO", S, 40, true, "Nome", false);
        row("cdsServicoDTVENDA", D, 0, true, "Data", false);
        row("cdsServicoQTREFEICAO", F, 0, true, "Qtde. Refeições", false);
        row("cdsServicoNRNOTAFISCAL", S, 20, true, "Nr. Lançamento", false);
        row("cdsServicoIDTPIJURCLIE", S, 1, false, "IDTPIJURCLIE", false);
        row("cdsServicoNRAPURACFAT", S, 10, false, "NRAPURACFAT", false);
        row("cdsVdServicoCDSERVFILI", S, 5, true, "Código", false);
        row("cdsVdServicoNMSERVICO", S, 40, true, "Nome", false);
        row("cdsParamAPOS_FILIAL", S, 1, true, "APOS_FILIAL", false);
        row("cdsParamDIAS_APOS_FILIAL", F, 0, true, "DIAS_APOS_FILIAL", false);
        row("cdsParamANTES_FILIAL", S, 1, true, "ANTES_FILIAL", false);
        row("cdsParamDIAS_ANTES_FILIAL", F, 0, true, "DIAS_ANTES_FILIAL", false);
        row("cdsParamAPOS_GERAL", S, 1, true, "APOS_GERAL", false);
        row("cdsParamDIAS_APOS_GERAL", F, 0, true, "DIAS_APOS_GERAL", false);
        row("cdsParamANTES_GERAL", S, 1, true, "ANTES_GERAL", false);
        row("cdsParamDIAS_ANTES_GERAL", F, 0, true, "DIAS_ANTES_GERAL", false);
        row("cdsVdVendaCDFILIAL", S, 4, true, "CDFILIAL", false);
        row("cdsVdVendaCDCLIENTE", S, 21, true, "CDCLIENTE", false);
        row("cdsVdVendaCDSERVFILI", S, 5, true, "CDSERVFILI", false);
        row("cdsVdVendaDTVENDA", D, 0, true, "DTVENDA", false);
        row("qryFilialCDFILIAL", S, 4, true, "Código", false);
        row("qryFilialNMFILIAL", S, 30, true, "Nome", false);
        row("qryFilialIDCNTRRESC", S, 1, false, "IDCNTRRESC", false);
        row("qryFilialCDEMPRESA", S, 2, false, "CDEMPRESA", false);
        row("qryFilialCDINSCMUNI", S, 16, false, "CDINSCMUNI", false);
        row("qryFilialCDINSCESTA", S, 16, false, "CDINSCESTA", false);
    }
    void fields()
    {
        QFETCH(QString, component);
        QFETCH(int, type);
        QFETCH(int, size);
        QFETCH(bool, visible);
        QFETCH(QString, label);
        QFETCH(bool, readOnly);
        // Fields are looked up from the screen itself, so they must be among its descendants and
        // carry their component name as object name. The message of the next check names the one
        // that is missing.
        auto* f = controlScreen()->findChild<Field*>(component);
        QVERIFY2(f, qPrintable(component));
        QCOMPARE(int(f->dataType()), type);
        QCOMPARE(f->size(), size);
        QCOMPARE(f->isVisible(), visible);
        QCOMPARE(f->displayLabel(), label);
        QCOMPARE(f->isReadOnly(), readOnly);
    }

    // Depends on its place in the class: branchQuery and rowDescriptionNamesTheSale, which open or
    // fill datasets, come later. cdsCliente already holds the rows given by
    // iniProcShowsTheSameInstance, so it is not among the datasets checked as closed.
    void datasetsAtCreation()
    {
        TfrmCtrlVendaAnt* s = controlScreen();
        // Declared fields, in declaration order, per dataset.
        auto names = [](ClientDataSet* ds) {
            QStringList n;
            for (Field* f : ds->fields())
                n << f->fieldName();
            return n;
        };
        QCOMPARE(
            names(s->cdsServico),
            (QStringList{"CDFILIAL", "CDCLIENTE", "NMRAZSOCCLIE", "CDSERVFILI", "NMSERVICO",
                         "DTVENDA", "QTREFEICAO", "NRNOTAFISCAL", "IDTPIJURCLIE", "NRAPURACFAT"}));
        QCOMPARE(names(s->cdsCliente), (QStringList{"CDFILIAL", "CDCLIENTE", "NRINSJURCLIE",
                                                    "NMRAZSOCCLIE", "IDTPIJURCLIE"}));
        QVERIFY(!s->cdsServico->active());
        QVERIFY(!s->cdsVdServico->active());
        QVERIFY(!s->cdsParam->active());
        QVERIFY(!s->cdsVdVenda->active());
        QVERIFY(!s->qryFilial->Active());
        QCOMPARE(s->cdsServico->indexName(), QString());
        QCOMPARE(s->cdsCliente->indexName(), QString());
        QCOMPARE(s->dtsPadrao->dataSet(), s->cdsServico);
        QCOMPARE(s->dtsCliente->dataSet(), s->cdsCliente);
        QCOMPARE(s->dtsVdServico->dataSet(), s->cdsVdServico);
        // qryFilial is not a dataset itself; its rows are reached through Query(), so the data
        // source has to point there. branchQuery reads them the same way.
        QCOMPARE(s->dtsFilial->dataSet(), s->qryFilial->Query());
        QCOMPARE(s->netCtrlVendaAnt->ServerName, QStringLiteral("ZEL04200.rdmCtrlVendaAnt"));
        QVERIFY(!s->netCtrlVendaAnt->ThrowException);
    }

    void branchPanel()
    {
        TfrmCtrlVendaAnt* s = controlScreen();
        QCOMPARE(s->medCdFilial->editMask(), QStringLiteral(">aaaa;0; "));
        // The limit of 4 agrees with the size of the CDFILIAL field of qryFilial in fields_data,
        // so a full branch code fits and a longer one cannot be typed.
        QCOMPARE(s->medCdFilial->maxLength(), 4);
        QVERIFY(!s->edtNmFilial->isEnabled());
        QCOMPARE(s->btpFilial->Hint(), QStringLiteral("Pesquisar"));
        QCOMPARE(s->btpFilial->Title(), QStringLiteral("Filial"));
        QCOMPARE(s->btpFilial->Associate(), s->medCdFilial);
        QCOMPARE(s->btpFilial->dataSource(), s->dtsFilial);
        QCOMPARE(s->btpFilial->EmptyError(), QStringLiteral("Não há filial cadastrada"));
        // The casts give the list one element type, without which the loop would not compile. Here
        // Panel2 must be the direct parent, whereas the isAncestorOf checks after the loop accept
        // nesting at any depth.
        for (QWidget* w :
             {static_cast<QWidget*>(s->lblFilial), static_cast<QWidget*>(s->medCdFilial),
              static_cast<QWidget*>(s->btpFilial), static_cast<QWidget*>(s->edtNmFilial)})
            QCOMPARE(w->parentWidget(), s->Panel2);
        QVERIFY(s->pnlCliente->isAncestorOf(s->dbgCliente));
        QVERIFY(s->tshPadrao->isAncestorOf(s->pnlCliente));
    }

    // The branch query: its three texts, its parameters, and every branch in code order.
    void branchQuery_data()
    {
        QTest::addColumn<QString>("branch");
        QTest::addColumn<QString>("all");
        QTest::addColumn<QStringList>("codes");
        // With T as the second parameter, the second half of the WHERE clause holds for each row,
        // so the three stored branches come back whatever the code is. In the other two rows only
        // the code comparison can match: 0002 finds one branch and 9999 finds none.
        QTest::newRow("all branches") << ""
                                      << "T" << QStringList{"0001", "0002", "0003"};
        QTest::newRow("one branch") << "0002"
                                    << "" << QStringList{"0002"};
        QTest::newRow("unknown branch") << "9999"
                                        << "" << QStringList{};
    }
    void branchQuery()
    {
        QFETCH(QString, branch);
        QFETCH(QString, all);
        QFETCH(QStringList, codes);
        TADOIBQuery* q = controlScreen()->qryFilial;
        const QStringList text{"SELECT CDFILIAL,  NMFILIAL,   IDCNTRRESC,",
                               "       CDEMPRESA, CDINSCMUNI, CDINSCESTA", "FROM FILIAL",
                               "WHERE ((CDFILIAL = :P_CDFILIAL) OR (:P_TCDFILIAL = 'T'))",
                               "ORDER BY CDFILIAL"};
        QCOMPARE(q->SQL, text);
        QCOMPARE(q->SQL_ORACLE, text);
        QCOMPARE(q->SQL_MSSQL, text);
        // Closing first makes Open run the query with the parameters set below, and it also clears
        // up after a table row that failed while the query was open.
        q->Close();
        q->ParamByName(QStringLiteral("P_CDFILIAL"))->setAsString(branch);
        q->ParamByName(QStringLiteral("P_TCDFILIAL"))->setAsString(all);
        q->Open();
        QStringList got;
        ClientDataSet* rows = q->Query();
        // For an unknown branch eof is true straight after first, so the loop body is skipped and
        // got stays empty, as the third table row expects.
        for (rows->first(); !rows->eof(); rows->next())
            got << rows->fieldByName(u"CDFILIAL")->asString();
        QCOMPARE(q->IsEmpty(), codes.isEmpty());
        // Closed before the last comparison because a failing QCOMPARE returns from the slot at
        // once. IsEmpty is read above while the query is still open.
        q->Close();
        QCOMPARE(got, codes);
    }

    // Tab order: branch panel, tool bar, page control (clients before sale rows), bottom bar.
    void tabOrder()
    {
        TfrmCtrlVendaAnt* s = controlScreen();
        QList<QWidget*> chain;
        QWidget* w = s->medCdFilial;
        // The focus chain is a ring, so the walk ends when it is back at medCdFilial. The limit of
        // 500 stops it should the chain never lead back there.
        do {
            chain << w;
            w = w->nextInFocusChain();
        } while (w != s->medCdFilial && chain.size() < 500);
        // Gives the position of a widget in the collected chain, or -1 when it is not part of it.
        auto at = [&](QWidget* target) {
            for (qsizetype i = 0; i < chain.size(); ++i)
                if (chain[i] == target)
                    return i;
            return qsizetype(-1);
        };
        QList<QWidget*> expected{s->medCdFilial, s->pgcPadrao->findChild<QTabBar*>()};
        expected << s->dbgCliente << s->dbgPadrao;
        // Starting at -1 lets medCdFilial pass at position 0, while a widget missing from the
        // chain also gives -1 and fails, since positions must strictly rise. Other widgets may
        // stand between the expected ones.
        qsizetype last = -1;
        for (QWidget* e : expected) {
            const qsizetype pos = at(e);
            QVERIFY2(pos > last, qPrintable(e->objectName()));
            last = pos;
        }
    }

    // Every component of the screen can be found by its name.
    void componentNames()
    {
        // Looked up as plain QObject, so datasets, data sources and menu entries are covered as
        // well as widgets. Other tests reach components through findChild with these names, so
        // renaming one breaks them too.
        QStringList names{
            "netCtrlVendaAnt", "pnlCliente",  "ScrollBox1",    "dbgCliente",   "Panel2",
            "qryFilial",       "dtsFilial",   "btnGeraNF",     "btnFiltro",    "cdsCliente",
            "cdsServico",      "dtsCliente",  "mnuFiltro",     "mnuGeraNF",    "cdsVdServico",
            "dtsVdServico",    "lblFilial",   "medCdFilial",   "btpFilial",    "edtNmFilial",
            "cdsVdVenda",      "N1",          "cdsParam",      "btnCancelNF",  "mnuCancelNF",
            "lblCodTela",      "sbtImprimir", "sbtAjuda",      "sbtFechar",    "dtsPadrao",
            "msgPadrao",       "dbgPadrao",   "panDbgPadrao",  "dbtNome",      "dbnPadrao",
            "pgcPadrao",       "tshPadrao",   "scbFolhaDados", "panNavigator", "panMenu"};
        for (const QString& n : names)
            QVERIFY2(controlScreen()->findChild<QObject*>(n), qPrintable(n));
    }

    // The questions about the current sale row (delete, unsaved change) name it by its
    // service and date; without a row there is nothing to name.
    void rowDescriptionNamesTheSale()
    {
        TfrmCtrlVendaAnt* s = controlScreen();
        // cdsServico has not been given rows yet at this point, which makes this the case without
        // a current row.
        QCOMPARE(s->rowDescription(), QString());
        QList<FieldDesc> fields;
        // Building the columns from the dataset's own fields keeps packet and dataset in step. The
        // values appended below must follow that field order: the fourth is CDSERVFILI, the fifth
        // NMSERVICO and the sixth DTVENDA.
        for (const Field* f : s->cdsServico->fields())
            fields.append({f->fieldName(), f->dataType(), f->size()});
        Packet rows(fields);
        rows.appendRow({"0001", "C1", "Cliente Um", "00001", "Almoço", QDate(2026, 12, 10), 10.0,
                        "", "J", ""});
        s->cdsServico->setData(rows);
        // Service code 00001, name Almoço and QDate(2026, 12, 10) are joined into one text, with
        // the date written day first as 10/12/2026.
        QCOMPARE(s->rowDescription(), QStringLiteral("Serviço 00001 - Almoço, data 10/12/2026"));
        // Puts the dataset back to closed, the state in which the screen created it.
        s->cdsServico->close();
    }

    // Should the instance be destroyed, both globals go with it and the next IniProc makes
    // a new one. (Runs last: it replaces the instance the other tests read.)
    void destroyedInstanceIsCreatedAgain()
    {
        QPointer<TfrmCtrlVendaAnt> old(controlScreen());
        // Deleting the sub-window also deletes the screen, its child widget, and the QPointer
        // turns null as proof. The module's own pointer and flag must be cleared along with it: a
        // stale pointer would make the next IniProc use a destroyed object.
        delete m_host->subWindowOf(old);
        QVERIFY(old.isNull());
        QVERIFY(!controlScreen());
        QVERIFY(!Cli_ZEL04200::boIdCriado);
        QVERIFY(m_host->callIniProc());
        QVERIFY(controlScreen());
        QVERIFY(Cli_ZEL04200::boIdCriado);
        // The old screen is gone from the widget list, so the count is 1 again, not 2.
        QCOMPARE(liveScreens(), 1);
        QVERIFY(m_host->subWindowOf(controlScreen())->isVisible());
    }
};

// The generated main creates the QApplication before the test object, which the host member and
// the widgets need. The class is declared in a .cpp file, so its moc output has to be included
// below.
QTEST_MAIN(TestModule)
#include "tst_module.moc"
