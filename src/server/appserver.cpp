#include "appserver.h"

#include "authentication.h"
#include "bodyroom.h"
#include "codec.h"
#include "database.h"
#include "errors.h"
#include "failures.h"
#include "idempotency.h"
#include "identity.h"
#include "operationpool.h"
#include "operations.h"
#include "queries.h"
#include "requestbody.h"
#include "secretfile.h"
#include "signinlimiter.h"
#include "streamwriter.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <QDateTime>
#include <QFile>
#include <QStringList>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <malloc.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <deque>
#include <exception>
#include <future>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace adv {

namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace net = boost::asio;
using tcp = boost::asio::ip::tcp;

namespace Internal {

namespace {

const std::string sessionPath = "/session";
const std::string healthPath = "/health";
constexpr int jsonMaxDepth = 32;

struct Reply
{
    http::status status = http::status::ok;
    std::string body;
    std::string operation;     // for the log line
    int retryAfterSeconds = 0; // sent as Retry-After when not 0
    bool streamed = false;     // the body is in the handler's StreamWriter
    // DELETE /session: the session of this token is ended on the pool before the answer.
    std::optional<std::string> endsSession = std::nullopt;
};

std::string errorBody(const QString& text)
{
    const QByteArray b = json::encode(QVariantMap{{QStringLiteral("error"), text}});
    return std::string(b.constData(), size_t(b.size()));
}

Reply errorReply(http::status status, const QString& text)
{
    return Reply{status, errorBody(text), {}};
}

QByteArray readWhole(const QString& path, const QString& what)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw Error(
            QStringLiteral("Não foi possível ler %1 %2: %3").arg(what, path, f.errorString()));
    return f.readAll();
}

QString tlsReason(const boost::system::system_error& e)
{
    return QString::fromStdString(e.code().message());
}

// The server's TLS setup from its PEM certificate chain and private key: TLS 1.2 or later,
// the key private to its owner and matching the certificate.
std::unique_ptr<net::ssl::context> makeTlsContext(const QString& certFile, const QString& keyFile)
{
    auto ctx = std::make_unique<net::ssl::context>(net::ssl::context::tls_server);
    SSL_CTX_set_min_proto_version(ctx->native_handle(), TLS1_2_VERSION);
    ctx->set_options(net::ssl::context::default_workarounds | net::ssl::context::single_dh_use |
                     net::ssl::context::no_compression);
    // An encrypted key would make OpenSSL ask for its passphrase on the terminal.
    ctx->set_password_callback(
        [](std::size_t, net::ssl::context::password_purpose) { return std::string(); });
    const QByteArray cert = readWhole(certFile, QStringLiteral("o certificado TLS"));
    try {
        ctx->use_certificate_chain(net::buffer(cert.constData(), size_t(cert.size())));
    } catch (const boost::system::system_error& e) {
        throw Error(QStringLiteral("O certificado TLS %1 não pôde ser usado (esperado PEM): %2")
                        .arg(certFile, tlsReason(e)));
    }
    checkPrivateFile(keyFile);
    QByteArray key = readWhole(keyFile, QStringLiteral("a chave TLS"));
    try {
        ctx->use_private_key(net::buffer(key.constData(), size_t(key.size())),
                             net::ssl::context::pem);
    } catch (const boost::system::system_error& e) {
        key.fill('\0');
        if (ERR_GET_REASON(static_cast<unsigned long>(e.code().value())) ==
            X509_R_KEY_VALUES_MISMATCH)
            throw Error(QStringLiteral("A chave TLS %1 não corresponde ao certificado %2.")
                            .arg(keyFile, certFile));
        throw Error(
            QStringLiteral("A chave TLS %1 não pôde ser usada (esperado PEM, sem senha): %2")
                .arg(keyFile, tlsReason(e)));
    }
    key.fill('\0');
    if (SSL_CTX_check_private_key(ctx->native_handle()) != 1)
        throw Error(QStringLiteral("A chave TLS %1 não corresponde ao certificado %2.")
                        .arg(keyFile, certFile));
    return ctx;
}

QString certificateTime(const ASN1_TIME* t)
{
    std::tm tm{};
    if (ASN1_TIME_to_tm(t, &tm) != 1)
        return QStringLiteral("?");
    return QDateTime(QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday),
                     QTime(tm.tm_hour, tm.tm_min, tm.tm_sec), Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'"));
}

// What an operator must hear about the server's certificate when the server starts: it
// still serves, but clients will refuse a certificate out of its validity.
QStringList certificateWarnings(net::ssl::context& ctx, const QString& certFile)
{
    QStringList out;
    X509* cert = SSL_CTX_get0_certificate(ctx.native_handle());
    if (!cert)
        return out;
    const ASN1_TIME* notBefore = X509_get0_notBefore(cert);
    const ASN1_TIME* notAfter = X509_get0_notAfter(cert);
    const std::time_t soon = std::time(nullptr) + 30 * 24 * 3600;
    if (X509_cmp_current_time(notAfter) <= 0)
        out << QStringLiteral("advsale-server: aviso: o certificado TLS %1 venceu em %2; os "
                              "clientes vão recusá-lo.")
                   .arg(certFile, certificateTime(notAfter));
    else if (X509_cmp_current_time(notBefore) >= 0)
        out << QStringLiteral("advsale-server: aviso: o certificado TLS %1 só vale a partir de "
                              "%2; até lá os clientes vão recusá-lo.")
                   .arg(certFile, certificateTime(notBefore));
    else if (X509_cmp_time(notAfter, const_cast<std::time_t*>(&soon)) <= 0)
        out << QStringLiteral("advsale-server: aviso: o certificado TLS %1 vence em %2, em menos "
                              "de 30 dias; renove-o.")
                   .arg(certFile, certificateTime(notAfter));
    return out;
}

} // namespace

class Session;

// On SQLite a write runs on the caller's own thread and connection when no other write is
// under way, so a lone client pays no hand-over between threads. Writes that arrive while
// one is under way queue for the writer thread, which commits all those queued together
// (each in its own savepoint, a lone one in its own transaction), so several clients
// share the cost of a sync instead of waiting for one each. Answers go out only after
// their commit. Every SQLite writer of the process also passes the connection's write
// gate, so the two paths never write at once.
class SqliteWriter
{
public:
    struct Outcome
    {
        QVariant result;
        QVariantList args;
        std::exception_ptr error;
        bool replayed = false; // the stored outcome of an earlier call with the same key
    };

    explicit SqliteWriter(const DbTarget& target) : m_target(target), m_thread([this] { loop(); })
    {
    }
    ~SqliteWriter()
    {
        {
            std::lock_guard<std::mutex> l(m_mx);
            m_stop = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }

    Outcome run(Connection& own, const QString& op, const QVariantList& args, const Caller& caller,
                const RepeatKey& key)
    {
        {
            std::unique_lock<std::mutex> l(m_mx);
            if (!m_busy && m_queue.empty()) {
                m_busy = true;
                l.unlock();
                Outcome o;
                o.args = args;
                try {
                    o.result = invoke(own, op, o.args, caller, key, o.replayed);
                } catch (...) {
                    o.error = std::current_exception();
                }
                l.lock();
                m_busy = false;
                const bool queued = !m_queue.empty();
                l.unlock();
                if (queued)
                    m_cv.notify_one();
                return o;
            }
        }
        auto job = std::make_shared<Job>();
        job->op = op;
        job->args = args;
        job->caller = caller;
        job->key = key;
        std::future<Outcome> f = job->done.get_future();
        {
            std::lock_guard<std::mutex> l(m_mx);
            m_queue.push_back(job);
        }
        m_cv.notify_one();
        return f.get();
    }

private:
    struct Job
    {
        QString op;
        QVariantList args;
        Caller caller;
        RepeatKey key;
        std::promise<Outcome> done;
    };

    static QVariant invoke(Connection& c, const QString& op, QVariantList& args,
                           const Caller& caller, const RepeatKey& key, bool& replayed)
    {
        if (key.empty())
            return callOperation(c, op, args, caller);
        return callOnce(c, op, args, caller, key, replayed);
    }

    void loop()
    {
        std::unique_ptr<Connection> c;
        for (;;) {
            std::vector<std::shared_ptr<Job>> batch;
            {
                std::unique_lock<std::mutex> l(m_mx);
                m_cv.wait(l, [this] { return m_stop || (!m_queue.empty() && !m_busy); });
                if (m_queue.empty())
                    break;
                while (!m_queue.empty() && batch.size() < 64) {
                    batch.push_back(m_queue.front());
                    m_queue.pop_front();
                }
                m_busy = true;
            }
            std::vector<Outcome> out(batch.size());
            auto runOne = [&](size_t i) {
                out[i].args = batch[i]->args;
                try {
                    out[i].result = invoke(*c, batch[i]->op, out[i].args, batch[i]->caller,
                                           batch[i]->key, out[i].replayed);
                } catch (...) {
                    out[i].error = std::current_exception();
                }
            };
            bool inBatch = false;
            try {
                if (!c || c->broken())
                    c = std::make_unique<Connection>(m_target);
                if (batch.size() == 1) {
                    runOne(0); // alone: its own transaction, no savepoint around it
                } else {
                    c->beginBatch();
                    inBatch = true;
                    for (size_t i = 0; i < batch.size(); ++i)
                        runOne(i);
                    inBatch = false;
                    c->commitBatch();
                }
            } catch (...) {
                // Nothing of the batch is stored: every call of it fails.
                if (c && inBatch)
                    c->rollbackBatch();
                for (Outcome& o : out)
                    o.error = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> l(m_mx);
                m_busy = false;
            }
            for (size_t i = 0; i < batch.size(); ++i)
                batch[i]->done.set_value(std::move(out[i]));
        }
        c.reset();
    }

    DbTarget m_target;
    std::mutex m_mx;
    std::condition_variable m_cv;
    std::deque<std::shared_ptr<Job>> m_queue;
    bool m_stop = false;
    bool m_busy = false;  // a write is under way, on the writer thread or a caller's
    std::thread m_thread; // last: starts once the members above exist
};

// One line per request on stderr, written in blocks: a write to an unbuffered stream per
// request costs more than the rest of a small request's bookkeeping. Flushed by the
// sweep (at least once a second), when a block fills, and on stop.
class RequestLog
{
public:
    void line(const std::string& op, unsigned status, qint64 ms)
    {
        char buf[160];
        const int n =
            std::snprintf(buf, sizeof buf, "rpc %s %u %lld ms\n", op.empty() ? "-" : op.c_str(),
                          status, static_cast<long long>(ms));
        std::lock_guard<std::mutex> l(m_mx);
        m_text.append(buf, size_t(std::clamp(n, 0, int(sizeof buf) - 1)));
        if (m_text.size() >= 8192)
            flushLocked();
    }
    void flush()
    {
        std::lock_guard<std::mutex> l(m_mx);
        flushLocked();
    }

private:
    void flushLocked()
    {
        for (size_t done = 0; done < m_text.size();) {
            const ssize_t n = ::write(STDERR_FILENO, m_text.data() + done, m_text.size() - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        m_text.clear();
    }
    std::mutex m_mx;
    std::string m_text;
};

// An event loop with the connections it serves. Their deadlines are checked by one
// periodic sweep instead of a timer armed and cancelled for every read and write.
struct Loop
{
    Loop() : ioc(1), sweep(ioc) {}
    net::io_context ioc;
    net::steady_timer sweep;
    std::vector<std::weak_ptr<Session>> sessions; // touched only on this loop's thread
};

class ServerImpl
{
public:
    explicit ServerImpl(ServerOptions o)
        : options(std::move(o)), authenticator(options.token, options.sessionIdleSeconds),
          signIns(signInOptions(options)),
          bodyRoom(options.maxBodyBytesInFlight, options.maxBodyBytes)
    {
    }
    static SignInLimiter::Options signInOptions(const ServerOptions& o)
    {
        SignInLimiter::Options s;
        s.failuresPerOperator = o.signInFailuresPerOperator;
        s.failuresPerAddress = o.signInFailuresPerAddress;
        return s;
    }

    ServerOptions options;
    Authenticator authenticator;
    SignInLimiter signIns;
    DbTarget target;
    RequestLog requestLog;
    // Declared before the loops: sessions that die with them still unregister here.
    std::mutex mx;
    std::condition_variable cv;
    std::map<Session*, std::weak_ptr<Session>> sessions;
    std::map<net::ip::address, int> perPeer;
    // One event loop per thread: a connection stays on the thread that accepted it, so a
    // keep-alive client always meets the same database connection (and its warm cache).
    std::vector<std::unique_ptr<Loop>> loops;
    size_t nextLoop = 0;
    std::optional<tcp::acceptor> acceptor;
    std::unique_ptr<net::ssl::context> tls; // set: every connection speaks TLS
    std::unique_ptr<SqliteWriter> writer;
    std::unique_ptr<OperationPool> pool; // after the writer: its workers write through it
    std::vector<net::executor_work_guard<net::io_context::executor_type>> work;
    std::vector<std::thread> threads;
    std::atomic<bool> stopping{false};
    std::atomic<bool> draining{false}; // /health says 503 ahead of a stop
    BodyRoom bodyRoom;                 // for the bodies being read now
    bool running = false;
    quint16 boundPort = 0;

    void accept();
    bool admit(const net::ip::address& peer);
    void sweep(Loop& loop);
    std::chrono::milliseconds sweepInterval() const;
    void threadMain(net::io_context& ioc);
    Connection& connection();
    // What the header alone decides: the path, the caller, the method and the operation.
    // Leaves the operation's name (or "session") and the caller's operator code.
    std::optional<Reply> screen(const http::request_header<>& header, std::string& op,
                                QString& who);
    // `repeatKey`: the request's Idempotency-Key header, empty when none. With `stream`, an
    // operation that can writes its answer's body there as it runs (Reply::streamed).
    Reply handle(const std::string& op, const QString& who, const std::string& body,
                 std::string_view repeatKey = {}, StreamWriter* stream = nullptr);
    // A sign-in's body: nullopt and the typed code and password, or the refusal.
    std::optional<Reply> readSignIn(const std::string& body, QString& code, QString& password);
    // Checks the password and opens the session (on a sign-in worker).
    Reply checkSignIn(const QString& code, const QString& password, SignInLimiter::Result& result);
    void notice(const QString& line) const
    {
        if (options.serverLog)
            options.serverLog(line);
        else
            std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    }
    // The answer to a failure the caller cannot mend: a generic text and an id to the
    // client, the cause with the id to the log.
    Reply failed(bool unavailable, const std::string& op, const QString& cause)
    {
        const Failure f = describeFailure(unavailable, op, cause);
        notice(f.logLine);
        return Reply{unavailable ? http::status::service_unavailable
                                 : http::status::internal_server_error,
                     errorBody(f.clientText), op};
    }
    // GET /health, for a balancer's check: 200 while the database answers, else 503.
    // Open to anyone, so it says nothing but that.
    Reply health(http::verb method);
    void log(const std::string& op, unsigned status, qint64 ms)
    {
        if (options.logRequests)
            requestLog.line(op, status, ms);
    }

    void add(Session* s, std::weak_ptr<Session> w, const net::ip::address& peer)
    {
        std::lock_guard<std::mutex> l(mx);
        sessions.emplace(s, std::move(w));
        ++perPeer[peer];
    }
    void remove(Session* s, const net::ip::address& peer)
    {
        std::lock_guard<std::mutex> l(mx);
        sessions.erase(s);
        if (const auto it = perPeer.find(peer); it != perPeer.end() && --it->second <= 0)
            perPeer.erase(it);
        cv.notify_all();
    }
};

namespace {
// Each server thread keeps one connection of its own (Qt SQL connections are per thread).
thread_local std::unique_ptr<Connection> t_connection;
thread_local const ServerImpl* t_owner = nullptr;

using Clock = std::chrono::steady_clock;

// Requests or answers this large leave freed memory in the allocator's arenas, which
// malloc_trim gives back to the system.
constexpr size_t largeTransfer = size_t(1) << 20;

void closeThreadConnection()
{
    t_connection.reset();
    t_owner = nullptr;
}
} // namespace

Connection& ServerImpl::connection()
{
    if (t_owner != this || !t_connection || t_connection->broken()) {
        t_connection.reset();
        t_connection = std::make_unique<Connection>(target);
        t_owner = this;
    }
    return *t_connection;
}

void ServerImpl::threadMain(net::io_context& ioc)
{
    for (;;) {
        try {
            ioc.run();
            break;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "advsale-server: erro interno: %s\n", e.what());
        }
    }
    closeThreadConnection();
}

std::optional<Reply> ServerImpl::screen(const http::request_header<>& req, std::string& opName,
                                        QString& who)
{
    std::string_view requestPath(req.target().data(), req.target().size());
    if (const auto q = requestPath.find('?'); q != std::string_view::npos)
        requestPath = requestPath.substr(0, q);
    const auto auth = req.find(http::field::authorization);
    const std::string_view credentials =
        auth == req.end() ? std::string_view()
                          : std::string_view(auth->value().data(), auth->value().size());
    if (requestPath == healthPath) {
        opName = "health";
        return health(req.method());
    }
    if (requestPath == sessionPath) {
        // POST /session {"operator","password"} signs in; DELETE /session ends the
        // bearer's session.
        opName = "session";
        if (req.method() == http::verb::delete_) {
            Reply r{http::status::ok, "{}", opName};
            if (const auto token = bearerCredentials(credentials))
                r.endsSession = std::string(*token);
            return r;
        }
        if (req.method() != http::verb::post)
            return Reply{http::status::method_not_allowed,
                         errorBody(QStringLiteral("Use POST para entrar e DELETE para sair.")),
                         opName};
        return std::nullopt;
    }
    std::string opText; // the module's operations, or the framework's
    if (!rpcOperationOf(requestPath, opText))
        return errorReply(http::status::not_found, QStringLiteral("Caminho desconhecido."));
    const QString op = QString::fromStdString(opText);
    opName = isOperation(op) ? opText : std::string("?");
    auto refuse = [&](http::status status, const QString& text) {
        return Reply{status, errorBody(text), opName};
    };
    std::optional<QString> caller;
    try {
        // Only the read runs here: a write waits for the database's write lock, which no
        // reading thread may do.
        caller = authenticator.identify(
            credentials, [this]() -> Connection& { return connection(); },
            [this](std::function<void(Connection&)> write) {
                pool->post([this, write = std::move(write)] {
                    try {
                        write(connection());
                    } catch (const Error& e) {
                        notice(QStringLiteral("advsale-server: sessão não atualizada: %1")
                                   .arg(e.text()));
                    }
                });
            });
    } catch (const DbError& e) {
        return failed(e.unavailable(), opName, e.text());
    }
    if (!caller)
        return refuse(http::status::unauthorized,
                      QStringLiteral("Acesso não autorizado ao servidor de aplicação."));
    who = *caller;
    if (req.method() != http::verb::post)
        return refuse(http::status::method_not_allowed,
                      QStringLiteral("Use POST para chamar as operações."));
    if (!isOperation(op))
        return refuse(http::status::not_found,
                      QStringLiteral("Operação desconhecida: %1.").arg(op.left(60)));
    return std::nullopt;
}

Reply ServerImpl::health(http::verb method)
{
    if (method != http::verb::get)
        return Reply{http::status::method_not_allowed,
                     errorBody(QStringLiteral("Use GET para consultar a saúde do servidor.")),
                     "health"};
    if (draining)
        return Reply{http::status::service_unavailable, "{\"status\":\"stopping\"}", "health"};
    try {
        Statement probe(connection(), QStringLiteral("SELECT MAX(NRVERSAO) FROM VERSAOESQUEMA"),
                        {});
        probe.next();
    } catch (const std::exception&) {
        return Reply{http::status::service_unavailable, "{\"status\":\"unavailable\"}", "health"};
    }
    return Reply{http::status::ok, "{\"status\":\"ok\"}", "health"};
}

std::optional<Reply> ServerImpl::readSignIn(const std::string& bodyText, QString& code,
                                            QString& password)
{
    Reply r;
    r.operation = "session";
    QVariantMap m;
    try {
        const QVariant body = json::decode(std::string_view(bodyText), jsonMaxDepth);
        m = body.toMap();
        if (body.typeId() != QMetaType::QVariantMap ||
            m.value(QStringLiteral("operator")).typeId() != QMetaType::QString ||
            m.value(QStringLiteral("password")).typeId() != QMetaType::QString)
            throw CodecError(QStringLiteral("esperado {\"operator\": \"...\", \"password\": "
                                            "\"...\"}."));
    } catch (const CodecError& e) {
        r.status = http::status::bad_request;
        r.body = errorBody(QStringLiteral("Corpo da requisição inválido: %1").arg(e.text()));
        return r;
    }
    code = operatorCode(m.value(QStringLiteral("operator")).toString());
    password = m.value(QStringLiteral("password")).toString();
    return std::nullopt;
}

Reply ServerImpl::checkSignIn(const QString& code, const QString& password,
                              SignInLimiter::Result& result)
{
    Reply r;
    r.operation = "session";
    result = SignInLimiter::Result::notChecked;
    std::optional<OperatorSession> s;
    try {
        if (code.size() <= 64 && password.size() <= 1024)
            s = startSession(connection(), code, password.toUtf8());
        if (s)
            removeExpiredSessions(connection(), options.sessionIdleSeconds);
    } catch (const DbError& e) {
        return failed(e.unavailable(), r.operation, e.text());
    } catch (const Error& e) {
        return failed(false, r.operation, e.text());
    }
    if (!s) {
        result = SignInLimiter::Result::failed;
        r.status = http::status::unauthorized;
        r.body = errorBody(QStringLiteral("Operador ou senha inválidos."));
        return r;
    }
    result = SignInLimiter::Result::succeeded;
    const QByteArray out =
        json::encode(QVariantMap{{QStringLiteral("token"), QString::fromLatin1(s->token)},
                                 {QStringLiteral("operator"), s->operatorCode},
                                 {QStringLiteral("name"), s->name}});
    r.body.assign(out.constData(), size_t(out.size()));
    return r;
}

Reply ServerImpl::handle(const std::string& opName, const QString& who, const std::string& bodyText,
                         std::string_view repeatKeyHeader, StreamWriter* stream)
{
    const QString op = QString::fromStdString(opName);
    Reply r;
    r.operation = opName;
    QVariantList args;
    std::string_view argsText;
    try {
        args = decodeArguments(std::string_view(bodyText), &argsText);
    } catch (const CodecError& e) {
        r.status = http::status::bad_request;
        r.body = errorBody(QStringLiteral("Corpo da requisição inválido: %1").arg(e.text()));
        return r;
    }
    const QVariantList sent = args;
    const bool writes = isWriteOperation(op);
    const std::optional<RepeatKey> key =
        writes ? repeatKey(repeatKeyHeader, op, bodyText) : std::optional<RepeatKey>(RepeatKey{});
    if (!key) {
        r.status = http::status::bad_request;
        r.body = errorBody(QStringLiteral("Chave de repetição inválida (Idempotency-Key: de 1 a "
                                          "64 letras, dígitos, '-' ou '_')."));
        return r;
    }
    try {
        QVariant result;
        bool replayed = false;
        const Caller caller = callerOf(connection(), who);
        if (writer && writes) {
            SqliteWriter::Outcome o = writer->run(connection(), op, args, caller, *key);
            if (o.error)
                std::rethrow_exception(o.error);
            result = std::move(o.result);
            args = std::move(o.args);
            replayed = o.replayed;
        } else if (stream && key->empty() && streamsAnswer(op)) {
            // Its arguments come back as they came: they are written before it runs.
            std::string& out = stream->text();
            out = "{\"args\":";
            out.append(argsText);
            out += ",\"result\":";
            streamOperation(connection(), op, args, caller, *stream);
            stream->text() += '}';
            r.streamed = true;
            return r;
        } else if (!key->empty()) {
            result = callOnce(connection(), op, args, caller, *key, replayed);
        } else {
            result = callOperation(connection(), op, args, caller);
        }
        if (writes && !replayed && !options.dieAfterCommit.isEmpty() &&
            options.dieAfterCommit == op)
            ::raise(SIGKILL); // test hook: committed, never answered
        // Arguments the operation left as they came go back as the text they came in:
        // the same values, without encoding them again (the client recognises its own).
        r.body = "{\"args\":";
        if (args.isSharedWith(sent))
            r.body.append(argsText);
        else
            json::encodeTo(r.body, QVariant(args));
        r.body += ",\"result\":";
        json::encodeTo(r.body, result);
        r.body += '}';
    } catch (const CallError& e) {
        r.status = static_cast<http::status>(e.status());
        r.body = errorBody(e.text());
    } catch (const DbError& e) {
        return failed(e.unavailable(), opName, e.text());
    } catch (const Error& e) {
        return failed(false, opName, e.text());
    } catch (const std::exception& e) {
        return failed(false, opName, QString::fromLocal8Bit(e.what()));
    }
    return r;
}

// An answer as it goes out: its header written here in one piece (what the fields of a
// general response and their serializer cost more than building the rest of a small
// answer), the body sent after it in the same write.
class Answer
{
public:
    Answer(http::status status, bool keepAlive, std::string body, int retryAfterSeconds = 0)
        : m_head(head(status, keepAlive, retryAfterSeconds)), m_body(std::move(body))
    {
        char length[24];
        const auto end = std::to_chars(length, length + sizeof length, m_body.size()).ptr;
        m_head += "Content-Length: ";
        m_head.append(length, size_t(end - length));
        m_head += "\r\n\r\n";
    }
    // The status line and the fields every answer has, without its length.
    static std::string head(http::status status, bool keepAlive, int retryAfterSeconds = 0)
    {
        const beast::string_view reason = http::obsolete_reason(status);
        std::string h;
        h.reserve(160 + reason.size());
        h += "HTTP/1.1 ";
        h += std::to_string(static_cast<unsigned>(status));
        h += ' ';
        h.append(reason.data(), reason.size());
        h += "\r\nContent-Type: application/json; charset=utf-8\r\nServer: advsale-server\r\n";
        if (!keepAlive)
            h += "Connection: close\r\n";
        if (retryAfterSeconds > 0)
            h += "Retry-After: " + std::to_string(retryAfterSeconds) + "\r\n";
        return h;
    }
    std::size_t size() const { return m_head.size() + m_body.size(); }
    std::size_t bodySize() const { return m_body.size(); }
    // What is left to write once `sent` bytes have gone.
    std::array<net::const_buffer, 2> buffers(std::size_t sent = 0) const
    {
        const std::size_t inHead = std::min(sent, m_head.size());
        return {net::buffer(m_head) + inHead, net::buffer(m_body) + (sent - inHead)};
    }
    // Writes what the plain socket `fd` takes at once, without waiting; the bytes written (0
    // when none, or on a failure, which the write of the rest then meets again).
    std::size_t sendNow(int fd) const
    {
        iovec parts[2] = {{const_cast<char*>(m_head.data()), m_head.size()},
                          {const_cast<char*>(m_body.data()), m_body.size()}};
        msghdr msg{};
        msg.msg_iov = parts;
        msg.msg_iovlen = 2;
        const ssize_t n = ::sendmsg(fd, &msg, MSG_DONTWAIT | MSG_NOSIGNAL);
        return n > 0 ? std::size_t(n) : 0;
    }

private:
    std::string m_head;
    std::string m_body;
};

// A connection's byte stream: the TCP socket itself, or TLS over it. Requests and answers
// go through the one in use; waiting, cancelling, closing and the lingering drain work on
// the socket underneath.
class Stream
{
public:
    using executor_type = tcp::socket::executor_type;

    Stream(tcp::socket&& socket, net::ssl::context* tls) : m_plain(std::move(socket))
    {
        if (tls)
            m_tls.emplace(std::move(m_plain), *tls);
    }
    executor_type get_executor() { return m_plain.get_executor(); }
    tcp::socket& socket() { return m_tls ? m_tls->next_layer() : m_plain; }
    bool tls() const { return m_tls.has_value(); }

    // Counts what arrives, so that a connection that sends too little can be told apart.
    template <class Buffers, class Handler>
    void async_read_some(const Buffers& buffers, Handler&& handler)
    {
        auto counted = [this, h = std::forward<Handler>(handler)](beast::error_code ec,
                                                                  std::size_t n) mutable {
            m_received.fetch_add(n, std::memory_order_relaxed);
            h(ec, n);
        };
        if (m_tls)
            m_tls->async_read_some(buffers, std::move(counted));
        else
            m_plain.async_read_some(buffers, std::move(counted));
    }
    // Bytes received so far (read from other threads too).
    std::uint64_t received() const { return m_received.load(std::memory_order_relaxed); }
    // Bytes a worker received on the plain socket itself (Session::takeNext).
    void receivedElsewhere(std::size_t n) { m_received.fetch_add(n, std::memory_order_relaxed); }
    template <class Buffers, class Handler>
    void async_write_some(const Buffers& buffers, Handler&& handler)
    {
        if (m_tls)
            m_tls->async_write_some(buffers, std::forward<Handler>(handler));
        else
            m_plain.async_write_some(buffers, std::forward<Handler>(handler));
    }
    template <class Handler> void async_handshake(Handler&& handler)
    {
        m_tls->async_handshake(net::ssl::stream_base::server, std::forward<Handler>(handler));
    }

private:
    tcp::socket m_plain; // moved into m_tls when TLS is on; its executor stays
    std::optional<beast::ssl_stream<tcp::socket>> m_tls;
    std::atomic<std::uint64_t> m_received{0};
};

// One connection. Its phases and their deadlines: waiting for the first byte of a request
// (idle, closed first when the server is full), reading the request (header and body
// within the read timeout), answering, and a lingering close that reads and drops what the
// client still sends, so that it reads the answer instead of a reset.
class Session : public std::enable_shared_from_this<Session>
{
public:
    Session(tcp::socket&& socket, ServerImpl& server, Loop& loop, net::ip::address peer)
        : m_stream(std::move(socket), server.tls.get()), m_fd(m_stream.socket().native_handle()),
          m_srv(server), m_loop(loop), m_peer(std::move(peer))
    {
        setIdle(true); // nothing received yet: the first to make room for others
    }
    ~Session()
    {
        if (m_released) // handed over by a worker and never taken back (the loop stopped)
            ::close(m_fd);
        releaseBody();
        m_srv.remove(this, m_peer);
    }

    void run()
    {
        m_srv.add(this, weak_from_this(), m_peer);
        net::dispatch(m_stream.get_executor(), [self = shared_from_this()] {
            self->m_loop.sessions.push_back(self);
            if (self->m_stream.tls())
                self->awaitHandshake();
            else
                self->awaitRequest();
        });
    }

    // Read by the acceptor's thread to choose a connection to close when full.
    bool idle() const { return m_idle.load(std::memory_order_relaxed); }
    Clock::rep idleSince() const { return m_idleSince.load(std::memory_order_relaxed); }
    const net::ip::address& peer() const { return m_peer; }
    // False when another caller already claimed this connection to close it.
    bool claim() { return !m_claimed.exchange(true); }
    bool claimed() const { return m_claimed.load(); }

    // On stop: closed now unless a whole request was read, which is answered first.
    void closeUnlessAnswering()
    {
        net::post(m_stream.get_executor(), [self = shared_from_this()] {
            if (!self->m_busy)
                self->closeNow();
        });
    }

    // To make room: closed if it is still waiting for a request; one that has begun to
    // receive a request meanwhile is left alone.
    void closeIfStillIdle()
    {
        net::post(m_stream.get_executor(), [self = shared_from_this()] {
            // Bytes waiting are a request that has begun: not idle after all. Otherwise the
            // wait is cancelled; bytes it already took still count (see awaitRequest).
            beast::error_code ec;
            int waiting = 0;
            if (!self->idle() || ::ioctl(self->m_fd, FIONREAD, &waiting) != 0 || waiting != 0) {
                self->m_claimed = false;
            } else if (!self->m_busy) {
                self->m_evicting = true;
                self->m_stream.socket().cancel(ec);
            } else if (int held = holding;
                       self->m_hold.compare_exchange_strong(held, takenToClose)) {
                // A worker waits on it for its next request (takeNext): the socket is shut,
                // not closed, which ends that wait; the worker hands the connection back to
                // be closed here.
                ::shutdown(self->m_fd, SHUT_RDWR);
            } else {
                self->m_claimed = false; // a worker took a request on it meanwhile
            }
        });
    }

    // Called by the loop's sweep on the session's own thread.
    // A request still arriving past its first seconds must come at the minimum rate.
    void checkDeadline(Clock::time_point now)
    {
        if (now >= m_deadline)
            return closeNow();
        if (const std::optional<double> rate = requestRate(now);
            rate && now - m_started >= minRateAfter() &&
            *rate < double(m_srv.options.minRequestBytesPerSecond))
            closeNow();
    }

    // Bytes per second of the request under way (header and body), once it has had half a
    // second; nullopt when no request is arriving. Read by the acceptor's thread too.
    std::optional<double> requestRate(Clock::time_point now) const
    {
        const Clock::rep since = m_readingSince.load(std::memory_order_relaxed);
        if (since == 0)
            return std::nullopt;
        const auto elapsed = now - Clock::time_point(Clock::duration(since));
        if (elapsed < std::chrono::milliseconds(500))
            return std::nullopt;
        const double bytes =
            double(m_stream.received() - m_requestBase.load(std::memory_order_relaxed));
        return bytes / std::chrono::duration<double>(elapsed).count();
    }

    // To make room: closed if its request is still arriving (the slowest go first).
    void closeIfStillReading()
    {
        net::post(m_stream.get_executor(), [self = shared_from_this()] {
            if (self->m_reading && !self->m_busy)
                self->closeNow();
            else
                self->m_claimed = false;
        });
    }

private:
    void setIdle(bool idle)
    {
        if (idle)
            m_idleSince.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
        m_idle.store(idle, std::memory_order_relaxed);
    }

    // TLS: the wait for the client's first byte is idle like the wait for a request (the
    // first to make room); the handshake then has the read timeout.
    void awaitHandshake()
    {
        setIdle(true);
        m_deadline = Clock::now() + std::chrono::milliseconds(m_srv.options.idleTimeoutMs);
        m_stream.socket().async_wait(
            tcp::socket::wait_read, [self = shared_from_this()](beast::error_code ec) {
                const bool evicted = self->m_evicting;
                self->m_evicting = false;
                self->m_claimed = false;
                if (ec || evicted || self->m_srv.stopping)
                    return self->closeNow();
                self->setIdle(false);
                self->m_deadline =
                    Clock::now() + std::chrono::milliseconds(self->m_srv.options.readTimeoutMs);
                self->m_stream.async_handshake([self](beast::error_code e) {
                    if (e)
                        return self->closeNow(); // not TLS, or a certificate the client refused
                    self->awaitRequest();
                });
            });
    }

    void awaitRequest()
    {
        m_busy = false;
        m_reading = false;
        if (m_srv.stopping)
            return lingerClose();
        if (m_buffer.size() > 0) // a pipelined request is already here
            return startRequest();
        setIdle(true);
        m_deadline = Clock::now() + std::chrono::milliseconds(m_srv.options.idleTimeoutMs);
        if (!m_stream.tls()) {
            // A plain connection waits for its next request without a buffer: thousands
            // of idle ones then cost little.
            m_buffer.shrink_to_fit();
            m_stream.socket().async_wait(tcp::socket::wait_read,
                                         [self = shared_from_this()](beast::error_code ec) {
                                             const bool evicted = self->m_evicting;
                                             self->m_evicting = false;
                                             self->m_claimed = false;
                                             if (ec || evicted)
                                                 return self->closeNow();
                                             self->startRequest();
                                         });
            return;
        }
        m_stream.async_read_some(m_buffer.prepare(readChunk),
                                 [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                     self->m_buffer.commit(n);
                                     const bool evicted = self->m_evicting;
                                     self->m_evicting = false;
                                     self->m_claimed = false;
                                     if (n == 0 && (ec || evicted))
                                         return self->closeNow();
                                     self->startRequest();
                                 });
    }

    void startRequest()
    {
        setIdle(false);
        m_reading = true;
        m_started = Clock::now();
        // What arrives from here on is this request's, with what is already buffered.
        m_requestBase.store(m_stream.received() - m_buffer.size(), std::memory_order_relaxed);
        m_readingSince.store(m_started.time_since_epoch().count(), std::memory_order_relaxed);
        m_deadline = m_started + std::chrono::milliseconds(m_srv.options.readTimeoutMs);
        m_parser.emplace();
        m_parser->body_limit(static_cast<std::uint64_t>(m_srv.options.maxBodyBytes));
        m_parser->header_limit(static_cast<std::uint32_t>(m_srv.options.maxHeaderBytes));
        http::async_read_header(m_stream, m_buffer, *m_parser,
                                beast::bind_front_handler(&Session::onHeader, shared_from_this()));
    }

    void onHeader(beast::error_code ec, std::size_t)
    {
        if (ec)
            return failRead(ec);
        const auto& req = m_parser->get();
        // Refused from the header alone: nothing of the body is kept, and the connection
        // ends after the answer.
        if (std::optional<Reply> refusal = m_srv.screen(req, m_operation, m_operator)) {
            if (refusal->endsSession)
                return endSession(std::move(*refusal));
            return reply(std::move(*refusal), false);
        }
        // A sign-in is read before anyone is known: it may only be small.
        if (m_operation == "session" &&
            (m_parser->chunked() || m_parser->content_length().value_or(0) > signInLimit))
            return reply(Reply{http::status::payload_too_large,
                               errorBody(QStringLiteral("Requisição grande demais (limite de %1 "
                                                        "bytes para entrar).")
                                             .arg(signInLimit)),
                               m_operation},
                         false);
        if (!reserveBody())
            return reply(Reply{http::status::service_unavailable, busyBody(), m_operation}, false);
        if (beast::iequals(req[http::field::expect], "100-continue")) {
            auto cont = std::make_shared<std::string>("HTTP/1.1 100 Continue\r\n\r\n");
            net::async_write(m_stream, net::buffer(*cont),
                             [self = shared_from_this(), cont](beast::error_code e, std::size_t) {
                                 if (e)
                                     return self->closeNow();
                                 self->readBody();
                             });
            return;
        }
        readBody();
    }

    static std::string busyBody()
    {
        return errorBody(QStringLiteral("Servidor ocupado com outras requisições grandes; tente "
                                        "de novo em instantes."));
    }

    // Room for this body among those being read at once: what it declares, or the whole
    // limit when it comes in chunks.
    bool reserveBody()
    {
        const qint64 want = m_parser->chunked() ? m_srv.options.maxBodyBytes
                                                : qint64(m_parser->content_length().value_or(0));
        if (want <= BodyRoom::smallBody) // takes no room
            return true;
        beast::error_code ec;
        m_reservedBy = m_peer.to_string(ec);
        if (!m_srv.bodyRoom.reserve(m_reservedBy, m_operator, want))
            return false;
        m_reserved = want;
        m_reservedFor = m_operator;
        return true;
    }
    void releaseBody()
    {
        if (m_reserved) {
            m_srv.bodyRoom.release(m_reservedBy, m_reservedFor, m_reserved);
            m_reserved = 0;
        }
    }

    void readBody()
    {
        // A body that came with its header (a save's does) is read here and now, rather
        // than after one more turn of the loop.
        if (!m_parser->is_done() && m_buffer.size() > 0) {
            beast::error_code ec;
            m_parser->eager(true);
            m_buffer.consume(m_parser->put(m_buffer.data(), ec));
            if (ec && ec != http::error::need_more)
                return failRead(ec);
        }
        if (m_parser->is_done())
            return onRead({}, 0);
        http::async_read(m_stream, m_buffer, *m_parser,
                         beast::bind_front_handler(&Session::onRead, shared_from_this()));
    }

    void failRead(beast::error_code ec)
    {
        releaseBody();
        if (ec == http::error::body_limit) {
            reply(Reply{http::status::payload_too_large,
                        errorBody(QStringLiteral("Requisição grande demais (limite de %1 bytes).")
                                      .arg(m_srv.options.maxBodyBytes)),
                        {}},
                  false);
        } else if (ec == http::error::header_limit) {
            reply(Reply{http::status::request_header_fields_too_large,
                        errorBody(QStringLiteral("Cabeçalho da requisição grande demais.")),
                        {}},
                  false);
        } else if (ec.category() == beast::error_code(http::error::bad_method).category() &&
                   ec != http::error::end_of_stream && ec != http::error::partial_message) {
            reply(Reply{http::status::bad_request,
                        errorBody(QStringLiteral("Requisição HTTP malformada.")),
                        {}},
                  false);
        } else {
            closeNow(); // the peer left, or its time ran out
        }
    }

    // A request taken whole: it is answered before any close, and its operation runs to
    // its end.
    void answering()
    {
        m_reading = false;
        m_readingSince.store(0, std::memory_order_relaxed);
        m_busy = true;
        m_deadline = Clock::time_point::max();
    }

    // DELETE /session: the write runs on the pool; the connection closes after the answer,
    // as after any answer decided by the header alone.
    void endSession(Reply r)
    {
        answering();
        m_srv.pool->post([self = shared_from_this(), r = std::move(r)]() mutable {
            try {
                Internal::endSession(
                    self->m_srv.connection(),
                    QByteArray(r.endsSession->data(), qsizetype(r.endsSession->size())));
            } catch (const DbError& e) {
                r = self->m_srv.failed(e.unavailable(), r.operation, e.text());
            }
            net::post(self->m_stream.get_executor(),
                      [self, r = std::move(r)]() mutable { self->reply(std::move(r), false); });
        });
    }

    void onRead(beast::error_code ec, std::size_t)
    {
        if (ec)
            return failRead(ec);
        answering();
        auto req = std::make_shared<http::request<http::string_body>>(m_parser->release());
        m_parser.reset();
        if (m_operation == "session") {
            releaseBody();
            return signIn(req->body(), req->keep_alive());
        }
        m_large = req->body().size() >= largeTransfer;
        // The operation runs on the pool; this thread goes on serving its other connections
        // and writes the answer when it comes back.
        m_srv.pool->post(
            [self = shared_from_this(), req]() mutable { self->serve(std::move(req)); });
    }

    using Request = std::shared_ptr<http::request<http::string_body>>;

    // On a worker: the request's operation and its answer, then, while its client calls
    // again at once, the next ones of this connection (see takeNext).
    void serve(Request req)
    {
        while (req && operate(std::move(req)))
            req = takeNext();
    }

    // On a worker: runs the request's operation and answers it. True when a plain answer
    // went out whole on a connection kept alive, whose next request this worker may take.
    bool operate(Request req)
    {
        const bool keepAlive = req->keep_alive();
        const beast::string_view key = (*req)["Idempotency-Key"];
        // A chunked answer needs HTTP/1.1 on the other side.
        const bool streams =
            req->version() >= 11 && streamsAnswer(QString::fromStdString(m_operation));
        // Its blocks are written by the connection's thread.
        if (streams && !reclaim()) {
            handBack(true);
            return false;
        }
        const std::shared_ptr<StreamWriter> stream = streams ? answerStream(keepAlive) : nullptr;
        Reply r = m_srv.handle(m_operation, m_operator, req->body(),
                               std::string_view(key.data(), key.size()), stream.get());
        req.reset();
        if (stream && stream->started()) {
            m_srv.connection().releaseCache();
            endStream(*stream, r.streamed, keepAlive);
            return false;
        }
        if (r.streamed)
            r.body = stream->takeText();
        // A large answer read many pages: this worker's cache would keep them.
        if (r.body.size() >= largeTransfer)
            m_srv.connection().releaseCache();
        const bool keep = keepAlive && !m_srv.stopping;
        auto res = std::make_shared<Answer>(r.status, keep, std::move(r.body), r.retryAfterSeconds);
        // Nothing on the connection's thread touches its socket while a request read
        // whole is being answered, so a plain connection's answer leaves from here at
        // once rather than after that thread has woken; that thread then writes what the
        // socket did not take and waits for the next request. That rests on three things
        // which a change to the connection's rules must keep, or the raw descriptor
        // written here could by then name another client's connection: no read is
        // pending (the next starts after this post), answering() set the deadline to
        // never and m_busy (so neither the sweep nor an eviction closes it), and stop()
        // joins the pool before any socket of a busy connection is closed. The same holds
        // while this worker waits for the next request (takeNext).
        const std::size_t sent = m_stream.tls() ? 0 : res->sendNow(m_fd);
        if (keep && sent == res->size() && !m_large && res->bodySize() < largeTransfer &&
            m_srv.options.nextRequestWaitUs > 0) {
            // Written whole: what the connection's thread would do after it, done here.
            releaseBody();
            m_srv.log(r.operation, static_cast<unsigned>(r.status), elapsedMs());
            m_started = {};
            m_operation.clear();
            m_operator.clear();
            return true;
        }
        if (!reclaim()) {
            releaseBody();
            handBack(true);
            return false;
        }
        net::post(m_stream.get_executor(), [self = shared_from_this(), res = std::move(res), sent,
                                            keep, r = std::move(r)]() mutable {
            self->releaseBody();
            self->send(std::move(res), sent, r.operation, r.status, keep);
        });
        return false;
    }

    // On a worker that has just answered: a client that calls again at once finds this
    // worker waiting on its connection, so its request needs no wake of the connection's
    // thread nor a hand-over to the pool. The wait is short (nextRequestWaitUs), only while
    // another worker is idle, and ends as soon as a job waits for a worker. Only a request
    // that arrives whole within it, of an operation, is taken here; anything else (a
    // sign-in, a partial or malformed request, the peer's close, the server's stop) is
    // handed back to the connection's thread with what was received, where the reading
    // rules (deadlines, rate, body room) apply as to any request. The worker owns the
    // connection as it owns it while answering (m_busy: the sweep leaves it alone, nothing
    // there closes its descriptor); a stop calls the wait off, and to the admission the
    // connection is idle, which it may close through m_hold (closeIfStillIdle: the socket
    // shut, the descriptor closed only once the worker has handed it back).
    Request takeNext()
    {
        const int fd = m_fd;
        const auto until =
            Clock::now() + std::chrono::microseconds(m_srv.options.nextRequestWaitUs);
        bool peerGone = false;
        while (m_buffer.size() == 0 && !m_srv.stopping) {
            const auto left =
                std::chrono::duration_cast<std::chrono::nanoseconds>(until - Clock::now());
            const int callBack = left.count() > 0 ? m_srv.pool->beginHold() : -1;
            if (callBack < 0)
                break;
            if (!m_released) {
                // Out of the connection's event loop while this worker serves it: its
                // requests would otherwise wake that thread too, for nothing.
                beast::error_code ec;
                m_stream.socket().release(ec);
                m_released = !ec;
                if (ec) {
                    m_srv.pool->endHold();
                    break;
                }
            }
            m_hold = holding;
            setIdle(true);
            pollfd waits[2] = {{fd, POLLIN, 0}, {callBack, POLLIN, 0}};
            const timespec wait{time_t(left.count() / 1000000000), long(left.count() % 1000000000)};
            const int ready = ::ppoll(waits, 2, &wait, nullptr);
            int held = holding;
            const bool mine = m_hold.compare_exchange_strong(held, notHeld);
            m_srv.pool->endHold();
            if (!mine) // the admission chose to close it
                return handBack(true);
            setIdle(false);
            // Its time is up, or a job waits for a worker: that job came first, and this
            // request, if it came too, queues behind it from the connection's thread.
            if (ready <= 0 || waits[1].revents != 0 ||
                !(waits[0].revents & (POLLIN | POLLHUP | POLLERR)))
                break;
            auto room = m_buffer.prepare(readChunk);
            const ssize_t n = ::recv(fd, room.data(), room.size(), MSG_DONTWAIT);
            if (n > 0) {
                m_buffer.commit(std::size_t(n));
                m_stream.receivedElsewhere(std::size_t(n));
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                peerGone = true;
                break;
            }
        }
        if (peerGone || m_buffer.size() == 0 || m_srv.stopping)
            return handBack(peerGone);
        // A whole request of an operation, or none: what the connection's thread would
        // otherwise begin with (startRequest, onHeader, readBody, onRead) once more.
        m_parser.emplace();
        m_parser->body_limit(static_cast<std::uint64_t>(m_srv.options.maxBodyBytes));
        m_parser->header_limit(static_cast<std::uint32_t>(m_srv.options.maxHeaderBytes));
        m_parser->eager(true);
        beast::error_code ec;
        const std::size_t used = m_parser->put(m_buffer.data(), ec);
        if (ec || !m_parser->is_done() || !isOperationPath(m_parser->get()) ||
            m_parser->get().count(http::field::expect) > 0) {
            m_parser.reset();
            return handBack(false);
        }
        m_buffer.consume(used);
        m_started = Clock::now();
        const auto& req = m_parser->get();
        std::optional<Reply> refusal = m_srv.screen(req, m_operation, m_operator);
        if (!refusal && !reserveBody())
            refusal = Reply{http::status::service_unavailable, busyBody(), m_operation};
        if (refusal) {
            m_parser.reset();
            if (!reclaim())
                return handBack(true);
            net::post(m_stream.get_executor(),
                      [self = shared_from_this(), r = std::move(*refusal)]() mutable {
                          self->reply(std::move(r), false);
                      });
            return nullptr;
        }
        auto next = std::make_shared<http::request<http::string_body>>(m_parser->release());
        m_parser.reset();
        return next;
    }

    // The connection back to its thread, from a worker that waited on it: closed, or
    // waiting for its next request there (reading what the worker already received).
    Request handBack(bool close)
    {
        const bool back = reclaim();
        net::post(m_stream.get_executor(), [self = shared_from_this(), close = close || !back] {
            self->m_claimed = false;
            if (close || (self->m_srv.stopping && self->m_buffer.size() == 0))
                return self->closeNow();
            self->awaitRequest();
        });
        return nullptr;
    }

    // On the worker: the socket back in the connection's event loop (from takeNext), before
    // anything there uses it. False when it could not be: the connection is then closed,
    // its descriptor by the destructor.
    bool reclaim()
    {
        if (!m_released)
            return true;
        beast::error_code ec;
        m_stream.socket().assign(m_peer.is_v4() ? tcp::v4() : tcp::v6(), m_fd, ec);
        if (ec) {
            ::shutdown(m_fd, SHUT_RDWR);
            return false;
        }
        m_released = false;
        return true;
    }

    // Paths a worker may take a request of (takeNext): the operations'; a sign-in, a
    // session's end and the health check go the connection's thread's way.
    static bool isOperationPath(const http::request_header<>& req)
    {
        const std::string_view target(req.target().data(), req.target().size());
        return target.starts_with("/rpc/");
    }

    // A sign-in waits on a timer and is checked on a sign-in worker: no request thread is
    // held while it waits or while its password is hashed.
    void signIn(const std::string& body, bool keepAlive)
    {
        QString code, password;
        if (std::optional<Reply> refusal = m_srv.readSignIn(body, code, password))
            return reply(std::move(*refusal), keepAlive);
        beast::error_code ec;
        const std::string address = m_peer.to_string(ec);
        const SignInLimiter::Decision d = m_srv.signIns.admit(address, code);
        if (d.refused)
            return reply(tooManySignIns(d.retryAfterSeconds), keepAlive);
        auto check = [self = shared_from_this(), address, code, password, keepAlive] {
            if (!self->m_srv.signIns.submit([self, address, code, password, keepAlive] {
                    SignInLimiter::Result result = SignInLimiter::Result::notChecked;
                    Reply r = self->m_srv.checkSignIn(code, password, result);
                    self->m_srv.signIns.finished(address, code, result);
                    net::post(self->m_stream.get_executor(),
                              [self, r = std::move(r), keepAlive]() mutable {
                                  self->reply(std::move(r), keepAlive && !self->m_srv.stopping);
                              });
                })) {
                self->m_srv.signIns.finished(address, code, SignInLimiter::Result::notChecked);
                self->reply(tooManySignIns(1), keepAlive);
            }
        };
        if (d.delay.count() == 0)
            return check();
        m_timer.expires_after(d.delay);
        m_timer.async_wait([check = std::move(check)](beast::error_code) { check(); });
    }

    static Reply tooManySignIns(int retryAfterSeconds)
    {
        Reply r{http::status::too_many_requests,
                errorBody(QStringLiteral("Muitas tentativas de entrada; tente de novo em %1 s.")
                              .arg(retryAfterSeconds)),
                "session"};
        r.retryAfterSeconds = retryAfterSeconds;
        return r;
    }

    // Where an operation writes an answer it sends as it goes (on a worker); its blocks are
    // written here on the connection's thread, each within the read timeout.
    std::shared_ptr<StreamWriter> answerStream(bool keepAlive)
    {
        const bool keep = keepAlive && !m_srv.stopping;
        auto send = [self = shared_from_this()](std::string_view bytes,
                                                std::function<void(bool)> done) {
            net::post(self->m_stream.get_executor(), [self, bytes, done = std::move(done)] {
                self->m_deadline =
                    Clock::now() + std::chrono::milliseconds(self->m_srv.options.readTimeoutMs);
                // The read timeout bounds the client's taking of a block, not the operation's
                // making of the next one: once written, no deadline until that next block.
                net::async_write(self->m_stream, net::buffer(bytes.data(), bytes.size()),
                                 [self, done](beast::error_code ec, std::size_t) {
                                     self->m_deadline = Clock::time_point::max();
                                     done(!ec);
                                 });
            });
        };
        return std::make_shared<StreamWriter>(Answer::head(http::status::ok, keep),
                                              std::move(send));
    }

    // A started answer's end, from the worker: completed, or cut when the operation failed
    // after its first bytes (the connection then closes without the last chunk).
    void endStream(StreamWriter& stream, bool complete, bool keepAlive)
    {
        auto ended = [self = shared_from_this(), complete, keepAlive](bool ok) {
            net::post(self->m_stream.get_executor(), [self, ok, complete, keepAlive] {
                self->releaseBody();
                self->m_srv.log(self->m_operation, ok && complete ? 200u : 500u, self->elapsedMs());
                self->m_large = true;
                self->answered(ok && complete ? beast::error_code{}
                                              : net::error::connection_aborted,
                               keepAlive && !self->m_srv.stopping);
            });
        };
        if (complete) {
            try {
                return stream.finish(ended);
            } catch (const ConnectionGone&) {
            }
        }
        stream.abandon(std::move(ended));
    }

    qint64 elapsedMs() const
    {
        return m_started == Clock::time_point{}
                   ? 0
                   : std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_started)
                         .count();
    }

    // After an answer was written (or failed to be): ready for the next request, or closed.
    void answered(beast::error_code ec, bool keepAlive)
    {
        m_started = {};
        m_operation.clear();
        m_operator.clear();
        releaseIfLarge();
        if (ec)
            return closeNow();
        if (!keepAlive)
            return lingerClose();
        awaitRequest();
    }

    void reply(Reply r, bool keepAlive)
    {
        send(std::make_shared<Answer>(r.status, keepAlive, std::move(r.body), r.retryAfterSeconds),
             0, r.operation, r.status, keepAlive);
    }

    // An answer of which `sent` bytes are already written: the rest is written, then the
    // connection waits for its next request or closes.
    void send(std::shared_ptr<Answer> res, std::size_t sent, const std::string& operation,
              http::status status, bool keepAlive)
    {
        m_busy = true;
        m_reading = false;
        m_readingSince.store(0, std::memory_order_relaxed);
        m_srv.log(operation, static_cast<unsigned>(status), elapsedMs());
        m_large = m_large || res->bodySize() >= largeTransfer;
        if (sent == res->size())
            return answered({}, keepAlive);
        m_deadline = Clock::now() + std::chrono::milliseconds(m_srv.options.readTimeoutMs);
        net::async_write(
            m_stream, res->buffers(sent),
            [self = shared_from_this(), res, keepAlive](beast::error_code ec, std::size_t) mutable {
                res.reset();
                self->answered(ec, keepAlive);
            });
    }

    void releaseIfLarge()
    {
        if (!m_large)
            return;
        m_large = false;
        m_buffer.shrink_to_fit();
        ::malloc_trim(0);
    }

    // Half-closes and drops what still arrives until the peer closes too (or a short
    // deadline passes), so that an answer sent before the whole request was read reaches
    // the client instead of being lost in a reset.
    void lingerClose()
    {
        m_busy = false;
        m_reading = false;
        setIdle(false);
        beast::error_code ec;
        // Under TLS too the socket is half-closed as it is: the answer is whole (its length is
        // sent), and what still arrives is dropped unread.
        m_stream.socket().shutdown(tcp::socket::shutdown_send, ec);
        if (ec || m_srv.stopping)
            return closeNow();
        m_deadline = Clock::now() + std::chrono::milliseconds(
                                        std::min(m_srv.options.readTimeoutMs, lingerLimitMs));
        drain();
    }

    void drain()
    {
        m_buffer.clear();
        m_stream.socket().async_read_some(
            m_buffer.prepare(readChunk),
            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                if (ec)
                    return self->closeNow();
                self->drain();
            });
    }

    void closeNow()
    {
        releaseBody();
        m_busy = false;
        m_reading = false;
        m_readingSince.store(0, std::memory_order_relaxed);
        m_idle.store(false, std::memory_order_relaxed);
        m_deadline = Clock::time_point::max();
        beast::error_code ec;
        m_stream.socket().shutdown(tcp::socket::shutdown_both, ec);
        m_stream.socket().close(ec);
    }

    static constexpr std::size_t readChunk = 16 * 1024;
    static constexpr std::uint64_t signInLimit = 16 * 1024;
    static constexpr int lingerLimitMs = 5000;
    std::chrono::milliseconds minRateAfter() const
    {
        return std::chrono::milliseconds(std::min(5000, m_srv.options.readTimeoutMs / 2));
    }

    Stream m_stream;
    const int m_fd; // the plain socket's descriptor, for as long as the connection lasts
    // Taken out of the event loop by a worker serving the connection (takeNext), until it
    // is handed back (handBack).
    bool m_released = false;
    net::steady_timer m_timer{m_stream.get_executor()}; // a sign-in's wait
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
    ServerImpl& m_srv;
    Loop& m_loop;
    const net::ip::address m_peer;
    std::string m_operation;
    QString m_operator; // who the request acts for, from its header
    Clock::time_point m_deadline = Clock::time_point::max();
    Clock::time_point m_started{};
    bool m_busy = false;    // a whole request was read: it is answered before any close
    bool m_reading = false; // a request has begun to arrive
    bool m_large = false;
    qint64 m_reserved = 0;    // this request's share of the room for bodies
    std::string m_reservedBy; // the address and the operator it is counted for
    QString m_reservedFor;
    bool m_evicting = false; // the wait for a request was cancelled to make room
    // A worker waiting on the connection for its next request (takeNext), and whether the
    // admission took it from that worker to close it.
    static constexpr int notHeld = 0, holding = 1, takenToClose = 2;
    std::atomic<int> m_hold{notHeld};
    std::atomic<bool> m_idle{false};
    std::atomic<Clock::rep> m_idleSince{0};
    std::atomic<bool> m_claimed{false};
    std::atomic<Clock::rep> m_readingSince{0};   // the request under way began; 0: none
    std::atomic<std::uint64_t> m_requestBase{0}; // bytes received before it
};

std::chrono::milliseconds ServerImpl::sweepInterval() const
{
    const int shortest = std::min(options.idleTimeoutMs, options.readTimeoutMs);
    return std::chrono::milliseconds(std::clamp(shortest / 4, 10, 1000));
}

void ServerImpl::sweep(Loop& loop)
{
    loop.sweep.expires_after(sweepInterval());
    loop.sweep.async_wait([this, &loop](beast::error_code ec) {
        if (ec)
            return;
        const auto now = Clock::now();
        auto& list = loop.sessions;
        for (auto it = list.begin(); it != list.end();) {
            if (auto s = it->lock()) {
                s->checkDeadline(now);
                ++it;
            } else {
                it = list.erase(it);
            }
        }
        if (&loop == loops.front().get())
            requestLog.flush();
        sweep(loop);
    });
}

// Room for one more connection from `peer`. When the server, or that peer's share of it,
// is full, the connection idle the longest (of that peer, for its share) is closed to make
// room; when none has been idle a second, the one whose request arrives the slowest (after
// its first half second), and only then one idle for less. Requests read whole are never
// closed for this.
bool ServerImpl::admit(const net::ip::address& peer)
{
    std::shared_ptr<Session> victim;
    bool idleVictim = false;
    // Sessions looked at are released only after the lock: the last reference to a session
    // that ended meanwhile runs its destructor, which takes the lock too.
    std::vector<std::shared_ptr<Session>> seen;
    {
        std::lock_guard<std::mutex> l(mx);
        const auto mine = perPeer.find(peer);
        const bool peerFull =
            mine != perPeer.end() && mine->second >= options.maxConnectionsPerPeer;
        const bool allFull = sessions.size() >= size_t(options.maxConnections);
        if (!peerFull && !allFull)
            return true;
        // The one waiting longest for a request; else the request arriving the slowest;
        // else one idle for a moment only (a client between two calls).
        Clock::rep oldest = std::numeric_limits<Clock::rep>::max();
        Clock::rep oldestRecent = std::numeric_limits<Clock::rep>::max();
        double slowest = std::numeric_limits<double>::infinity();
        std::shared_ptr<Session> slow, recent;
        const auto now = Clock::now();
        const Clock::rep moment = (now - std::chrono::seconds(1)).time_since_epoch().count();
        seen.reserve(sessions.size());
        for (auto& [raw, weak] : sessions) {
            auto s = weak.lock();
            if (!s)
                continue;
            seen.push_back(s);
            if (s->claimed() || (peerFull && s->peer() != peer))
                continue;
            if (s->idle()) {
                if (s->idleSince() >= moment) {
                    if (s->idleSince() < oldestRecent) {
                        oldestRecent = s->idleSince();
                        recent = s;
                    }
                } else if (s->idleSince() < oldest) {
                    oldest = s->idleSince();
                    victim = s;
                }
            } else if (const std::optional<double> rate = s->requestRate(now);
                       rate && *rate < slowest) {
                slowest = *rate;
                slow = s;
            }
        }
        if (!victim && !slow)
            victim = recent;
        idleVictim = victim != nullptr;
        if (!victim)
            victim = slow;
        if (!victim || !victim->claim())
            return false;
    }
    if (idleVictim)
        victim->closeIfStillIdle();
    else
        victim->closeIfStillReading();
    return true;
}

void ServerImpl::accept()
{
    Loop& picked = *loops[nextLoop++ % loops.size()];
    acceptor->async_accept(picked.ioc, [this, &picked](beast::error_code ec, tcp::socket s) {
        if (ec) {
            if (ec == net::error::operation_aborted || !acceptor->is_open())
                return;
        } else {
            beast::error_code ignored;
            const net::ip::address peer = s.remote_endpoint(ignored).address();
            if (stopping || ignored || !admit(peer)) {
                // Over the bound with nothing idle to close: refuse at once rather than let
                // connections pile up.
                s.close(ignored);
            } else {
                // Answers are small and written whole: send them without Nagle's delay.
                s.set_option(tcp::no_delay(true), ignored);
                std::make_shared<Session>(std::move(s), *this, picked, peer)->run();
            }
        }
        if (!stopping)
            accept();
    });
}

} // namespace Internal

using Internal::ServerImpl;

AppServer::AppServer(ServerOptions options) : d(std::make_unique<ServerImpl>(std::move(options))) {}

AppServer::~AppServer()
{
    stop();
}

void AppServer::start()
{
    if (d->running)
        return;
    const QString listen = d->options.listen;
    const qsizetype colon = listen.lastIndexOf(u':');
    bool portOk = false;
    const uint port = colon < 0 ? 0 : listen.mid(colon + 1).toUInt(&portOk);
    QString host = colon < 0 ? QString() : listen.left(colon);
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    beast::error_code ec;
    const auto address = net::ip::make_address(host.toStdString(), ec);
    if (!portOk || port > 65535 || ec)
        throw Error(QStringLiteral("Endereço de escuta inválido: \"%1\" (use ENDEREÇO:PORTA, "
                                   "por exemplo 127.0.0.1:8211).")
                        .arg(listen));
    // Decided before anything listens: beyond loopback, passwords and tokens travel only
    // encrypted.
    const bool withTls = !d->options.tlsCertFile.isEmpty() || !d->options.tlsKeyFile.isEmpty();
    if (withTls && (d->options.tlsCertFile.isEmpty() || d->options.tlsKeyFile.isEmpty()))
        throw Error(QStringLiteral("Informe o certificado e a chave TLS juntos (--tls-cert "
                                   "ARQUIVO --tls-key ARQUIVO)."));
    if (!withTls && !address.is_loopback())
        throw Error(QStringLiteral("Para escutar em %1, fora da interface local, o servidor "
                                   "exige TLS: informe o certificado e a chave (--tls-cert "
                                   "ARQUIVO --tls-key ARQUIVO).")
                        .arg(listen));
    d->tls =
        withTls ? Internal::makeTlsContext(d->options.tlsCertFile, d->options.tlsKeyFile) : nullptr;
    if (d->tls)
        for (const QString& w : Internal::certificateWarnings(*d->tls, d->options.tlsCertFile))
            d->notice(w);
    d->target = Internal::parseDbTarget(d->options.db);
    {
        Internal::Connection probe(d->target); // throws when the database cannot be opened
    }
    std::signal(SIGPIPE, SIG_IGN);
    // Each connection is a descriptor: the process may open as many as the bound allows.
    if (rlimit lim{}; ::getrlimit(RLIMIT_NOFILE, &lim) == 0) {
        const rlim_t want = rlim_t(d->options.maxConnections) + 64;
        if (lim.rlim_cur < want && lim.rlim_cur != RLIM_INFINITY) {
            lim.rlim_cur = lim.rlim_max == RLIM_INFINITY ? want : std::min(want, lim.rlim_max);
            ::setrlimit(RLIMIT_NOFILE, &lim);
        }
    }
    d->stopping = false;
    d->draining = false;
    const int n = std::max(1, d->options.threads);
    d->loops.clear();
    for (int i = 0; i < n; ++i)
        d->loops.push_back(std::make_unique<Internal::Loop>());
    d->acceptor.emplace(d->loops[0]->ioc);
    const tcp::endpoint ep(address, static_cast<unsigned short>(port));
    d->acceptor->open(ep.protocol(), ec);
    if (!ec)
        d->acceptor->set_option(net::socket_base::reuse_address(true), ec);
    if (!ec)
        d->acceptor->bind(ep, ec);
    if (!ec)
        d->acceptor->listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        d->acceptor.reset();
        if (ec == net::error::address_in_use)
            throw Error(
                QStringLiteral("O endereço %1 já está em uso por outro programa.").arg(listen));
        throw Error(QStringLiteral("Não foi possível escutar em %1: %2")
                        .arg(listen, QString::fromStdString(ec.message())));
    }
    d->boundPort = d->acceptor->local_endpoint().port();
    if (d->target.kind == Internal::DbTarget::Kind::SQLite)
        d->writer = std::make_unique<Internal::SqliteWriter>(d->target);
    d->pool = std::make_unique<Internal::OperationPool>(
        d->options.dbConnections > 0
            ? d->options.dbConnections
            : Internal::OperationPool::defaultSize(d->writer != nullptr,
                                                   std::thread::hardware_concurrency()),
        [] { Internal::closeThreadConnection(); });
    d->signIns.workerExit = [] { Internal::closeThreadConnection(); };
    d->signIns.startWorkers();
    d->work.clear();
    for (auto& loop : d->loops) {
        d->work.push_back(net::make_work_guard(loop->ioc));
        d->sweep(*loop);
    }
    d->accept();
    for (auto& loop : d->loops)
        d->threads.emplace_back([this, l = loop.get()] { d->threadMain(l->ioc); });
    d->running = true;
}

quint16 AppServer::port() const
{
    return d->boundPort;
}

bool AppServer::isRunning() const
{
    return d->running;
}

void AppServer::drain()
{
    d->draining = true;
}

void AppServer::stop()
{
    if (!d->running)
        return;
    d->stopping = true;
    d->pool->callHoldsBack(); // a worker waiting on a connection lets it go now
    net::post(d->loops[0]->ioc, [this] {
        beast::error_code ec;
        if (d->acceptor)
            d->acceptor->close(ec);
    });
    std::vector<std::shared_ptr<Internal::Session>> open;
    {
        std::lock_guard<std::mutex> l(d->mx);
        for (auto& [raw, weak] : d->sessions)
            if (auto s = weak.lock())
                open.push_back(std::move(s));
    }
    for (auto& s : open)
        s->closeUnlessAnswering();
    open.clear();
    {
        // Requests under way finish and their answers are written; then sessions end.
        std::unique_lock<std::mutex> l(d->mx);
        d->cv.wait_for(l, std::chrono::seconds(15), [this] { return d->sessions.empty(); });
    }
    d->signIns.stopWorkers();
    d->pool.reset();   // after the sessions: no operation is under way any more
    d->writer.reset(); // after the pool: none waits on it any more
    d->work.clear();
    for (auto& loop : d->loops)
        loop->ioc.stop();
    for (std::thread& t : d->threads)
        t.join();
    d->threads.clear();
    d->acceptor.reset();
    d->requestLog.flush();
    d->running = false;
}

void initDatabase(const QString& db)
{
    Internal::Connection c(Internal::parseDbTarget(db));
    Internal::applySchema(c);
}

void checkDatabaseToServe(const QString& db)
{
    Internal::Connection c(Internal::parseDbTarget(db));
    Internal::checkServedSchema(c);
}

} // namespace adv
