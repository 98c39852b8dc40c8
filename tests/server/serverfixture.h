#pragma once
// A fresh database per test case (a temporary SQLite file, or a new PostgreSQL database
// when ADVSALE_TEST_BACKEND=postgresql and ADVSALE_TEST_PG are set) and a real server on a
// free loopback port.

#include "appserver.h"
#include "database.h"
#include "rawconnection.h"
#include "scratchdatabase.h"
#include "serverclient.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <unistd.h>

namespace advtest {

// The shared service token the test servers require (acting as the service operator).
inline const QByteArray serviceToken = "test-service-token-0123456789abcdef";

// The options of a test's server over `db`: a free port on 127.0.0.1, the service token,
// no request log.
inline adv::ServerOptions serverOptions(const QString& db)
{
    return adv::fixtures::serverOptions(db, serviceToken);
}

// Raw HTTP on loopback sockets, for what a well-behaved client never sends.

// A TCP connection to `port` from the loopback address `from`; -1 when refused. A server
// that never answers fails the test after ten seconds rather than hanging it.
inline int connectFrom(quint16 port, const char* from = "127.0.0.1")
{
    return adv::fixtures::connectFrom(port, from, std::chrono::seconds(10));
}

// False when the peer stopped taking it (it may answer and close before the end).
inline bool sendAll(int fd, const QByteArray& data)
{
    for (qsizetype sent = 0; sent < data.size();) {
        const ssize_t n =
            ::send(fd, data.constData() + sent, size_t(data.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

// The status (0 when nothing came back) and the body of one answer.
struct HttpReply
{
    int status = 0;
    QByteArray head; // the status line and the header fields
    QByteArray body;
};

// Sends `request` whole on a fresh connection, closes the sending side and reads the
// answer to its end.
inline HttpReply rawExchange(quint16 port, const QByteArray& request,
                             const char* from = "127.0.0.1")
{
    HttpReply r;
    const int fd = connectFrom(port, from);
    if (fd < 0)
        return r;
    sendAll(fd, request);
    ::shutdown(fd, SHUT_WR);
    QByteArray all;
    char buf[16384];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
        all.append(buf, n);
    ::close(fd);
    if (all.startsWith("HTTP/1.1 "))
        r.status = all.mid(9, 3).toInt();
    if (const qsizetype sep = all.indexOf("\r\n\r\n"); sep >= 0) {
        r.head = all.left(sep + 2);
        r.body = all.mid(sep + 4);
    }
    return r;
}

// One request of `method` on `path` with a JSON body.
inline HttpReply httpExchange(quint16 port, const QByteArray& method, const QByteArray& path,
                              const QByteArray& body, const QByteArray& authorization = {})
{
    QByteArray request = method + " " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";
    if (!authorization.isEmpty())
        request += "Authorization: " + authorization + "\r\n";
    request +=
        "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
        "\r\n\r\n" + body;
    return rawExchange(port, request);
}

// A token file as the server accepts it: the test's own, in a folder only it may write.
// Empty when it could not be written.
inline QString writeTokenFile(const QTemporaryDir& dir, const QByteArray& token)
{
    const QString path = dir.filePath(QStringLiteral("token"));
    QFile f(path);
    if (!dir.isValid() || !f.open(QIODevice::WriteOnly) || f.write(token + '\n') < 0)
        return {};
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

// The suite's database: on PostgreSQL when ADVSALE_TEST_BACKEND asks for it.
class TestDatabase : public adv::fixtures::ScratchDatabase
{
public:
    TestDatabase() : ScratchDatabase(adv::fixtures::postgresRequested()) {}
};

} // namespace advtest
