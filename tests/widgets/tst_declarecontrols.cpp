// A screen's controls declared as a table: what each row builds and where it goes, the
// members and handlers it binds, the tab chain, and the rows that do not fit their form.

#include "buttons.h"
#include "clientdataset.h"
#include "datasource.h"
#include "dateeditplus.h"
#include "dbgrid.h"
#include "declarecontrols.h"
#include "focusevents.h"
#include "maskedit.h"
#include "menuitem.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTest>
#include <QVBoxLayout>

#include <stdexcept>

using namespace adv;

namespace {

// A form as a screen writes one: members, handlers named after component and event, and
// one control of its own before the table (as a base form's).
class Form : public QWidget
{
public:
    // Makes what the table takes as given: "panBase" for its Inherited row and "dtsLista" for the
    // pick button's data source, both referred to by object name. It leaves declare() to the
    // caller, so a test can also hand a bare form its own rows.
    Form()
    {
        // buildsEachRow expects this name as the parent of mnuFiltro, whose row gives no parent.
        setObjectName(QStringLiteral("frmTeste"));
        base = new QFrame(this);
        base->setObjectName(QStringLiteral("panBase"));
        auto* lista = new ClientDataSet(this, QStringLiteral("cdsLista"));
        dtsLista = new DataSource(this, QStringLiteral("dtsLista"));
        dtsLista->setDataSet(lista);
    }

    // base and dtsLista are set by the constructor; the other pointers stay null until declare()
    // has filled them through the rows' .into, so tests must not dereference them earlier.
    QFrame* base = nullptr;
    DataSource* dtsLista = nullptr;
    QGroupBox* grbPeriodo = nullptr;
    QLabel* lblIni = nullptr;
    TDateEditPlus* depIni = nullptr;
    TMaskEdit* medCodigo = nullptr;
    QGroupBox* grbEscolha = nullptr;
    QRadioButton* rbtTodos = nullptr;
    QRadioButton* rbtLista = nullptr;
    TBtnPesquisa* sbtPesq = nullptr;
    QScrollArea* scbGrade = nullptr;
    TDBGrid* dbgGrade = nullptr;
    QSplitter* splGrade = nullptr;
    TMenuItem* mnuFiltro = nullptr;
    TButtonFlat* btnFiltro = nullptr;

    // One "handler:sender" entry per call, in the order the handlers ran, such as
    // "depIniEnter:depIni". A missing, doubled or misplaced call therefore shows up in a single
    // list comparison.
    QStringList calls;
    // The handler's name comes from the caller and the object name from the sender, so an entry
    // proves both which handler ran and which control was passed to it. The sender must not be
    // null.
    void record(const char* handler, QObject* sender)
    {
        calls << QString::fromLatin1(handler) + QLatin1Char(':') + sender->objectName();
    }
    // The handlers share one signature, so a row can bind any of them by member pointer, whatever
    // the kind of control.
    void grbPeriodoExit(QObject* s) { record("grbPeriodoExit", s); }
    void depIniEnter(QObject* s) { record("depIniEnter", s); }
    void medCodigoChange(QObject* s) { record("medCodigoChange", s); }
    void rbtTodosClick(QObject* s) { record("rbtTodosClick", s); }
    void rbtListaChecked(QObject* s) { record("rbtListaChecked", s); }
    void sbtPesqClick(QObject* s) { record("sbtPesqClick", s); }
    void btnFiltroClick(QObject* s) { record("btnFiltroClick", s); }

    // Call it once per form: it gives the form a layout, and a Qt widget that has one refuses a
    // second. Parents stand in rows before their children, but lblIni names depIni as its
    // associate one row before depIni is declared, so that link can be made only once the later
    // row is built.
    void declare()
    {
        using enum ControlKind;
        using F = Form;
        // The form's own layout holds just the base frame. The frame's inner layout comes from the
        // table, where the Inherited row asks for a Row and the rows with parent "panBase" fill
        // it.
        auto* frame = new QVBoxLayout(this);
        frame->addWidget(base);
        // clang-format off
        declareControls(*this, {
            {.name = u"panBase", .kind = Inherited, .layout = ControlLayout::Row},
            {.name = u"grbPeriodo", .kind = GroupBox, .parent = u"panBase",
             .caption = QStringLiteral("Período"), .font = ControlFont::Bold,
             .layout = ControlLayout::Grid, .margins = QMargins(6, 2, 6, 4),
             .onExit = &F::grbPeriodoExit, .into = &grbPeriodo},
            {.name = u"lblIni", .kind = Label, .parent = u"grbPeriodo",
             .caption = QStringLiteral("&Inicial"), .font = ControlFont::Regular,
             .associate = u"depIni", .into = &lblIni},
            {.name = u"depIni", .kind = DateEdit, .parent = u"grbPeriodo",
             .at = {0, 1}, .tab = 1, .onEnter = &F::depIniEnter, .into = &depIni},
            {.name = u"medCodigo", .kind = MaskEdit, .parent = u"grbPeriodo",
             .at = {1, 1}, .tab = 2, .mask = u">aaaa;0; ", .maxLength = 4,
             .onChange = &F::medCodigoChange, .into = &medCodigo},
            {.name = u"grbEscolha", .kind = GroupBox, .parent = u"panBase",
             .at = {.stretch = 1, .space = 16}, .layout = ControlLayout::Column,
             .stretchEnd = true, .into = &grbEscolha},
            {.name = u"linha", .kind = Band, .parent = u"grbEscolha",
             .layout = ControlLayout::Row},
            {.name = u"rbtTodos", .kind = RadioButton, .parent = u"linha",
             .caption = QStringLiteral("Todos"), .tab = 3, .checked = true,
             .onClick = &F::rbtTodosClick, .into = &rbtTodos},
            {.name = u"rbtLista", .kind = RadioButton, .parent = u"linha",
             .caption = QStringLiteral("Lista"), .tab = 4,
             .onChecked = &F::rbtListaChecked, .into = &rbtLista},
            {.name = u"sbtPesq", .kind = PickButton, .parent = u"linha",
             .hint = QStringLiteral("Pesquisar"), .tab = 5, .enabled = false,
             .associate = u"rbtLista", .title = QStringLiteral("Lista"),
             .dataSource = u"dtsLista", .emptyError = QStringLiteral("Lista vazia."),
             .onClick = &F::sbtPesqClick, .into = &sbtPesq},
            {.name = u"splGrade", .kind = Splitter, .parent = u"panBase",
             .layout = ControlLayout::Column, .into = &splGrade},
            {.name = u"scbGrade", .kind = ScrollBox, .parent = u"splGrade", .into = &scbGrade},
            {.name = u"dbgGrade", .kind = DataGrid, .parent = u"scbGrade", .into = &dbgGrade},
            {.name = u"mnuFiltro", .kind = MenuItem, .caption = QStringLiteral("&Filtrar"),
             .hint = QStringLiteral("Filtrar"), .shortCut = 119, .enabled = false,
             .into = &mnuFiltro},
            {.name = u"btnFiltro", .kind = Button, .parent = u"panBase",
             .hint = QStringLiteral("Filtrar"), .glyph = u"filtro", .follows = u"mnuFiltro",
             .onClick = &F::btnFiltroClick, .into = &btnFiltro},
        });
        // clang-format on
    }
};

// The meta-object's name includes the namespace, hence "adv::TMaskEdit" in the expected values. A
// class without Q_OBJECT would report its nearest base that has it.
QString className(const QObject* o)
{
    return QString::fromLatin1(o->metaObject()->className());
}

} // namespace

// Each test makes a fresh Form, so no focus, checked state or logged call carries over from one to
// the next.
class TestDeclareControls : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row builds its class under its parent, named as the row says, in its member.
    void buildsEachRow_data()
    {
        // "parent" is the object name of the QObject parent found after the build, which is not
        // always the parent the row names.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("cls");
        QTest::addColumn<QString>("parent");
        QTest::newRow("group box") << "grbPeriodo"
                                   << "QGroupBox"
                                   << "panBase";
        QTest::newRow("label") << "lblIni"
                               << "QLabel"
                               << "grbPeriodo";
        QTest::newRow("date edit") << "depIni"
                                   << "adv::TDateEditPlus"
                                   << "grbPeriodo";
        QTest::newRow("mask edit") << "medCodigo"
                                   << "adv::TMaskEdit"
                                   << "grbPeriodo";
        // The row's parent is the band "linha", but a band is a layout and owns no widgets. The
        // widget parent is the group box around it, as for the pick button below.
        QTest::newRow("band's option") << "rbtTodos"
                                       << "QRadioButton"
                                       << "grbEscolha";
        QTest::newRow("pick button") << "sbtPesq"
                                     << "adv::TBtnPesquisa"
                                     << "grbEscolha";
        QTest::newRow("splitter") << "splGrade"
                                  << "QSplitter"
                                  << "panBase";
        QTest::newRow("scroll box") << "scbGrade"
                                    << "QScrollArea"
                                    << "splGrade";
        // QScrollArea moves the widget it is given under its viewport, so the grid's parent is
        // that viewport and not scbGrade itself.
        QTest::newRow("grid in its scroll box") << "dbgGrade"
                                                << "adv::TDBGrid"
                                                << "qt_scrollarea_viewport";
        QTest::newRow("menu item") << "mnuFiltro"
                                   << "adv::TMenuItem"
                                   << "frmTeste";
        QTest::newRow("button") << "btnFiltro"
                                << "adv::TButtonFlat"
                                << "panBase";
    }
    void buildsEachRow()
    {
        QFETCH(QString, name);
        QFETCH(QString, cls);
        QFETCH(QString, parent);
        Form form;
        form.declare();
        // The search is for a QObject, not a QWidget, so that it finds the menu item too, and it
        // goes down through nested children.
        QObject* built = form.findChild<QObject*>(name);
        QVERIFY(built);
        QCOMPARE(className(built), cls);
        QCOMPARE(built->parent()->objectName(), parent);
        // Holds the member for each data row above; a new data row needs its member added here, or
        // the last check fails for it.
        const QList<QObject*> members{form.grbPeriodo, form.lblIni,   form.depIni,
                                      form.medCodigo,  form.rbtTodos, form.sbtPesq,
                                      form.splGrade,   form.scbGrade, form.dbgGrade,
                                      form.mnuFiltro,  form.btnFiltro};
        QVERIFY(members.contains(built));
    }

    // Cells, rows with their stretch and space, a band, a splitter, a scroll box; the
    // settings each kind takes.
    void placesAndSets()
    {
        Form form;
        form.declare();
        // The cast gives null for any other layout class, and QVERIFY then leaves the test before
        // the pointer is used.
        auto* grid = qobject_cast<QGridLayout*>(form.grbPeriodo->layout());
        QVERIFY(grid);
        QCOMPARE(grid->contentsMargins(), QMargins(6, 2, 6, 4));
        // lblIni gives no .at and lands in cell 0, 0. The pair in .at is row, then column: {1, 1}
        // puts medCodigo under depIni.
        QCOMPARE(grid->itemAtPosition(0, 0)->widget(), form.lblIni);
        QCOMPARE(grid->itemAtPosition(0, 1)->widget(), form.depIni);
        QCOMPARE(grid->itemAtPosition(1, 1)->widget(), form.medCodigo);

        auto* row = qobject_cast<QHBoxLayout*>(form.base->layout());
        QVERIFY(row);
        // Four controls name panBase as parent, and .space = 16 on grbEscolha adds a spacer item
        // before it. The spacer takes an index of its own, so grbEscolha is item 2 and its stretch
        // is read at 2.
        QCOMPARE(row->count(), 5); // group, space, group, splitter, button
        QCOMPARE(row->itemAt(0)->widget(), form.grbPeriodo);
        QCOMPARE(row->itemAt(1)->spacerItem()->sizeHint().width(), 16);
        QCOMPARE(row->itemAt(2)->widget(), form.grbEscolha);
        QCOMPARE(row->stretch(2), 1);
        QCOMPARE(row->itemAt(3)->widget(), form.splGrade);
        QCOMPARE(row->itemAt(4)->widget(), form.btnFiltro);

        auto* column = qobject_cast<QVBoxLayout*>(form.grbEscolha->layout());
        QVERIFY(column);
        // .stretchEnd adds the second item; the radio buttons and the pick button are not counted
        // here because they sit in the nested band.
        QCOMPARE(column->count(), 2); // the band, then the spare room
        auto* band = qobject_cast<QHBoxLayout*>(column->itemAt(0)->layout());
        QVERIFY(band);
        QCOMPARE(band->objectName(), QStringLiteral("linha"));
        QCOMPARE(band->itemAt(0)->widget(), form.rbtTodos);
        // Item 1 is rbtLista, declared between these two.
        QCOMPARE(band->itemAt(2)->widget(), form.sbtPesq);
        QVERIFY(column->itemAt(1)->spacerItem());
        QCOMPARE(form.splGrade->orientation(), Qt::Vertical);
        QCOMPARE(form.splGrade->widget(0), form.scbGrade);
        QCOMPARE(form.scbGrade->widget(), form.dbgGrade);
        QVERIFY(form.scbGrade->widgetResizable());

        QVERIFY(form.grbPeriodo->font().bold());
        QCOMPARE(form.grbPeriodo->title(), QStringLiteral("Período"));
        // A child widget inherits its parent's font in Qt, so under the bold group the label is
        // regular only because its row says so.
        QVERIFY(!form.lblIni->font().bold());
        // What .associate means depends on the kind: for a label it is the buddy that the "&"
        // mnemonic focuses, for the pick button it is the control returned by Associate().
        QCOMPARE(form.lblIni->buddy(), form.depIni);
        // The mask ends in a space, which must reach the control untrimmed.
        QCOMPARE(form.medCodigo->editMask(), QStringLiteral(">aaaa;0; "));
        QCOMPARE(form.medCodigo->maxLength(), 4);
        QVERIFY(form.rbtTodos->isChecked());
        QCOMPARE(form.sbtPesq->Associate(), form.rbtLista);
        QCOMPARE(form.sbtPesq->dataSource(), form.dtsLista);
        QCOMPARE(form.sbtPesq->Title(), QStringLiteral("Lista"));
        QCOMPARE(form.sbtPesq->EmptyError(), QStringLiteral("Lista vazia."));
        QCOMPARE(form.sbtPesq->Hint(), QStringLiteral("Pesquisar"));
        QVERIFY(!form.sbtPesq->isEnabled());
        QCOMPARE(form.mnuFiltro->Caption(), QStringLiteral("&Filtrar"));
        // The row's .shortCut is a plain number, and 119 must come out as F8.
        QCOMPARE(form.mnuFiltro->shortcut(), QKeySequence(Qt::Key_F8));
        QCOMPARE(form.mnuFiltro->Hint(), QStringLiteral("Filtrar"));
        QCOMPARE(form.mnuFiltro->parent(), &form);
        QVERIFY(!form.btnFiltro->icon().isNull());
        // The button follows its menu item, at once and later.
        QVERIFY(!form.btnFiltro->isEnabled());
        // btnFiltro's row sets no .enabled; its state comes from .follows alone, so enabling the
        // item must reach the button without touching it.
        form.mnuFiltro->setEnabled(true);
        QVERIFY(form.btnFiltro->isEnabled());
    }

    // Handlers run with their control as the sender, and none while the table is set up
    // (the checked option runs no handler).
    void bindsHandlers()
    {
        Form form;
        form.declare();
        QVERIFY(form.calls.isEmpty());
        // Focus events need an active window, and both the enter and the exit handler depend on
        // them.
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        form.depIni->setFocus();
        QTRY_COMPARE(form.calls, QStringList{QStringLiteral("depIniEnter:depIni")});
        form.medCodigo->setText(QStringLiteral("AB"));
        // rbtTodos is already checked, so this click changes no state, yet its onClick handler
        // must still run.
        form.rbtTodos->click();
        form.rbtLista->setChecked(true); // by code: runs as a click would
        // click() does nothing on a disabled button. btnFiltro is enabled through its menu item;
        // sbtPesq, disabled by its own row, is enabled directly.
        form.mnuFiltro->setEnabled(true);
        form.btnFiltro->click();
        form.sbtPesq->setEnabled(true);
        form.sbtPesq->click();     // the screen's handler, not the default search
        // The calls since setFocus() have left the focus on depIni, so this is the first move out
        // of grbPeriodo and its exit handler comes last in the log.
        form.rbtTodos->setFocus(); // leaves the period group
        QTRY_COMPARE(form.calls, (QStringList{QStringLiteral("depIniEnter:depIni"),
                                              QStringLiteral("medCodigoChange:medCodigo"),
                                              QStringLiteral("rbtTodosClick:rbtTodos"),
                                              QStringLiteral("rbtListaChecked:rbtLista"),
                                              QStringLiteral("btnFiltroClick:btnFiltro"),
                                              QStringLiteral("sbtPesqClick:sbtPesq"),
                                              QStringLiteral("grbPeriodoExit:grbPeriodo")}));
    }

    // The tab chain follows the rows' numbers; a pick button in it is reached by Tab.
    void chainsTabs()
    {
        Form form;
        form.declare();
        // Tab alone gives it the focus; a mouse click leaves the focus where it was.
        QCOMPARE(form.sbtPesq->focusPolicy(), Qt::TabFocus);
        QList<QWidget*> reached; // what Tab reaches from the first, in the chain's order
        // The focus chain is a ring that also holds widgets Tab skips, such as frames, hence the
        // policy test. Only the policy counts, so the disabled sbtPesq is included. With fewer
        // than five such widgets the walk would come round to depIni again and the comparison
        // would fail.
        for (QWidget* w = form.depIni; reached.size() < 5; w = w->nextInFocusChain())
            if (w->focusPolicy() & Qt::TabFocus)
                reached << w;
        QCOMPARE(reached, (QList<QWidget*>{form.depIni, form.medCodigo, form.rbtTodos,
                                           form.rbtLista, form.sbtPesq}));
    }

    // A row that does not fit its form is the screen's fault, named in the error.
    void refusesRowsThatDoNotFit_data()
    {
        // An index into rows[] in the test below; the two lists must keep the same order.
        QTest::addColumn<int>("fault");
        QTest::newRow("unknown parent") << 0;
        QTest::newRow("member of another class") << 1;
        QTest::newRow("caption on a kind without one") << 2;
        QTest::newRow("shortcut on a control") << 3;
        QTest::newRow("associate on a group box") << 4;
        QTest::newRow("unknown data source") << 5;
        QTest::newRow("inherited control the form lacks") << 6;
    }
    void refusesRowsThatDoNotFit()
    {
        QFETCH(int, fault);
        using enum ControlKind;
        // declare() is not called, so the form has just panBase and dtsLista for a row to refer
        // to.
        Form form;
        // Target for row 1, which builds a radio button into a QLabel pointer. That compiles, so
        // the mismatch has to be caught when the row is declared.
        QLabel* label = nullptr;
        // Row 4 names panBase, which the form does have, so what must be refused there is an
        // associate on a group box and not an unknown name.
        const ControlRow rows[] = {
            {.name = u"lblX", .kind = Label, .parent = u"panNada"},
            {.name = u"lblX", .kind = RadioButton, .into = &label},
            {.name = u"lblX", .kind = Panel, .caption = QStringLiteral("Painel")},
            {.name = u"lblX", .kind = Label, .shortCut = 119},
            {.name = u"lblX", .kind = GroupBox, .associate = u"panBase"},
            {.name = u"lblX", .kind = PickButton, .dataSource = u"dtsNada"},
            {.name = u"panNada", .kind = Inherited},
        };
        try {
            declareControls(form, {rows[fault]});
            // Reached only if nothing was thrown. An exception that is not a std::logic_error
            // passes the catch below and fails the test as well.
            QFAIL("accepted");
        } catch (const std::logic_error& e) {
            // The message must name the faulty row itself: for row 0 that is "lblX", and the
            // missing parent "panNada" alone would not do. On failure the message is printed.
            QVERIFY2(QString::fromUtf8(e.what()).contains(rows[fault].name), e.what());
        }
    }
};

// Supplies main() with a QApplication, which widgets need. The .moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestDeclareControls)
#include "tst_declarecontrols.moc"
