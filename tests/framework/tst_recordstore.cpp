// The record store alone: records over a packet, the change log it sends, merges and undoes.
#include "recordstore.h"

#include <QtTest>

using namespace adv;
using namespace adv::Internal;

namespace {

// Three loaded records: a/1, b/2, c/3.
void loadStore(RecordStore& s)
{
    // Loading numbers the records by packet row, so a, b and c are records 0, 1 and 2, and the
    // first insert after a load becomes record 3.
    Packet p({{"NAME", FieldType::String, 0}, {"QTY", FieldType::Float, 0}});
    p.appendRow({"a", 1.0});
    p.appendRow({"b", 2.0});
    p.appendRow({"c", 3.0});
    s.setPacket(p);
    s.load();
}

// Appends a row to the store's packet and fills both columns. The row belongs to no record until
// its index is passed to update or insert.
int valuesRow(RecordStore& s, const QString& name, const QVariant& qty = 9.0)
{
    const int row = s.appendNullRow();
    s.setValue(row, 0, name);
    s.setValue(row, 1, qty);
    return row;
}

// Changes as a dataset makes them: "u1=x" gives record 1 the name x, "i1=x" inserts x
// before record 1, "e=x" inserts x at the end, "d1" deletes record 1.
void apply(RecordStore& s, const QStringList& ops)
{
    for (const QString& op : ops) {
        // Everything after the first equals sign is the name; for "d1" there is none and the name
        // stays empty.
        const QString name = op.section(u'=', 1);
        // For "e=x" the part between the letter and the sign is empty, so the id reads as 0; the
        // insert below ignores it and passes -1.
        const int id = op.mid(1).section(u'=', 0, 0).toInt();
        switch (op[0].toLatin1()) {
        case 'u':
            s.update(id, valuesRow(s, name));
            break;
        case 'i':
        case 'e': {
            // The id is taken before the values row is appended; record ids and packet rows are
            // counted separately, so n is generally not the row number.
            const int n = s.newRecord();
            s.insert(n, valuesRow(s, name), op[0] == u'e' ? -1 : id);
            break;
        }
        case 'd':
            s.remove(id);
            break;
        }
    }
}

// Shows each change by its first column alone. An insert is read from the new values, a delete
// from the old ones, and a modify from both, as in "modify b>x".
QStringList deltaText(const Delta& d)
{
    QStringList out;
    for (const Change& c : d.changes) {
        switch (c.op) {
        case Change::Op::Insert:
            out << "insert " + c.newValues[0].toString();
            break;
        case Change::Op::Modify:
            out << "modify " + c.oldValues[0].toString() + ">" + c.newValues[0].toString();
            break;
        case Change::Op::Delete:
            out << "delete " + c.oldValues[0].toString();
            break;
        }
    }
    return out;
}

// The names in the order liveRows gives them, so a comparison checks position as well as content.
QStringList liveNames(const RecordStore& s)
{
    const Packet p = s.liveRows();
    QStringList out;
    for (int r = 0; r < p.rowCount(); ++r)
        out << p.stringAt(r, 0);
    return out;
}

} // namespace

class TestRecordStore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void load()
    {
        RecordStore s;
        loadStore(s);
        QCOMPARE(s.recordCount(), 3);
        // The base lists record ids in display order, not packet rows; the two only coincide right
        // after a load.
        QCOMPARE(s.base(), (std::vector<int>{0, 1, 2}));
        for (int id = 0; id < 3; ++id) {
            QVERIFY(s.live(id));
            QCOMPARE(s.row(id), id);
            QCOMPARE(s.record(id).orig, id);
        }
        QCOMPARE(s.changeCount(), 0);
        QCOMPARE(liveNames(s), QStringList({"a", "b", "c"}));

        s.clear();
        QCOMPARE(s.recordCount(), 0);
        QCOMPARE(s.packet().rowCount(), 3); // the packet stays for the next load
    }

    // Operations run from left to right on one store. The numbers in them are record ids, not
    // positions, so they keep their meaning after earlier inserts and deletes.
    void changeLog_data()
    {
        QTest::addColumn<QStringList>("ops");
        QTest::addColumn<QStringList>("delta");
        QTest::addColumn<QStringList>("live");
        QTest::newRow("none") << QStringList() << QStringList() << QStringList({"a", "b", "c"});
        QTest::newRow("update") << QStringList({"u1=x"}) << QStringList({"modify b>x"})
                                << QStringList({"a", "x", "c"});
        // The second update replaces the new value but keeps the old one: b>y, with no trace of x.
        QTest::newRow("update twice: one change from the loaded values")
            << QStringList({"u1=x", "u1=y"}) << QStringList({"modify b>y"})
            << QStringList({"a", "y", "c"});
        QTest::newRow("delete") << QStringList({"d0"}) << QStringList({"delete a"})
                                << QStringList({"b", "c"});
        QTest::newRow("updated, then deleted: the loaded row goes")
            << QStringList({"u1=x", "d1"}) << QStringList({"delete b"}) << QStringList({"a", "c"});
        QTest::newRow("insert before") << QStringList({"i1=x"}) << QStringList({"insert x"})
                                       << QStringList({"a", "x", "b", "c"});
        QTest::newRow("insert at the end") << QStringList({"e=x"}) << QStringList({"insert x"})
                                           << QStringList({"a", "b", "c", "x"});
        QTest::newRow("inserted, then updated: one insert")
            << QStringList({"e=x", "u3=y"}) << QStringList({"insert y"})
            << QStringList({"a", "b", "c", "y"});
        // The inserted record is number 3, hence "d3", although it stands at position 1 in the
        // list.
        QTest::newRow("inserted, then deleted: nothing to send")
            << QStringList({"i1=x", "d3"}) << QStringList() << QStringList({"a", "b", "c"});
        // Record 2 enters the log first and keeps that place when it is updated again after the
        // delete, so "modify c>y" precedes "delete a".
        QTest::newRow("in order of each record's first change")
            << QStringList({"u2=x", "d0", "u2=y", "e=z"})
            << QStringList({"modify c>y", "delete a", "insert z"}) << QStringList({"b", "y", "z"});
    }
    void changeLog()
    {
        QFETCH(QStringList, ops);
        QFETCH(QStringList, delta);
        QFETCH(QStringList, live);
        RecordStore s;
        loadStore(s);
        apply(s, ops);
        const Delta d = s.delta();
        QCOMPARE(deltaText(d), delta);
        // The count follows the changes that would be sent, so an insert deleted again counts as
        // none.
        QCOMPARE(s.changeCount(), int(delta.size()));
        QCOMPARE(d.fields, s.packet().fields());
        QCOMPARE(liveNames(s), live);
    }

    void merge()
    {
        RecordStore s;
        loadStore(s);
        apply(s, {"u1=x"});
        QVERIFY(!s.merge()); // no delete: the base order is untouched
        apply(s, {"d0", "e=z"});
        // True this time: the delete takes record 0 out of the base, which becomes 1, 2, 3 with
        // the inserted record last.
        QVERIFY(s.merge());
        QCOMPARE(s.changeCount(), 0);
        QVERIFY(s.delta().changes.isEmpty());
        QCOMPARE(s.base(), (std::vector<int>{1, 2, 3}));
        // Merging does not renumber. The deleted record keeps its id and is marked dead, so ids 1
        // and 3 remain valid below.
        QVERIFY(s.record(0).dead);
        QCOMPARE(s.deletedCount(), 0);
        // What was merged is what a later change starts from.
        apply(s, {"u1=y", "u3=w"});
        QCOMPARE(deltaText(s.delta()), QStringList({"modify x>y", "modify z>w"}));
    }

    void revert()
    {
        RecordStore s;
        loadStore(s);
        // Kept before the update, which points the record at another packet row; the revert must
        // bring back this very row.
        const int loadedRow1 = s.row(1);
        // The inserts become records 3 (n, before c) and 4 (z, at the end). With "d4" the deleted
        // ones are 0 and 4, hence the count of 2.
        apply(s, {"u1=x", "d0", "i2=n", "e=z", "d4"});
        QCOMPARE(s.deletedCount(), 2);
        QStringList moves;
        s.revert([&](int id, int oldRow, int newRow) {
            // Reported as it happens: the record already holds its new row.
            if (newRow >= 0)
                QCOMPARE(s.row(id), newRow);
            // A negative row means the record has none on that side. The old row is shown only as
            // "old", while the new one is given by number.
            moves << QStringLiteral("%1:%2>%3")
                         .arg(id)
                         .arg(oldRow < 0 ? "-" : "old")
                         .arg(newRow < 0 ? QStringLiteral("-") : QString::number(newRow));
        });
        // Latest first; the insert deleted again was never live and moves nowhere.
        QCOMPARE(moves, QStringList({"3:old>-", "0:->0", "1:old>1"}));
        QCOMPARE(s.row(1), loadedRow1);
        QCOMPARE(s.base(), (std::vector<int>{0, 1, 2}));
        QCOMPARE(s.deletedCount(), 0);
        QCOMPARE(s.changeCount(), 0);
        QVERIFY(s.record(3).dead && s.record(4).dead);
        QCOMPARE(liveNames(s), QStringList({"a", "b", "c"}));
        apply(s, {"u2=y"}); // the log starts afresh
        QCOMPARE(deltaText(s.delta()), QStringList({"modify c>y"}));
    }

    void insertsKeepBaseOrder()
    {
        // Inserting again and again at one place halves the gap of base positions there
        // until none is left; the positions are then renumbered.
        RecordStore s;
        loadStore(s);
        QStringList expected{"a"};
        // Each name goes directly before b and so after the earlier ones: a, n0, n1 and so on up
        // to n39, then b and c.
        for (int i = 0; i < 40; ++i) {
            const QString name = QStringLiteral("n%1").arg(i);
            apply(s, {"i1=" + name});
            expected << name;
        }
        expected << "b"
                 << "c";
        QCOMPARE(liveNames(s), expected);
        // Strictly rising positions: two equal ones would leave the order of their records
        // undecided.
        for (size_t i = 1; i < s.base().size(); ++i)
            QVERIFY(s.seq(s.base()[i - 1]) < s.seq(s.base()[i]));
        QCOMPARE(s.changeCount(), 40);
    }

    void bufferRows()
    {
        RecordStore s;
        loadStore(s);
        const int withNull = valuesRow(s, "x", QVariant());
        const int row = s.appendNullRow();
        s.copyRow(0, row);
        QCOMPARE(s.packet().value(row, 0), QVariant("a"));
        // The target still holds 1.0 as quantity from the first copy, so the null must be copied
        // too, not skipped.
        s.copyRow(withNull, row);
        QCOMPARE(s.packet().value(row, 0), QVariant("x"));
        QVERIFY(s.packet().isNull(row, 1));
        // Clearing empties the cells but keeps the row, so the packet still has five rows: three
        // loaded and two buffers.
        s.clearRow(row);
        QVERIFY(s.packet().isNull(row, 0));
        QCOMPARE(s.packet().rowCount(), 5);
        QCOMPARE(liveNames(s), QStringList({"a", "b", "c"})); // rows outside every record

        // A null in the values row reaches the record as null; the loaded 2.0 does not show
        // through.
        s.update(1, withNull);
        QVERIFY(s.liveRows().isNull(1, 1));
    }
};

QTEST_APPLESS_MAIN(TestRecordStore)
#include "tst_recordstore.moc"
