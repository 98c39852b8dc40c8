// The dataset view alone, over a record store: index orders, filters (scanned and through
// the value index) and both kept in step with changed records.
#include "datasetview.h"
#include "errors.h"

#include <QtTest>

using namespace adv;
using namespace adv::Internal;

namespace {

// All dates share one month, so a larger `d` means a later value and the expected orders can be
// read from the day numbers.
QDateTime day(int d)
{
    return naiveDateTime(QDate(2026, 12, d));
}

// Record ids 0..4 over every column type, with nulls and ties.
void loadStore(RecordStore& s)
{
    // Clients and quantities repeat to give ties, and CLIENT, QTY and DAY have one null apiece. N
    // falls from 5 to 1 as the ids rise, so sorting by N exactly reverses the base order.
    Packet p({{"CLIENT", FieldType::String, 0},
              {"QTY", FieldType::Float, 0},
              {"DAY", FieldType::DateTime, 0},
              {"N", FieldType::Integer, 0}});
    p.appendRow({"C2", 3.0, day(18), 5});
    p.appendRow({"C1", QVariant(), day(17), 4});
    p.appendRow({"C2", 1.0, day(16), 3});
    p.appendRow({QVariant(), 2.0, day(19), 2});
    p.appendRow({"C1", 1.0, QVariant(), 1});
    s.setPacket(p);
    s.load();
}

// With empty fields the index name is set empty too, and that resolves to no columns, which means
// base order. Calling this again redefines "ix", so a test can change the order of a view in use.
void setIndex(DataSetView& v, const QString& fields)
{
    v.addIndexDef("ix", fields);
    v.setIndexName(fields.isEmpty() ? QString() : QStringLiteral("ix"));
    v.setIndexColumns(v.resolveIndex(v.indexName()));
}

// The store must be loaded first, because binding looks the field names up in the packet's fields.
// The view gets the parsed filter with its text, then the bound one that rows can be tested with.
void setFilter(DataSetView& v, const RecordStore& s, const QString& text)
{
    FilterExpr f = FilterExpr::parse(text);
    v.setFilter(text, f);
    v.setFiltered(true);
    f.bind(s.packet().fields());
    v.setBoundFilter(f);
}

// Copies the ids out of the std::vector so that they compare with the QList values in the test
// tables.
QList<int> ids(const DataSetView& v)
{
    return QList<int>(v.rows().begin(), v.rows().end());
}

// A view over `s` sorted by the index `fields` ("" = base order) and filtered by `filter`
// ("" = off), not yet built.
void configure(DataSetView& v, const RecordStore& s, const QString& fields, const QString& filter)
{
    setIndex(v, fields);
    if (!filter.isEmpty())
        setFilter(v, s, filter);
}

struct Loaded
{
    // The store must come before the view, which is constructed from it.
    RecordStore store;
    DataSetView view{store};

    // The view is left unbuilt, so callers must call rebuild() before they look at the rows.
    explicit Loaded(const QString& index = {}, const QString& filter = {})
    {
        loadStore(store);
        configure(view, store, index, filter);
    }
};

// Builds the row for an update or insert and returns its number; no record uses it until that
// call. Just CLIENT and QTY are filled, so DAY and N of a changed record become null.
int changeRow(RecordStore& s, const QVariant& client, const QVariant& qty)
{
    const int row = s.appendNullRow();
    s.setValue(row, 0, client);
    s.setValue(row, 1, qty);
    return row;
}

} // namespace

class TestDataSetView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void order_data()
    {
        QTest::addColumn<QString>("index");
        QTest::addColumn<QList<int>>("rows");
        QTest::newRow("base order") << "" << QList<int>{0, 1, 2, 3, 4};
        // The null client of id 3 comes first, then C1 with ids 1 and 4, then C2 with ids 0 and 2,
        // the lower id first within each tie.
        QTest::newRow("string: nulls first, ties in base order")
            << "CLIENT" << QList<int>{3, 1, 4, 0, 2};
        // QTY decides within a client: id 1 (null) goes before id 4 (1.0), and id 2 (1.0) before
        // id 0 (3.0).
        QTest::newRow("two columns") << "CLIENT;QTY" << QList<int>{3, 1, 4, 2, 0};
        QTest::newRow("float") << "QTY" << QList<int>{1, 2, 4, 3, 0};
        QTest::newRow("date-time") << "DAY" << QList<int>{4, 2, 1, 0, 3};
        // Blanks around a field name and an empty part after the last semicolon are ignored.
        QTest::newRow("integer") << " N ;" << QList<int>{4, 3, 2, 1, 0};
    }
    void order()
    {
        QFETCH(QString, index);
        QFETCH(QList<int>, rows);
        Loaded x(index);
        x.view.rebuild();
        QCOMPARE(ids(x.view), rows);
    }

    void filter_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("index");
        QTest::addColumn<QList<int>>("rows");
        QTest::newRow("equality") << "CLIENT = 'C1'"
                                  << "" << QList<int>{1, 4};
        QTest::newRow("equality, index order") << "CLIENT = 'C2'"
                                               << "QTY" << QList<int>{2, 0};
        // The equality narrows the rows to ids 0 and 2, and the rest of the condition must still
        // be tested on them: QTY is 3.0 and 1.0, so 0 remains.
        QTest::newRow("equality and more") << "CLIENT = 'C2' and QTY > 2"
                                           << "" << QList<int>{0};
        QTest::newRow("equality, no such value") << "CLIENT = 'C9'"
                                                 << "" << QList<int>{};
        // Id 1 has a null QTY and does not satisfy the comparison. The DAY order 4, 2, 1, 0, 3
        // therefore shows without it.
        QTest::newRow("no equality") << "QTY >= 1"
                                     << "DAY" << QList<int>{4, 2, 0, 3};
        // A record may match through either side, so neither equality alone can narrow the rows.
        QTest::newRow("or") << "N = 1 or N = 5"
                            << "" << QList<int>{0, 4};
        // A blank text is switched on like any other filter, but filterActive() stays false and
        // all records show.
        QTest::newRow("blank: all") << " "
                                    << "N" << QList<int>{4, 3, 2, 1, 0};
    }
    void filter()
    {
        QFETCH(QString, filter);
        QFETCH(QString, index);
        QFETCH(QList<int>, rows);
        Loaded x(index, filter);
        DataSetView& v = x.view;
        QCOMPARE(v.filterActive(), !filter.trimmed().isEmpty());
        // The first equality filter scans, the next ones go through the value index.
        for (int pass = 0; pass < 3; ++pass) {
            v.rebuild();
            // Both ways of filtering must give the same ids in the same order, so switching
            // between them cannot be noticed.
            QCOMPARE(ids(v), rows);
        }
        v.setFiltered(false);
        v.setBoundFilter(FilterExpr());
        v.rebuild();
        QCOMPARE(v.size(), 5);
    }

    void changesFollowed_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("index");
        QTest::newRow("value index") << "CLIENT = 'C1'"
                                     << "";
        QTest::newRow("value index, index order") << "CLIENT = 'C1'"
                                                  << "QTY;N";
        QTest::newRow("index order") << ""
                                     << "CLIENT;QTY";
        // There is no equality in this filter, so it keeps scanning and tests the index order on
        // its own.
        QTest::newRow("scan, index order") << "QTY < 3"
                                           << "QTY";
    }
    void changesFollowed()
    {
        // Every change of a record's values reaches the value index and the index order;
        // the rows must then be what a view built afresh shows.
        QFETCH(QString, filter);
        QFETCH(QString, index);
        Loaded x(index, filter);
        RecordStore& s = x.store;
        DataSetView& v = x.view;
        v.rebuild();
        v.rebuild(); // the value index is built

        auto check = [&](const char* step) {
            v.rebuild();
            // The fresh view has seen none of the recordMoved() calls and works from the store as
            // it is now, so its rows show what the followed view should have arrived at.
            DataSetView fresh(s);
            configure(fresh, s, index, filter);
            fresh.rebuild();
            QVERIFY2(ids(v) == ids(fresh), step);
        };
        auto update = [&](int id, const QVariant& client, const QVariant& qty) {
            // update() returns the row the record had before. The view needs both rows, the old
            // one to find the entry to take out and the new one to put it back under its new
            // values.
            const int old = s.update(id, changeRow(s, client, qty));
            v.recordMoved(id, old, s.row(id));
        };
        // Id 0 goes from C2 to C1 and so enters the filter on C1; the next update takes id 4 out
        // of it.
        update(0, "C1", 0.5);
        check("into the filter");
        update(4, "C3", 1.0);
        check("out of the filter");
        // With just updates pending merge() returns false, and the view carries on without
        // dropDead(). After the delete further down it returns true, and dropDead() follows.
        QVERIFY(!s.merge());
        check("merged");
        // Id 1 already had client C1 and a null QTY. The record gets another row while its key
        // stays equal, so the entries must not be lost or doubled.
        update(1, "C1", QVariant());
        check("the same key");
        s.remove(2);
        // The row can still be read after the removal, and the view needs it to find the old
        // entries. The -1 says that the record has no new row.
        v.recordMoved(2, s.row(2), -1);
        check("deleted");
        const int id = s.newRecord();
        // Position 0 puts the record at the front of the base order. It had no row before, hence
        // the -1 as old row in the next call.
        s.insert(id, changeRow(s, "C1", 0.5), 0);
        v.recordMoved(id, -1, s.row(id));
        check("inserted");
        update(id, "C1", 0.25);
        check("inserted, then changed");
        // Undoing changes moves records between rows as well, so revert() reports the id, old row
        // and new row, which are passed straight on to the view. The reverted insert leaves a dead
        // record for dropDead() to clear.
        s.revert([&v](int i, int o, int n) { v.recordMoved(i, o, n); });
        v.dropDead();
        check("reverted");
        s.remove(0);
        v.recordMoved(0, s.row(0), -1);
        QVERIFY(s.merge());
        v.dropDead();
        check("deleted and merged");
    }

    void fewRowsOfManyFollowChanges()
    {
        // A client's few rows among many, in an index order with ties: once a change has
        // made the positions of all records stale, the few are sorted by their keys, and
        // must stand as a view built afresh shows them.
        RecordStore s;
        Packet p({{"CLIENT", FieldType::String, 0}, {"QTY", FieldType::Float, 0}});
        // Clients repeat after 150 rows, so C7 has ids 7 and 157. Both have QTY 1.0, since 7 % 3
        // and 157 % 3 are 1, and the two start out tied.
        for (int i = 0; i < 300; ++i)
            p.appendRow({QStringLiteral("C%1").arg(i % 150), double(i % 3)});
        s.setPacket(p);
        s.load();
        const QString index = QStringLiteral("QTY"), filter = QStringLiteral("CLIENT = 'C7'");
        DataSetView v(s);
        configure(v, s, index, filter);
        v.rebuild();
        v.rebuild(); // the value index is built
        auto check = [&](const char* step, int rows) {
            v.rebuild();
            DataSetView fresh(s);
            configure(fresh, s, index, filter);
            fresh.rebuild();
            // The expected count keeps the comparison from passing when both views are wrong in
            // the same way, for instance both empty.
            QCOMPARE(v.size(), rows);
            QVERIFY2(ids(v) == ids(fresh), step);
        };
        check("loaded", 2);
        const int first = s.newRecord();
        // Inserted at the front of the base order with QTY 1.0, the record must come before ids 7
        // and 157. The later insert at -1 goes to the end and must come after them.
        s.insert(first, changeRow(s, "C7", 1.0), 0);
        v.recordMoved(first, -1, s.row(first));
        check("inserted first, tied with a later one", 3);
        const int last = s.newRecord();
        s.insert(last, changeRow(s, "C7", 1.0), -1);
        v.recordMoved(last, -1, s.row(last));
        check("inserted last, tied", 4);
        // Id 8 was client C8 with QTY 2.0. With C7 and 0.0 it joins the filtered rows and sorts
        // before the four that have 1.0.
        const int old = s.update(8, changeRow(s, "C7", 0.0));
        v.recordMoved(8, old, s.row(8));
        check("moved into the client", 5);
    }

    void editRowsLeavesOrdersAlone()
    {
        // Unfiltered with nothing deleted the rows are the base order itself; rows shown
        // before the records know of them go to a copy.
        RecordStore s;
        loadStore(s);
        DataSetView v(s);
        v.rebuild();
        // Comparing addresses proves that rebuild() made no copy here. Writing through rows()
        // would therefore change the store's own order.
        QCOMPARE(&v.rows(), &s.base());
        // editRows() has to detach the view from the shared base order first. The id 99 belongs to
        // no record and stands for a row not yet known to the store.
        auto& rows = v.editRows();
        rows.insert(rows.begin() + 1, 99);
        QCOMPARE(ids(v), (QList<int>{0, 99, 1, 2, 3, 4}));
        QCOMPARE(s.base(), (std::vector<int>{0, 1, 2, 3, 4}));
        // Rebuilding throws the edited copy away and returns to what the store holds.
        v.rebuild();
        QCOMPARE(ids(v), (QList<int>{0, 1, 2, 3, 4}));
    }

    // find() returns a position in the shown order, not an id, and takes the first match. C1
    // belongs to ids 1 and 4: base order meets id 1 at position 1, the order of N meets id 4 at
    // position 0.
    void find_data()
    {
        QTest::addColumn<int>("col");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("pos");
        QTest::addColumn<int>("indexedPos"); // in the order of N, ids 4 3 2 1 0
        QTest::newRow("string") << 0 << QVariant("C1") << 1 << 0;
        // A null value is looked up like any other and matches a null field, here that of id 3.
        QTest::newRow("string, null") << 0 << QVariant() << 3 << 1;
        QTest::newRow("string, case-sensitive") << 0 << QVariant("c1") << -1 << -1;
        QTest::newRow("float") << 1 << QVariant(1.0) << 2 << 0;
        QTest::newRow("float, null") << 1 << QVariant() << 1 << 3;
        QTest::newRow("date-time") << 2 << QVariant(day(19)) << 3 << 1;
        QTest::newRow("integer") << 3 << QVariant(qint64(4)) << 1 << 3;
        QTest::newRow("none") << 3 << QVariant(qint64(7)) << -1 << -1;
    }
    void find()
    {
        QFETCH(int, col);
        QFETCH(QVariant, value);
        QFETCH(int, pos);
        QFETCH(int, indexedPos);
        Loaded x;
        x.view.rebuild();
        QCOMPARE(x.view.find(col, value), pos);
        // The new order takes effect with the rebuild, after which the same lookup must give the
        // position in that order.
        setIndex(x.view, "N");
        x.view.rebuild();
        QCOMPARE(x.view.find(col, value), indexedPos);
    }

    void indexDefs()
    {
        RecordStore s;
        loadStore(s);
        DataSetView v(s);
        v.addIndexDef("Cliente", "CLIENT");
        // Index names ignore case, so this replaces the first definition, and "cliente" resolves
        // to column 3 (N) instead of column 0.
        v.addIndexDef("CLIENTE", "N"); // the same name redefines
        QVERIFY(v.hasIndexDef("cliente"));
        QVERIFY(!v.hasIndexDef("Data"));
        QCOMPARE(v.resolveIndex("cliente"), std::vector<int>{3});
        // The empty name is valid and means base order, whereas a name that was not defined
        // throws.
        QVERIFY(v.resolveIndex("").empty());
        QVERIFY_THROWS_EXCEPTION(Error, v.resolveIndex("Data"));
        // A definition with an unknown field is accepted; the fields are looked up in
        // resolveIndex(), which is where the error appears.
        v.addIndexDef("Bad", "CLIENT;MISSING");
        try {
            v.resolveIndex("Bad");
            QFAIL("no error");
        } catch (const Error& e) {
            // The message must name the field that was not found, so catching the error type alone
            // is not enough.
            QVERIFY(e.text().contains("MISSING"));
        }
    }
};

QTEST_APPLESS_MAIN(TestDataSetView)
#include "tst_datasetview.moc"
