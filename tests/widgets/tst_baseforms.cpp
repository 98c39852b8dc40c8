// The base forms: components and their names, the default commands on a small dataset,
// handlers replaced by a derived screen, menu positions, and what closing does.

#include "buttons.h"
#include "clientdataset.h"
#include "datasource.h"
#include "dbgrid.h"
#include "errors.h"
#include "frmdadosgerrel.h"
#include "frmpadraogrid.h"
#include "frmrotigeral.h"
#include "geometry.h"
#include "interaction.h"
#include "layoutmemory.h"
#include "menuitem.h"
#include "messages.h"
#include "packet.h"
#include "usercontext.h"

#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

using namespace adv;

namespace {

// A minimal derived screen for the tests. It gives the base form a three-field dataset through
// dtsPadrao, replaces some handlers and logs what reaches them in calls and keys. Tests build it
// with createForm, which has already run FormCreate by the time it returns.
class Screen : public TfrmPadraoGrid
{
public:
    Screen() : TfrmPadraoGrid(nullptr, QStringLiteral("frmTeste"))
    {
        cds = new ClientDataSet(this, QStringLiteral("cdsTeste"));
        cds->addField(QStringLiteral("CODIGO"), FieldType::String, 4);
        cds->addField(QStringLiteral("NOME"), FieldType::String, 30);
        // The invisible field lets the search tests tell a match in a visible column from one the
        // operator could not see.
        Field* hidden = cds->addField(QStringLiteral("OCULTO"), FieldType::String, 10);
        hidden->setVisible(false);
        dtsPadrao->setDataSet(cds);
    }
    // The base runs first and the call is logged before the throw, so a failing creation still
    // leaves its entry in calls.
    void FormCreate() override
    {
        TfrmPadraoGrid::FormCreate();
        calls << QStringLiteral("FormCreate");
        if (failCreate)
            throw Error(QStringLiteral("Servidor indisponível."));
    }
    // The base handler is not called, so each click or menu trigger adds exactly one entry to
    // calls.
    void sbtVerificarClick(QObject*) override { calls << QStringLiteral("Verificar"); }
    // Supplies the detail line of the delete question from the current row, for example "Código
    // 0001".
    QString rowDescription() const override
    {
        return QStringLiteral("Código %1").arg(cds->fieldByName(u"CODIGO")->asString());
    }
    // The key comes by reference: setting it to a null QChar discards it. It is logged first, so
    // keys also holds the characters that never reach the field.
    void dbgPadraoKeyPress(QObject*, QChar& key) override
    {
        keys << key;
        if (key.isDigit())
            key = QChar(); // the screen discards digits in this grid
    }
    QList<QChar> keys;
    // The packet repeats the names, types and sizes the constructor gave the fields, so change
    // both together. Rows are in code order, so record number 2 holds code "0002", and the tests
    // count on that. The letter "y" occurs only in the hidden field.
    void load()
    {
        Packet p({FieldDesc{QStringLiteral("CODIGO"), FieldType::String, 4},
                  FieldDesc{QStringLiteral("NOME"), FieldType::String, 30},
                  FieldDesc{QStringLiteral("OCULTO"), FieldType::String, 10}});
        p.appendRow({QStringLiteral("0001"), QStringLiteral("Ana Souza"), QStringLiteral("x")});
        p.appendRow({QStringLiteral("0002"), QStringLiteral("Bruno Lima"), QStringLiteral("y")});
        p.appendRow({QStringLiteral("0003"), QStringLiteral("Carla Souza"), QStringLiteral("z")});
        cds->setData(p);
    }
    QString code() const { return cds->fieldByName(u"CODIGO")->asString(); }

    ClientDataSet* cds;
    QStringList calls;
    // Static because createForm runs FormCreate before the caller has an instance on which a
    // member could be set. It must be put back to false, or every later Screen would fail too.
    static inline bool failCreate = false;
};

// Object names in menu order. Separators are listed as well, under their own names, so an index
// here is the index in actions().
QStringList actionNames(QMenu* menu)
{
    QStringList out;
    for (QAction* a : menu->actions())
        out << a->objectName();
    return out;
}

} // namespace

// The slots share one recording interaction, which keeps the messages the forms show and answers
// their questions from a queue, so no test waits for a person.
class TestBaseForms : public QObject
{
    Q_OBJECT
    RecordingInteraction rec;

private Q_SLOTS:
    // Qt Test runs this before each test function and each data row, so messages and queued
    // answers never carry over from one to the next.
    void init()
    {
        rec.reset();
        setInteraction(&rec);
    }
    // Withdraws the pointer to rec after each test; init puts it back for the next one.
    void cleanup() { setInteraction(nullptr); }

    void components()
    {
        std::unique_ptr<Screen> s(createForm<Screen>());
        // The lookup is by object name and for plain QObject, so one loop covers widgets, menu
        // items and the data source alike. Renaming a component breaks this list.
        for (const char* name :
             {"panMenu",      "sbtIncluir",  "sbtAlterar",    "sbtExcluir",   "sbtProcurar",
              "sbtVerificar", "sbtCancelar", "sbtConfirmar",  "sbtImprimir",  "sbtAjuda",
              "sbtFechar",    "pgcPadrao",   "tshPadrao",     "panDbgPadrao", "scbFolhaDados",
              "dbgPadrao",    "dtsPadrao",   "panNavigator",  "dbtNome",      "dbnPadrao",
              "lblCodTela",   "msgPadrao",   "mnuManutencao", "mnuIncluir",   "mnuConfirmar"})
            QVERIFY2(s->findChild<QObject*>(QString::fromLatin1(name)), name);
        QCOMPARE(s->sbtIncluir->Hint(), QStringLiteral("Incluir"));
        QCOMPARE(s->sbtFechar->Hint(), QStringLiteral("Fechar"));
        QVERIFY(!s->sbtIncluir->icon().isNull());
        QCOMPARE(s->mnuIncluir->Caption(), QStringLiteral("&Incluir"));
        // Comparing the whole list also proves that createForm ran FormCreate once and not twice.
        QCOMPARE(s->calls, QStringList{"FormCreate"});
    }

    void createReportsErrors()
    {
        // An error in FormCreate is reported and the form still exists.
        Screen::failCreate = true;
        std::unique_ptr<Screen> s(createForm<Screen>());
        // Reset before the first check, because a failing QVERIFY or QCOMPARE returns from the
        // function and would leave the flag set for the following tests.
        Screen::failCreate = false;
        QVERIFY(s);
        QCOMPARE(rec.messages().size(), size_t(1));
        QCOMPARE(rec.messages()[0].text, QStringLiteral("Servidor indisponível."));
    }

    // One screen goes through insert, edit, cancel and delete, and each step starts from the row
    // and count the last one left. The count goes from 3 to 4 with the insert, stays at 4 when the
    // delete is refused, and returns to 3 when it is confirmed.
    void commands()
    {
        std::unique_ptr<Screen> s(createForm<Screen>());
        s->load();
        QVERIFY(s->mnuIncluir->isEnabled() && s->sbtIncluir->isEnabled());
        QVERIFY(!s->sbtConfirmar->isEnabled());

        s->sbtIncluir->click();
        QCOMPARE(s->cds->state(), DataSetState::Insert);
        QVERIFY(s->sbtConfirmar->isEnabled() && !s->sbtIncluir->isEnabled());
        s->cds->fieldByName(u"CODIGO")->setAsString(QStringLiteral("0004"));
        s->mnuConfirmar->trigger(); // the menu item runs the same handler
        QCOMPARE(s->cds->state(), DataSetState::Browse);
        QCOMPARE(s->cds->recordCount(), 4);

        // The insert left another row current. Moving to "0001" fixes the name expected after the
        // cancel and the code named in the delete question.
        QVERIFY(s->cds->locate(QStringLiteral("CODIGO"), QStringLiteral("0001")));
        s->sbtAlterar->click();
        QCOMPARE(s->cds->state(), DataSetState::Edit);
        s->cds->fieldByName(u"NOME")->setAsString(QStringLiteral("Outro"));
        s->sbtCancelar->click();
        QCOMPARE(s->cds->fieldByName(u"NOME")->asString(), QStringLiteral("Ana Souza"));

        // The answer is queued before the click because the handler asks its question while
        // click() is still running.
        rec.queueAnswer(mrNo);
        s->sbtExcluir->click();
        QCOMPARE(s->cds->recordCount(), 4);
        rec.queueAnswer(mrYes);
        s->sbtExcluir->click();
        QCOMPARE(s->cds->recordCount(), 3);
        QCOMPARE(rec.messages().back().text, QStringLiteral("Confirma exclusão?"));
        // Enter answers "Não", and the question names the row.
        QCOMPARE(rec.messages().back().options.defaultButton, unsigned(mbNo));
        QCOMPARE(rec.messages().back().options.detail, QStringLiteral("Código 0001"));
        // Ctrl+Delete in the grid puts the same question the same way.
        rec.queueAnswer(mrNo);
        // With "0001" deleted, the row now current is "0002", which the detail checked below
        // confirms. The answer is No, so the count stays at 3.
        QTest::keyClick(s->dbgPadrao, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(s->cds->recordCount(), 3);
        QCOMPARE(rec.messages().back().text, QStringLiteral("Confirma exclusão?"));
        QCOMPARE(rec.messages().back().options.defaultButton, unsigned(mbNo));
        QCOMPARE(rec.messages().back().options.detail, QStringLiteral("Código 0002"));

        // A derived handler replaces the base's, from the button and from the menu.
        s->sbtVerificar->click();
        s->mnuVerificar->trigger();
        QCOMPARE(s->calls, (QStringList{"FormCreate", "Verificar", "Verificar"}));
    }

    // startRow is a record number counted from 1, and found is the code of the row the search
    // should stop on.
    void search_data()
    {
        QTest::addColumn<int>("startRow");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("found"); // empty: not found, row unchanged
        // Row 1, "Ana Souza", matches too. Expecting "0003" shows that the search starts after the
        // current row, and the lower-case text shows that case is ignored.
        QTest::newRow("next after current") << 1 << "souza"
                                            << "0003";
        // Nothing follows row 3, so the search goes on from the top and finds row 1.
        QTest::newRow("wraps around") << 3 << "souza"
                                      << "0001";
        QTest::newRow("code column") << 1 << "0002"
                                     << "0002";
        QTest::newRow("hidden field ignored") << 1 << "z"
                                              << "0003"; // "Carla Souza"
        // Only the hidden value of row 2 contains "y". A search that looked at hidden fields would
        // stop on "0002" instead of failing.
        QTest::newRow("hidden only") << 1 << "y"
                                     << "";
        QTest::newRow("absent") << 2 << "Zé"
                                << "";
    }
    // Checks the result and the position together: procurar() returns true and moves to the found
    // row, or returns false and leaves the current row as it was.
    void search()
    {
        QFETCH(int, startRow);
        QFETCH(QString, text);
        QFETCH(QString, found);
        std::unique_ptr<Screen> s(createForm<Screen>());
        s->load();
        s->cds->setRecNo(startRow);
        // Read after setRecNo, so it is the code of the starting row, which a failed search must
        // keep.
        const QString before = s->code();
        QCOMPARE(s->procurar(text), !found.isEmpty());
        QCOMPARE(s->code(), found.isEmpty() ? before : found);
    }

    void gridKeyPress()
    {
        // The grid's key press reaches the screen's handler, which may discard the key.
        std::unique_ptr<Screen> s(createForm<Screen>());
        s->load();
        s->dbgPadrao->addColumn(QStringLiteral("NOME"), 200);
        s->resize(640, 400);
        s->show();
        // Without an active window QApplication::focusWidget() can be null, and the key clicks
        // below would have no target.
        QVERIFY(QTest::qWaitForWindowActive(s.get()));
        s->cds->first();
        s->dbgPadrao->setFocus();
        // The focus widget is looked up anew for each key, since starting to edit can move the
        // focus away from the grid.
        for (char c : {'Z', '9', 'e'}) // to whichever control has the key focus
            QTest::keyClick(QApplication::focusWidget(), c);
        // All three keys reached the handler. It cleared only the "9", so "Z" and "e" go on to the
        // field and replace "Ana Souza" with "Ze".
        QCOMPARE(s->keys, (QList<QChar>{u'Z', u'9', u'e'}));
        QCOMPARE(s->cds->state(), DataSetState::Edit);
        // Return ends the typing in the cell before post() stores the row.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        s->cds->post();
        QCOMPARE(s->cds->fieldByName(u"NOME")->asString(), QStringLiteral("Ze"));
    }

    void menuPositions()
    {
        std::unique_ptr<Screen> s(createForm<Screen>());
        // Creates a menu item and inserts it at pos. The key is a number that shows up as a
        // shortcut: 119, 117 and 121 appear below as F8, F6 and F10, the number less 111. Without
        // a key it stays 0.
        auto add = [&](const char* name, const char* caption, int pos, int key = 0) {
            auto* item =
                new TMenuItem(s.get(), QString::fromLatin1(name), QString::fromUtf8(caption), key);
            s->insertMenuItem(item, pos);
            return item;
        };
        // The positions are not final indexes. mnuGeraNF asks for 8 and ends at index 6, and N1
        // asks for 10 and ends at 8, still ahead of mnuCancelar. What matters is the order the
        // items end up in, which is checked next.
        add("mnuFiltro", "&Filtrar", 5, 119);
        add("mnuGeraNF", "&Gerar NF", 8, 117);
        add("mnuCancelNF", "&Cancelar NF", 9, 121);
        TMenuItem* n1 = add("N1", "-", 10);
        QCOMPARE(actionNames(s->mnuManutencao),
                 (QStringList{"mnuIncluir", "mnuAlterar", "mnuExcluir", "mnuProcurar",
                              "mnuVerificar", "mnuFiltro", "mnuGeraNF", "mnuCancelNF", "N1",
                              "mnuCancelar", "mnuConfirmar"}));
        QVERIFY(s->mnuManutencao->actions().at(8)->isSeparator());
        // What the menu shows: the separator as a plain line, not a "-" item, and the
        // base's keys going up around the screen's own.
        QCOMPARE(n1->Caption(), QStringLiteral("-"));
        // Each entry is the text and the shortcut, while a separator's text is put between bars.
        // "||" therefore means a separator with empty text; had it kept its caption, the entry
        // would read "|-|".
        QStringList shown;
        for (QAction* a : s->mnuManutencao->actions())
            shown << (a->isSeparator() ? QStringLiteral("|") + a->text() + QStringLiteral("|")
                                       : a->text() + QLatin1Char(' ') + a->shortcut().toString());
        QCOMPARE(shown, (QStringList{"&Incluir F2", "&Alterar F3", "&Excluir F4", "&Procurar F5",
                                     "&Verificar F7", "&Filtrar F8", "&Gerar NF F6",
                                     "&Cancelar NF F10", "||", "&Cancelar F11", "C&onfirmar F12"}));

        // Tool buttons go before the help button unless told otherwise.
        auto* geraNF = new TButtonFlat(nullptr, QStringLiteral("btnGeraNF"));
        auto* filtro = new TButtonFlat(nullptr, QStringLiteral("btnFiltro"));
        s->insertToolButton(geraNF, s->sbtImprimir);
        s->insertToolButton(filtro);
        QStringList order;
        QLayout* bar = s->panMenu->layout();
        // Layout items such as spacers have no widget, so widget() returns null for them and they
        // are left out of the order.
        for (int i = 0; i < bar->count(); ++i) {
            if (QWidget* w = bar->itemAt(i)->widget())
                order << w->objectName();
        }
        // Only the five buttons from the first inserted one onwards are compared, so the buttons
        // before it do not matter here.
        const qsizetype at = order.indexOf(QStringLiteral("btnGeraNF"));
        QCOMPARE(order.mid(at, 5),
                 (QStringList{"btnGeraNF", "sbtImprimir", "btnFiltro", "sbtAjuda", "sbtFechar"}));
    }

    // Geometry written for the classic font follows a wider one: lengths scale, a column is
    // never narrower than its title, a number's title stands right.
    void geometryFollowsTheFont()
    {
        QFont wide;
        wide.setPixelSize(24);
        // Makes sure that the font really changes the scale; at a factor of 1 the width checks
        // below would prove little.
        QVERIFY(fontScale(wide) > 1.5);
        // The result is rounded to the nearest whole pixel: a factor of 1.6, for example, would
        // turn 100 into 160.
        QCOMPARE(scaled(100, wide), int(std::lround(100 * fontScale(wide))));
        QFont narrow;
        narrow.setPixelSize(5);
        QCOMPARE(scaled(100, narrow), 100); // never below what is written

        // The order of declaration matters: locals are destroyed in reverse, so the grid goes
        // first, while its source and dataset still exist.
        ClientDataSet data(nullptr, QStringLiteral("cdsTeste"));
        data.addField(QStringLiteral("QTREFEICAO"), FieldType::Float, 0)
            ->setDisplayLabel(QStringLiteral("Qtde. Refeições"));
        data.addField(QStringLiteral("NOME"), FieldType::String, 30);
        DataSource source(nullptr, QStringLiteral("dtsTeste"));
        source.setDataSet(&data);
        TDBGrid grid(nullptr, QStringLiteral("dbgTeste"));
        grid.setFont(wide);
        grid.setDataSource(&source);
        // 20 is far too narrow for "Qtde. Refeições", so the title decides this width. The next
        // column has room for its title and is simply scaled.
        grid.addColumn(QStringLiteral("QTREFEICAO"), 20);
        grid.addColumn(QStringLiteral("NOME"), 100);
        // The packet has field descriptions but no rows, so the widths checked below do not come
        // from any cell contents.
        data.setData(Packet({FieldDesc{QStringLiteral("QTREFEICAO"), FieldType::Float, 0},
                             FieldDesc{QStringLiteral("NOME"), FieldType::String, 30}}));
        QVERIFY(grid.columnWidth(0) >
                QFontMetrics(wide).horizontalAdvance(QStringLiteral("Qtde. Refeições")));
        QCOMPARE(grid.columnWidth(1), scaled(100, wide));
        const auto align = [&](int column) {
            return grid.model()
                ->headerData(column, Qt::Horizontal, Qt::TextAlignmentRole)
                .value<Qt::Alignment>();
        };
        // Tested as a flag and not for equality, because the alignment may also carry a vertical
        // part.
        QVERIFY(align(0) & Qt::AlignRight);
        QVERIFY(align(1) & Qt::AlignLeft);
    }

    // The first showing widens a screen until its grids show every column; the height the
    // window gains later goes to the grid.
    void openingSizeShowsTheGrids()
    {
        // Declared before the screen on purpose: the unique_ptr is destroyed first and takes the
        // screen out of the area, which would otherwise delete its child a second time.
        QMdiArea area;
        area.resize(1600, 1000);
        area.show();
        std::unique_ptr<Screen> s(createForm<Screen>());
        s->dbgPadrao->addColumn(QStringLiteral("CODIGO"), 300);
        s->dbgPadrao->addColumn(QStringLiteral("NOME"), 900);
        s->load();
        QMdiSubWindow* sub = area.addSubWindow(s.get());
        s->showNormalInFront();
        QVERIFY(QTest::qWaitForWindowExposed(sub));
        // Lets pending resize and layout events run, so that the sizes read next are settled.
        QCoreApplication::processEvents();
        QTableView* grid = s->dbgPadrao;
        // A viewport at least as wide as the header has no column left to scroll to. On failure
        // the message gives both widths.
        QVERIFY2(grid->viewport()->width() >= grid->horizontalHeader()->length(),
                 qPrintable(QStringLiteral("%1 < %2")
                                .arg(grid->viewport()->width())
                                .arg(grid->horizontalHeader()->length())));
        const int before = grid->height();
        sub->resize(sub->width(), sub->height() + 120);
        QCoreApplication::processEvents();
        QCOMPARE(grid->height(), before + 120);
    }

    // A wider window widens the fill column; the operator's layout (child window, column
    // widths) comes back on the next opening, and a layout kept by another operator does
    // not.
    void layoutIsKeptPerOperator()
    {
        QTemporaryDir dir;
        // Points the layout at a temporary folder, so the test neither reads nor changes a layout
        // kept elsewhere.
        setLayoutFile(dir.filePath(QStringLiteral("layout.ini")));
        UserContext context = userContext();
        context.operatorCode = QStringLiteral("MARIA");
        setUserContext(context);
        QMdiArea area;
        area.resize(1400, 900);
        area.show();
        // Builds, fills and shows the screen the same way each time, so the openings differ only
        // in what is kept for the operator. The caller owns the returned screen.
        auto open = [&] {
            auto* s = createForm<Screen>();
            s->dbgPadrao->addColumn(QStringLiteral("CODIGO"), 60);
            s->dbgPadrao->addColumn(QStringLiteral("NOME"), 200);
            s->dbgPadrao->setFillColumn(1);
            s->load();
            area.addSubWindow(s);
            s->showNormalInFront();
            QCoreApplication::processEvents();
            return s;
        };
        std::unique_ptr<Screen> first(open());
        // Sub-windows are listed in order of creation, so the last one belongs to the screen just
        // opened.
        QMdiSubWindow* sub = area.subWindowList().last();
        const int name = first->dbgPadrao->columnWidth(1);
        sub->resize(sub->width() + 200, sub->height());
        QCoreApplication::processEvents();
        // All of the extra 200 pixels go to column 1, the fill column, and none to the code
        // column.
        QCOMPARE(first->dbgPadrao->columnWidth(1), name + 200);
        // 150 and the geometry below differ from what open() sets up, so finding them again means
        // they were restored.
        first->dbgPadrao->setColumnWidth(0, 150);
        sub->setGeometry(30, 40, 900, 500);
        QCoreApplication::processEvents();
        sub->hide(); // kept as the screen goes
        // The first screen must be gone before the next opening, because its layout is kept on the
        // way out.
        first.reset();

        std::unique_ptr<Screen> again(open());
        QCOMPARE(area.subWindowList().last()->geometry(), QRect(30, 40, 900, 500));
        QCOMPARE(again->dbgPadrao->columnWidth(0), 150);
        again.reset();

        // The operator is switched before the screen opens, since the layout is looked up for
        // whoever is current then.
        context.operatorCode = QStringLiteral("JOAO");
        setUserContext(context);
        std::unique_ptr<Screen> other(open());
        QVERIFY(area.subWindowList().last()->geometry() != QRect(30, 40, 900, 500));
        QVERIFY(other->dbgPadrao->columnWidth(0) != 150);
        other.reset();
        // Later tests must not go on using a file in the temporary folder, which is removed when
        // dir is destroyed.
        setLayoutFile(QString());
    }

    void closeKeepsInstance()
    {
        QMdiArea area;
        area.resize(800, 600);
        area.show();
        // A QPointer turns null when its object is deleted, so the checks on s below prove that
        // closing only hides the screen.
        QPointer<Screen> s(createForm<Screen>());
        s->load();
        QMdiSubWindow* sub = area.addSubWindow(s);
        s->showNormalInFront();
        QVERIFY(sub->isVisible());
        s->sbtFechar->click();
        QVERIFY(s);
        QVERIFY(!sub->isVisible());
        QCOMPARE(s->cds->recordCount(), 3); // the data survives
        // Maximized first, so that showNormalInFront has a state to undo as well as a window to
        // bring forward.
        sub->showMaximized();
        s->showNormalInFront();
        QVERIFY(sub->isVisible());
        QVERIFY(!sub->isMaximized() && !sub->isMinimized());
        sub->close(); // the window's own close button
        QVERIFY(s && !sub->isVisible());
    }

    void dialogBase()
    {
        // A local class cannot have Q_OBJECT; plain virtual overrides are enough here. Each logs
        // its name, so calls gives the order of events.
        struct Dialog : TfrmRotiGeral
        {
            QStringList calls;
            void FormCreate() override { calls << QStringLiteral("create"); }
            void FormActivate(QObject*) override { calls << QStringLiteral("activate"); }
            // The base decides the close action and a is left as it set it; the override only adds
            // the log entry.
            void FormClose(QObject* s, CloseAction& a) override
            {
                TfrmRotiGeral::FormClose(s, a);
                calls << QStringLiteral("close");
            }
            void sbtConfirmaClick(QObject*) override { calls << QStringLiteral("confirma"); }
        };
        std::unique_ptr<Dialog> d(createForm<Dialog>());
        for (const char* name :
             {"lblCodTela", "grbDadosRel", "panMenu", "panBotoes", "sbtConfirma", "msgPadrao"})
            QVERIFY2(d->findChild<QObject*>(QString::fromLatin1(name)), name);
        QCOMPARE(d->sbtConfirma->Hint(), QStringLiteral("Confirmar (Enter)"));
        QCOMPARE(d->sbtFechar->Hint(), QStringLiteral("Fechar (Esc)"));
        // Placed inside the group box, so that Enter comes from a control within the dialog and
        // not from the dialog itself.
        auto* edit = new QLineEdit(d->grbDadosRel);
        d->show();
        d->sbtConfirma->click();
        QTest::keyClick(edit, Qt::Key_Return);    // Enter in a control confirms
        QTest::keyClick(d.get(), Qt::Key_Escape); // closes through FormClose: hidden
        QVERIFY(!d->isVisible());
        d->show();
        d->close();
        // In order: creation, the first show, the button click, Enter, Escape, the second show and
        // close(). The second show activates again but does not create again.
        QCOMPARE(d->calls, (QStringList{"create", "activate", "confirma", "confirma", "close",
                                        "activate", "close"}));
    }

    // The report screens take the same keys: Enter previews, Escape closes (and frees).
    void reportBaseKeys()
    {
        struct Report : TfrmDadosGerRel
        {
            int previews = 0;
            void sbtVisualizarClick(QObject*) override { ++previews; }
        };
        // The form frees itself on closing, so a QPointer watches it; a unique_ptr would delete it
        // a second time.
        QPointer<Report> r(createForm<Report>());
        auto* edit = new QLineEdit(r->grbDadosRel);
        r->show();
        // This is the keypad's Enter, which Qt reports as a different key from the Return used for
        // the dialog above.
        QTest::keyClick(edit, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(r->previews, 1);
        QCOMPARE(r->sbtVisualizar->focusPolicy(), Qt::TabFocus);
        QTest::keyClick(edit, Qt::Key_Escape);
        QVERIFY(!r->isVisible());
        // Deferred deletion waits for the event loop. Sending these events by hand completes it
        // now, so that r can be checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(r.isNull());
    }

    void reportBase()
    {
        std::unique_ptr<TfrmDadosGerRel> r(createForm<TfrmDadosGerRel>());
        for (const char* name : {"lblCodTela", "lblCodRel", "grbDadosRel", "bvlSeparator",
                                 "panRelat", "panMenu", "msgPadrao", "rpddPadrao"})
            QVERIFY2(r->findChild<QObject*>(QString::fromLatin1(name)), name);
        QCOMPARE(r->msgPadrao->Msg(QStringLiteral("NovoCaption")),
                 QStringLiteral("Título do relatório"));
        QCOMPARE(r->msgPadrao->Msg(QStringLiteral("VD_TRAD")),
                 QStringLiteral("Validando tradução de relatórios"));
        TReportParams params{{QStringLiteral("P_CDFILIAL"), {}}, {QStringLiteral("P_DTFIN"), {}}};
        // The handler gets the list by reference, so the value it sets is there in params after
        // requestQueryParams returns. A QVERIFY that fails in here leaves only the lambda, not the
        // test.
        r->rpddPadrao->BeforeGetQueryParams = [](TReportParams& list, bool&) {
            if (ExistParam(list, QStringLiteral("P_CDFILIAL")))
                ParamByName(list, QStringLiteral("P_CDFILIAL"))->value = QStringLiteral("_0001_");
            QVERIFY(!ExistParam(list, QStringLiteral("P_CDCLIENTE")));
        };
        r->rpddPadrao->requestQueryParams(params);
        QCOMPARE(params[0].value.toString(), QStringLiteral("_0001_"));
    }
};

QTEST_MAIN(TestBaseForms)
#include "tst_baseforms.moc"
