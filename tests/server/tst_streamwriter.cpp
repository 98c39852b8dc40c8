// An answer written as it is produced, against a connection that is a list of writes: the
// bytes are a well-formed chunked answer, one cut short lacks the last chunk, and a
// connection that failed stops the operation.
#include "streamwriter.h"

#include <QTest>

#include <string>

using adv::Internal::ConnectionGone;
using adv::Internal::StreamWriter;

namespace {

// Takes each write at once, or fails it.
struct Connection
{
    std::string bytes;
    bool fails = false;
    int writes = 0;
    StreamWriter::Send send()
    {
        return [this](std::string_view b, std::function<void(bool)> done) {
            ++writes;
            if (!fails)
                bytes.append(b);
            done(!fails);
        };
    }
};

const std::string head = "HTTP/1.1 200 OK\r\n";

} // namespace

class TestStreamWriter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void smallAnswerIsNotSentFromHere()
    {
        Connection c;
        auto w = std::make_shared<StreamWriter>(head, c.send(), 16);
        w->text() = "{\"a\":1}";
        w->flush();
        QVERIFY(!w->started());
        QCOMPARE(w->takeText(), std::string("{\"a\":1}"));
        QCOMPARE(c.writes, 0);
    }

    void endedAnswer_data()
    {
        QTest::addColumn<bool>("complete");
        QTest::newRow("complete") << true;
        QTest::newRow("cut") << false;
    }
    void endedAnswer()
    {
        QFETCH(bool, complete);
        Connection c;
        auto w = std::make_shared<StreamWriter>(head, c.send(), 8);
        w->text() = "0123456789";
        w->flush();
        QVERIFY(w->started());
        w->text() += "abc";
        w->flush(); // less than a block: kept
        int ends = 0;
        bool endedOk = false;
        auto ended = [&](bool ok) {
            ++ends;
            endedOk = ok;
        };
        if (complete)
            w->finish(ended);
        else
            w->abandon(ended);
        QCOMPARE(ends, 1);
        QCOMPARE(endedOk, complete);
        const std::string chunks = "Transfer-Encoding: chunked\r\n\r\na\r\n0123456789\r\n";
        QCOMPARE(c.bytes,
                 head + chunks + (complete ? std::string("3\r\nabc\r\n0\r\n\r\n") : std::string()));
    }

    void failedConnectionStopsTheOperation()
    {
        Connection c;
        c.fails = true;
        auto w = std::make_shared<StreamWriter>(head, c.send(), 4);
        w->text() = "01234";
        w->flush();
        w->text() = "56789";
        QVERIFY_THROWS_EXCEPTION(ConnectionGone, w->flush());
        QVERIFY_THROWS_EXCEPTION(ConnectionGone, w->finish([](bool) {}));
        bool endedOk = true;
        w->abandon([&](bool ok) { endedOk = ok; });
        QVERIFY(!endedOk);
        QCOMPARE(c.writes, 1);
    }
};

QTEST_GUILESS_MAIN(TestStreamWriter)
#include "tst_streamwriter.moc"
