#include "clientdataset.h"
#include "datasource.h"
#include "dateroutines.h"
#include "errors.h"
#include "filterexpr.h"

#include <QtTest>

#include <functional>

using namespace adv;

namespace {

QDateTime day(int d)
{
    return naiveDateTime(QDate(2026, 12, d));
}

// Four sale rows of three clients; EXTRA is a column that no field declares.
Packet salePacket()
{
    Packet p({{"CDFILIAL", FieldType::String, 4},
              {"CDCLIENTE", FieldType::String, 21},
              {"CDSERVFILI", FieldType::String, 5},
              {"DTVENDA", FieldType::DateTime, 0},
              {"QTREFEICAO", FieldType::Float, 0},
              {"NRNOTAFISCAL", FieldType::String, 20},
              {"EXTRA", FieldType::String, 0}});
    p.appendRow({"0001", "C1", "00010", day(18), 10.0, QVariant(), "a"});
    p.appendRow({"0001", "C2", "00020", day(17), 5.0, "NF1", "b"});
    p.appendRow({"0001", "C1", "00005", day(19), 2.5, QVariant(), "c"});
    p.appendRow({"0001", "C3", "00010", day(16), 1.0, QVariant(), "d"});
    return p;
}

void declareSaleFields(ClientDataSet& ds)
{
    ds.addField("CDFILIAL", FieldType::String, 4);
    ds.addField("CDCLIENTE", FieldType::String, 21);
    ds.addField("CDSERVFILI", FieldType::String, 5);
    ds.addField("DTVENDA", FieldType::DateTime);
    ds.addField("QTREFEICAO", FieldType::Float);
    ds.addField("NRNOTAFISCAL", FieldType::String, 20);
    ds.addIndexDef("Servico", "CDFILIAL;CDCLIENTE;CDSERVFILI;DTVENDA");
    ds.addIndexDef("Data", "CDFILIAL;CDCLIENTE;DTVENDA;CDSERVFILI");
}

// A loaded sale dataset whose events and data-source state changes go to `log`.
struct Fixture
{
    ClientDataSet ds{nullptr, "cdsServico"};
    DataSource src{nullptr, "dtsPadrao"};
    QStringList log;

    explicit Fixture(bool declareExtra = true)
    {
        declareSaleFields(ds);
        if (declareExtra)
            ds.addField("EXTRA", FieldType::String);
        src.setDataSet(&ds);
        ds.setData(salePacket());
        hook();
    }
    void hook()
    {
        auto rec = [this](const char* name) {
            return [this, name](ClientDataSet&) { log << QString::fromLatin1(name); };
        };
        ds.beforeOpen = rec("BeforeOpen");
        ds.afterOpen = rec("AfterOpen");
        ds.beforeClose = rec("BeforeClose");
        ds.afterClose = rec("AfterClose");
        ds.beforeInsert = rec("BeforeInsert");
        ds.onNewRecord = rec("NewRecord");
        ds.afterInsert = rec("AfterInsert");
        ds.beforeEdit = rec("BeforeEdit");
        ds.afterEdit = rec("AfterEdit");
        ds.beforePost = rec("BeforePost");
        ds.afterPost = rec("AfterPost");
        ds.beforeCancel = rec("BeforeCancel");
        ds.afterCancel = rec("AfterCancel");
        ds.beforeDelete = rec("BeforeDelete");
        ds.afterDelete = rec("AfterDelete");
        ds.beforeScroll = rec("BeforeScroll");
        ds.afterScroll = rec("AfterScroll");
        src.onStateChange = [this](DataSource& s) {
            static const char* names[] = {"Inactive", "Browse", "Edit", "Insert"};
            log << QStringLiteral("State:") + QString::fromLatin1(names[int(s.state())]);
        };
    }
    Field& f(const char* name) { return *ds.fieldByName(QString::fromLatin1(name)); }
    QStringList column(const char* name)
    {
        QStringList out;
        for (int i = 0; i < ds.recordCount(); ++i) {
            ClientDataSet::DisplayRow row(ds, i);
            out << f(name).asString();
        }
        return out;
    }
};

using Action = std::function<void(Fixture&)>;

} // namespace

Q_DECLARE_METATYPE(Action)

class TestDataSet : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void eventOrder_data();
    void eventOrder();
    void refusedByBeforeHandler_data();
    void refusedByBeforeHandler();
    void deltaContent();
    void mergeMakesChangesBase();
    void cancelUpdates_data();
    void cancelUpdates();
    void afterHandlerErrorPropagatesWithChangeDone();
    void filterSwitchScrolls();
    void controlsDisabled_data();
    void controlsDisabled();
    void controlsDisabledGuard();
    void filterExpressions_data();
    void filterExpressions();
    void filterErrors_data();
    void filterErrors();
    void filterFollowsEdits();
    void filterQuoting();
    void indexOrder();
    void insertPosition();
    void missingFieldKeepsClosed();
    void fieldsFromPacket();
    void fieldTable();
    void locate_data();
    void locate();
    void navigation();
    void fieldTexts_data();
    void fieldTexts();
    void fieldWrites();
    void dateSetText_data();
    void dateSetText();
    void displayRow();
};

void TestDataSet::eventOrder_data()
{
    QTest::addColumn<Action>("setup");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QStringList>("expected");
    const Action none = [](Fixture&) {};
    const Action editing = [](Fixture& x) {
        x.ds.edit();
        x.f("QTREFEICAO").setAsFloat(7);
    };
    QTest::newRow("open") << Action([](Fixture& x) { x.ds.close(); })
                          << Action([](Fixture& x) { x.ds.setData(salePacket()); })
                          << QStringList{"BeforeOpen", "State:Browse", "AfterOpen", "AfterScroll"};
    QTest::newRow("close") << none << Action([](Fixture& x) { x.ds.close(); })
                           << QStringList{"BeforeClose", "State:Inactive", "AfterClose"};
    QTest::newRow("insert") << none << Action([](Fixture& x) { x.ds.insert(); })
                            << QStringList{"BeforeInsert", "BeforeScroll", "State:Insert",
                                           "NewRecord",    "AfterInsert",  "AfterScroll"};
    QTest::newRow("append") << none << Action([](Fixture& x) { x.ds.append(); })
                            << QStringList{"BeforeInsert", "BeforeScroll", "State:Insert",
                                           "NewRecord",    "AfterInsert",  "AfterScroll"};
    QTest::newRow("edit") << none << Action([](Fixture& x) { x.ds.edit(); })
                          << QStringList{"BeforeEdit", "State:Edit", "AfterEdit"};
    QTest::newRow("edit on empty inserts")
        << Action([](Fixture& x) { x.ds.emptyDataSet(); })
        << Action([](Fixture& x) { x.ds.edit(); })
        << QStringList{"BeforeInsert", "BeforeScroll", "State:Insert",
                       "NewRecord",    "AfterInsert",  "AfterScroll"};
    QTest::newRow("post") << editing << Action([](Fixture& x) { x.ds.post(); })
                          << QStringList{"BeforePost", "State:Browse", "AfterPost"};
    QTest::newRow("post in browse")
        << none << Action([](Fixture& x) { x.ds.post(); }) << QStringList{};
    QTest::newRow("cancel") << editing << Action([](Fixture& x) { x.ds.cancel(); })
                            << QStringList{"BeforeCancel", "State:Browse", "AfterCancel"};
    QTest::newRow("delete") << none << Action([](Fixture& x) {
        x.ds.deleteRecord();
    }) << QStringList{"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"};
    QTest::newRow("next") << none << Action([](Fixture& x) { x.ds.next(); })
                          << QStringList{"BeforeScroll", "AfterScroll"};
    QTest::newRow("move while editing posts first")
        << editing << Action([](Fixture& x) { x.ds.next(); })
        << QStringList{"BeforePost", "State:Browse", "AfterPost", "BeforeScroll", "AfterScroll"};
    QTest::newRow("move with an entry still in a control posts it") << Action([](Fixture& x) {
        x.ds.insert();
        x.src.onUpdateRecord = [&x](DataSource&) { x.f("EXTRA").setAsString("typed"); };
    }) << Action([](Fixture& x) {
        x.ds.next();
    }) << QStringList{"BeforePost", "State:Browse", "AfterPost", "BeforeScroll", "AfterScroll"};
    QTest::newRow("move from untouched insert cancels it")
        << Action([](Fixture& x) { x.ds.insert(); }) << Action([](Fixture& x) { x.ds.next(); })
        << QStringList{"BeforeCancel", "State:Browse", "AfterCancel", "BeforeScroll",
                       "AfterScroll"};
}

void TestDataSet::eventOrder()
{
    QFETCH(Action, setup);
    QFETCH(Action, action);
    QFETCH(QStringList, expected);
    Fixture x;
    setup(x);
    x.log.clear();
    action(x);
    QCOMPARE(x.log, expected);
}

void TestDataSet::refusedByBeforeHandler_data()
{
    QTest::addColumn<Action>("setup");
    QTest::addColumn<Action>("refuse");
    QTest::addColumn<Action>("action");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("recNo");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("quantity");
    const Action none = [](Fixture&) {};
    const Action editing = [](Fixture& x) {
        x.ds.next();
        x.ds.edit();
        x.f("QTREFEICAO").setAsFloat(7);
    };
    auto abort = [](auto member) {
        return Action(
            [member](Fixture& x) { x.ds.*member = [](ClientDataSet&) { throw Abort(); }; });
    };
    QTest::newRow("post keeps the entries")
        << editing << abort(&ClientDataSet::beforePost) << Action([](Fixture& x) { x.ds.post(); })
        << int(DataSetState::Edit) << 2 << 4 << "7";
    QTest::newRow("post from a move keeps the row")
        << editing << abort(&ClientDataSet::beforePost) << Action([](Fixture& x) { x.ds.next(); })
        << int(DataSetState::Edit) << 2 << 4 << "7";
    QTest::newRow("insert") << none << abort(&ClientDataSet::beforeInsert)
                            << Action([](Fixture& x) { x.ds.insert(); })
                            << int(DataSetState::Browse) << 1 << 4 << "10";
    QTest::newRow("new record") << none << abort(&ClientDataSet::onNewRecord)
                                << Action([](Fixture& x) { x.ds.append(); })
                                << int(DataSetState::Browse) << 1 << 4 << "10";
    QTest::newRow("edit") << none << abort(&ClientDataSet::beforeEdit)
                          << Action([](Fixture& x) { x.ds.edit(); }) << int(DataSetState::Browse)
                          << 1 << 4 << "10";
    QTest::newRow("delete") << none << abort(&ClientDataSet::beforeDelete)
                            << Action([](Fixture& x) { x.ds.deleteRecord(); })
                            << int(DataSetState::Browse) << 1 << 4 << "10";
    QTest::newRow("scroll") << none << abort(&ClientDataSet::beforeScroll)
                            << Action([](Fixture& x) { x.ds.last(); }) << int(DataSetState::Browse)
                            << 1 << 4 << "10";
    QTest::newRow("cancel") << editing << abort(&ClientDataSet::beforeCancel)
                            << Action([](Fixture& x) { x.ds.cancel(); }) << int(DataSetState::Edit)
                            << 2 << 4 << "7";
    QTest::newRow("close") << none << abort(&ClientDataSet::beforeClose)
                           << Action([](Fixture& x) { x.ds.close(); }) << int(DataSetState::Browse)
                           << 1 << 4 << "10";
    QTest::newRow("reload") << none << abort(&ClientDataSet::beforeClose) << Action([](Fixture& x) {
        x.ds.setData(Packet(salePacket().fields()));
    }) << int(DataSetState::Browse)
                            << 1 << 4 << "10";
    QTest::newRow("filter switch")
        << none << abort(&ClientDataSet::beforeScroll) << Action([](Fixture& x) {
               x.ds.setFilter("CDCLIENTE = 'C2'");
               x.ds.setFiltered(true);
           })
        << int(DataSetState::Browse) << 1 << 4 << "10";
}

void TestDataSet::refusedByBeforeHandler()
{
    QFETCH(Action, setup);
    QFETCH(Action, refuse);
    QFETCH(Action, action);
    Fixture x;
    setup(x);
    refuse(x);
    QVERIFY_THROWS_EXCEPTION(Abort, action(x));
    QTEST(int(x.ds.state()), "state");
    QTEST(x.ds.recNo(), "recNo");
    QTEST(x.ds.recordCount(), "count");
    QTEST(x.f("QTREFEICAO").asString(), "quantity");
    QCOMPARE(x.ds.changeCount(), 0);
    QVERIFY(!x.ds.filtered());
}

void TestDataSet::deltaContent()
{
    // Modify row 1, delete row 2 (C2), insert one row and change it again before merging,
    // insert another and delete it: that last one leaves nothing. EXTRA, declared by no
    // field, travels all the same.
    Fixture x(false);
    x.ds.edit();
    x.f("QTREFEICAO").setAsFloat(11);
    x.ds.post();
    x.ds.next();
    x.ds.deleteRecord();
    x.ds.append();
    x.f("CDFILIAL").setAsString("0001");
    x.f("CDCLIENTE").setAsString("C9");
    x.f("CDSERVFILI").setAsString("00030");
    x.f("QTREFEICAO").setAsFloat(3);
    x.ds.post();
    x.ds.edit();
    x.f("QTREFEICAO").setAsFloat(4);
    x.ds.post();
    x.ds.append();
    x.f("CDCLIENTE").setAsString("GONE");
    x.ds.post();
    x.ds.deleteRecord();

    QCOMPARE(x.ds.changeCount(), 3);
    const Delta delta = x.ds.delta();
    QCOMPARE(delta.fields, salePacket().fields());
    QCOMPARE(delta.changes.size(), 3);
    const QVariantList row0 = salePacket().rowValues(0);
    QVariantList row0New = row0;
    row0New[4] = 11.0;
    QCOMPARE(delta.changes[0].op, Change::Op::Modify);
    QCOMPARE(delta.changes[0].oldValues, row0);
    QCOMPARE(delta.changes[0].newValues, row0New);
    QCOMPARE(delta.changes[1].op, Change::Op::Delete);
    QCOMPARE(delta.changes[1].oldValues, salePacket().rowValues(1));
    QVERIFY(delta.changes[1].newValues.isEmpty());
    QCOMPARE(delta.changes[2].op, Change::Op::Insert);
    QCOMPARE(delta.changes[2].newValues,
             (QVariantList{"0001", "C9", "00030", QVariant(), 4.0, QVariant(), QVariant()}));

    // An edit posted without any assignment logs nothing.
    Fixture y;
    y.ds.edit();
    y.ds.post();
    QCOMPARE(y.ds.changeCount(), 0);
}

void TestDataSet::mergeMakesChangesBase()
{
    Fixture x;
    x.ds.edit();
    x.f("QTREFEICAO").setAsFloat(11);
    x.ds.post();
    x.ds.last();
    x.ds.deleteRecord();
    x.ds.mergeChangeLog();
    QCOMPARE(x.ds.changeCount(), 0);
    QVERIFY(x.ds.delta().changes.isEmpty());
    x.ds.cancelUpdates(); // nothing left to undo
    QCOMPARE(x.ds.data().rowCount(), 3);
    QCOMPARE(x.ds.data().rowValues(0)[4], QVariant(11.0));
    // A later change starts from the merged values.
    x.ds.first();
    x.ds.edit();
    x.f("QTREFEICAO").setAsFloat(12);
    x.ds.post();
    QCOMPARE(x.ds.delta().changes[0].oldValues[4], QVariant(11.0));
}

void TestDataSet::cancelUpdates_data()
{
    QTest::addColumn<Action>("change");
    QTest::addColumn<int>("recNo"); // where the cursor lands
    QTest::newRow("insert") << Action([](Fixture& x) {
        x.ds.next();
        x.ds.insert();
        x.f("CDCLIENTE").setAsString("C9");
        x.ds.post();
    }) << 2;
    QTest::newRow("change") << Action([](Fixture& x) {
        x.ds.last();
        x.ds.edit();
        x.f("QTREFEICAO").setAsFloat(99);
        x.ds.post();
    }) << 4;
    QTest::newRow("delete") << Action([](Fixture& x) {
        x.ds.last();
        x.ds.deleteRecord();
    }) << 3;
    QTest::newRow("several") << Action([](Fixture& x) {
        x.ds.deleteRecord();
        x.ds.deleteRecord();
        x.ds.edit();
        x.f("CDSERVFILI").setAsString("X");
        x.ds.post();
        x.ds.append();
        x.f("CDCLIENTE").setAsString("C9");
    }) << 3; // back on the row that was current before the insert
}

void TestDataSet::cancelUpdates()
{
    QFETCH(Action, change);
    QFETCH(int, recNo);
    Fixture x;
    change(x);
    x.ds.cancelUpdates();
    QCOMPARE(x.ds.state(), DataSetState::Browse);
    QCOMPARE(x.ds.changeCount(), 0);
    const Packet restored = x.ds.data();
    const Packet original = salePacket();
    QCOMPARE(restored.rowCount(), original.rowCount());
    for (int r = 0; r < original.rowCount(); ++r)
        QCOMPARE(restored.rowValues(r), original.rowValues(r));
    QCOMPARE(x.ds.recNo(), recNo);
    QCOMPARE(x.column("CDCLIENTE"), (QStringList{"C1", "C2", "C1", "C3"}));
}

void TestDataSet::afterHandlerErrorPropagatesWithChangeDone()
{
    // The screens send the change from the after-post/after-delete handler and undo it
    // on refusal; the error then reaches whoever posted.
    for (bool deleting : {false, true}) {
        Fixture x;
        int logged = -1;
        auto refuse = [&logged](ClientDataSet& ds) {
            logged = ds.changeCount();
            ds.cancelUpdates();
            throw Error("Recusado");
        };
        x.ds.afterPost = refuse;
        x.ds.afterDelete = refuse;
        if (deleting) {
            QVERIFY_THROWS_EXCEPTION(Error, x.ds.deleteRecord());
        } else {
            x.ds.edit();
            x.f("QTREFEICAO").setAsFloat(42);
            QVERIFY_THROWS_EXCEPTION(Error, x.ds.post());
        }
        QCOMPARE(logged, 1);
        QCOMPARE(x.ds.state(), DataSetState::Browse);
        QCOMPARE(x.ds.changeCount(), 0);
        QCOMPARE(x.column("QTREFEICAO"), (QStringList{"10", "5", "2,5", "1"}));
    }
}

void TestDataSet::filterSwitchScrolls()
{
    Fixture x;
    x.ds.last();
    x.log.clear();
    // As the client list does it on every move.
    x.ds.setFiltered(false);
    x.ds.setFilter("CDCLIENTE = 'C1'");
    x.ds.setFiltered(true);
    QCOMPARE(x.log, (QStringList{"BeforeScroll", "AfterScroll"}));
    QCOMPARE(x.ds.recNo(), 1);
    QCOMPARE(x.column("CDSERVFILI"), (QStringList{"00010", "00005"}));
    x.log.clear();
    x.ds.setFilter("CDCLIENTE = 'C4'"); // changing the text of an active filter
    QCOMPARE(x.log, (QStringList{"BeforeScroll", "AfterScroll"}));
    QVERIFY(x.ds.isEmpty());
    QVERIFY(x.ds.bof() && x.ds.eof());

    // Set while closed, applied on open.
    ClientDataSet closed;
    declareSaleFields(closed);
    closed.setFilter("CDCLIENTE = 'C2'");
    closed.setFiltered(true);
    closed.setData(salePacket());
    QCOMPARE(closed.recordCount(), 1);
    QCOMPARE(closed.fieldByName(u"NRNOTAFISCAL")->asString(), QString("NF1"));
}

// The notices a data source sends its controls, by name.
QStringList* recordNotices(DataSource& src)
{
    auto* log = new QStringList;
    QObject::connect(&src, &DataSource::stateChanged, [log] { *log << "State"; });
    QObject::connect(&src, &DataSource::dataSetChanged, [log] { *log << "DataSet"; });
    QObject::connect(&src, &DataSource::recordChanged, [log] { *log << "Record"; });
    QObject::connect(&src, &DataSource::scrolled, [log] { *log << "Scroll"; });
    QObject::connect(&src, &QObject::destroyed, [log] { delete log; });
    return log;
}

void TestDataSet::controlsDisabled_data()
{
    QTest::addColumn<Action>("action");
    QTest::addColumn<QStringList>("events");  // the dataset's own, while disabled
    QTest::addColumn<QStringList>("notices"); // sent by the last enable
    QTest::addColumn<QString>("state");
    QTest::newRow("client switch") << Action([](Fixture& x) {
        x.ds.setFiltered(false);
        x.ds.setFilter("CDCLIENTE = 'C1'");
        x.ds.setFiltered(true);
    }) << QStringList{"BeforeScroll", "AfterScroll", "BeforeScroll", "AfterScroll"}
                                   << QStringList{"DataSet"} << "Browse";
    QTest::newRow("edit posted") << Action([](Fixture& x) {
        x.ds.edit();
        x.f("QTREFEICAO").setAsFloat(3);
        x.ds.post();
    }) << QStringList{"BeforeEdit", "AfterEdit", "BeforePost", "AfterPost"}
                                 << QStringList{"DataSet"} << "Browse";
    QTest::newRow("edit left open")
        << Action([](Fixture& x) { x.ds.edit(); }) << QStringList{"BeforeEdit", "AfterEdit"}
        << QStringList{"State", "DataSet"} << "Edit";
    QTest::newRow("nested pair") << Action([](Fixture& x) {
        x.ds.setFiltered(false);
        const ClientDataSet::ControlsDisabled inner(x.ds);
        x.ds.next();
    }) << QStringList{"BeforeScroll", "AfterScroll", "BeforeScroll", "AfterScroll"}
                                 << QStringList{"DataSet"} << "Browse";
    QTest::newRow("nothing changed") << Action([](Fixture& x) { QCOMPARE(x.ds.recNo(), 1); })
                                     << QStringList{} << QStringList{} << "Browse";
}

// While disabled the dataset's events run and its controls hear nothing; the last enable
// sends one notice (the state only when it changed).
void TestDataSet::controlsDisabled()
{
    QFETCH(Action, action);
    QFETCH(QStringList, events);
    QFETCH(QStringList, notices);
    QFETCH(QString, state);
    Fixture x;
    x.ds.setFilter("CDCLIENTE = 'C2'");
    x.ds.setFiltered(true);
    x.log.clear();
    const QStringList* sent = recordNotices(x.src);
    {
        const ClientDataSet::ControlsDisabled quiet(x.ds);
        QVERIFY(x.ds.controlsDisabled());
        action(x);
        QVERIFY(x.ds.controlsDisabled());
        QVERIFY(sent->isEmpty());
        QCOMPARE(x.log, events);
        x.log.clear();
    }
    QVERIFY(!x.ds.controlsDisabled());
    QCOMPARE(*sent, notices);
    static const char* names[] = {"Inactive", "Browse", "Edit", "Insert"};
    QCOMPARE(QString::fromLatin1(names[int(x.src.state())]), state);
    QCOMPARE(x.log, state == "Edit" ? QStringList{"State:Edit"} : QStringList{});
}

// A failure between the pair leaves the controls enabled and up to date; an unpaired
// enable does nothing; a pending entry is still asked for while disabled.
void TestDataSet::controlsDisabledGuard()
{
    Fixture x;
    const QStringList* sent = recordNotices(x.src);
    try {
        const ClientDataSet::ControlsDisabled quiet(x.ds);
        x.ds.last();
        throw Error("Falhou.");
    } catch (const Error&) {
    }
    QVERIFY(!x.ds.controlsDisabled());
    QCOMPARE(*sent, QStringList{"DataSet"});
    QCOMPARE(x.ds.recNo(), 4);

    x.ds.enableControls(); // unpaired
    QVERIFY(!x.ds.controlsDisabled());
    x.ds.next();
    QCOMPARE(sent->size(), 1); // at the end: no move, no notice
    x.ds.first();
    QCOMPARE(sent->last(), QString("Scroll"));

    int asked = 0;
    x.src.onUpdateRecord = [&asked](DataSource&) { ++asked; };
    x.ds.edit();
    {
        const ClientDataSet::ControlsDisabled quiet(x.ds);
        x.ds.next(); // leaving the row posts it
    }
    QCOMPARE(asked, 1);
    QCOMPARE(x.ds.state(), DataSetState::Browse);
    QCOMPARE(sent->mid(sent->size() - 2), (QStringList{"State", "DataSet"}));
}

void TestDataSet::filterExpressions_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("extras"); // EXTRA of the visible rows
    QTest::newRow("equal") << "CDCLIENTE = 'C1'" << QStringList{"a", "c"};
    QTest::newRow("case-insensitive names") << "cdcliente='C3'" << QStringList{"d"};
    QTest::newRow("values case-sensitive") << "CDCLIENTE = 'c1'" << QStringList{};
    QTest::newRow("different") << "CDCLIENTE <> 'C1'" << QStringList{"b", "d"};
    QTest::newRow("and") << "CDCLIENTE = 'C1' and CDSERVFILI = '00005'" << QStringList{"c"};
    QTest::newRow("or") << "CDCLIENTE = 'C2' OR CDCLIENTE = 'C3'" << QStringList{"b", "d"};
    QTest::newRow("not, parentheses")
        << "not (CDCLIENTE = 'C1' or CDCLIENTE = 'C2')" << QStringList{"d"};
    QTest::newRow("number") << "QTREFEICAO = 2.5" << QStringList{"c"};
    QTest::newRow("number order") << "QTREFEICAO >= 5" << QStringList{"a", "b"};
    QTest::newRow("number as text") << "QTREFEICAO = '2,5'" << QStringList{"c"};
    QTest::newRow("date") << "DTVENDA = '17/12/2026'" << QStringList{"b"};
    QTest::newRow("null string reads empty") << "NRNOTAFISCAL = ''" << QStringList{"a", "c", "d"};
    QTest::newRow("quote escaping") << "EXTRA = 'it''s'" << QStringList{};
    QTest::newRow("unbound column") << "EXTRA = 'b'" << QStringList{"b"};
    QTest::newRow("blank accepts all") << "  " << QStringList{"a", "b", "c", "d"};
}

void TestDataSet::filterExpressions()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, extras);
    ClientDataSet ds; // fields from the packet, so EXTRA is readable
    ds.setData(salePacket());
    ds.setFilter(filter);
    ds.setFiltered(true);
    QStringList got;
    for (ds.first(); !ds.eof(); ds.next())
        got << ds.fieldByName(u"EXTRA")->asString();
    QCOMPARE(got, extras);
}

void TestDataSet::filterErrors_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("syntax"); // refused by setFilter itself
    QTest::addColumn<QString>("message");
    QTest::newRow("open quote") << "CDCLIENTE = 'C1" << true << "texto sem aspa de fechamento";
    QTest::newRow("no operator") << "CDCLIENTE 'C1'" << true << "falta um operador";
    QTest::newRow("stray character") << "CDCLIENTE = 'C1' ;" << true << "caractere ';'";
    QTest::newRow("open parenthesis") << "(CDCLIENTE = 'C1'" << true << "falta ')'";
    QTest::newRow("dangling and") << "CDCLIENTE = 'C1' and" << true << "falta um campo";
    QTest::newRow("unknown field") << "CDXXX = 'C1'" << false << "Campo 'CDXXX' não encontrado.";
    QTest::newRow("bad number") << "QTREFEICAO = 'abc'" << false << "não serve para o campo";
}

void TestDataSet::filterErrors()
{
    QFETCH(QString, filter);
    QFETCH(bool, syntax);
    QFETCH(QString, message);
    Fixture x;
    x.ds.setFilter("CDCLIENTE = 'C1'");
    x.ds.setFiltered(true);
    try {
        x.ds.setFilter(filter);
        QFAIL("no error");
    } catch (const Error& e) {
        QVERIFY2(e.text().contains(message), qPrintable(e.text()));
    }
    QCOMPARE(x.ds.filter(), QString("CDCLIENTE = 'C1'")); // the old filter stays
    QCOMPARE(x.ds.recordCount(), 2);
    // Closed or switched off, only the syntax is checked; the fields when it switches on.
    x.ds.setFiltered(false);
    if (syntax) {
        QVERIFY_THROWS_EXCEPTION(Error, x.ds.setFilter(filter));
    } else {
        x.ds.setFilter(filter);
        QVERIFY_THROWS_EXCEPTION(Error, x.ds.setFiltered(true));
        QVERIFY(!x.ds.filtered());
        QCOMPARE(x.ds.recordCount(), 4);
    }
}

void TestDataSet::filterFollowsEdits()
{
    // The value index behind an equality filter follows posts, deletes and undos.
    Fixture x;
    x.ds.setFilter("CDCLIENTE = 'C1'");
    x.ds.setFiltered(true);
    auto show = [&x](const char* client) {
        x.ds.setFiltered(false);
        x.ds.setFilter(QStringLiteral("CDCLIENTE = '%1'").arg(QLatin1String(client)));
        x.ds.setFiltered(true);
        return x.column("EXTRA");
    };
    x.ds.edit();
    x.f("CDCLIENTE").setAsString("C2");
    x.ds.post(); // leaves the filter
    QCOMPARE(x.column("EXTRA"), QStringList{"c"});
    QCOMPARE(show("C2"), (QStringList{"a", "b"}));
    x.ds.append();
    x.f("CDCLIENTE").setAsString("C2");
    x.ds.post();
    QCOMPARE(x.ds.recNo(), 3);
    x.ds.first();
    x.ds.next();
    x.ds.deleteRecord();
    QCOMPARE(show("C2").size(), 2);
    x.ds.cancelUpdates();
    QCOMPARE(show("C2"), (QStringList{"b"}));
    QCOMPARE(show("C1"), (QStringList{"a", "c"}));
    x.ds.emptyDataSet();
    QVERIFY(x.ds.active());
    QCOMPARE(show("C1"), QStringList{});
}

void TestDataSet::filterQuoting()
{
    // A value holding quotes, quoted by the helper, matches itself and nothing more.
    Packet p({{"CDCLIENTE", FieldType::String, 21}});
    for (const char* code : {"O'BRIEN", "X' or 'a'='a", "X", "''"})
        p.appendRow({QString::fromUtf8(code)});
    ClientDataSet ds;
    ds.setData(p);
    for (int r = 0; r < p.rowCount(); ++r) {
        const QString code = p.stringAt(r, 0);
        ds.setFilter("CDCLIENTE = " + quotedFilterText(code));
        ds.setFiltered(true);
        QCOMPARE(ds.recordCount(), 1);
        QCOMPARE(ds.fieldByName(u"CDCLIENTE")->asString(), code);
    }
}

void TestDataSet::indexOrder()
{
    Fixture x;
    QCOMPARE(x.column("EXTRA"), (QStringList{"a", "b", "c", "d"})); // packet order
    x.ds.next();
    x.ds.next(); // on "c"
    x.ds.setIndexName("Servico");
    QCOMPARE(x.column("EXTRA"), (QStringList{"c", "a", "b", "d"}));
    QCOMPARE(x.f("EXTRA").asString(), QString("c")); // still current
    QCOMPARE(x.ds.recNo(), 1);
    x.ds.setIndexName("Data");
    QCOMPARE(x.column("EXTRA"), (QStringList{"a", "c", "b", "d"}));
    // Nulls first, ties keep the packet order, an edit moves the row.
    x.ds.append();
    x.f("CDFILIAL").setAsString("0001");
    x.f("CDCLIENTE").setAsString("C1");
    x.f("EXTRA").setAsString("e");
    x.ds.post();
    x.ds.append();
    x.f("CDFILIAL").setAsString("0001");
    x.f("CDCLIENTE").setAsString("C1");
    x.f("EXTRA").setAsString("f");
    x.ds.post();
    QCOMPARE(x.column("EXTRA"), (QStringList{"e", "f", "a", "c", "b", "d"}));
    x.ds.first();
    x.ds.edit();
    x.f("DTVENDA").setAsDateTime(day(20));
    x.ds.post();
    QCOMPARE(x.column("EXTRA"), (QStringList{"f", "a", "c", "e", "b", "d"}));
    QCOMPARE(x.ds.recNo(), 4);
    x.ds.setFilter("CDCLIENTE = 'C1'"); // the value index keeps the index order too
    x.ds.setFiltered(true);
    QCOMPARE(x.column("EXTRA"), (QStringList{"f", "a", "c", "e"}));
    x.ds.setFiltered(false);
    x.ds.setIndexName("");
    QCOMPARE(x.column("EXTRA"), (QStringList{"a", "b", "c", "d", "e", "f"}));
    QVERIFY_THROWS_EXCEPTION(Error, x.ds.setIndexName("Nenhum"));
}

void TestDataSet::insertPosition()
{
    Fixture x;
    x.ds.next();
    x.ds.insert(); // before the current row
    x.f("EXTRA").setAsString("i");
    QCOMPARE(x.ds.recNo(), 2);
    x.ds.post();
    x.ds.append();
    x.f("EXTRA").setAsString("j");
    x.ds.post();
    QCOMPARE(x.column("EXTRA"), (QStringList{"a", "i", "b", "c", "d", "j"}));
    QCOMPARE(x.ds.recNo(), 6);
    QCOMPARE(x.ds.data().rowValues(1)[6], QVariant("i"));
    // A cancelled insert vanishes and the cursor returns to where it was.
    x.ds.setRecNo(3);
    x.ds.insert();
    x.f("EXTRA").setAsString("k");
    x.ds.cancel();
    QCOMPARE(x.ds.recordCount(), 6);
    QCOMPARE(x.f("EXTRA").asString(), QString("b"));
}

void TestDataSet::missingFieldKeepsClosed()
{
    Packet p({{"CDFILIAL", FieldType::String, 4}, {"CDCLIENTE", FieldType::String, 21}});
    p.appendRow({"0001", "C1"});
    ClientDataSet ds;
    declareSaleFields(ds);
    try {
        ds.setData(p);
        QFAIL("opened");
    } catch (const Error& e) {
        QCOMPARE(e.text(), QString("Campo 'CDSERVFILI' não encontrado."));
    }
    QVERIFY(!ds.active());
    QCOMPARE(ds.state(), DataSetState::Inactive);
    try {
        ds.fieldByName(u"NADA");
        QFAIL("found");
    } catch (const Error& e) {
        QCOMPARE(e.text(), QString("Campo 'NADA' não encontrado."));
    }
    QVERIFY(!ds.findField(u"NADA"));
    QCOMPARE(ds.fieldByName(u"cdservfili")->objectName(), QString("CDSERVFILI"));
}

// A screen's table of fields: each row declared in order, kept where the row says, with
// its visibility, label (the name when none is given) and width.
void TestDataSet::fieldTable()
{
    ClientDataSet ds(nullptr, QStringLiteral("cdsVenda"));
    Field* code = nullptr;
    Field* qty = nullptr;
    declareFields(ds, {{&code, QStringLiteral("CDSERVFILI"), FieldType::String, 5, true,
                        QStringLiteral("Serviço"), 6},
                       {&qty, QStringLiteral("QTREFEICAO"), FieldType::Float, 0, false}});
    QCOMPARE(ds.fields(), (QList<Field*>{code, qty}));
    QCOMPARE(code->objectName(), QStringLiteral("cdsVendaCDSERVFILI"));
    QCOMPARE(code->dataType(), FieldType::String);
    QCOMPARE(code->size(), 5);
    QVERIFY(code->isVisible());
    QCOMPARE(code->displayLabel(), QStringLiteral("Serviço"));
    QCOMPARE(code->displayWidth(), 6);
    QCOMPARE(qty->dataType(), FieldType::Float);
    QVERIFY(!qty->isVisible());
    QCOMPARE(qty->displayLabel(), QStringLiteral("QTREFEICAO"));
}

void TestDataSet::fieldsFromPacket()
{
    ClientDataSet ds(nullptr, "cdsVdServico");
    ds.setData(salePacket());
    QCOMPARE(ds.fields().size(), 7);
    Field* code = ds.fieldByName(u"CDSERVFILI");
    QCOMPARE(code->objectName(), QString("cdsVdServicoCDSERVFILI"));
    QCOMPARE(code->size(), 5);
    QCOMPARE(ds.fieldByName(u"DTVENDA")->dataType(), FieldType::DateTime);
    Packet other({{"CDSERVFILI", FieldType::String, 5}, {"NMSERVICO", FieldType::String, 40}});
    other.appendRow({"00001", "Almoço"});
    ds.setData(other); // a reload keeps fields of the same name and type
    QCOMPARE(ds.fields().size(), 2);
    QCOMPARE(ds.fieldByName(u"CDSERVFILI"), code);
    QCOMPARE(ds.fieldByName(u"NMSERVICO")->asString(), QString("Almoço"));
}

void TestDataSet::locate_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("recNo"); // 0: not found, the cursor stays on row 4
    QTest::newRow("string") << "CDCLIENTE" << QVariant("C3") << 4;
    QTest::newRow("first match") << "CDCLIENTE" << QVariant("C1") << 1;
    QTest::newRow("case-sensitive") << "CDCLIENTE" << QVariant("c2") << 0;
    QTest::newRow("exact, not prefix") << "CDSERVFILI" << QVariant("0002") << 0;
    QTest::newRow("float") << "QTREFEICAO" << QVariant(2.5) << 3;
    QTest::newRow("date") << "DTVENDA" << QVariant(day(17)) << 2;
    QTest::newRow("null") << "NRNOTAFISCAL" << QVariant() << 1;
}

void TestDataSet::locate()
{
    QFETCH(QString, field);
    QFETCH(QVariant, value);
    QFETCH(int, recNo);
    Fixture x;
    x.ds.last();
    x.log.clear();
    QCOMPARE(x.ds.locate(field, value), recNo > 0);
    QCOMPARE(x.ds.recNo(), recNo > 0 ? recNo : 4);
    const QStringList scrolled{"BeforeScroll", "AfterScroll"};
    QCOMPARE(x.log, recNo > 0 ? scrolled : QStringList());
}

void TestDataSet::navigation()
{
    Fixture x;
    int scrolls = 0;
    QObject::connect(&x.src, &DataSource::scrolled, [&scrolls] { ++scrolls; });
    QVERIFY(x.ds.bof());
    QVERIFY(!x.ds.eof());
    QStringList seen;
    for (x.ds.first(); !x.ds.eof(); x.ds.next())
        seen << x.f("CDCLIENTE").asString();
    QCOMPARE(seen, (QStringList{"C1", "C2", "C1", "C3"}));
    QCOMPARE(x.ds.recNo(), 4);
    QCOMPARE(scrolls, 4); // first, then three moves; the last next() stays on row 4
    QCOMPARE(x.ds.moveBy(-10), -3);
    QVERIFY(x.ds.bof());
    QCOMPARE(x.ds.moveBy(2), 2);
    x.ds.setRecNo(4);
    QCOMPARE(x.f("CDCLIENTE").asString(), QString("C3"));
    x.ds.close();
    QCOMPARE(x.ds.recordCount(), 0);
    QVERIFY(x.ds.isEmpty());
    QVERIFY(x.f("CDCLIENTE").isNull());
    QVERIFY_THROWS_EXCEPTION(Error, x.ds.next());
}

void TestDataSet::fieldTexts_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("display");
    QTest::newRow("float with fraction") << "QTREFEICAO" << QVariant(12.5) << "12,5";
    QTest::newRow("whole float") << "QTREFEICAO" << QVariant(10.0) << "10";
    QTest::newRow("large float, no grouping")
        << "QTREFEICAO" << QVariant(1234567.25) << "1234567,25";
    QTest::newRow("negative") << "QTREFEICAO" << QVariant(-0.75) << "-0,75";
    QTest::newRow("date") << "DTVENDA" << QVariant(day(18)) << "18/12/2026";
    QTest::newRow("date-time") << "DTVENDA"
                               << QVariant(naiveDateTime(QDate(2026, 12, 18), QTime(10, 20, 30)))
                               << "18/12/2026 10:20:30";
    QTest::newRow("string") << "CDSERVFILI" << QVariant(" 01 ") << " 01 ";
    QTest::newRow("null") << "QTREFEICAO" << QVariant() << "";
}

void TestDataSet::fieldTexts()
{
    QFETCH(QString, field);
    QFETCH(QVariant, value);
    QFETCH(QString, display);
    Fixture x;
    Field& f = *x.ds.fieldByName(field);
    x.ds.edit();
    f.setValue(value);
    x.ds.post();
    QCOMPARE(f.displayText(), display);
    QCOMPARE(f.text(), display);
    QCOMPARE(f.isNull(), !value.isValid());
    if (f.dataType() != FieldType::String) {
        // Reading the text back gives the same value.
        x.ds.edit();
        f.setText(display);
        QCOMPARE(f.value(), value);
    }
}

void TestDataSet::fieldWrites()
{
    Fixture x;
    Field& qt = x.f("QTREFEICAO");
    Field& code = x.f("CDSERVFILI");
    try {
        qt.setAsFloat(1);
        QFAIL("written in browse");
    } catch (const Error& e) {
        QCOMPARE(e.text(), QString("Conjunto de dados não está em modo de edição ou inserção."));
    }
    QStringList changes;
    code.onChange = [&changes](Field& f) { changes << f.asString(); };
    x.ds.edit();
    code.setAsString("00007");
    QVERIFY_THROWS_EXCEPTION(Error, code.setAsString("000070")); // longer than 5: refused
    QCOMPARE(code.asString(), QString("00007"));
    QCOMPARE(changes, QStringList{"00007"});
    QVERIFY_THROWS_EXCEPTION(Error, qt.setText("abc"));
    QCOMPARE(qt.asFloat(), 10.0);
    qt.setText("1.234,5");
    QCOMPARE(qt.asFloat(), 1234.5);
    qt.clear();
    QVERIFY(qt.isNull());
    QCOMPARE(qt.asFloat(), 0.0);
    QCOMPARE(qt.asInteger(), 0);
    QCOMPARE(qt.asString(), QString());
    QVERIFY(!x.f("DTVENDA").isNull());
    x.f("DTVENDA").clear();
    QVERIFY(!x.f("DTVENDA").asDateTime().isValid());

    // Text events and the focus hook.
    Field& nf = x.f("NRNOTAFISCAL");
    nf.onGetText = [](Field& f, QString& text, bool display) {
        text = (display ? "D:" : "E:") + f.asString();
    };
    nf.onSetText = [](Field& f, const QString& text) { f.setAsString(text.toUpper()); };
    nf.setText("nf9");
    QCOMPARE(nf.displayText(), QString("D:NF9"));
    QCOMPARE(nf.text(), QString("E:NF9"));
    Field* focused = nullptr;
    x.ds.focusHook = [&focused](Field& f) { focused = &f; };
    qt.focusControl();
    QCOMPARE(focused, &qt);
    qt.setReadOnly(true);
    QVERIFY_THROWS_EXCEPTION(Error, qt.setAsFloat(2));
    // Entries are visible to a data source listener as they are made.
    QList<Field*> changed;
    QObject::connect(&x.src, &DataSource::recordChanged, [&changed](Field* f) { changed << f; });
    code.setAsString("00008");
    QCOMPARE(changed, QList<Field*>{&code});
}

void TestDataSet::dateSetText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("date"); // invalid: refused
    QTest::newRow("masked") << "18/12/2026" << QDate(2026, 12, 18);
    QTest::newRow("blanks around") << " 01/02/2026 " << QDate(2026, 2, 1);
    QTest::newRow("leap day") << "29/02/2028" << QDate(2028, 2, 29);
    QTest::newRow("no leap day") << "29/02/2027" << QDate();
    QTest::newRow("month 13") << "01/13/2026" << QDate();
    QTest::newRow("unfilled mask") << "18/12/____" << QDate();
    QTest::newRow("empty mask") << "__/__/____" << QDate();
    QTest::newRow("two-digit year") << "18/12/26" << QDate();
    QTest::newRow("iso") << "2026-12-18" << QDate();
    QTest::newRow("letters") << "ab/cd/efgh" << QDate();
}

void TestDataSet::dateSetText()
{
    QFETCH(QString, text);
    QFETCH(QDate, date);
    Fixture x;
    Field& f = x.f("DTVENDA");
    x.ds.edit();
    if (date.isValid()) {
        DateSetText(f, text);
        QCOMPARE(f.asDateTime(), naiveDateTime(date));
        return;
    }
    try {
        DateSetText(f, text);
        QFAIL("accepted");
    } catch (const Error& e) {
        QCOMPARE(e.text(), QStringLiteral("'%1' não é uma data válida.").arg(text));
    }
    QCOMPARE(f.asDateTime(), day(18)); // unchanged
}

void TestDataSet::displayRow()
{
    Fixture x;
    x.ds.next();
    x.ds.edit();
    x.f("CDCLIENTE").setAsString("C7");
    x.log.clear();
    {
        ClientDataSet::DisplayRow row(x.ds, 2);
        QCOMPARE(x.f("EXTRA").asString(), QString("c"));
        {
            ClientDataSet::DisplayRow inner(x.ds, 1); // the row being edited shows the entries
            QCOMPARE(x.f("CDCLIENTE").asString(), QString("C7"));
        }
        QCOMPARE(x.f("EXTRA").asString(), QString("c"));
        ClientDataSet::DisplayRow outside(x.ds, 9);
        QVERIFY(x.f("EXTRA").isNull());
    }
    QCOMPARE(x.f("EXTRA").asString(), QString("b"));
    QCOMPARE(x.ds.recNo(), 2);
    QCOMPARE(x.ds.state(), DataSetState::Edit);
    QVERIFY(x.log.isEmpty());
}

QTEST_GUILESS_MAIN(TestDataSet)
#include "tst_dataset.moc"
