#include "codec.h"
#include "errors.h"
#include "netconnection.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QtTest>

#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace adv;

namespace {

struct Request
{
    QByteArray method, path, body;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray header(const QByteArray& name) const
    {
        for (const auto& h : headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        return {};
    }
};

// A loopback HTTP/1.1 server on its own thread (the calls block the test's thread) that
// answers every request with one canned response and keeps connections open.
class CannedServer : public QThread
{
public:
    CannedServer() { start(); }
    ~CannedServer() override
    {
        quit();
        wait();
    }
    quint16 port() { return m_port.get(); }

    void answer(int status, const QByteArray& body)
    {
        std::lock_guard lock(m_mutex);
        m_status = status;
        m_body = body;
    }
    // Status 0: the connection is closed without an answer.
    void hangUp() { answer(0, {}); }
    // Answers the next request so, before the canned answer.
    void answerOnce(int status, const QByteArray& body)
    {
        std::lock_guard lock(m_mutex);
        m_once.append({status, body});
    }
    // Answers the next request with these very bytes (status line, header and body);
    // the connection is closed after them when they say "Connection: close".
    void answerRaw(const QByteArray& bytes)
    {
        std::lock_guard lock(m_mutex);
        m_raw.append(bytes);
    }
    // Each answer is followed by closing its connection, as an idle limit would.
    void closeAfterAnswer(bool on)
    {
        std::lock_guard lock(m_mutex);
        m_closeAfter = on;
    }
    // Answers in chunks, as a server sends an answer while it is produced; `cut`: the
    // connection closes half-way, without the last chunk.
    void chunked(bool on, bool cut = false)
    {
        std::lock_guard lock(m_mutex);
        m_chunked = on;
        m_cut = cut;
    }
    // Each answer says "Connection: close" (and the connection is left open), and goes out
    // a few bytes at a time.
    void closingInPieces(bool on)
    {
        std::lock_guard lock(m_mutex);
        m_closingInPieces = on;
    }
    int closedConnections()
    {
        std::lock_guard lock(m_mutex);
        return m_closed;
    }
    QList<Request> requests()
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    // Connections that carried at least one request.
    int usedConnections()
    {
        std::lock_guard lock(m_mutex);
        return m_used;
    }

protected:
    void run() override
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, [&] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                auto* buffer = new QByteArray;
                auto* used = new bool(false);
                QObject::connect(s, &QTcpSocket::readyRead, s, [=, this] {
                    buffer->append(s->readAll());
                    while (serveOne(*s, *buffer, *used)) {
                    }
                });
                QObject::connect(s, &QTcpSocket::disconnected, s, [=] {
                    delete buffer;
                    delete used;
                    s->deleteLater();
                });
            }
        });
        m_promise.set_value(server.serverPort());
        exec();
    }

private:
    bool serveOne(QTcpSocket& s, QByteArray& buffer, bool& used)
    {
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        Request req;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        req.method = first.value(0);
        req.path = first.value(1);
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon < 0)
                continue;
            req.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
            if (req.headers.last().first.compare("Content-Length", Qt::CaseInsensitive) == 0)
                length = req.headers.last().second.toLongLong();
        }
        if (buffer.size() < end + 4 + length)
            return false;
        req.body = buffer.mid(end + 4, length);
        buffer.remove(0, end + 4 + length);
        QByteArray reply;
        {
            std::lock_guard lock(m_mutex);
            m_requests.append(req);
            if (!used)
                ++m_used;
            used = true;
            if (!m_raw.isEmpty()) {
                reply = m_raw.takeFirst();
                s.write(reply);
                if (!reply.contains("Connection: close"))
                    return true;
                s.flush();
                s.disconnectFromHost();
                return false;
            }
            const auto [status, body] =
                m_once.isEmpty() ? qMakePair(m_status, m_body) : m_once.takeFirst();
            reply = "HTTP/1.1 " + QByteArray::number(status) +
                    " X\r\nContent-Type: application/json\r\n";
            if (m_closingInPieces)
                reply += "Connection: close\r\n";
            if (m_chunked && status == 200) {
                reply += "Transfer-Encoding: chunked\r\n\r\n";
                const qsizetype sent = m_cut ? body.size() / 2 : body.size();
                for (qsizetype at = 0; at < sent; at += 997) {
                    const QByteArray piece = body.mid(at, std::min<qsizetype>(997, sent - at));
                    reply += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
                }
                if (m_cut) {
                    s.write(reply);
                    s.flush();
                    s.abort();
                    return false;
                }
                reply += "0\r\n\r\n";
            } else {
                reply += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
            }
        }
        if (reply.startsWith("HTTP/1.1 0 ")) {
            s.abort();
            return false;
        }
        bool close = false, pieces = false;
        {
            std::lock_guard lock(m_mutex);
            close = m_closeAfter;
            pieces = m_closingInPieces;
        }
        for (qsizetype at = 0; pieces && at < reply.size(); at += 7) {
            s.write(reply.mid(at, 7));
            s.flush();
            QThread::usleep(500);
        }
        if (!pieces)
            s.write(reply);
        if (close) {
            s.flush();
            s.disconnectFromHost();
            if (s.state() != QAbstractSocket::UnconnectedState)
                s.waitForDisconnected(1000);
            std::lock_guard lock(m_mutex);
            ++m_closed;
            return false;
        }
        return true;
    }

    std::promise<quint16> m_promise;
    std::shared_future<quint16> m_port = m_promise.get_future().share();
    std::mutex m_mutex;
    int m_status = 200;
    QByteArray m_body;
    QList<QPair<int, QByteArray>> m_once;
    QList<QByteArray> m_raw;
    QList<Request> m_requests;
    int m_used = 0;
    bool m_closeAfter = false;
    int m_closed = 0;
    bool m_chunked = false, m_cut = false;
    bool m_closingInPieces = false;
};

// Tells what the observers heard, in order.
class Recorder : public CallObserver
{
public:
    QStringList events;
    std::chrono::milliseconds longestWait{0};
    void callStarted(const TNetConnection&, const QString& op) override
    {
        events << QStringLiteral("start ") + op;
    }
    void callWaiting(const TNetConnection&, const QString&, std::chrono::milliseconds e) override
    {
        longestWait = std::max(longestWait, e);
    }
    void callFinished(const TNetConnection&, const QString& op) override
    {
        events << QStringLiteral("end ") + op;
    }
};

quint16 closedPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost);
    return s.serverPort(); // free again once s is gone
}

QString errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const ConnectionError& e) {
        return e.text();
    }
    return QStringLiteral("(nenhum erro)");
}

} // namespace

class TestNetConnection : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<CannedServer> server;
    std::unique_ptr<TNetConnection> net;

private Q_SLOTS:
    void init()
    {
        server = std::make_unique<CannedServer>();
        net = std::make_unique<TNetConnection>(nullptr, QStringLiteral("netCtrlVendaAnt"));
        net->ServerName = QStringLiteral("ZEL04200.rdmCtrlVendaAnt");
        net->Host = QStringLiteral("127.0.0.1");
        net->Port = server->port();
        TNetConnection::faultHook = nullptr;
        TNetConnection::resetCallCounts();
    }
    void cleanup()
    {
        net.reset();
        server.reset();
        TNetConnection::faultHook = nullptr;
    }

    void connectRunsHookAndChecksServer()
    {
        int hookRuns = 0;
        const quint16 port = server->port();
        net->Port = 0;
        net->BeforeConnect = [&](TNetConnection& c) {
            ++hookRuns;
            c.Port = port;
        };
        QCOMPARE(net->objectName(), QStringLiteral("netCtrlVendaAnt"));
        net->setConnected(true);
        QVERIFY(net->connected());
        net->setConnected(true); // already open: nothing runs again
        QCOMPARE(hookRuns, 1);
        net->setConnected(false);
        QVERIFY(!net->connected());
        // A call while closed opens first.
        server->answer(200, R"({"result":"","args":[]})");
        net->AppServer().call(QStringLiteral("CancelaNF"));
        QCOMPARE(hookRuns, 2);
        QVERIFY(net->connected());
    }

    void refusedConnection()
    {
        const quint16 port = closedPort();
        net->Port = port;
        const QString expected =
            QStringLiteral("Não foi possível conectar ao servidor de aplicação em 127.0.0.1:%1.")
                .arg(port);
        QCOMPARE(errorOf([&] { net->setConnected(true); }), expected);
        QVERIFY(!net->connected());
        QCOMPARE(errorOf([&] { net->AppServer().call(QStringLiteral("GetVdServico")); }), expected);
        // Open, then the server goes away: the call reports the same.
        net->Port = server->port();
        net->setConnected(true);
        net->Port = port;
        QCOMPARE(errorOf([&] { net->AppServer().call(QStringLiteral("GetVdServico")); }), expected);
    }

    void requestAndByReferenceArgs()
    {
        net->setToken(QStringLiteral("s3cr3t"));
        Packet delta({{QStringLiteral("CDFILIAL"), FieldType::String, 4}});
        delta.appendRow({QStringLiteral("0001")});
        server->answer(200, R"({"result":{"ok":true,"data":[1,"dois"]},)"
                            R"("args":["_0001_0002_","T",{"fields":[{"name":"A","type":)"
                            R"("integer"}],"rows":[[7]]}]})");
        QVariantList args{QStringLiteral("T"), QStringLiteral("T"), QVariant::fromValue(delta)};
        const QVariant result = net->AppServer().call(QStringLiteral("GetFiltroCliente"), args);
        QCOMPARE(result.toMap().value(QStringLiteral("data")),
                 QVariant(QVariantList{1, QStringLiteral("dois")}));
        QCOMPARE(args.value(0).toString(), QStringLiteral("_0001_0002_"));
        QCOMPARE(args.value(2).value<Packet>().integerAt(0, 0), 7);

        const Request req = server->requests().value(0);
        QCOMPARE(req.method, QByteArray("POST"));
        QCOMPARE(req.path, QByteArray("/rpc/ZEL04200.rdmCtrlVendaAnt/GetFiltroCliente"));
        QCOMPARE(req.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(req.header("Authorization"), QByteArray("Bearer s3cr3t"));
        QCOMPARE(req.body, QByteArray(R"({"args":["T","T",{"fields":[{"name":"CDFILIAL",)"
                                      R"("type":"string","size":4}],"rows":[["0001"]]}]})"));
    }

    void argsComeBackAsSent_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("second");
        // The arguments' own text, first in the answer: they are the values sent, and
        // only the result is read.
        QTest::newRow("as sent") << QByteArray(R"({"args":["T","0001"],"result":[1,"dois"]})")
                                 << QStringLiteral("0001");
        QTest::newRow("changed") << QByteArray(R"({"args":["T","0002"],"result":[1,"dois"]})")
                                 << QStringLiteral("0002");
        QTest::newRow("after the result")
            << QByteArray(R"({"result":[1,"dois"],"args":["T","0001"]})") << QStringLiteral("0001");
    }

    void argsComeBackAsSent()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, second);
        server->answer(200, answer);
        QVariantList args{QStringLiteral("T"), QStringLiteral("0001")};
        const QVariant result = net->AppServer().call(QStringLiteral("GetVdServico"), args);
        QCOMPARE(result, QVariant(QVariantList{1, QStringLiteral("dois")}));
        QCOMPARE(args, (QVariantList{QStringLiteral("T"), second}));
        QCOMPARE(server->requests().value(0).body, QByteArray(R"({"args":["T","0001"]})"));
    }

    // An answer in chunks is read as it arrives: the same values; a fault in its rows is
    // the codec's error and is not asked again; one cut short fails as a dropped answer,
    // asked again as any lost read.
    void streamedAnswers_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("error"); // a part of it; empty: none
        QTest::newRow("whole") << "whole" << QString();
        QTest::newRow("bad row") << "bad row"
                                 << "campo QT (integer) na linha 2001";
        QTest::newRow("cut") << "cut"
                             << "Falha na comunicação com o servidor de aplicação";
    }
    void streamedAnswers()
    {
        QFETCH(QString, how);
        QFETCH(QString, error);
        Packet p({{QStringLiteral("CD"), FieldType::String, 10},
                  {QStringLiteral("QT"), FieldType::Integer, 0}});
        for (int r = 0; r < 3000; ++r)
            p.appendRow({QStringLiteral("linha %1 ]\"").arg(r), r});
        QByteArray rows = json::encode(QVariant::fromValue(p));
        if (how == QLatin1String("bad row"))
            rows.replace(",2000]", ",\"x\"]");
        server->chunked(true, how == QLatin1String("cut"));
        server->answer(200, R"({"args":["T"],"result":{"ok":true,"data":[)" + rows + "]}}");
        QVariantList args{QStringLiteral("T")};
        QVariant result;
        QString got;
        try {
            result = net->AppServer().call(QStringLiteral("GetCtrlVendaAntec"), args);
        } catch (const Error& e) {
            got = e.text();
        }
        if (error.isEmpty()) {
            QCOMPARE(got, QString());
            const Packet back =
                result.toMap().value(QStringLiteral("data")).toList()[0].value<Packet>();
            QCOMPARE(json::encode(QVariant::fromValue(back)), json::encode(QVariant::fromValue(p)));
            QCOMPARE(args, QVariantList{QStringLiteral("T")});
        } else {
            QVERIFY2(got.contains(error), qPrintable(got));
        }
        QCOMPARE(server->requests().size(), how == QLatin1String("cut") ? 4 : 1);
        // The connection serves the next call.
        server->chunked(false);
        server->answer(200, R"({"result":"ok","args":[]})");
        QCOMPARE(net->AppServer().call(QStringLiteral("GetVdServico")).toString(),
                 QStringLiteral("ok"));
    }

    void keepAliveReuse()
    {
        server->answer(200, R"({"result":null,"args":[]})");
        for (int i = 0; i < 3; ++i)
            net->AppServer().call(QStringLiteral("GetVdServico"));
        QCOMPARE(server->requests().size(), 3);
        QCOMPARE(server->usedConnections(), 1);
        QCOMPARE(TNetConnection::callCount(QStringLiteral("GetVdServico")), 3);
        QCOMPARE(TNetConnection::callCount(QStringLiteral("GeraNF")), 0);
    }

    // Answers as HTTP/1.1 allows them: interim answers (1xx) before the real one, which a
    // client must read past; a body that ends with the connection; an old server's answer.
    // Each gives the call's result, the request sent once.
    void answerForms_data()
    {
        QTest::addColumn<QByteArray>("answer");
        const QByteArray body = R"({"result":"ok","args":[]})";
        const QByteArray whole = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                 "Content-Length: " +
                                 QByteArray::number(body.size()) + "\r\n\r\n" + body;
        QTest::newRow("100 Continue first") << "HTTP/1.1 100 Continue\r\n\r\n" + whole;
        QTest::newRow("103 with a header, then 100")
            << "HTTP/1.1 103 Early Hints\r\nLink: </x>; rel=preload\r\n\r\n"
               "HTTP/1.1 100 Continue\r\n\r\n" +
                   whole;
        QTest::newRow("up to the connection's end")
            << "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n" +
                   body;
        QTest::newRow("HTTP/1.0") << "HTTP/1.0 200 OK\r\nConnection: close\r\n\r\n" + body;
    }
    void answerForms()
    {
        QFETCH(QByteArray, answer);
        server->answerRaw(answer);
        QCOMPARE(net->AppServer().call(QStringLiteral("SetVendaAntec")).toString(),
                 QStringLiteral("ok"));
        QCOMPARE(server->requests().size(), 1);
        // The connection, kept or made again, serves the next call.
        server->answer(200, R"({"result":"next","args":[]})");
        QCOMPARE(net->AppServer().call(QStringLiteral("GetVdServico")).toString(),
                 QStringLiteral("next"));
    }

    // A length no answer could have (a broken or hostile peer) is not reserved up front:
    // the body falls short of it, and the call fails as a dropped answer, asked again.
    void impossibleLengthIsACutAnswer()
    {
        for (int i = 0; i < 4; ++i)
            server->answerRaw("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                              "Content-Length: 100000000000000000\r\nConnection: close\r\n\r\n"
                              R"({"result":"ok")");
        const QString got = errorOf([&] { net->AppServer().call(QStringLiteral("GetVdServico")); });
        QVERIFY2(got.contains(QStringLiteral("Falha na comunicação com o servidor de aplicação")),
                 qPrintable(got));
        QCOMPARE(server->requests().size(), 4);
        server->answer(200, R"({"result":"next","args":[]})");
        QCOMPARE(net->AppServer().call(QStringLiteral("GetVdServico")).toString(),
                 QStringLiteral("next"));
    }

    void failedCalls_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        const QString invalid = QStringLiteral("Resposta inválida do servidor de aplicação.");
        QTest::newRow("server text") << 400 << QByteArray(R"({"error":"Operação desconhecida: X"})")
                                     << QStringLiteral("Operação desconhecida: X");
        QTest::newRow("unauthorized") << 401 << QByteArray(R"({"error":"Não autorizado."})")
                                      << QStringLiteral("Não autorizado.");
        QTest::newRow("no text") << 503 << QByteArray("busy")
                                 << QStringLiteral(
                                        "O servidor de aplicação respondeu com o código HTTP 503.");
        QTest::newRow("no result") << 200 << QByteArray(R"({"args":[]})") << invalid;
        QTest::newRow("args of other length")
            << 200 << QByteArray(R"({"result":1,"args":[1,2]})") << invalid;
        QTest::newRow("not an object") << 200 << QByteArray("[1]") << invalid;
    }
    void failedCalls()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        server->answer(status, body);
        net->setCallTimeout(std::chrono::seconds(1)); // a 503 is asked again up to the limit
        QVariantList args{QStringLiteral("0001")};
        QCOMPARE(errorOf([&] { net->AppServer().call(QStringLiteral("SetVendaAntec"), args); }),
                 error);
        QCOMPARE(args, QVariantList{QStringLiteral("0001")}); // untouched
    }

    void transportFailure()
    {
        server->hangUp();
        const QString error = errorOf([&] { net->AppServer().call(QStringLiteral("GeraNF")); });
        QVERIFY2(error.startsWith(QStringLiteral("Falha na comunicação com o servidor de aplicação "
                                                 "em 127.0.0.1:%1: ")
                                      .arg(server->port())),
                 qPrintable(error));
        QVERIFY(error.size() > 70); // curl's reason follows
        // The next call gets through on a new connection.
        server->answer(200, R"({"result":"ok","args":[]})");
        QCOMPARE(net->AppServer().call(QStringLiteral("GeraNF")).toString(), QStringLiteral("ok"));
    }

    void faultInjection()
    {
        TNetConnection::faultHook = [](const QString& op) {
            if (op == QLatin1String("GeraNF"))
                throw ConnectionError(QStringLiteral("Falhou."));
        };
        server->answer(200, R"({"result":"","args":[]})");
        QCOMPARE(errorOf([&] { net->AppServer().call(QStringLiteral("GeraNF")); }),
                 QStringLiteral("Falhou."));
        net->AppServer().call(QStringLiteral("CancelaNF"));
        QCOMPARE(server->requests().size(), 1);
        QCOMPARE(server->requests()[0].path.endsWith("/CancelaNF"), true);
        QCOMPARE(TNetConnection::callCount(QStringLiteral("GeraNF")), 1);
    }

    // A server that takes the connection and the request but never answers: the call
    // gives up at its limit, and the observers see it start, wait and end.
    void silentServerTimesOut()
    {
        QTcpServer silent; // listens; never accepts, so the kernel holds the connection
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        net->Port = silent.serverPort();
        net->setCallTimeout(std::chrono::seconds(1));
        Recorder recorder;
        TNetConnection::addCallObserver(&recorder);
        const QString error =
            errorOf([&] { net->AppServer().call(QStringLiteral("GetVdServico")); });
        TNetConnection::removeCallObserver(&recorder);
        QCOMPARE(error, QStringLiteral("O servidor de aplicação não respondeu em 1 segundo."));
        QCOMPARE(recorder.events,
                 (QStringList{QStringLiteral("start GetVdServico"), QStringLiteral("start "),
                              QStringLiteral("end "), QStringLiteral("end GetVdServico")}));
        QVERIFY(recorder.longestWait >= std::chrono::milliseconds(900));
        QVERIFY(recorder.longestWait < std::chrono::milliseconds(3000));
        // Without a limit of its own a connection takes the process-wide one.
        net->setCallTimeout(std::chrono::seconds(0));
        QCOMPARE(net->callTimeout(), TNetConnection::defaultCallTimeout());
    }

    // The limit counts silence, not the whole answer: one that keeps coming for longer
    // than the limit is read to its end; one that stops half-way is given up; one whose
    // connection closes before its last chunk is an error, never taken as whole.
    void answerLimitCountsSilence_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QString>("expected"); // the result, or the error's start
        QTest::newRow("steady") << "steady"
                                << "ok";
        QTest::newRow("stops half-way") << "silent"
                                        << "O servidor de aplicação não respondeu em 1 segundo.";
        QTest::newRow("cut") << "cut"
                             << "Falha na comunicação com o servidor de aplicação";
    }
    void answerLimitCountsSilence()
    {
        QFETCH(QString, ending);
        QFETCH(QString, expected);
        const bool steady = ending == QLatin1String("steady");
        const QByteArray body = QByteArray(30, ' ') + R"({"result":"ok","args":[]})";
        constexpr int pieces = 12; // one each 200 ms: 2.4 s against a 1 s limit
        std::promise<quint16> port;
        std::thread sender([&] {
            QTcpServer trickle; // blocking calls on a thread of its own: the call blocks ours
            trickle.listen(QHostAddress::LocalHost);
            port.set_value(trickle.serverPort());
            // The connection's opening probe comes first and carries no request.
            std::unique_ptr<QTcpSocket> s;
            for (QByteArray request; !request.contains("\r\n\r\n");) {
                if (!s || !s->waitForReadyRead(5000)) {
                    if (!trickle.hasPendingConnections() && !trickle.waitForNewConnection(5000))
                        return;
                    s.reset(trickle.nextPendingConnection());
                    request.clear();
                }
                request += s->readAll();
            }
            s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                     "Transfer-Encoding: chunked\r\n\r\n");
            const qsizetype step = body.size() / pieces + 1;
            for (int i = 0; i < pieces && s->state() == QAbstractSocket::ConnectedState; ++i) {
                const QByteArray piece = body.mid(i * step, step);
                if (!piece.isEmpty())
                    s->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
                s->waitForBytesWritten(1000);
                if (!steady && i == (ending == QLatin1String("cut") ? 5 : 0))
                    break;
                QThread::msleep(200);
            }
            if (steady) {
                s->write("0\r\n\r\n");
                s->waitForBytesWritten(1000);
            } else if (ending == QLatin1String("cut")) {
                s->close();
            } else {
                s->waitForDisconnected(3000); // the client closes the connection it gave up
            }
        });
        net->Port = port.get_future().get();
        net->setCallTimeout(std::chrono::seconds(1));
        QString result;
        const QString error = errorOf(
            [&] { result = net->AppServer().call(QStringLiteral("GetVdServico")).toString(); });
        net->setConnected(false);
        sender.join();
        if (steady)
            QCOMPARE(result + error, expected + QStringLiteral("(nenhum erro)"));
        else
            QVERIFY2(result.isEmpty() && error.startsWith(expected), qPrintable(error));
    }

    // The observers hear the end of a call however it ends.
    void observersBalancedOnFailure()
    {
        Recorder recorder;
        TNetConnection::addCallObserver(&recorder);
        TNetConnection::faultHook = [](const QString&) {
            throw ConnectionError(QStringLiteral("x"));
        };
        errorOf([&] { net->AppServer().call(QStringLiteral("GeraNF")); });
        TNetConnection::faultHook = nullptr;
        server->answer(500, R"({"error":"falhou"})");
        errorOf([&] { net->AppServer().call(QStringLiteral("CancelaNF")); });
        TNetConnection::removeCallObserver(&recorder);
        QCOMPARE(recorder.events,
                 (QStringList{QStringLiteral("start GeraNF"), QStringLiteral("start "),
                              QStringLiteral("end "), QStringLiteral("end GeraNF"),
                              QStringLiteral("start CancelaNF"), QStringLiteral("end CancelaNF")}));
    }

    // An observer that throws while a call waits ends that call; the connection's next
    // call goes through.
    void observerThrowingLeavesConnectionUsable()
    {
        struct Thrower : Recorder
        {
            void callWaiting(const TNetConnection&, const QString&,
                             std::chrono::milliseconds) override
            {
                throw std::runtime_error("interrompido");
            }
        } thrower;
        QTcpServer silent; // never answers, so the call waits and the observer is asked
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        const quint16 port = net->Port;
        net->Port = silent.serverPort();
        TNetConnection::addCallObserver(&thrower);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 net->AppServer().call(QStringLiteral("GetVdServico")));
        TNetConnection::removeCallObserver(&thrower);
        QCOMPARE(thrower.events.last(), QStringLiteral("end GetVdServico"));
        net->Port = port;
        server->answer(200, R"({"result":"ok"})");
        QCOMPARE(net->AppServer().call(QStringLiteral("GetVdServico")).toString(),
                 QStringLiteral("ok"));
    }

    // A kept-alive connection that the server closed between two calls is reopened for the
    // second, a write included, without an error.
    void droppedConnectionReopened()
    {
        server->answer(200, R"({"result":"","args":[]})");
        server->closeAfterAnswer(true);
        net->AppServer().call(QStringLiteral("GetVdServico"));
        QTRY_COMPARE(server->closedConnections(), 1);
        server->closeAfterAnswer(false);
        QCOMPARE(net->AppServer().call(QStringLiteral("SetVendaAntec")).toString(), QString());
        QCOMPARE(server->requests().size(), 2);
        QCOMPARE(server->usedConnections(), 2);
    }

    // An answer read a few bytes at a time, its header split anywhere; one that says
    // "Connection: close" leaves its connection unused afterwards, even left open.
    void answerInPiecesClosesConnection()
    {
        server->closingInPieces(true);
        server->answer(200, R"({"args":["T"],"result":"ok"})");
        QVariantList args{QStringLiteral("T")};
        QCOMPARE(net->AppServer().call(QStringLiteral("GetVdServico"), args).toString(),
                 QStringLiteral("ok"));
        QCOMPARE(net->AppServer().call(QStringLiteral("SetVendaAntec"), args).toString(),
                 QStringLiteral("ok"));
        QCOMPARE(server->requests().size(), 2);
        QCOMPARE(server->usedConnections(), 2);
    }

    // The answer is lost (the connection dies under the request, or the database is briefly
    // unavailable): the call is sent again, a write with the same key, with which the server
    // carries it out once. Each write has a key of its own; reads have none.
    void lostAnswersAreAskedAgain()
    {
        const QByteArray keyHeader = "Idempotency-Key";
        server->answer(200, R"({"result":"","args":[]})");
        net->AppServer().call(QStringLiteral("GetVdServico"));
        server->answerOnce(0, {});
        server->answerOnce(503, R"({"error":"indisponível"})");
        QCOMPARE(net->AppServer().call(QStringLiteral("SetVendaAntec")).toString(), QString());
        QList<Request> r = server->requests();
        QCOMPARE(r.size(), 4);
        QVERIFY(r[0].header(keyHeader).isEmpty());
        const QByteArray key = r[1].header(keyHeader);
        QCOMPARE(key.size(), 32);
        QCOMPARE(r[2].header(keyHeader), key);
        QCOMPARE(r[3].header(keyHeader), key);
        QCOMPARE(r[3].body, r[1].body);
        net->AppServer().call(QStringLiteral("SetVendaAntec"));
        QVERIFY(server->requests().last().header(keyHeader) != key);

        // A server that keeps dropping the request is given up after a few tries.
        server->hangUp();
        const qsizetype before = server->requests().size();
        errorOf([&] { net->AppServer().call(QStringLiteral("GeraNF")); });
        const qsizetype tries = server->requests().size() - before;
        QVERIFY2(tries >= 2 && tries <= 5, QByteArray::number(tries));
        // A refusal is the server's answer: not asked again.
        server->answer(409, R"({"error":"recusado"})");
        const qsizetype refusedBefore = server->requests().size();
        QCOMPARE(errorOf([&] { net->AppServer().call(QStringLiteral("CancelaNF")); }),
                 QStringLiteral("recusado"));
        QCOMPARE(server->requests().size(), refusedBefore + 1);
    }

    void namesStayInTheirSegment()
    {
        server->answer(200, R"({"result":"","args":[]})");
        net->AppServer().call(QStringLiteral("../admin?x=1#y"));
        net->AppServer().call(QStringLiteral(".."));
        QCOMPARE(server->requests().value(0).path,
                 QByteArray("/rpc/ZEL04200.rdmCtrlVendaAnt/..%2Fadmin%3Fx%3D1%23y"));
        QCOMPARE(server->requests().value(1).path, QByteArray("/rpc/ZEL04200.rdmCtrlVendaAnt/.."));
    }
};

QTEST_GUILESS_MAIN(TestNetConnection)
#include "tst_netconnection.moc"
