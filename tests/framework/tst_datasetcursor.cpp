// The dataset cursor alone, over a record store and its view: moves and their ends, and the
// edit buffer from insert or edit to post or discard.
#include "datasetcursor.h"

#include <QtTest>

using namespace adv;
using namespace adv::Internal;

namespace {

// Records a, b, c; the cursor on the first.
struct Parts
{
    // Declaration order matters: the view is constructed from the store and the cursor from both,
    // and members are initialized from top to bottom.
    RecordStore store;
    DataSetView view{store};
    DataSetCursor cursor{store, view};

    // The names become rows in list order, so after loading a record's id equals its place in the
    // list. The checks that compare currentId() with a position rely on this.
    explicit Parts(const QStringList& names = {"a", "b", "c"})
    {
        Packet p({{"NAME", FieldType::String, 0}});
        for (const QString& n : names)
            p.appendRow({n});
        store.setPacket(p);
        store.load();
        // The view has to pick up the loaded records before toFirst(), or the cursor would have no
        // row to stand on.
        view.rebuild();
        cursor.toFirst();
    }
    // Defining and naming an index does not sort by itself: its columns must be resolved and set,
    // and the view rebuilt. The cursor is not touched here, so callers place it again with
    // toFirst() or follow().
    void sortByName()
    {
        view.addIndexDef("ix", "NAME");
        view.setIndexName("ix");
        view.setIndexColumns(view.resolveIndex("ix"));
        view.rebuild();
    }
    // With `editing` true the cursor answers with the edit buffer where there is one, with false
    // the record as last posted. A negative row means there is no record and reads as "-".
    QString current(bool editing = false) const
    {
        const int row = cursor.storeRow(editing);
        return row < 0 ? QStringLiteral("-") : store.packet().stringAt(row, 0);
    }
    QStringList shown() const
    {
        QStringList out;
        // The view lists record ids, not packet rows. The way to a value goes through
        // store.row(id), because a posted edit can leave a record on another row.
        for (int id : view.rows())
            out << store.packet().stringAt(store.row(id), 0);
        return out;
    }
};

} // namespace

class TestDataSetCursor : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void moves_data()
    {
        QTest::addColumn<bool>("fromLast");
        QTest::addColumn<int>("n");
        // `moved` is the signed count of steps really taken, which is less than `n` when an end is
        // in the way.
        QTest::addColumn<int>("moved");
        QTest::addColumn<int>("pos");
        QTest::addColumn<bool>("bof");
        QTest::addColumn<bool>("eof");
        QTest::newRow("next") << false << 1 << 1 << 1 << false << false;
        QTest::newRow("prior at the first row") << false << -1 << 0 << 0 << true << false;
        // From position 0, five steps are cut to two: the cursor stops on position 2, and eof is
        // set because the move asked for more.
        QTest::newRow("past the end") << false << 5 << 2 << 2 << false << true;
        // A move by 0 leaves the flags alone, so the bof set by toFirst() in the fixture is still
        // there.
        QTest::newRow("nowhere") << false << 0 << 0 << 0 << true << false;
        // toLast() sets eof at position 2; one step back lands on 1 and clears it.
        QTest::newRow("back from the last") << true << -1 << -1 << 1 << false << false;
        QTest::newRow("before the start") << true << -9 << -2 << 0 << true << false;
        QTest::newRow("next at the last row") << true << 1 << 0 << 2 << false << true;
    }
    void moves()
    {
        QFETCH(bool, fromLast);
        QFETCH(int, n);
        QFETCH(int, moved);
        QFETCH(int, pos);
        QFETCH(bool, bof);
        QFETCH(bool, eof);
        Parts x;
        if (fromLast)
            x.cursor.toLast();
        QCOMPARE(x.cursor.moveBy(n), moved);
        QCOMPARE(x.cursor.position(), pos);
        QCOMPARE(x.cursor.bof(), bof);
        QCOMPARE(x.cursor.eof(), eof);
        QCOMPARE(x.cursor.currentId(), pos);
    }

    void emptyView()
    {
        // The empty list must be passed explicitly, since the default argument would load three
        // records.
        Parts x(QStringList{});
        QCOMPARE(x.cursor.position(), -1);
        QVERIFY(x.cursor.bof() && x.cursor.eof());
        QVERIFY(!x.cursor.canMove(1) && !x.cursor.canMove(-1));
        x.cursor.toLast();
        QCOMPARE(x.cursor.position(), -1);
        QVERIFY(x.cursor.bof() && x.cursor.eof());
        QCOMPARE(x.cursor.currentId(), -1);
        QCOMPARE(x.current(), QStringLiteral("-"));
    }

    void insert_data()
    {
        QTest::addColumn<bool>("atEnd");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<int>("pos");
        // The cursor stands on b at position 1. An insert takes that position and pushes b to 2,
        // while an append goes behind c to position 3.
        QTest::newRow("insert") << false << QStringList({"a", "x", "b", "c"}) << 1;
        QTest::newRow("append") << true << QStringList({"a", "b", "c", "x"}) << 3;
    }
    void insert()
    {
        QFETCH(bool, atEnd);
        QFETCH(QStringList, shown);
        QFETCH(int, pos);
        Parts x;
        x.cursor.moveBy(1);
        x.cursor.startInsert(atEnd);
        QCOMPARE(x.cursor.position(), pos);
        // An appended row is the last one, yet eof is false: the flags are a state of their own
        // and are not worked out from the position.
        QVERIFY(!x.cursor.bof() && !x.cursor.eof());
        // The new row is shown from startInsert() on, before anything is posted.
        QCOMPARE(x.view.size(), 4);
        QVERIFY(x.store.packet().isNull(x.cursor.storeRow(true), 0));
        QVERIFY(!x.cursor.modified());
        x.cursor.setValue(0, "x");
        QVERIFY(x.cursor.modified());
        QCOMPARE(x.current(true), QStringLiteral("x"));
        // The argument tells post() that an insert is ending; it has to match the start call, true
        // after startInsert() and false after startEdit().
        x.cursor.post(true);
        QVERIFY(!x.cursor.modified());
        QCOMPARE(x.shown(), shown);
        QCOMPARE(x.cursor.position(), pos);
        QCOMPARE(x.current(), QStringLiteral("x"));
        QCOMPARE(x.store.changeCount(), 1);
        // The base order has it where it was shown.
        x.view.rebuild();
        QCOMPARE(x.shown(), shown);
    }

    void discardedInsert()
    {
        Parts x;
        x.cursor.moveBy(2);
        // The new row takes position 2 from c, so the discard must both remove it and bring the
        // cursor back to c.
        x.cursor.startInsert(false);
        x.cursor.setValue(0, "x");
        x.cursor.discard(true);
        QCOMPARE(x.shown(), QStringList({"a", "b", "c"}));
        QCOMPARE(x.current(), QStringLiteral("c"));
        QCOMPARE(x.store.changeCount(), 0);
        // The insert used up id 3, the next after the loaded 0 to 2. Discarding marks that record
        // dead and does not count as a change.
        QVERIFY(x.store.record(3).dead);
        // An edit discarded leaves the record as it was.
        x.cursor.startEdit();
        x.cursor.setValue(0, "y");
        x.cursor.discard(false);
        QCOMPARE(x.current(), QStringLiteral("c"));
        QCOMPARE(x.store.changeCount(), 0);
    }

    void edit()
    {
        Parts x;
        x.cursor.moveBy(1);
        x.cursor.startEdit();
        QCOMPARE(x.current(true), QStringLiteral("b")); // the buffer, a copy
        x.cursor.setValue(0, "y");
        QCOMPARE(x.current(true), QStringLiteral("y"));
        QCOMPARE(x.current(false), QStringLiteral("b")); // the record, until posted
        x.cursor.post(false);
        QCOMPARE(x.current(), QStringLiteral("y"));
        QCOMPARE(x.store.changeCount(), 1);

        // An edit posted without an entry changes nothing.
        x.cursor.moveBy(1);
        // The cursor is now on c. The count stays at the 1 left by the edit of b, so an untouched
        // buffer is dropped on posting.
        x.cursor.startEdit();
        x.cursor.post(false);
        QCOMPARE(x.store.changeCount(), 1);
        QCOMPARE(x.shown(), QStringList({"a", "y", "c"}));
    }

    void editsReuseRows()
    {
        // Each posted edit leaves its earlier row for the next buffer, so repeated edits of
        // one record do not grow the packet past two rows.
        Parts x;
        const int loaded = x.store.packet().rowCount();
        for (int i = 0; i < 10; ++i) {
            x.cursor.startEdit();
            x.cursor.setValue(0, QStringLiteral("v%1").arg(i));
            x.cursor.post(false);
        }
        QCOMPARE(x.current(), QStringLiteral("v9"));
        // Two extra rows suffice because one holds the posted value while the other serves as
        // buffer, and they swap roles with the next edit: 3 loaded rows become 5 and stay 5.
        QCOMPARE(x.store.packet().rowCount(), loaded + 2);
        QCOMPARE(x.store.record(0).orig, 0); // the loaded row stays for the change log
    }

    void postFollowsRecord()
    {
        // A posted change that moves the record in the index order takes the cursor along.
        Parts x({"b", "d", "f"});
        x.sortByName();
        x.cursor.toFirst();
        x.cursor.startEdit();
        x.cursor.setValue(0, "e");
        // b becomes e and sorts between d and f, so the record goes from position 0 to 1. The bof
        // set by toFirst() has to go with the move.
        x.cursor.post(false);
        QCOMPARE(x.shown(), QStringList({"d", "e", "f"}));
        QCOMPARE(x.cursor.position(), 1);
        QVERIFY(!x.cursor.bof() && !x.cursor.eof());
        QCOMPARE(x.current(), QStringLiteral("e"));

        x.cursor.startInsert(true);
        x.cursor.setValue(0, "a");
        // The row was appended at position 3, but its value a sorts first, so posting takes it and
        // the cursor to position 0.
        x.cursor.post(true);
        QCOMPARE(x.shown(), QStringList({"a", "d", "e", "f"}));
        QCOMPARE(x.cursor.position(), 0);
        QCOMPARE(x.current(), QStringLiteral("a"));
    }

    // After a delete the cursor keeps its position and the following record slides into it.
    // Deleting the last of three leaves no record at position 2, so the cursor falls back to 1.
    void deleteCurrent_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("at");
        QTest::addColumn<QString>("current");
        QTest::addColumn<int>("pos");
        QTest::newRow("first") << QStringList({"a", "b", "c"}) << 0 << "b" << 0;
        QTest::newRow("middle") << QStringList({"a", "b", "c"}) << 1 << "c" << 1;
        QTest::newRow("last: the new last") << QStringList({"a", "b", "c"}) << 2 << "b" << 1;
        QTest::newRow("only") << QStringList({"a"}) << 0 << "-" << -1;
    }
    void deleteCurrent()
    {
        QFETCH(QStringList, names);
        QFETCH(int, at);
        QFETCH(QString, current);
        QFETCH(int, pos);
        Parts x(names);
        x.cursor.moveBy(at);
        x.cursor.deleteCurrent();
        QCOMPARE(x.current(), current);
        QCOMPARE(x.cursor.position(), pos);
        // Both flags are set just when nothing is left. In the "first" case bof was true before
        // the delete and is false after it, although the position is still 0.
        QCOMPARE(x.cursor.bof(), pos < 0);
        QCOMPARE(x.cursor.eof(), pos < 0);
        QCOMPARE(x.view.size(), int(names.size()) - 1);
        QCOMPARE(x.store.changeCount(), 1);
    }

    void displayRow()
    {
        Parts x;
        x.cursor.startEdit();
        x.cursor.setValue(0, "y");
        // A display row redirects reading to another position without moving the cursor. Row 2
        // gives the stored c even while the edit buffer of record 0 is open.
        x.cursor.setDisplayRow(2);
        QCOMPARE(x.current(true), QStringLiteral("c"));
        x.cursor.setDisplayRow(0);
        QCOMPARE(x.current(true), QStringLiteral("y")); // the record being edited
        // Position 3 is one past the end. Like -1 below it reads as no record, so -1 does not
        // switch the redirection off; that takes noDisplayRow.
        x.cursor.setDisplayRow(3);
        QCOMPARE(x.current(true), QStringLiteral("-"));
        x.cursor.setDisplayRow(-1);
        QCOMPARE(x.current(true), QStringLiteral("-"));
        x.cursor.setDisplayRow(DataSetCursor::noDisplayRow);
        QCOMPARE(x.current(true), QStringLiteral("y"));
        QCOMPARE(x.cursor.position(), 0);
    }

    void follow()
    {
        // A new order keeps the cursor on its record and its ends as they were.
        Parts x({"c", "a", "b"});
        x.cursor.toLast();
        QCOMPARE(x.current(), QStringLiteral("b"));
        // The id must be taken before sorting. Afterwards position 2 belongs to c, while b, which
        // has id 2, stands at position 1.
        const int id = x.cursor.currentId();
        x.sortByName();
        x.cursor.follow(id);
        QCOMPARE(x.cursor.position(), 1);
        QCOMPARE(x.current(), QStringLiteral("b"));
        // eof survives although position 1 is no longer the last row: follow() restores the place
        // and leaves the flags as they were.
        QVERIFY(x.cursor.eof() && !x.cursor.bof());

        x.cursor.follow(-1); // gone: where it stood
        QCOMPARE(x.cursor.position(), 1);
    }
};

// These tests need no application object or event loop. The moc output is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_APPLESS_MAIN(TestDataSetCursor)
#include "tst_datasetcursor.moc"
