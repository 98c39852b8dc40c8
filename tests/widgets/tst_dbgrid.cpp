#include "clientdataset.h"
#include "datasource.h"
#include "dbgrid.h"
#include "dbnavigator.h"
#include "dbtext.h"
#include "errors.h"
#include "geometry.h"
#include "interaction.h"
#include "maskedit.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

using namespace adv;

namespace {

// A grid on a three-row dataset in a shown, active window, with a second control to
// leave the grid to.
struct Fixture
{
    QWidget window;
    ClientDataSet* ds = new ClientDataSet(&window, "cdsTeste");
    DataSource* source = new DataSource(&window, "dtsTeste");
    TDBGrid* grid = new TDBGrid(&window, "dbgTeste");
    QLineEdit* other = new QLineEdit(&window);
    RecordingInteraction answers;
    QStringList events;

    Fixture()
    {
        setInteraction(&answers);
        ds->addField("CODIGO", FieldType::String, 5)->setDisplayLabel("Código");
        ds->addField("NOME", FieldType::String, 20)->setDisplayLabel("Nome");
        Field* data = ds->addField("DATA", FieldType::DateTime);
        data->setDisplayLabel("Data");
        data->setEditMask("!99/99/9999;1;_");
        ds->addField("QTDE", FieldType::Float)->setDisplayLabel("Qtde.");
        Packet p({{"CODIGO", FieldType::String, 5},
                  {"NOME", FieldType::String, 20},
                  {"DATA", FieldType::DateTime, 0},
                  {"QTDE", FieldType::Float, 0}});
        p.appendRow({"00001", "Almoço", QDate(2026, 12, 1), 10.0});
        p.appendRow({"00002", "Jantar", QDate(2026, 12, 2), 20.0});
        p.appendRow({"00003", "Ceia", QDate(2026, 12, 3), 30.0});
        ds->setData(p);
        source->setDataSet(ds);
        grid->setDataSource(source);
        grid->addColumn("CODIGO", 60);
        grid->addColumn("NOME", 200);
        grid->addColumn("DATA", 80);
        grid->addColumn("QTDE", 80);
        ds->afterPost = [this](ClientDataSet&) { events << "post"; };
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(grid);
        layout->addWidget(other);
        window.resize(600, 300);
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window)); // laid out, headers sized
        grid->setFocus();
    }
    ~Fixture() { setInteraction(nullptr); }

    Field* field(const char* name) const { return ds->fieldByName(QString::fromLatin1(name)); }
    QString cell(int row, int column) const
    {
        return grid->model()->index(row, column).data().toString();
    }
    // Selects a cell as a click does.
    void click(int row, int column, Qt::KeyboardModifiers mods = {}) const
    {
        const QRect r = grid->visualRect(grid->model()->index(row, column));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, mods, r.center());
    }
    QStringList messages() { return answers.takeMessageTexts(); }
};

// Types into whatever has the focus (the grid or its open cell editor).
void type(const QString& text)
{
    for (QChar c : text)
        QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
}

void key(Qt::Key k, Qt::KeyboardModifiers mods = {})
{
    QTest::keyClick(QApplication::focusWidget(), k, mods);
}

// What the (offscreen) window shows of a widget once the events are handled, and what
// drawing the widget afresh gives.
QImage shown(QWidget* w)
{
    QApplication::processEvents();
    QWidget* window = w->window();
    const QPoint at = w->mapTo(window, QPoint());
    return window->screen()
        ->grabWindow(window->winId(), at.x(), at.y(), w->width(), w->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

QImage fresh(QWidget* w)
{
    return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

struct PaintCount : QObject
{
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        count += e->type() == QEvent::Paint;
        return false;
    }
};

} // namespace

class TestDBGrid : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void modelPassesTester();
    void showsDataset();
    void redrawnOnceWhileControlsDisabled();
    void headersShowWhatTheyHold();
    void scrollBarsShowWhatTheyHold();
    void cursorFollowsBothWays();
    void typingEditsAndLeavingPosts_data();
    void typingEditsAndLeavingPosts();
    void refusedPostKeepsRow();
    void refusedEditIsSilent();
    void appendAndInsert();
    void clickFromNewRow();
    void deleteAsks_data();
    void deleteAsks();
    void keyPressFilter();
    void enterInTheLastEntryCellPosts();
    void columnExit();
    void maskedCellAndSetText();
    void postFromOutsideWritesEditor();
    void titleClickAndEllipsis();
    void focusControl();
    void navigatorAndLabel();
    void markedRows();
};

// Rows marked with Ctrl and Shift, by mouse and keys; a plain click or move and a new load
// drop the marks; a grid without the option marks nothing.
void TestDBGrid::markedRows()
{
    Fixture f;
    f.click(0, 1, Qt::ControlModifier);
    QVERIFY(f.grid->selectedRows().isEmpty());
    f.grid->setOptions(f.grid->options() | TDBGrid::dgMultiSelect);
    f.click(2, 1, Qt::ControlModifier);
    QCOMPARE(f.grid->selectedRows(), (QList<int>{0, 2}));
    f.click(0, 1, Qt::ControlModifier);
    QCOMPARE(f.grid->selectedRows(), (QList<int>{2}));
    f.click(2, 1);
    QVERIFY(f.grid->selectedRows().isEmpty());
    f.click(0, 1, Qt::ShiftModifier);
    QCOMPARE(f.grid->selectedRows(), (QList<int>{0, 1, 2}));
    key(Qt::Key_Down);
    QVERIFY(f.grid->selectedRows().isEmpty());
    QCOMPARE(f.ds->recNo(), 2);
    key(Qt::Key_Down, Qt::ShiftModifier);
    key(Qt::Key_Down, Qt::ShiftModifier); // at the last row: no new row
    QCOMPARE(f.grid->selectedRows(), (QList<int>{1, 2}));
    QCOMPARE(f.ds->recordCount(), 3);
    QCOMPARE(f.ds->state(), DataSetState::Browse);
    key(Qt::Key_Up, Qt::ShiftModifier);
    QCOMPARE(f.grid->selectedRows(), (QList<int>{1, 2}));
    f.ds->setData(f.ds->data());
    QVERIFY(f.grid->selectedRows().isEmpty());
}

// The cell editor opens over its own cell; Enter writes it and, in the last cell that takes
// entries, posts the row (a read-only column after it does not count).
void TestDBGrid::enterInTheLastEntryCellPosts()
{
    Fixture f;
    f.click(1, 3);
    type("5");
    QVERIFY(f.grid->isEditing());
    QCOMPARE(f.grid->cellEditor()->geometry(),
             f.grid->visualRect(f.grid->model()->index(1, 3)).adjusted(1, 1, -1, -1));
    key(Qt::Key_Return);
    QCOMPARE(f.events, QStringList{"post"});
    QCOMPARE(f.ds->state(), DataSetState::Browse);
    QCOMPARE(f.cell(1, 3), QStringLiteral("5"));
    // Also on a new row, where the rows are laid out anew.
    key(Qt::Key_Insert);
    type("7");
    QCOMPARE(f.grid->cellEditor()->geometry(),
             f.grid->visualRect(f.grid->model()->index(1, 3)).adjusted(1, 1, -1, -1));
    key(Qt::Key_Escape);
    QCOMPARE(f.ds->state(), DataSetState::Browse);

    f.grid->columns().at(3)->setReadOnly(true);
    f.click(0, 1);
    type("x");
    key(Qt::Key_Return);
    QCOMPARE(f.ds->state(), DataSetState::Edit); // written, not posted
    QCOMPARE(f.events.size(), 1);
    f.click(0, 2);
    key(Qt::Key_Return); // no editor open: the row is posted from its last entry cell
    QCOMPARE(f.events.size(), 2);
    QCOMPARE(f.ds->state(), DataSetState::Browse);
    QCOMPARE(f.cell(0, 1), QStringLiteral("x"));
}

void TestDBGrid::modelPassesTester()
{
    Fixture f;
    QAbstractItemModelTester tester(f.grid->model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    f.ds->setRecNo(2);
    f.ds->insert();
    f.ds->cancel();
    f.ds->append();
    f.field("CODIGO")->setAsString("00004");
    f.field("NOME")->setAsString("Zebra");
    f.ds->post();
    f.ds->edit();
    f.field("QTDE")->setAsFloat(5);
    f.ds->post();
    f.ds->setFilter("CODIGO = '00002'");
    f.ds->setFiltered(true);
    QCOMPARE(f.grid->model()->rowCount(), 1);
    f.ds->setFiltered(false);
    f.ds->addIndexDef("Nome", "NOME");
    f.ds->setIndexName("Nome");
    QCOMPARE(f.cell(0, 1), QString("Almoço")); // a cell of the index order
    f.ds->deleteRecord();
    f.ds->close();
    QCOMPARE(f.grid->model()->rowCount(), 0);
}

void TestDBGrid::showsDataset()
{
    Fixture f;
    f.field("NOME")->onGetText = [](Field& field, QString& text, bool display) {
        text = (display ? "> " : "") + field.asString();
    };
    QCOMPARE(f.grid->model()->rowCount(), 3);
    QCOMPARE(f.cell(1, 1), QString("> Jantar")); // another row than the current one
    QCOMPARE(f.cell(2, 2), QString("03/12/2026"));
    QCOMPARE(f.cell(0, 3), QString("10"));
    QCOMPARE(f.grid->model()->headerData(2, Qt::Horizontal).toString(), QString("Data"));
    f.grid->columns().at(2)->setTitle("Dia");
    QCOMPARE(f.grid->model()->headerData(2, Qt::Horizontal).toString(), QString("Dia"));
    QCOMPARE(f.grid->columnWidth(1), scaled(200, f.grid->font())); // written for the classic font
    QCOMPARE(IndiceCol(f.grid, "DATA"), 2);
    QCOMPARE(IndiceCol(f.grid, "data"), 2);
    QCOMPARE(IndiceCol(f.grid, "OUTRO"), -1);
    QCOMPARE(IndiceCol(nullptr, "DATA"), -1);

    // A failing get-text handler neither stops the drawing nor escapes a key.
    f.field("CODIGO")->onGetText = [](Field&, QString&, bool) { throw Error("Falhou."); };
    QCOMPARE(f.cell(1, 0), QString("00002"));
    f.click(0, 0);
    type("1");
    QCOMPARE(f.messages(), QStringList{"Falhou."});
    QVERIFY(!f.grid->isEditing());
}

// A filter switched off, changed and on again with the controls disabled resets the grid
// once, to the final rows, with the cursor's row current and the model still sound.
void TestDBGrid::redrawnOnceWhileControlsDisabled()
{
    Fixture f;
    QAbstractItemModelTester tester(f.grid->model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    f.ds->setFilter("CODIGO <> '00002'");
    f.ds->setFiltered(true);
    f.ds->last();
    QSignalSpy resets(f.grid->model(), &QAbstractItemModel::modelReset);
    {
        const ClientDataSet::ControlsDisabled quiet(*f.ds);
        f.ds->setFiltered(false);
        f.ds->setFilter("CODIGO >= '00002'");
        f.ds->setFiltered(true);
        f.ds->next();
        QCOMPARE(f.grid->model()->rowCount(), 2); // still the rows it showed
        QCOMPARE(f.cell(1, 1), QString("Ceia"));
    }
    QCOMPARE(resets.count(), 1);
    QCOMPARE(f.grid->model()->rowCount(), 2);
    QCOMPARE(f.cell(0, 1), QString("Jantar"));
    QCOMPARE(f.grid->currentIndex().row(), 1);
    QCOMPARE(f.grid->model()->headerData(1, Qt::Vertical).toString(), QString("\u25B6"));
    key(Qt::Key_Up); // the grid moves the dataset as before
    QCOMPARE(f.ds->recNo(), 1);
    QCOMPARE(resets.count(), 1);
}

// The headers skip a redraw only where they would draw the same: what the window shows of
// them is what drawing them afresh gives, after resets that move the indicator, change the
// rows or keep everything.
void TestDBGrid::headersShowWhatTheyHold()
{
    Fixture f;
    const auto check = [&] {
        for (QWidget* w : {static_cast<QWidget*>(f.grid->horizontalHeader()),
                           static_cast<QWidget*>(f.grid->verticalHeader())})
            QCOMPARE(shown(w), fresh(w));
    };
    f.ds->setRecNo(3);
    check();
    f.ds->setFilter("CODIGO >= '00002'");
    f.ds->setFiltered(true); // the indicator to the first row, one row fewer
    check();
    f.ds->next();
    f.ds->setFiltered(false);
    f.ds->setFiltered(true); // the same rows again
    check();
    f.grid->columns().at(1)->setTitle("Refeição");
    check();
    f.ds->edit(); // the indicator's symbol
    check();
    f.ds->cancel();
    f.ds->close();
    check();
}

// The scroll bars show what they hold after every change of the rows: a change that leaves
// them in place draws again the vertical one only (its range follows the rows); a bar that
// comes or goes moves the other, which is drawn where it now stands.
void TestDBGrid::scrollBarsShowWhatTheyHold()
{
    Fixture f;
    Packet p({{"CODIGO", FieldType::String, 5},
              {"NOME", FieldType::String, 20},
              {"DATA", FieldType::DateTime, 0},
              {"QTDE", FieldType::Float, 0}});
    for (int i = 1; i <= 40; ++i)
        p.appendRow({QStringLiteral("%1").arg(i, 5, 10, QLatin1Char('0')), "Almoço",
                     QDate(2026, 12, 1), double(i)});
    f.ds->setData(p);
    f.window.resize(300, 300); // narrower than the columns, lower than the rows
    QScrollBar* across = f.grid->horizontalScrollBar();
    QScrollBar* down = f.grid->verticalScrollBar();
    PaintCount acrossPaints;
    across->installEventFilter(&acrossPaints);
    const auto check = [&](bool acrossShows, bool downShows) {
        QApplication::processEvents();
        QCOMPARE(across->isVisible(), acrossShows);
        QCOMPARE(down->isVisible(), downShows);
        for (QScrollBar* bar : {across, down})
            if (bar->isVisible())
                QCOMPARE(shown(bar), fresh(bar));
        QCOMPARE(shown(f.grid), fresh(f.grid)); // the corner between them too
    };
    check(true, true);
    acrossPaints.count = 0;
    f.ds->setFilter("CODIGO <= '00020'");
    f.ds->setFiltered(true);
    QApplication::processEvents();
    QCOMPARE(acrossPaints.count, 0); // where it was, as it was
    check(true, true);
    QCOMPARE(down->maximum(), 20 - down->pageStep());
    f.ds->setFilter("CODIGO <= '00003'"); // fits: the vertical bar goes
    check(true, false);
    f.ds->setFiltered(false); // and comes back
    check(true, true);
    f.window.resize(700, 300); // wide enough: the horizontal bar goes
    check(false, true);
}

void TestDBGrid::cursorFollowsBothWays()
{
    Fixture f;
    f.ds->setRecNo(3);
    QCOMPARE(f.grid->currentIndex().row(), 2);
    f.click(1, 3);
    QCOMPARE(f.ds->recNo(), 2);
    QCOMPARE(f.grid->selectedField(), f.field("QTDE"));
    key(Qt::Key_Up);
    QCOMPARE(f.ds->recNo(), 1);
    key(Qt::Key_Up); // at the top: stays
    QCOMPARE(f.ds->recNo(), 1);
    key(Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(f.ds->recNo(), 3);
    QCOMPARE(f.grid->currentIndex(), f.grid->model()->index(2, 3));
    f.grid->setCurrentIndex(f.grid->model()->index(0, 0)); // the view on its own
    QTRY_COMPARE(f.grid->currentIndex(), f.grid->model()->index(2, 3));
    QCOMPARE(f.ds->recNo(), 3);
}

void TestDBGrid::typingEditsAndLeavingPosts_data()
{
    QTest::addColumn<int>("leave"); // key that leaves the row
    QTest::addColumn<int>("recNo"); // where the cursor ends
    QTest::newRow("down") << int(Qt::Key_Down) << 3;
    QTest::newRow("up") << int(Qt::Key_Up) << 1;
}

void TestDBGrid::typingEditsAndLeavingPosts()
{
    QFETCH(int, leave);
    QFETCH(int, recNo);
    Fixture f;
    f.click(1, 3);
    type("75");
    QCOMPARE(f.ds->state(), DataSetState::Edit);
    QVERIFY(f.grid->isEditing());
    QCOMPARE(f.grid->cellEditor()->text(), QString("75")); // typing replaced the old text
    key(Qt::Key(leave));
    QCOMPARE(f.ds->state(), DataSetState::Browse);
    QCOMPARE(f.ds->recNo(), recNo);
    QCOMPARE(f.events, QStringList{"post"});
    QCOMPARE(f.cell(1, 3), QString("75"));

    // Escape cancels an edit, the typed text and the dataset's change both.
    f.click(0, 3);
    type("9");
    key(Qt::Key_Escape);
    QCOMPARE(f.ds->state(), DataSetState::Browse);
    QVERIFY(!f.grid->isEditing());
    QCOMPARE(f.cell(0, 3), QString("10"));
    QCOMPARE(f.events, QStringList{"post"});
}

void TestDBGrid::refusedPostKeepsRow()
{
    Fixture f;
    f.ds->beforePost = [](ClientDataSet& ds) {
        if (ds.fieldByName(u"QTDE")->asFloat() > 50)
            throw Error("Quantidade alta.");
    };
    f.click(0, 3);
    type("99");
    key(Qt::Key_Down);
    QCOMPARE(f.messages(), QStringList{"Quantidade alta."});
    QCOMPARE(f.ds->state(), DataSetState::Edit);
    QCOMPARE(f.ds->recNo(), 1);
    QCOMPARE(f.grid->currentIndex().row(), 0);
    QCOMPARE(f.field("QTDE")->asFloat(), 99.0);
    // Clicking another row is refused the same way; a corrected entry then leaves.
    f.click(2, 3);
    QCOMPARE(f.messages(), QStringList{"Quantidade alta."});
    QCOMPARE(f.ds->recNo(), 1);
    type("5");
    f.click(2, 3);
    QCOMPARE(f.ds->state(), DataSetState::Browse);
    QCOMPARE(f.ds->recNo(), 3);
    QCOMPARE(f.cell(0, 3), QString("5"));
    QVERIFY(f.messages().isEmpty());
}

void TestDBGrid::refusedEditIsSilent()
{
    Fixture f;
    f.ds->beforeEdit = [](ClientDataSet&) { throw Abort(); };
    f.click(0, 3);
    type("5");
    QCOMPARE(f.ds->state(), DataSetState::Browse);
    QVERIFY(!f.grid->isEditing());
    QVERIFY(f.messages().isEmpty());
    QCOMPARE(f.cell(0, 3), QString("10"));
}

void TestDBGrid::appendAndInsert()
{
    Fixture f;
    f.click(2, 0);
    key(Qt::Key_Down); // on the last row: appends
    QCOMPARE(f.ds->state(), DataSetState::Insert);
    QCOMPARE(f.grid->model()->rowCount(), 4);
    QCOMPARE(f.grid->currentIndex().row(), 3);
    key(Qt::Key_Down); // an untouched new row appends no other
    QCOMPARE(f.grid->model()->rowCount(), 4);
    key(Qt::Key_Up); // leaving it untouched drops it
    QCOMPARE(f.ds->state(), DataSetState::Browse);
    QCOMPARE(f.grid->model()->rowCount(), 3);
    QCOMPARE(f.ds->recNo(), 3);

    // Insert puts a row before the current one; typed and left, it is posted.
    f.click(1, 0);
    key(Qt::Key_Insert);
    QCOMPARE(f.ds->state(), DataSetState::Insert);
    QCOMPARE(f.grid->currentIndex().row(), 1);
    type("00009");
    key(Qt::Key_Down);
    QCOMPARE(f.ds->state(), DataSetState::Browse);
    QCOMPARE(f.grid->model()->rowCount(), 4);
    QCOMPARE(f.cell(1, 0), QString("00009"));
    QCOMPARE(f.events, QStringList{"post"});

    // Typing into an empty grid starts a new row.
    f.ds->emptyDataSet();
    QCOMPARE(f.grid->model()->rowCount(), 0);
    f.grid->setFocus();
    type("00005");
    QCOMPARE(f.ds->state(), DataSetState::Insert);
    QCOMPARE(f.grid->model()->rowCount(), 1);
    QCOMPARE(f.grid->cellEditor()->text(), QString("00005"));
    key(Qt::Key_Escape);
    QCOMPARE(f.grid->model()->rowCount(), 0);
}

void TestDBGrid::clickFromNewRow()
{
    Fixture f;
    // Clicking a lower row from an untouched new row lands on the row clicked.
    f.click(0, 0);
    key(Qt::Key_Insert);
    f.click(2, 1); // the row shown second before the insert
    QCOMPARE(f.ds->state(), DataSetState::Browse);
    QCOMPARE(f.field("CODIGO")->asString(), QString("00002"));
}

void TestDBGrid::deleteAsks_data()
{
    QTest::addColumn<bool>("confirm"); // the grid's option
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("rows");
    QTest::newRow("yes") << true << int(mrYes) << 2;
    QTest::newRow("no") << true << int(mrNo) << 3;
    QTest::newRow("no question") << false << int(mrNone) << 2;
}

void TestDBGrid::deleteAsks()
{
    QFETCH(bool, confirm);
    QFETCH(int, answer);
    QFETCH(int, rows);
    Fixture f;
    TDBGrid::Options options = f.grid->options();
    options.setFlag(TDBGrid::dgConfirmDelete, confirm);
    f.grid->setOptions(options);
    if (confirm)
        f.answers.queueAnswer(answer);
    f.click(1, 0);
    key(Qt::Key_Delete); // without Ctrl: nothing
    QCOMPARE(f.grid->model()->rowCount(), 3);
    key(Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(f.messages(), confirm ? QStringList{"Confirma exclusão?"} : QStringList());
    QCOMPARE(f.grid->model()->rowCount(), rows);
    QVERIFY(f.answers.pendingAnswers().empty());
}

void TestDBGrid::keyPressFilter()
{
    Fixture f;
    QStringList seen;
    f.grid->onKeyPress = [&](TDBGrid& grid, QChar& key) {
        seen << QString(key);
        const QString name = grid.selectedField()->fieldName();
        if (name == "NOME" || (name == "QTDE" && key == '-'))
            key = QChar();
        else if (name == "CODIGO" && key == 'x')
            key = '0'; // a replaced character is typed instead
    };
    f.click(0, 1);
    type("ab");
    key(Qt::Key_Backspace);
    QCOMPARE(f.ds->state(), DataSetState::Browse); // nothing reached the name cell
    QVERIFY(!f.grid->isEditing());

    f.click(0, 3);
    type("-5-x,2E1"); // also filtered while the editor is open; 'x' fails the field's check
    QCOMPARE(f.grid->cellEditor()->text(), QString("5,2E1"));
    key(Qt::Key_Escape);

    f.click(0, 0);
    type("1x2");
    QCOMPARE(f.grid->cellEditor()->text(), QString("102"));
    QCOMPARE(seen,
             QStringList({"a", "b", "\b", "-", "5", "-", "x", ",", "2", "E", "1", "1", "x", "2"}));
}

void TestDBGrid::columnExit()
{
    Fixture f;
    QStringList exits;
    bool refuse = false;
    f.grid->onColExit = [&](TDBGrid& grid) {
        exits << grid.selectedField()->fieldName() + "=" + grid.selectedField()->asString();
        if (refuse)
            throw Error("Serviço deve ser informado.");
    };
    f.click(0, 0);
    type("7");
    key(Qt::Key_Tab); // the typed entry is in the field when the exit runs
    QCOMPARE(exits, QStringList{"CODIGO=7"});
    QCOMPARE(f.grid->selectedIndex(), 1);
    key(Qt::Key_Right);
    f.click(0, 3);
    key(Qt::Key_Up); // a row move in the same column: no column exit
    QCOMPARE(exits, QStringList({"CODIGO=7", "NOME=Almoço", "DATA=01/12/2026"}));

    refuse = true;
    key(Qt::Key_Left);
    QCOMPARE(f.grid->selectedIndex(), 3); // the move stopped
    QCOMPARE(f.messages(), QStringList{"Serviço deve ser informado."});
    f.grid->setSelectedField(f.field("CODIGO")); // a move by code runs no exit
    QCOMPARE(exits.size(), 4);
    QCOMPARE(f.grid->selectedIndex(), 0);
}

void TestDBGrid::maskedCellAndSetText()
{
    Fixture f;
    QStringList setTexts;
    f.field("DATA")->onSetText = [&](Field& field, const QString& text) {
        setTexts << text;
        field.setAsString(text);
    };
    f.click(1, 2);
    type("1");
    QCOMPARE(f.grid->cellEditor()->editMask(), QString("!99/99/9999;1;_"));
    type("5122026");
    key(Qt::Key_Return); // writes and closes the editor; the row stays in edit
    QVERIFY(!f.grid->isEditing());
    QCOMPARE(f.ds->state(), DataSetState::Edit);
    QCOMPARE(setTexts, QStringList{"15/12/2026"});
    QCOMPARE(f.field("DATA")->asDateTime().date(), QDate(2026, 12, 15));
    // An unchanged cell is not written again on leaving.
    key(Qt::Key_F2);
    QVERIFY(f.grid->isEditing());
    key(Qt::Key_Down);
    QCOMPARE(setTexts.size(), 1);
    QCOMPARE(f.events, QStringList{"post"});

    // Text the field refuses keeps the editor open with the entry.
    f.click(0, 3);
    type("1-2");
    key(Qt::Key_Down);
    QCOMPARE(f.messages().size(), 1);
    QVERIFY(f.grid->isEditing());
    QCOMPARE(f.grid->cellEditor()->text(), QString("1-2"));
    QCOMPARE(f.ds->recNo(), 1);
}

void TestDBGrid::postFromOutsideWritesEditor()
{
    Fixture f;
    f.click(0, 3);
    type("42");
    f.ds->post(); // as a confirm button does, with the editor still open
    QCOMPARE(f.ds->state(), DataSetState::Browse);
    QCOMPARE(f.field("QTDE")->asFloat(), 42.0);

    // Refused, with the cell focused by the check: the editor stays open with the entry.
    f.ds->beforePost = [](ClientDataSet& ds) {
        ds.fieldByName(u"QTDE")->focusControl();
        throw Abort();
    };
    f.click(2, 3);
    type("44");
    QVERIFY_THROWS_EXCEPTION(Abort, f.ds->post());
    QVERIFY(f.grid->isEditing());
    QCOMPARE(QApplication::focusWidget(), f.grid->cellEditor());
    QCOMPARE(f.field("QTDE")->asFloat(), 44.0);
    key(Qt::Key_Escape);
    f.ds->beforePost = nullptr;

    // Leaving the grid for another control writes the entry too; an untouched new row
    // is cancelled on leaving.
    f.click(1, 3);
    type("43");
    f.other->setFocus();
    QCOMPARE(f.field("QTDE")->asFloat(), 43.0);
    QCOMPARE(f.ds->state(), DataSetState::Edit);
    f.ds->post();
    f.grid->setFocus();
    key(Qt::Key_Insert);
    f.other->setFocus();
    QCOMPARE(f.ds->state(), DataSetState::Browse);
    QCOMPARE(f.grid->model()->rowCount(), 3);
}

void TestDBGrid::titleClickAndEllipsis()
{
    Fixture f;
    QStringList titles;
    f.grid->onTitleClick = [&](TDBGridColumn* column) { titles << column->fieldName(); };
    QHeaderView* header = f.grid->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(2) + header->sectionSize(2) / 2,
                             header->height() / 2));
    QCOMPARE(titles, QStringList{"DATA"});
    QCOMPARE(f.grid->currentIndex(), f.grid->model()->index(0, 0)); // no move

    int clicks = 0;
    f.grid->onEditButtonClick = [&](TDBGrid& grid) {
        ++clicks;
        grid.dataSet()->edit();
        grid.selectedField()->setAsString("00077");
    };
    f.click(0, 0);
    QVERIFY(!f.grid->editButton()->isVisible());
    f.grid->columns().at(0)->setButtonStyle(TDBGridColumn::ButtonStyle::Ellipsis);
    QVERIFY(f.grid->editButton()->isVisible());
    QVERIFY(f.grid->visualRect(f.grid->currentIndex()).contains(f.grid->editButton()->geometry()));
    f.click(0, 1);
    QVERIFY(!f.grid->editButton()->isVisible()); // only on the current cell of that column
    f.click(0, 0);
    QTest::mouseClick(f.grid->editButton(), Qt::LeftButton);
    QCOMPARE(clicks, 1);
    QCOMPARE(f.cell(0, 0), QString("00077"));
}

void TestDBGrid::focusControl()
{
    Fixture f;
    f.other->setFocus();
    f.ds->setRecNo(2);
    f.field("DATA")->focusControl();
    QCOMPARE(QApplication::focusWidget(), f.grid);
    QCOMPARE(f.grid->selectedField(), f.field("DATA"));
    QCOMPARE(f.grid->currentIndex(), f.grid->model()->index(1, 2));
}

void TestDBGrid::navigatorAndLabel()
{
    Fixture f;
    TDBNavigator nav(nullptr, "dbnTeste");
    TDBText label(nullptr, "dbtTeste");
    nav.setDataSource(f.source);
    label.setDataSource(f.source);
    label.setDataField("NOME");
    auto enabled = [&] {
        QString s;
        for (auto b : {TDBNavigator::nbFirst, TDBNavigator::nbPrior, TDBNavigator::nbNext,
                       TDBNavigator::nbLast})
            s += nav.button(b)->isEnabled() ? '1' : '0';
        return s;
    };
    QCOMPARE(enabled(), QString("0011"));
    QCOMPARE(label.text(), QString("Almoço"));
    nav.click(TDBNavigator::nbNext);
    QCOMPARE(enabled(), QString("1111"));
    QCOMPARE(f.grid->currentIndex().row(), 1);
    QCOMPARE(label.text(), QString("Jantar"));
    QTest::mouseClick(nav.button(TDBNavigator::nbLast), Qt::LeftButton);
    QCOMPARE(enabled(), QString("1100"));
    QCOMPARE(label.text(), QString("Ceia"));
    f.ds->close();
    QCOMPARE(enabled(), QString("0000"));
    QCOMPARE(label.text(), QString());
}

QTEST_MAIN(TestDBGrid)
#include "tst_dbgrid.moc"
