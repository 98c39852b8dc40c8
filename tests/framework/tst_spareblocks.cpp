// Blocks of dropped packets kept for the next load: which are kept, which a load takes
// back, and that a packet read into kept blocks holds exactly what it would in fresh ones.
#include "codec.h"
#include "recordstore.h"
#include "spareblocks.h"

#include <QtTest>

#include <cstring>

using namespace adv;
using namespace adv::Internal;

namespace {

constexpr size_t MiB = size_t(1) << 20;

// A packet whose columns outgrow the unit: 140,000 rows of 8-byte cells. Even rows of
// `nulls` hold nulls; the values depend on `seed`, so two packets differ in every cell.
Packet makePacket(int seed, bool nulls)
{
    Packet p({{"NAME", FieldType::String, 0},
              {"QTY", FieldType::Float, 0},
              {"N", FieldType::Integer, 0},
              {"AT", FieldType::DateTime, 0}});
    const int rows = 140000;
    p.reserve(rows);
    for (int r = 0; r < rows; ++r) {
        if (nulls && r % 2 == 0) {
            p.appendRow({QVariant(), QVariant(), QVariant(), QVariant()});
            continue;
        }
        p.appendRow({QStringLiteral("v%1-%2").arg(seed).arg(r % 5000), seed * 1000.5 + r,
                     qint64(seed) * 7 + r, naiveFromMsecs(qint64(seed + r) * 86400000)});
    }
    return p;
}

Packet decodeWhole(const QByteArray& text)
{
    return json::decodePacketBuffer(text.toStdString());
}

Packet decodeStreamed(const QByteArray& text)
{
    json::StreamDecoder stream;
    for (qsizetype at = 0; at < text.size(); at += 16384)
        stream.feed(std::string_view(text.constData() + at,
                                     size_t(std::min<qsizetype>(16384, text.size() - at))));
    return stream.finish().value<Packet>();
}

void compare(const Packet& got, const Packet& want)
{
    QCOMPARE(got.rowCount(), want.rowCount());
    for (int r = 0; r < want.rowCount(); ++r)
        for (int c = 0; c < want.fieldCount(); ++c)
            if (got.value(r, c) != want.value(r, c) || got.isNull(r, c) != want.isNull(r, c))
                QFAIL(
                    qPrintable(QStringLiteral("row %1, column %2: %3 instead of %4")
                                   .arg(r)
                                   .arg(c)
                                   .arg(got.value(r, c).toString(), want.value(r, c).toString())));
}

// A block of `mib` units with its first `written` bytes written.
void* written(size_t mib, size_t bytes)
{
    void* b = takeBlock(mib * MiB);
    std::memset(b, 0x5a, bytes);
    return b;
}

} // namespace

class TestSpareBlocks : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        setSpareBlockLimit(clientSpareBlockLimit);
        releaseSpareBlocks();
    }
    void cleanup() { setSpareBlockLimit(0); }

    void takenAgainWhenItFits_data()
    {
        QTest::addColumn<int>("kept");
        QTest::addColumn<int>("asked");
        QTest::addColumn<bool>("reused");
        QTest::newRow("same size") << 3 << 3 << true;
        QTest::newRow("larger, its rest given up") << 5 << 3 << true;
        QTest::newRow("more than twice the size") << 7 << 3 << false;
        QTest::newRow("smaller") << 2 << 3 << false;
    }
    void takenAgainWhenItFits()
    {
        QFETCH(int, kept);
        QFETCH(int, asked);
        QFETCH(bool, reused);
        void* b = written(size_t(kept), size_t(kept) * MiB);
        giveBlock(b);
        QCOMPARE(spareBlockBytes(), size_t(kept) * MiB);
        void* again = takeBlock(size_t(asked) * MiB - 100);
        QCOMPARE(again == b, reused);
        QCOMPARE(spareBlockBytes(), reused ? 0 : size_t(kept) * MiB);
        // What comes back is the size it was taken with, whatever it was cut from.
        std::memset(again, 1, size_t(asked) * MiB);
        giveBlock(again);
        QCOMPARE(spareBlockBytes(), (reused ? 0 : size_t(kept) * MiB) + size_t(asked) * MiB);
    }

    void onlyPagesWrittenCount()
    {
        // A column sized for more rows than came holds memory for the rows only.
        giveBlock(written(8, MiB + 1));
        QCOMPARE(spareBlockBytes(), MiB + size_t(sysconf(_SC_PAGESIZE)));
        releaseSpareBlocks();
        // A block never written holds nothing worth keeping.
        giveBlock(takeBlock(4 * MiB));
        QCOMPARE(spareBlockBytes(), size_t(0));
    }

    void theOldestGoFirstWhenTheLimitIsReached()
    {
        setSpareBlockLimit(5 * MiB);
        void* a = written(3, 3 * MiB);
        void* b = written(3, 3 * MiB);
        giveBlock(a);
        giveBlock(b);
        QCOMPARE(spareBlockBytes(), 3 * MiB);
        void* again = takeBlock(3 * MiB);
        QCOMPARE(again, b);
        giveBlock(again);
        giveBlock(written(6, 6 * MiB)); // over the limit alone: given up at once
        QCOMPARE(spareBlockBytes(), 3 * MiB);
        setSpareBlockLimit(0);
        QCOMPARE(spareBlockBytes(), size_t(0));
    }

    void notKeptWhenOutgrownOrFromBeforeALimit()
    {
        {
            OutgrownBlocks outgrown;
            giveBlock(written(2, 2 * MiB));
        }
        QCOMPARE(spareBlockBytes(), size_t(0));
        // Taken from malloc while nothing was kept; given back there once a limit is set.
        setSpareBlockLimit(0);
        void* early = written(2, 2 * MiB);
        setSpareBlockLimit(clientSpareBlockLimit);
        giveBlock(early);
        QCOMPARE(spareBlockBytes(), size_t(0));
    }

    // Kept blocks hold the dropped packet's cells: every cell of the next one, nulls too,
    // must be written over them.
    void aPacketReadIntoKeptBlocksHoldsItsOwnValues_data()
    {
        QTest::addColumn<bool>("streamed");
        QTest::newRow("whole text") << false;
        QTest::newRow("read as it arrives") << true;
    }
    void aPacketReadIntoKeptBlocksHoldsItsOwnValues()
    {
        QFETCH(bool, streamed);
        const QByteArray first = json::encodePacket(makePacket(1, false));
        const Packet secondWant = makePacket(2, true);
        const QByteArray second = json::encodePacket(secondWant);
        releaseSpareBlocks();
        auto decode = streamed ? decodeStreamed : decodeWhole;
        {
            RecordStore store;
            store.setPacket(decode(first));
            store.load();
        }
        const size_t kept = spareBlockBytes();
        QVERIFY(kept >= 4 * MiB);
        RecordStore store;
        store.setPacket(decode(second));
        store.load();
        QVERIFY(spareBlockBytes() < kept); // the second packet did take kept blocks
        compare(store.packet(), secondWant);
        QCOMPARE(store.recordCount(), secondWant.rowCount());
        for (int id = 0; id < store.recordCount(); ++id)
            if (store.row(id) != id || !store.live(id))
                QFAIL(qPrintable(QStringLiteral("record %1").arg(id)));
    }
};

QTEST_APPLESS_MAIN(TestSpareBlocks)
#include "tst_spareblocks.moc"
