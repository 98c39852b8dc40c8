// The application server against hostile and broken clients, on loopback only: idle and
// slow connections, unauthenticated and oversized bodies, memory, a crash during writes
// and malformed bodies. Source addresses 127.0.0.x stand for different peers.
#include "appserver.h"
#include "codec.h"
#include "errors.h"
#include "fixtures.h"
#include "netconnection.h"
#include "operationnames.h"
#include "packet.h"
#include "routines.h"
#include "salechange.h"
#include "serverclient.h"
#include "serverfixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

namespace ops = adv::contract::ops;

using namespace adv;
namespace fx = adv::fixtures;

namespace {

const QByteArray lookupBody = "{\"args\":[\"0001\",\"T\",\"C1\"]}";
const QByteArray serviceAuth = "Authorization: Bearer " + advtest::serviceToken + "\r\n";

using advtest::connectFrom;
using advtest::sendAll;

// True when the server has closed the connection: the read sees the end, or a reset.
bool closedByServer(int fd, int waitMs)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, waitMs) <= 0)
        return false;
    char buf[4096];
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    return n <= 0;
}

QByteArray request(const QString& op, const QByteArray& body, const QByteArray& extra = serviceAuth,
                   bool close = true)
{
    return "POST /rpc/ZEL04200.rdmCtrlVendaAnt/" + op.toLatin1() + " HTTP/1.1\r\nHost: x\r\n" +
           (close ? QByteArray("Connection: close\r\n") : QByteArray()) +
           "Content-Type: application/json\r\n" + extra +
           "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// The status of the one answer on a connection; 0 when none came.
int answerStatus(int fd)
{
    QByteArray all;
    char buf[16384];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
        all.append(buf, n);
    return all.startsWith("HTTP/1.1 ") ? all.mid(9, 3).toInt() : 0;
}

// The change log that inserts one sale of client C1, service 00010 of branch 0001.
QVariant saleInsert(const QDate& day, double qty)
{
    Delta d;
    d.fields = fx::saleChangeFields();
    d.changes = {Change{Change::Op::Insert,
                        {},
                        {QStringLiteral("0001"), QStringLiteral("C1"), QStringLiteral("00010"),
                         naiveDateTime(day), qty, QVariant(), QVariant()}}};
    return QVariant::fromValue(d);
}

int exchange(quint16 port, const QByteArray& req, const char* from = "127.0.0.1")
{
    return advtest::rawExchange(port, req, from).status;
}

// A keep-alive connection that reads each answer by its length.
class KeepAlive
{
public:
    // From 127.0.0.`from`.
    explicit KeepAlive(quint16 port, int from = 1)
        : m_port(port), m_from("127.0.0." + QByteArray::number(from))
    {
    }
    ~KeepAlive()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int fd() const { return m_fd; } // -1 when not connected
    // Status of the answer, 0 when the connection failed (it is opened again next time).
    int call(const QByteArray& req)
    {
        if (m_fd < 0 && (m_fd = connectFrom(m_port, m_from.constData())) < 0)
            return 0;
        if (!sendAll(m_fd, req))
            return reset();
        QByteArray in;
        char buf[16384];
        qsizetype headerEnd = -1;
        while ((headerEnd = in.indexOf("\r\n\r\n")) < 0) {
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n <= 0)
                return reset();
            in.append(buf, n);
        }
        static const QRegularExpression lengthRe(QStringLiteral("(?i)content-length: *(\\d+)"));
        const auto m = lengthRe.match(QString::fromLatin1(in.left(headerEnd)));
        const qsizetype want = headerEnd + 4 + (m.hasMatch() ? m.captured(1).toLongLong() : 0);
        while (in.size() < want) {
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n <= 0)
                return reset();
            in.append(buf, n);
        }
        const int status = in.mid(9, 3).toInt();
        if (in.left(headerEnd).toLower().contains("connection: close"))
            reset();
        return status;
    }

private:
    int reset()
    {
        ::close(m_fd);
        m_fd = -1;
        return 0;
    }
    quint16 m_port;
    QByteArray m_from;
    int m_fd = -1;
};

// The server as its own process, so that its memory can be read and it can be killed.
class ServerProcess
{
public:
    // With the test's service token unless `args` name a token file; `environment` adds
    // variables to the process's.
    bool start(QStringList args, const QString& listen = QStringLiteral("127.0.0.1:0"),
               const QStringList& environment = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& kv : environment)
            env.insert(kv.section(u'=', 0, 0), kv.section(u'=', 1));
        m_process.setProcessEnvironment(env);
        m_port = 0;
        if (!args.contains(QStringLiteral("--token-file"))) {
            const QString token = advtest::writeTokenFile(m_dir, advtest::serviceToken);
            if (token.isEmpty())
                return false;
            args << QStringLiteral("--token-file") << token;
        }
        m_process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/advsale-server"),
                        QStringList{QStringLiteral("serve"), QStringLiteral("--listen"), listen} +
                            args);
        if (!m_process.waitForStarted())
            return false;
        QByteArray log;
        m_port = fx::listeningPort(m_process, std::chrono::seconds(10), log);
        return m_port != 0;
    }
    ~ServerProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    quint16 port() const { return m_port; }
    qint64 pid() const { return m_process.processId(); }
    // True when the process ends by itself within `ms`.
    bool waitForEnd(int ms) { return m_process.waitForFinished(ms); }
    void kill9()
    {
        ::kill(pid_t(pid()), SIGKILL);
        m_process.waitForFinished();
    }
    // Resident and peak resident memory in bytes (/proc), and the peak set back to now.
    qint64 status(const char* key) const
    {
        QFile f(QStringLiteral("/proc/%1/status").arg(pid()));
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith(key))
                return line.mid(qstrlen(key)).trimmed().split(' ').first().toLongLong() * 1024;
        return -1;
    }
    qint64 resident() const { return status("VmRSS:"); }
    qint64 peak() const { return status("VmHWM:"); }
    void resetPeak() const
    {
        QFile f(QStringLiteral("/proc/%1/clear_refs").arg(pid()));
        if (f.open(QIODevice::WriteOnly))
            f.write("5");
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

// A throw-away PostgreSQL cluster of the test's own, which it may restart; not started
// when PostgreSQL is not installed.
class PgCluster
{
public:
    PgCluster()
    {
        QStringList bins;
        for (const QString& v : QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs))
            if (QFile::exists(QStringLiteral("/usr/lib/postgresql/%1/bin/pg_ctl").arg(v)))
                bins << QStringLiteral("/usr/lib/postgresql/%1/bin").arg(v);
        if (bins.isEmpty() || !m_dir.isValid())
            return;
        m_bin = bins.last();
        m_asRoot = ::getuid() == 0;
        ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755);
        if (m_asRoot && !run(QStringLiteral("/usr/bin/chown"),
                             {QStringLiteral("postgres:postgres"), m_dir.path()}, false))
            return;
        m_port = quint16(20000 + QRandomGenerator::global()->bounded(20000));
        if (!pg(QStringLiteral("initdb"),
                {QStringLiteral("-D"), data(), QStringLiteral("-A"), QStringLiteral("trust"),
                 QStringLiteral("-U"), QStringLiteral("postgres")}) ||
            !control(QStringLiteral("start")))
            return;
        m_ok = true;
    }
    ~PgCluster()
    {
        if (m_ok)
            pg(QStringLiteral("pg_ctl"),
               {QStringLiteral("-D"), data(), QStringLiteral("-m"), QStringLiteral("immediate"),
                QStringLiteral("-w"), QStringLiteral("stop")});
    }
    bool ok() const { return m_ok; }
    QString url() const
    {
        return QStringLiteral("postgresql://postgres@127.0.0.1:%1/postgres").arg(m_port);
    }
    bool restart() { return control(QStringLiteral("restart")); }

private:
    QString data() const { return m_dir.filePath(QStringLiteral("data")); }
    bool control(const QString& what)
    {
        return pg(QStringLiteral("pg_ctl"),
                  {QStringLiteral("-D"), data(), QStringLiteral("-l"),
                   m_dir.filePath(QStringLiteral("log")), QStringLiteral("-w"),
                   QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-o"),
                   QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off")
                       .arg(m_port)
                       .arg(m_dir.path()),
                   what});
    }
    bool pg(const QString& tool, const QStringList& args)
    {
        return run(m_bin + u'/' + tool, args, m_asRoot);
    }
    static bool run(const QString& program, const QStringList& args, bool asPostgres)
    {
        QProcess p;
        if (asPostgres)
            p.start(QStringLiteral("/usr/sbin/runuser"),
                    QStringList{QStringLiteral("-u"), QStringLiteral("postgres"),
                                QStringLiteral("--"), program} +
                        args);
        else
            p.start(program, args);
        return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit &&
               p.exitCode() == 0;
    }
    QTemporaryDir m_dir;
    QString m_bin;
    quint16 m_port = 0;
    bool m_asRoot = false;
    bool m_ok = false;
};

} // namespace

class TestReliability : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<advtest::TestDatabase> m_db;
    QString db() const { return m_db->db(); }

    std::unique_ptr<AppServer> startServer(const std::function<void(ServerOptions&)>& tune = {})
    {
        ServerOptions o = advtest::serverOptions(db());
        if (tune)
            tune(o);
        auto s = std::make_unique<AppServer>(o);
        s->start();
        return s;
    }

private Q_SLOTS:
    void init()
    {
        m_db = std::make_unique<advtest::TestDatabase>();
        if (db().isEmpty())
            QSKIP("ADVSALE_TEST_PG is not set");
        initDatabase(db());
        // A branch without a processing date: its sales are not held to a date window.
        fx::addBranch(db(), QStringLiteral("0001"), QStringLiteral("Filial Um"), QDate());
        fx::addClient(db(), QStringLiteral("0001"), QStringLiteral("C1"), QStringLiteral("J"),
                      QStringLiteral("11222333000181"), QStringLiteral("Beta Ltda"));
        fx::addService(db(), QStringLiteral("0001"), QStringLiteral("00010"),
                       QStringLiteral("Almoço"));
        fx::allow(db(), QStringLiteral("0001"), QStringLiteral("C1"), {QStringLiteral("00010")});
    }
    void cleanup() { m_db.reset(); }

    void aWaitingWriteHoldsNoReadingThread()
    {
        if (m_db->isPostgres())
            QSKIP("the write is held by SQLite's file lock");
        // One thread reads every connection; the operations run beside it.
        auto server = startServer([](ServerOptions& o) {
            o.threads = 1;
            o.dbConnections = 3;
        });
        const quint16 port = server->port();
        // Another writer holds the database: the server's save waits for it.
        Internal::Connection holder(Internal::parseDbTarget(db()));
        holder.begin(true);
        const QByteArray save =
            "{\"args\":[{\"fields\":[{\"name\":\"CDFILIAL\",\"type\":\"string\",\"size\":4},"
            "{\"name\":\"CDCLIENTE\",\"type\":\"string\",\"size\":21},{\"name\":\"CDSERVFILI\","
            "\"type\":\"string\",\"size\":5},{\"name\":\"DTVENDA\",\"type\":\"datetime\"},"
            "{\"name\":\"QTREFEICAO\",\"type\":\"float\"},{\"name\":\"NRNOTAFISCAL\",\"type\":"
            "\"string\",\"size\":20},{\"name\":\"NRAPURACFAT\",\"type\":\"string\",\"size\":10}"
            "],\"changes\":[{\"op\":\"insert\",\"new\":[\"0001\",\"C1\",\"00010\","
            "\"2031-01-01T00:00:00\",2,null,null]}]}]}";
        std::atomic<int> saved{-1};
        std::thread writer([&] { saved = exchange(port, request(ops::SetVendaAntec, save)); });
        auto release = qScopeGuard([&] {
            holder.rollback();
            writer.join();
        });
        QTest::qWait(300); // the save has arrived and waits for the lock
        // Reads on other connections are answered meanwhile.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(exchange(port, request(ops::GetVdServico, lookupBody)), 200);
        QCOMPARE(saved.load(), -1);
        holder.rollback();
        writer.join();
        release.dismiss();
        QCOMPARE(saved.load(), 200);
        QVERIFY(fx::findSale(db(), "0001", "C1", "00010", QDate(2031, 1, 1)));
    }

    // A worker that answered a kept connection waits on it for the client's next request
    // (here a minute, longer than any of these calls may take) only while another worker is
    // idle: once the others are taken (one held by a save waiting for the database), a read
    // from elsewhere calls it back, and the kept connection is served by its own thread.
    void aWaitingWorkerIsCalledBack()
    {
        if (m_db->isPostgres())
            QSKIP("the write is held by SQLite's file lock");
        auto server = startServer([](ServerOptions& o) {
            o.threads = 1;
            o.dbConnections = 2;
            o.nextRequestWaitUs = 60'000'000;
        });
        const quint16 port = server->port();
        KeepAlive kept(port);
        const QByteArray keptRead = request(ops::GetVdServico, lookupBody, serviceAuth, false);
        QCOMPARE(kept.call(keptRead), 200); // its worker now waits on it
        Internal::Connection holder(Internal::parseDbTarget(db()));
        holder.begin(true);
        std::atomic<int> saved{-1};
        std::thread writer([&] {
            QVariantList args{saleInsert(QDate(2031, 1, 2), 2)};
            std::string body = "{\"args\":";
            json::encodeTo(body, QVariant(args));
            body += '}';
            saved = exchange(port, request(ops::SetVendaAntec, QByteArray::fromStdString(body)));
        });
        auto release = qScopeGuard([&] {
            holder.rollback();
            writer.join();
        });
        QTest::qWait(300); // the save holds the other worker
        QCOMPARE(exchange(port, request(ops::GetVdServico, lookupBody), "127.0.0.2"), 200);
        QCOMPARE(kept.call(keptRead), 200);
        QCOMPARE(saved.load(), -1);
        holder.rollback();
        writer.join();
        release.dismiss();
        QCOMPARE(saved.load(), 200);
    }

    // What a worker waiting on a kept connection does not take itself goes to the
    // connection's thread, whole: a sign-in, a request that comes in pieces, two requests
    // sent at once, a malformed one, and the blocks of a streamed answer.
    void aWaitingWorkerHandsOver_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("rest");
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<int>("sales");
        const QByteArray read = request(ops::GetVdServico, lookupBody, serviceAuth, false);
        const QByteArray signIn =
            "{\"operator\":\"MARIA\",\"password\":\"" + fx::testPassword.toUtf8() + "\"}";
        QTest::newRow("sign-in") << ("POST /session HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                                     QByteArray::number(signIn.size()) + "\r\n\r\n" + signIn)
                                 << QByteArray() << QList<int>{200} << 0;
        QTest::newRow("in pieces")
            << read.left(read.size() - 7) << read.right(7) << QList<int>{200} << 0;
        QTest::newRow("two at once") << read + read << QByteArray() << QList<int>{200, 200} << 0;
        QTest::newRow("malformed")
            << QByteArray("POST /rpc/x HTTP/1.1\r\nContent-Length: z\r\n\r\n") << QByteArray()
            << QList<int>{400} << 0;
        QTest::newRow("streamed") << request(ops::GetCtrlVendaAntec,
                                             R"({"args":["0001","T","2027-01-01","2099-12-31"]})",
                                             serviceAuth, false)
                                  << QByteArray() << QList<int>{200} << 20000;
    }
    void aWaitingWorkerHandsOver()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, rest);
        QFETCH(QList<int>, statuses);
        QFETCH(int, sales);
        fx::addOperator(db(), QStringLiteral("MARIA"), QStringLiteral("Maria"),
                        {QStringLiteral("0001")});
        QString script; // enough for an answer of several blocks
        for (int i = 0; i < sales; ++i)
            script +=
                QStringLiteral("INSERT INTO VENDAANTEC (CDFILIAL, CDCLIENTE, CDSERVFILI, "
                               "DTVENDA, QTREFEICAO) VALUES ('0001', 'C1', '00010', '%1', 1);")
                    .arg(QDate(2027, 1, 1).addDays(i).toString(Qt::ISODate));
        if (!script.isEmpty())
            fx::execSql(db(), script);
        auto server = startServer([](ServerOptions& o) {
            o.dbConnections = 3;
            o.nextRequestWaitUs = 60'000'000;
        });
        const int fd = connectFrom(server->port());
        QVERIFY(fd >= 0);
        auto closeIt = qScopeGuard([&] { ::close(fd); });
        QVERIFY(sendAll(fd, request(ops::GetVdServico, lookupBody, serviceAuth, false)));
        QList<int> got;
        QByteArray in;
        // The answers read one by one, by their lengths.
        auto readAnswers = [&](qsizetype count) {
            char buf[16384];
            while (got.size() < count) {
                const qsizetype end = in.indexOf("\r\n\r\n");
                if (end >= 0) {
                    static const QRegularExpression lengthRe(
                        QStringLiteral("(?i)content-length: *(\\d+)"));
                    const auto m = lengthRe.match(QString::fromLatin1(in.left(end)));
                    const qsizetype last = in.indexOf("\r\n0\r\n\r\n", end);
                    const qsizetype whole =
                        m.hasMatch()
                            ? end + 4 + m.captured(1).toLongLong()
                            : (last < 0 ? std::numeric_limits<qsizetype>::max() : last + 7);
                    if (in.size() >= whole) {
                        got << in.mid(9, 3).toInt();
                        in.remove(0, whole);
                        continue;
                    }
                }
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0)
                    return;
                in.append(buf, n);
            }
        };
        readAnswers(1);
        QCOMPARE(got, QList<int>{200});
        QTest::qWait(50); // its worker waits on it now
        QVERIFY(sendAll(fd, first));
        if (!rest.isEmpty()) {
            QTest::qWait(100);
            QVERIFY(sendAll(fd, rest));
        }
        readAnswers(1 + statuses.size());
        QCOMPARE(got, QList<int>{200} + statuses);
    }

    // A worker waiting on a kept connection gives it up for the admission (an idle
    // connection is closed first to make room) and for a stop, at once.
    void aWaitingWorkerLetsGo()
    {
        auto server = startServer([](ServerOptions& o) {
            o.maxConnections = 1;
            o.dbConnections = 3;
            o.nextRequestWaitUs = 60'000'000;
        });
        const quint16 port = server->port();
        KeepAlive kept(port);
        const QByteArray read = request(ops::GetVdServico, lookupBody, serviceAuth, false);
        QCOMPARE(kept.call(read), 200);
        // Refused while its worker has not begun to wait (it is busy then), admitted after.
        // Asked again until answered, then never again: QTRY evaluates its expression once
        // more after it holds, and each asking is a new connection, which may be refused
        // while the one before it still holds the only room.
        int newcomer = 0;
        QTRY_VERIFY_WITH_TIMEOUT(
            newcomer == 200 ||
                (newcomer = exchange(port, request(ops::GetVdServico, lookupBody))) == 200,
            5000);
        // Closed to make room (a request sent before that would have kept it), then open
        // again.
        QVERIFY(closedByServer(kept.fd(), 5000));
        int again = 0;
        QTRY_VERIFY_WITH_TIMEOUT(again == 200 || (again = kept.call(read)) == 200, 5000);
        QTest::qWait(50);
        QElapsedTimer t;
        t.start();
        server->stop();
        QVERIFY2(t.elapsed() < 10000, QByteArray::number(t.elapsed()));
    }

    // A session's writes (its last use refreshed, its end) wait for the database's write
    // lock on the pool, never on the reading thread: with one reading thread and the lock
    // held elsewhere, a call whose session is due for a refresh is answered, and reads go on
    // while DELETE /session waits; the session has ended once the lock is free.
    void sessionWritesHoldNoReadingThread()
    {
        if (m_db->isPostgres())
            QSKIP("the write is held by SQLite's file lock");
        fx::addOperator(db(), QStringLiteral("MARIA"), QStringLiteral("Maria"),
                        {QStringLiteral("0001")});
        auto server = startServer([](ServerOptions& o) {
            o.threads = 1;
            o.dbConnections = 3;
        });
        const quint16 port = server->port();
        const QByteArray signIn =
            "{\"operator\":\"MARIA\",\"password\":\"" + fx::testPassword.toUtf8() + "\"}";
        const advtest::HttpReply in = advtest::rawExchange(
            port, "POST /session HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: " +
                      QByteArray::number(signIn.size()) + "\r\n\r\n" + signIn);
        QCOMPARE(in.status, 200);
        const QByteArray token =
            json::decode(std::string_view(in.body.constData(), size_t(in.body.size())))
                .toMap()
                .value(QStringLiteral("token"))
                .toString()
                .toLatin1();
        const QByteArray auth = "Authorization: Bearer " + token + "\r\n";
        fx::execSql(db(), QStringLiteral("UPDATE SESSAO SET DTULTIMOUSO = '%1'")
                              .arg(QDateTime::currentDateTimeUtc().addSecs(-120).toString(
                                  QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
        Internal::Connection holder(Internal::parseDbTarget(db()));
        holder.begin(true);
        QCOMPARE(exchange(port, request(ops::GetVdServico, lookupBody, auth)), 200);
        std::atomic<int> ended{-1};
        std::thread ender([&] {
            ended = exchange(port, "DELETE /session HTTP/1.1\r\nHost: x\r\n" + auth + "\r\n");
        });
        auto release = qScopeGuard([&] {
            holder.rollback();
            ender.join();
        });
        QTest::qWait(300); // the end has arrived and waits for the lock
        for (int i = 0; i < 3; ++i)
            QCOMPARE(exchange(port, request(ops::GetVdServico, lookupBody)), 200);
        QCOMPARE(ended.load(), -1);
        holder.rollback();
        ender.join();
        release.dismiss();
        QCOMPARE(ended.load(), 200);
        QCOMPARE(exchange(port, request(ops::GetVdServico, lookupBody, auth)), 401);
    }

    // Wrong sign-ins wait on a timer and are checked off the request threads: with a single
    // request thread, a read from elsewhere is answered while a delayed sign-in waits; past
    // its budget an operator code is refused at once with 429 and Retry-After, while others
    // still sign in.
    void signInsWaitWithoutAThread()
    {
        fx::addOperator(db(), QStringLiteral("MARIA"), QStringLiteral("Maria"),
                        {QStringLiteral("0001")});
        fx::addOperator(db(), QStringLiteral("ADMIN"), QStringLiteral("Admin"),
                        {QStringLiteral("all")});
        auto server = startServer([](ServerOptions& o) {
            o.threads = 1;
            o.signInFailuresPerOperator = 6;
        });
        auto signIn = [](const QByteArray& op, const QByteArray& password) {
            const QByteArray body =
                "{\"operator\":\"" + op + "\",\"password\":\"" + password + "\"}";
            return "POST /session HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                   "Content-Type: application/json\r\nContent-Length: " +
                   QByteArray::number(body.size()) + "\r\n\r\n" + body;
        };
        for (int i = 0; i < 5; ++i)
            QCOMPARE(exchange(server->port(), signIn("MARIA", "errada"), "127.0.0.2"), 401);
        // The sixth waits half a second before its check.
        const int waiting = connectFrom(server->port(), "127.0.0.2");
        QVERIFY(sendAll(waiting, signIn("MARIA", "errada")));
        QElapsedTimer t;
        t.start();
        QCOMPARE(exchange(server->port(), request(ops::GetVdServico, lookupBody), "127.0.0.3"),
                 200);
        const qint64 readMs = t.elapsed();
        pollfd p{waiting, POLLIN, 0};
        QCOMPARE(::poll(&p, 1, 0), 0); // still waiting when the read was answered
        QCOMPARE(answerStatus(waiting), 401);
        ::close(waiting);
        const auto refused =
            advtest::rawExchange(server->port(), signIn("MARIA", "errada"), "127.0.0.4");
        QCOMPARE(refused.status, 429);
        QVERIFY2(refused.head.contains("Retry-After: "), refused.head.constData());
        // The right password is refused as well until a failure is forgiven; other
        // operators are not held.
        QCOMPARE(exchange(server->port(), signIn("MARIA", fx::testPassword.toUtf8()), "127.0.0.4"),
                 429);
        QCOMPARE(exchange(server->port(), signIn("ADMIN", fx::testPassword.toUtf8()), "127.0.0.4"),
                 200);
        qInfo("a read beside a delayed sign-in on a one-thread server: %lld ms", readMs);
    }

    // When every place holds a request still arriving, the slowest goes to make room; and
    // past its first second (half the read time here) a request must keep a minimum rate.
    void slowRequestsGoFirst()
    {
        auto server = startServer([](ServerOptions& o) {
            o.maxConnections = 12;
            o.readTimeoutMs = 4000;
        });
        const quint16 port = server->port();
        std::vector<int> slow;
        for (int i = 0; i < 12; ++i) {
            const QByteArray from = "127.0.1." + QByteArray::number(1 + i % 4);
            slow.push_back(connectFrom(port, from.constData()));
            QVERIFY(slow.back() >= 0 && sendAll(slow.back(), "POST /rpc/ZEL"));
        }
        QTest::qWait(600); // their rates are known
        QCOMPARE(exchange(port, request(ops::GetVdServico, lookupBody), "127.0.0.9"), 200);
        int closed = 0;
        for (const int fd : slow)
            closed += closedByServer(fd, 0);
        QCOMPARE(closed, 1);
        // A header dripping ten bytes a second is closed once its first seconds are over
        // (half the read time, seen by the next sweep), before its read time ends; a
        // steady one stays. Waited for until just before the read time, so a busy machine
        // that runs the sweep late does not decide it.
        for (const int fd : slow)
            ::close(fd);
        const int drip = connectFrom(port, "127.0.0.10");
        const int steady = connectFrom(port, "127.0.0.11");
        QElapsedTimer t;
        t.start();
        bool dripClosed = false;
        while (!dripClosed && t.elapsed() < 3800) {
            sendAll(drip, "x");
            sendAll(steady, QByteArray(400, 'x'));
            dripClosed = closedByServer(drip, 100);
        }
        QVERIFY2(dripClosed, QByteArray::number(t.elapsed()));
        QVERIFY(!closedByServer(steady, 0));
        ::close(drip);
        ::close(steady);
    }

    // Thousands of idle connections cost little: the memory of 500 of them, each after one
    // answered request.
    void idleConnectionsCostLittle()
    {
        if (m_db->isPostgres())
            QSKIP("the same on PostgreSQL");
        ServerProcess server;
        QVERIFY(server.start({QStringLiteral("--db"), db(), QStringLiteral("--max-connections"),
                              QStringLiteral("1000"), QStringLiteral("--max-per-peer"),
                              QStringLiteral("50")}));
        const qint64 before = server.resident();
        std::vector<std::unique_ptr<KeepAlive>> idle;
        for (int i = 0; i < 500; ++i) {
            idle.push_back(std::make_unique<KeepAlive>(server.port(), 2 + i % 16));
            QCOMPARE(idle.back()->call(request(ops::GetVdServico, lookupBody, serviceAuth, false)),
                     200);
        }
        QTest::qWait(200);
        const qint64 after = server.resident();
        const double perConnection = double(after - before) / 500.0 / 1024.0;
        qInfo("500 idle connections: resident %lld MiB before, %lld MiB after: %.1f KiB each",
              before >> 20, after >> 20, perConnection);
        QVERIFY2(perConnection < 16, QByteArray::number(perConnection));
    }

    void idleConnectionsDoNotLockOthersOut()
    {
        auto server = startServer();
        const quint16 port = server->port();
        // One peer opens more connections than the whole server takes, and sends nothing.
        std::vector<int> idle;
        for (int i = 0; i < 300; ++i)
            if (const int fd = connectFrom(port); fd >= 0)
                idle.push_back(fd);
        // Others are served at once, the same peer too: idle connections make room.
        QCOMPARE(exchange(port, request(ops::GetVdServico, lookupBody), "127.0.0.2"), 200);
        QCOMPARE(exchange(port, request(ops::GetVdServico, lookupBody), "127.0.0.1"), 200);
        // The idle peer keeps no more than its share.
        auto stillOpen = [&] {
            int open = 0;
            for (int& fd : idle)
                if (fd >= 0 && closedByServer(fd, 0)) {
                    ::close(fd);
                    fd = -1;
                }
            for (const int fd : idle)
                open += fd >= 0;
            return open;
        };
        QTRY_VERIFY_WITH_TIMEOUT(stillOpen() <= ServerOptions().maxConnectionsPerPeer, 5000);
        for (const int fd : idle)
            if (fd >= 0)
                ::close(fd);
    }

    void slowHeadersHoldOnlyTheirShare()
    {
        auto server = startServer([](ServerOptions& o) {
            o.readTimeoutMs = 600;
            o.idleTimeoutMs = 5000;
        });
        const quint16 port = server->port();
        // A peer that begins requests and never ends them fills its own share only.
        std::vector<int> slow;
        for (int i = 0; i < ServerOptions().maxConnectionsPerPeer + 8; ++i) {
            const int fd = connectFrom(port, "127.0.0.3");
            if (fd >= 0 && sendAll(fd, "POST /rpc/ZEL04200.rdmCtrlVendaAnt/GetVdServico"))
                slow.push_back(fd);
        }
        QCOMPARE(exchange(port, request(ops::GetVdServico, lookupBody), "127.0.0.4"), 200);
        // A header dripping in a byte at a time is closed when its time is up, although
        // bytes keep coming; an idle connection opened beside it stays (its time is longer).
        const int drip = connectFrom(port, "127.0.0.5");
        const int quiet = connectFrom(port, "127.0.0.5");
        QVERIFY(drip >= 0 && quiet >= 0);
        const QByteArray header = request(ops::GetVdServico, lookupBody);
        bool closed = false;
        for (int i = 0; i < 60 && !closed; ++i) {
            closed = !sendAll(drip, header.mid(i, 1)) || closedByServer(drip, 50);
        }
        QVERIFY(closed);
        QVERIFY(!closedByServer(quiet, 0));
        ::close(drip);
        ::close(quiet);
        for (const int fd : slow)
            ::close(fd);
        // As documented: a request within 30 s, an idle connection for 60 s.
        QCOMPARE(ServerOptions().readTimeoutMs, 30000);
        QCOMPARE(ServerOptions().idleTimeoutMs, 60000);
    }

    void refusedFromTheHeaderAlone_data()
    {
        QTest::addColumn<QByteArray>("extraHeader");
        QTest::addColumn<qint64>("bodyBytes");
        QTest::addColumn<int>("status");
        QTest::newRow("no token, large body") << QByteArray() << qint64(8 << 20) << 401;
        QTest::newRow("wrong token")
            << QByteArray("Authorization: Bearer nope\r\n") << qint64(1 << 20) << 401;
        QTest::newRow("other scheme")
            << QByteArray("Authorization: Basic dG9rLTEyMw==\r\n") << qint64(1000) << 401;
        QTest::newRow("over the limit, sent whole")
            << QByteArray("Authorization: Bearer tok-123\r\n") << qint64(17 << 20) << 413;
        QTest::newRow("scheme in lower case")
            << QByteArray("Authorization: bearer tok-123\r\n") << qint64(-1) << 200;
    }
    void refusedFromTheHeaderAlone()
    {
        QFETCH(QByteArray, extraHeader);
        QFETCH(qint64, bodyBytes);
        QFETCH(int, status);
        auto server = startServer([](ServerOptions& o) { o.token = "tok-123"; });
        // The refusal is read whole by a client that sends its whole body first.
        const QByteArray body =
            bodyBytes < 0 ? lookupBody : "{\"args\":[\"" + QByteArray(bodyBytes, 'a') + "\"]}";
        QCOMPARE(exchange(server->port(), request(ops::GetVdServico, body, extraHeader)), status);
    }

    void bodiesReadAtOnceShareOneBound()
    {
        auto server = startServer([](ServerOptions& o) { o.maxBodyBytesInFlight = 3 << 20; });
        const quint16 port = server->port();
        const QByteArray big =
            request(ops::GetVdServico, "{\"args\":[\"" + QByteArray(2 << 20, 'a') + "\"]}");
        // One client sends its header and half its body, then waits.
        const int slow = connectFrom(port, "127.0.0.6");
        QVERIFY(slow >= 0 && sendAll(slow, big.left(big.size() / 2)));
        // Its header read first: had another large body come before, the slow one would be
        // the one refused.
        QTest::qWait(300);
        // Meanwhile another large body finds no room; small ones still do.
        // Their headers are read before the next large body comes, which would otherwise
        // take the room first (and the holders would be refused instead).
        QTest::qWait(300);
        QTRY_COMPARE_WITH_TIMEOUT(exchange(port, big, "127.0.0.7"), 503, 5000);
        QCOMPARE(exchange(port, request(ops::GetVdServico, lookupBody), "127.0.0.7"), 200);
        // Once the first is read whole, the room is free again.
        QVERIFY(sendAll(slow, big.mid(big.size() / 2)));
        ::shutdown(slow, SHUT_WR);
        QCOMPARE(answerStatus(slow), 400); // its code is too long: read, decoded and refused
        ::close(slow);
        QCOMPARE(exchange(port, big, "127.0.0.7"), 400);
    }

    // One operator's large bodies take at most its share of the room (a quarter here):
    // what is over it is refused alone, from any address, while another operator and small
    // bodies are still read.
    void bodyRoomIsSharedFairly()
    {
        fx::addOperator(db(), QStringLiteral("MARIA"), QStringLiteral("Maria"),
                        {QStringLiteral("0001")});
        auto server = startServer([](ServerOptions& o) {
            o.maxBodyBytesInFlight = 8 << 20;
            o.maxBodyBytes = 1 << 20;
        });
        const quint16 port = server->port();
        const QByteArray signIn =
            "{\"operator\":\"MARIA\",\"password\":\"" + fx::testPassword.toUtf8() + "\"}";
        const auto session = advtest::rawExchange(
            port, "POST /session HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: " +
                      QByteArray::number(signIn.size()) + "\r\n\r\n" + signIn);
        QCOMPARE(session.status, 200);
        const QByteArray maria =
            "Authorization: Bearer " +
            json::decode(std::string_view(session.body.constData(), size_t(session.body.size())))
                .toMap()
                .value(QStringLiteral("token"))
                .toString()
                .toLatin1() +
            "\r\n";
        const QByteArray body = "{\"args\":[\"" + QByteArray(900 << 10, 'a') + "\"]}";
        const QByteArray big = request(ops::GetVdServico, body);
        // The service operator holds two half-sent bodies: its whole share.
        std::vector<int> holding;
        for (int i = 0; i < 2; ++i) {
            holding.push_back(connectFrom(port, "127.0.0.6"));
            QVERIFY(holding.back() >= 0 && sendAll(holding.back(), big.left(big.size() / 2)));
        }
        // Their headers are read before the next large body comes, which would otherwise
        // take the room first (and the holders would be refused instead).
        QTest::qWait(300);
        QTRY_COMPARE_WITH_TIMEOUT(exchange(port, big, "127.0.0.7"), 503, 5000);
        QCOMPARE(exchange(port, request(ops::GetVdServico, lookupBody), "127.0.0.6"), 200);
        QCOMPARE(exchange(port, request(ops::GetVdServico, body, maria), "127.0.0.8"), 400);
        for (const int fd : holding) {
            QVERIFY(sendAll(fd, big.mid(big.size() / 2)));
            ::shutdown(fd, SHUT_WR);
            QCOMPARE(answerStatus(fd), 400);
            ::close(fd);
        }
        QCOMPARE(exchange(port, big, "127.0.0.7"), 400);
    }

    void unauthenticatedBodiesAreNotBuffered()
    {
        QTemporaryDir dir;
        const QString tokenFile =
            advtest::writeTokenFile(dir, "unauthenticated-bodies-token-0123456789");
        ServerProcess server;
        QVERIFY(server.start(
            {QStringLiteral("--db"), db(), QStringLiteral("--token-file"), tokenFile}));
        const QByteArray req =
            request(ops::GetVdServico, "{\"args\":[\"" + QByteArray((16 << 20) - 64, 'a') + "\"]}");
        QCOMPARE(exchange(server.port(), req), 401); // warms the threads up
        const qint64 before = server.resident();
        server.resetPeak();
        // 100 connections, 16 at a time, each sending 16 MiB without a token.
        std::atomic<int> refused{0};
        std::vector<std::thread> senders;
        for (int t = 0; t < 16; ++t)
            senders.emplace_back([&, t] {
                for (int i = t; i < 100; i += 16)
                    refused += exchange(server.port(), req) == 401;
            });
        for (auto& t : senders)
            t.join();
        QCOMPARE(refused.load(), 100);
        // A sign-in is read before anyone is known: a large one is refused from its header.
        const QByteArray signIn = "POST /session HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                                  "Content-Type: application/json\r\nContent-Length: " +
                                  QByteArray::number(8 << 20) + "\r\n\r\n" +
                                  QByteArray(8 << 20, ' ');
        QCOMPARE(exchange(server.port(), signIn), 413);
        const qint64 grown = server.peak() - before;
        qInfo("100 unauthenticated 16 MiB bodies: resident %lld MiB before, peak %+lld MiB",
              before >> 20, grown >> 20);
        QVERIFY2(grown < (16 << 20), qPrintable(QString::number(grown)));
    }

    void largeBodiesStayBounded_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QByteArray>("body");
        const qsizetype room = (16 << 20) - 256; // the largest bodies the limit lets in
        QByteArray zeros = "{\"args\":[[0";
        while (zeros.size() < room)
            zeros += ",0";
        zeros += "]]}";
        QTest::newRow("array of numbers") << ops::GetVdServico << zeros;
        QByteArray text = "{\"args\":[\"" + QByteArray(room, 'a') + "\",\"T\",\"C1\"]}";
        QTest::newRow("one long text") << ops::GetVdServico << text;
        QByteArray keys = "{\"args\":[{\"k0\":0";
        for (int i = 1; keys.size() < room; ++i)
            keys += ",\"k" + QByteArray::number(i) + "\":0";
        keys += "}]}";
        QTest::newRow("object of many keys") << ops::GetVdServico << keys;
        QByteArray changes =
            "{\"args\":[{\"fields\":[{\"name\":\"CDFILIAL\",\"type\":\"string\"},"
            "{\"name\":\"CDCLIENTE\",\"type\":\"string\"},{\"name\":\"CDSERVFILI\","
            "\"type\":\"string\"},{\"name\":\"DTVENDA\",\"type\":\"datetime\"},"
            "{\"name\":\"QTREFEICAO\",\"type\":\"float\"},{\"name\":\"NRNOTAFISCAL\","
            "\"type\":\"string\"},{\"name\":\"NRAPURACFAT\",\"type\":\"string\"}],"
            "\"changes\":[";
        for (int i = 0; changes.size() < room - 100; ++i)
            changes += QByteArray(i ? "," : "") +
                       "{\"op\":\"delete\",\"old\":[\"\",\"\",\"\",\"2027-01-01\",0,\"\",\"\"]}";
        changes += "]}]}";
        QTest::newRow("change log of short rows") << ops::SetVendaAntec << changes;
        // The most a change log may hold, each row padded with columns the server skips.
        QByteArray wide = changes.left(changes.indexOf("],\"changes\""));
        for (int f = 0; f < 100; ++f)
            wide += ",{\"name\":\"X" + QByteArray::number(f) + "\",\"type\":\"string\"}";
        wide += "],\"changes\":[";
        QByteArray filler;
        for (int f = 0; f < 100; ++f)
            filler += ",\"" + QByteArray(12, 'x') + "\"";
        for (int i = 0; i < 10000; ++i)
            wide += QByteArray(i ? "," : "") +
                    "{\"op\":\"delete\",\"old\":[\"0001\",\"C1\","
                    "\"00010\",\"2027-01-01\",1,null,null" +
                    filler + "]}";
        wide += "]}]}";
        QTest::newRow("change log of 10000 wide rows") << ops::SetVendaAntec << wide;
    }
    void largeBodiesStayBounded()
    {
        QFETCH(QString, op);
        QFETCH(QByteArray, body);
        ServerProcess server;
        QVERIFY(server.start(
            {QStringLiteral("--db"), db(), QStringLiteral("--threads"), QStringLiteral("1")}));
        QCOMPARE(exchange(server.port(), request(ops::GetVdServico, lookupBody)), 200);
        const qint64 before = server.resident();
        server.resetPeak();
        const int status = exchange(server.port(), request(op, body));
        QVERIFY2(status == 400 || status == 200, qPrintable(QString::number(status)));
        const double ratio = double(server.peak() - before) / double(body.size());
        const qint64 after = server.resident();
        qInfo("%s: %lld MiB body, answered %d; peak over the resident before ÷ body = %.2f; "
              "resident %lld MiB before, %lld MiB after",
              QTest::currentDataTag(), qlonglong(body.size() >> 20), status, ratio,
              qlonglong(before >> 20), qlonglong(after >> 20));
        QVERIFY2(ratio <= 4.0, qPrintable(QString::number(ratio)));
        // What the request took is given back.
        QVERIFY2(after - before < body.size() / 2, qPrintable(QString::number(after - before)));
    }

    void acknowledgedSavesSurviveKill()
    {
        if (m_db->isPostgres())
            QSKIP("the crash test is about the SQLite file");
        ServerProcess server;
        QVERIFY(server.start({QStringLiteral("--db"), db()}));
        std::mutex mx;
        QList<QDate> acknowledged;
        std::atomic<bool> stop{false};
        std::vector<std::thread> writers;
        for (int t = 0; t < 8; ++t)
            writers.emplace_back([&, t] {
                TNetConnection net;
                net.ServerName = QStringLiteral("ZEL04200.rdmCtrlVendaAnt");
                net.Host = QStringLiteral("127.0.0.1");
                net.Port = server.port();
                net.setToken(QString::fromLatin1(advtest::serviceToken));
                // A write whose answer is lost waits for the server to come back within
                // this limit; this one does not come back.
                net.setCallTimeout(std::chrono::seconds(1));
                for (int k = 0; k < 5000 && !stop; ++k) {
                    const QDate d = QDate(2030, 1, 1).addDays(t * 5000 + k);
                    try {
                        QVariantList args{saleInsert(d, 1.0)};
                        if (net.AppServer().call(ops::SetVendaAntec, args).toString().isEmpty()) {
                            std::lock_guard<std::mutex> l(mx);
                            acknowledged << d;
                        }
                    } catch (const Error&) {
                        return; // the server is gone
                    }
                }
            });
        auto saved = [&] {
            std::lock_guard<std::mutex> l(mx);
            return acknowledged.size();
        };
        for (int i = 0; i < 200 && saved() < 200; ++i)
            QTest::qWait(50);
        server.kill9();
        stop = true;
        for (auto& t : writers)
            t.join();
        QVERIFY(saved() > 0);
        QCOMPARE(fx::querySql(db(), QStringLiteral("PRAGMA integrity_check")),
                 QStringLiteral("ok"));
        for (const QDate& d : acknowledged)
            QVERIFY2(fx::findSale(db(), "0001", "C1", "00010", d),
                     qPrintable(d.toString(Qt::ISODate)));
        qInfo("kill -9 after %lld acknowledged saves from 8 writers: all present",
              qlonglong(acknowledged.size()));
    }

    // The server dies (kill -9) after committing a write and before answering it; the
    // client sends it again when the server is back, within its time limit, and gets the
    // first outcome: each write is stored once.
    void repeatedWriteStoredOnce_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("SetVendaAntec") << ops::SetVendaAntec;
        QTest::newRow("GeraNF") << ops::GeraNF;
        QTest::newRow("CancelaNF") << ops::CancelaNF;
    }
    void repeatedWriteStoredOnce()
    {
        QFETCH(QString, operation);
        const QDate day(2027, 3, 1);
        if (operation != ops::SetVendaAntec)
            fx::addSale(db(), QStringLiteral("0001"), QStringLiteral("C1"), QStringLiteral("00010"),
                        day, 3.0,
                        operation == ops::CancelaNF ? std::optional<fx::Invoice>(fx::Invoice{
                                                          QStringLiteral("7"), QStringLiteral("5")})
                                                    : std::nullopt);
        QVariantList args;
        if (operation == ops::SetVendaAntec)
            args = {saleInsert(day, 3.0)};
        else if (operation == ops::GeraNF)
            args = {"0001", "C1", "00010", naiveDateTime(day), ""};
        else
            args = {"0001", "5"};

        ServerProcess first;
        QVERIFY(first.start({QStringLiteral("--db"), db()}, QStringLiteral("127.0.0.1:0"),
                            {QStringLiteral("ADVSALE_TEST_DIE_AFTER_COMMIT=") + operation}));
        const quint16 port = first.port();
        QVariant result;
        QString failure;
        std::thread client([&] {
            TNetConnection net;
            net.ServerName = QStringLiteral("ZEL04200.rdmCtrlVendaAnt");
            net.Host = QStringLiteral("127.0.0.1");
            net.Port = port;
            net.setToken(QString::fromLatin1(advtest::serviceToken));
            net.setCallTimeout(std::chrono::seconds(20));
            try {
                result = net.AppServer().call(operation, args);
            } catch (const Error& e) {
                failure = e.text();
            }
        });
        const bool died = first.waitForEnd(10000);
        ServerProcess second;
        const bool restarted = died && second.start({QStringLiteral("--db"), db()},
                                                    QStringLiteral("127.0.0.1:%1").arg(port));
        client.join();
        QVERIFY(died);
        QVERIFY(restarted);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const QString audited = fx::querySql(
            db(), QStringLiteral("SELECT COUNT(*) FROM AUDITORIA WHERE IDOPERACAO = '%1'")
                      .arg(operation == ops::SetVendaAntec ? QStringLiteral("INCLUSAO")
                                                           : operation.toUpper()));
        QCOMPARE(audited, QStringLiteral("1"));
        const auto sale = fx::findSale(db(), "0001", "C1", "00010", day);
        QVERIFY(sale);
        if (operation == ops::SetVendaAntec) {
            QCOMPARE(result.toString(), QString()); // accepted, not "JA_CAD"
            QCOMPARE(fx::countSales(db(), QStringLiteral("0001")), 1);
        } else if (operation == ops::GeraNF) {
            const QVariantList numbers = result.toMap().value(QStringLiteral("data")).toList();
            QCOMPARE(numbers.value(1).toString(), sale->nf);
            QCOMPARE(fx::querySql(db(), QStringLiteral("SELECT COUNT(*) FROM NOTAFISCAL")),
                     QStringLiteral("1"));
        } else {
            QCOMPARE(result.toString(), QString()); // cancelled, not "already cancelled"
            QCOMPARE(fx::invoiceState(db(), QStringLiteral("0001"), QStringLiteral("5")),
                     QStringLiteral("cancelled"));
        }
        QCOMPARE(fx::querySql(db(), QStringLiteral("SELECT COUNT(*) FROM REPETICAO")),
                 QStringLiteral("1"));
    }

    void reconnectAfterDatabaseRestart()
    {
        PgCluster cluster;
        if (!cluster.ok())
            QSKIP("PostgreSQL is not installed, or a cluster could not be started");
        initDatabase(cluster.url());
        fx::addBranch(cluster.url(), QStringLiteral("0001"), QStringLiteral("Filial Um"), QDate());
        fx::addClient(cluster.url(), QStringLiteral("0001"), QStringLiteral("C1"),
                      QStringLiteral("J"), QString(), QStringLiteral("Beta Ltda"));
        fx::addService(cluster.url(), QStringLiteral("0001"), QStringLiteral("00010"),
                       QStringLiteral("Almoço"));
        fx::allow(cluster.url(), QStringLiteral("0001"), QStringLiteral("C1"),
                  {QStringLiteral("00010")});
        ServerOptions o = advtest::serverOptions(cluster.url());
        o.threads = 2;
        AppServer server(o);
        server.start();
        // Four keep-alive clients, spread over both server threads and their sessions.
        std::vector<std::unique_ptr<TNetConnection>> clients;
        for (int i = 0; i < 4; ++i) {
            auto n = std::make_unique<TNetConnection>();
            n->ServerName = QStringLiteral("ZEL04200.rdmCtrlVendaAnt");
            n->Host = QStringLiteral("127.0.0.1");
            n->Port = server.port();
            n->setToken(QString::fromLatin1(advtest::serviceToken));
            clients.push_back(std::move(n));
        }
        auto lookup = [](TNetConnection& n) {
            QVariantList args{"0001", "T", "C1"};
            return CheckResultServ(n.AppServer().call(ops::GetVdServico, args), true, 0)
                .value<Packet>()
                .rowCount();
        };
        for (auto& n : clients)
            QCOMPARE(lookup(*n), 1);
        QVERIFY(cluster.restart());
        // The first call on each thread finds its session dead, opens it again and goes on.
        for (auto& n : clients)
            QCOMPARE(lookup(*n), 1);
        QVariantList save{saleInsert(QDate(2027, 1, 4), 2.0)};
        QVERIFY(cluster.restart());
        QCOMPARE(clients[1]->AppServer().call(ops::SetVendaAntec, save).toString(), QString());
        QVERIFY(fx::findSale(cluster.url(), "0001", "C1", "00010", QDate(2027, 1, 4)));
        clients.clear();
    }

    void malformedBodies()
    {
        auto server = startServer();
        const QList<QPair<QString, QByteArray>> valid{
            {ops::GetFiltroCliente, "{\"args\":[\"_0001_\"]}"},
            {ops::GetCtrlVendaAntec, "{\"args\":[\"0001\",\"T\",\"2026-12-01\",\"2026-12-31\"]}"},
            {ops::GetFiltroServ, "{\"args\":[\"0001_\",\"C1_\"]}"},
            {ops::GetVdServico, lookupBody},
            {ops::SetVendaAntec,
             "{\"args\":[{\"fields\":[{\"name\":\"CDFILIAL\",\"type\":\"string\",\"size\":4},"
             "{\"name\":\"CDCLIENTE\",\"type\":\"string\",\"size\":21},{\"name\":\"CDSERVFILI\","
             "\"type\":\"string\",\"size\":5},{\"name\":\"DTVENDA\",\"type\":\"datetime\"},"
             "{\"name\":\"QTREFEICAO\",\"type\":\"float\"},{\"name\":\"NRNOTAFISCAL\",\"type\":"
             "\"string\",\"size\":20},{\"name\":\"NRAPURACFAT\",\"type\":\"string\",\"size\":10}"
             "],\"changes\":[{\"op\":\"modify\",\"old\":[\"0001\",\"C1\",\"00010\",\"2031-01-01\","
             "2,null,null],\"new\":[\"0001\",\"C1\",\"00010\",\"2031-01-02\",3,null,null]}]}]}"},
            {ops::GeraNF, "{\"args\":[\"0001\",\"C1\",\"00010\",\"2031-01-01\",\"\"]}"},
            {ops::CancelaNF, "{\"args\":[\"0001\",\"1\"]}"},
        };
        const QByteArray pieces[] = {"[",    "]",     "{",          "}",     ",",         ":",
                                     "\"",   "\\",    "null",       "1e999", "-",         "\xff",
                                     "\xc3", "\\u00", "[[[[[[[[[[", "0.0e",  "{\"op\":1}"};
        QRandomGenerator rng(20261218);
        KeepAlive conn(server->port());
        int answered = 0, serverErrors = 0;
        constexpr int rounds = 3000;
        for (int i = 0; i < rounds; ++i) {
            const auto& [op, base] = valid[i % valid.size()];
            QByteArray body = base;
            for (int m = 0, n = 1 + int(rng.bounded(4)); m < n && !body.isEmpty(); ++m) {
                const int at = int(rng.bounded(quint32(body.size())));
                switch (rng.bounded(4)) {
                case 0: // flip a byte
                    body[at] = char(rng.bounded(256));
                    break;
                case 1: // cut
                    body.truncate(at);
                    break;
                case 2: // drop a run
                    body.remove(at, 1 + int(rng.bounded(8)));
                    break;
                default: // insert a piece of JSON syntax
                    body.insert(at, pieces[rng.bounded(quint32(std::size(pieces)))]);
                }
            }
            const int status = conn.call(request(op, body, serviceAuth, false));
            answered += status != 0;
            serverErrors += status >= 500;
            QVERIFY2(status == 200 || status == 400 || status == 404 || status == 0,
                     qPrintable(QStringLiteral("%1 %2: %3")
                                    .arg(op)
                                    .arg(status)
                                    .arg(QString::fromLatin1(body.toPercentEncoding()))));
        }
        QCOMPARE(serverErrors, 0);
        QVERIFY(answered == rounds);
        QCOMPARE(exchange(server->port(), request(ops::GetVdServico, lookupBody)), 200);
    }
};

QTEST_GUILESS_MAIN(TestReliability)
#include "tst_reliability.moc"
