#pragma once
// The application server: HTTP/1.1 + JSON on Boost.Beast (HTTPS when given a certificate),
// the advance-sale operations and their storage on SQLite or PostgreSQL. Runs on its own threads,
// so it can live inside the host (embedded default), the scenario runner or the advsale-server
// executable.

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace adv {

struct ServerOptions
{
    // "sqlite:PATH" or "postgresql://user[:pass]@host[:port]/db"
    QString db;
    QString listen = QStringLiteral("127.0.0.1:8211"); // port 0 picks a free one
    // PEM files of the server's certificate (its chain) and private key. Set, the server
    // speaks HTTPS only; required for an address other than loopback, where sessions'
    // passwords and tokens must not travel in the clear. The key file must be private to
    // its owner.
    QString tlsCertFile;
    QString tlsKeyFile;
    // The shared service token: a request bearing it acts as the service operator SERVICO
    // with every branch. Empty: only operators' sessions (POST /session) are accepted.
    QByteArray token;
    qint64 sessionIdleSeconds = 8 * 3600; // a session unused this long has ended
    // Failed sign-ins, one forgiven every 30 s, beyond which an operator code or an address
    // is answered 429 at once; past the third, each waits longer (up to 2 s) on a timer.
    int signInFailuresPerOperator = 10;
    int signInFailuresPerAddress = 20;
    int threads = 4; // the threads reading requests and writing answers
    // The operations run at once, each on a database connection of its own; 0: from the
    // cores (see OperationPool::defaultSize).
    int dbConnections = 0;
    int maxConnections = 256;
    int maxConnectionsPerPeer = 32; // so that one address cannot take every place
    qint64 maxBodyBytes = 16 * 1024 * 1024;
    // All the bodies being read at once together; a request beyond it gets 503.
    qint64 maxBodyBytesInFlight = 256 * 1024 * 1024;
    int maxHeaderBytes = 16 * 1024;
    int readTimeoutMs = 30000; // a started request (header and body) must arrive within this
    // ... and, past its first seconds (5, or half the read timeout), at least this fast.
    int minRequestBytesPerSecond = 1024;
    int idleTimeoutMs = 60000; // a kept-alive connection waits this long for a request
    // After a plain answer written whole, its worker waits this long on the connection for
    // the client's next request (only while another worker is idle); 0: never.
    int nextRequestWaitUs = 2000;
    bool logRequests = true; // one line per request on stderr
    // Where the server's notices go, a line each: the causes of failures answered 500 or
    // 503 (with the id the client was given) and the warnings at start (a certificate
    // expired, not yet valid or about to expire). Unset: stderr.
    std::function<void(const QString& line)> serverLog;
    // Test hook: the process kills itself (SIGKILL) after committing this write operation,
    // before answering it.
    QString dieAfterCommit;
};

namespace Internal {
class ServerImpl;
}

class AppServer
{
public:
    explicit AppServer(ServerOptions options);
    ~AppServer(); // stops
    AppServer(const AppServer&) = delete;
    AppServer& operator=(const AppServer&) = delete;

    // Opens the database (checks it is reachable) and starts listening. Throws adv::Error
    // with a Portuguese cause when the database cannot be opened, the address is busy, or
    // it is not loopback and no certificate is given, or the certificate or key cannot be
    // used (before anything listens).
    void start();
    quint16 port() const;
    bool isRunning() const;
    // Stops accepting, lets the requests under way finish, closes idle connections.
    void stop();
    // Before a stop behind a balancer: /health answers 503, so that the balancer sends no
    // more calls here, while the server still answers every call it gets.
    void drain();

private:
    std::unique_ptr<Internal::ServerImpl> d;
};

// Creates the schema, or upgrades an older one. Throws adv::Error.
void initDatabase(const QString& db);
// What advsale-server serve checks first: a database without a schema gets one; a schema
// of another version than this server's is refused (adv::Error naming both versions).
void checkDatabaseToServe(const QString& db);
// initDatabase, then the demo data, only when the database holds no branch yet.
// Returns false when the database already had data (nothing written).
bool seedDemo(const QString& db);
// The demo operators: MARIA (branches 0001 and 0002) and ADMIN (every branch); each one's
// demo password is its code in lower case ("" for any other code).
inline const QString demoOperator = QStringLiteral("MARIA");
QByteArray demoPassword(const QString& operatorCode);
// Gives the demo operators of a demo database made before operators had passwords their
// demo passwords; operators that have one keep it.
void ensureDemoPasswords(const QString& db);

} // namespace adv
