#include "appserver.h"

#include "codec.h"
#include "database.h"
#include "errors.h"
#include "identity.h"
#include "operations.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <QDateTime>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <deque>
#include <exception>
#include <future>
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

const std::string rpcPrefix = "/rpc/ZEL04200.rdmCtrlVendaAnt/";
const std::string sessionPath = "/session";
constexpr int jsonMaxDepth = 32;

struct Reply
{
    http::status status = http::status::ok;
    std::string body;
    std::string operation; // for the log line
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

// The credentials of "Bearer <credentials>"; the scheme name in any case.
std::optional<std::string_view> bearer(std::string_view header)
{
    constexpr std::string_view scheme = "bearer ";
    if (header.size() <= scheme.size())
        return std::nullopt;
    for (size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(header[i])) != scheme[i])
            return std::nullopt;
    std::string_view rest = header.substr(scheme.size());
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    if (rest.empty())
        return std::nullopt;
    return rest;
}

bool sameSecret(std::string_view a, std::string_view b)
{
    // Time independent of where the first difference lies.
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    for (size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ (i < b.size() ? b[i] : 0));
    return diff == 0;
}

} // namespace

class Session;

// On SQLite every write of this server goes through one thread and one connection: its
// cache stays warm, and the writes that queue up while one commit syncs to disk are
// committed together (each in its own savepoint), so several clients share the cost of
// a sync instead of waiting for one each. Answers go out only after their commit.
class SqliteWriter
{
public:
    struct Outcome
    {
        QVariant result;
        QVariantList args;
        std::exception_ptr error;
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

    Outcome run(const QString& op, const QVariantList& args, const Caller& caller)
    {
        auto job = std::make_shared<Job>();
        job->op = op;
        job->args = args;
        job->caller = caller;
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
        std::promise<Outcome> done;
    };

    void loop()
    {
        std::unique_ptr<Connection> c;
        for (;;) {
            std::vector<std::shared_ptr<Job>> batch;
            {
                std::unique_lock<std::mutex> l(m_mx);
                m_cv.wait(l, [this] { return m_stop || !m_queue.empty(); });
                if (m_queue.empty())
                    break;
                while (!m_queue.empty() && batch.size() < 64) {
                    batch.push_back(m_queue.front());
                    m_queue.pop_front();
                }
            }
            std::vector<Outcome> out(batch.size());
            auto runOne = [&](size_t i) {
                out[i].args = batch[i]->args;
                try {
                    out[i].result = callOperation(*c, batch[i]->op, out[i].args, batch[i]->caller);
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
    std::thread m_thread; // last: starts once the members above exist
};

class ServerImpl
{
public:
    explicit ServerImpl(ServerOptions o) : options(std::move(o)) {}

    ServerOptions options;
    DbTarget target;
    // Declared before the io_context: sessions that die with it still unregister here.
    std::mutex mx;
    std::condition_variable cv;
    std::map<Session*, std::weak_ptr<Session>> sessions;
    // One event loop per thread: a connection stays on the thread that accepted it, so a
    // keep-alive client always meets the same database connection (and its warm cache).
    std::vector<std::unique_ptr<net::io_context>> loops;
    size_t nextLoop = 0;
    std::optional<tcp::acceptor> acceptor;
    std::unique_ptr<SqliteWriter> writer;
    std::vector<net::executor_work_guard<net::io_context::executor_type>> work;
    std::vector<std::thread> threads;
    std::atomic<bool> stopping{false};
    bool running = false;
    quint16 boundPort = 0;

    void accept();
    void threadMain(net::io_context& ioc);
    Connection& connection();
    Reply handle(const http::request<http::string_body>& req);
    Reply handleSession(const http::request<http::string_body>& req);
    // The operator the request acts for: the service operator for the shared token, the
    // session's operator for a session token; nullopt when neither.
    std::optional<QString> authenticate(const http::request<http::string_body>& req);
    void log(const std::string& op, unsigned status, qint64 ms) const;

    void add(Session* s, std::weak_ptr<Session> w)
    {
        std::lock_guard<std::mutex> l(mx);
        sessions.emplace(s, std::move(w));
    }
    void remove(Session* s)
    {
        std::lock_guard<std::mutex> l(mx);
        sessions.erase(s);
        cv.notify_all();
    }
};

namespace {
// Each server thread keeps one connection of its own (Qt SQL connections are per thread).
thread_local std::unique_ptr<Connection> t_connection;
thread_local const ServerImpl* t_owner = nullptr;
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
    t_connection.reset();
    t_owner = nullptr;
}

void ServerImpl::log(const std::string& op, unsigned status, qint64 ms) const
{
    if (options.logRequests)
        std::fprintf(stderr, "rpc %s %u %lld ms\n", op.empty() ? "-" : op.c_str(), status,
                     static_cast<long long>(ms));
}

std::optional<QString> ServerImpl::authenticate(const http::request<http::string_body>& req)
{
    const auto it = req.find(http::field::authorization);
    if (it == req.end())
        return std::nullopt;
    const auto credentials = bearer(std::string_view(it->value().data(), it->value().size()));
    if (!credentials)
        return std::nullopt;
    if (!options.token.isEmpty() &&
        sameSecret(*credentials, std::string_view(options.token.constData(),
                                                  size_t(options.token.size()))))
        return serviceOperator;
    // Session tokens are 64 hex digits; anything else is not looked up.
    if (credentials->size() != 64)
        return std::nullopt;
    return sessionOperator(connection(),
                           QByteArray(credentials->data(), qsizetype(credentials->size())),
                           options.sessionIdleSeconds);
}

// POST /session {"operator","password"} signs in; DELETE /session ends the bearer's session.
Reply ServerImpl::handleSession(const http::request<http::string_body>& req)
{
    Reply r;
    r.operation = "session";
    if (req.method() == http::verb::delete_) {
        const auto it = req.find(http::field::authorization);
        const auto credentials =
            it == req.end() ? std::nullopt
                            : bearer(std::string_view(it->value().data(), it->value().size()));
        if (credentials)
            endSession(connection(), QByteArray(credentials->data(), qsizetype(credentials->size())));
        r.body = "{}";
        return r;
    }
    if (req.method() != http::verb::post) {
        r.status = http::status::method_not_allowed;
        r.body = errorBody(QStringLiteral("Use POST para entrar e DELETE para sair."));
        return r;
    }
    QVariantMap m;
    try {
        const QVariant body = json::decode(std::string_view(req.body()), jsonMaxDepth);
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
    const QString code = m.value(QStringLiteral("operator")).toString();
    const QString password = m.value(QStringLiteral("password")).toString();
    if (code.size() > 64 || password.size() > 1024) {
        r.status = http::status::unauthorized;
        r.body = errorBody(QStringLiteral("Operador ou senha inválidos."));
        return r;
    }
    const std::optional<OperatorSession> s = startSession(connection(), code, password.toUtf8());
    if (!s) {
        r.status = http::status::unauthorized;
        r.body = errorBody(QStringLiteral("Operador ou senha inválidos."));
        return r;
    }
    const QByteArray out = json::encode(QVariantMap{{QStringLiteral("token"), QString::fromLatin1(s->token)},
                                                    {QStringLiteral("operator"), s->operatorCode},
                                                    {QStringLiteral("name"), s->name}});
    r.body.assign(out.constData(), size_t(out.size()));
    return r;
}

Reply ServerImpl::handle(const http::request<http::string_body>& req)
{
    std::string_view target(req.target().data(), req.target().size());
    if (const auto q = target.find('?'); q != std::string_view::npos)
        target = target.substr(0, q);
    if (target == sessionPath) {
        try {
            return handleSession(req);
        } catch (const DbError& e) {
            return errorReply(e.unavailable() ? http::status::service_unavailable
                                              : http::status::internal_server_error,
                              e.text());
        } catch (const Error& e) {
            return errorReply(http::status::internal_server_error, e.text());
        }
    }
    if (target.substr(0, rpcPrefix.size()) != rpcPrefix)
        return errorReply(http::status::not_found, QStringLiteral("Caminho desconhecido."));
    const std::string_view opView = target.substr(rpcPrefix.size());
    const QString op = QString::fromUtf8(opView.data(), qsizetype(opView.size()));
    Reply r;
    r.operation = isOperation(op) ? std::string(opView) : std::string("?");
    std::optional<QString> who;
    try {
        who = authenticate(req);
    } catch (const DbError& e) {
        r.status = e.unavailable() ? http::status::service_unavailable
                                   : http::status::internal_server_error;
        r.body = errorBody(e.text());
        return r;
    }
    if (!who) {
        r.status = http::status::unauthorized;
        r.body = errorBody(QStringLiteral("Acesso não autorizado ao servidor de aplicação."));
        return r;
    }
    if (req.method() != http::verb::post) {
        r.status = http::status::method_not_allowed;
        r.body = errorBody(QStringLiteral("Use POST para chamar as operações."));
        return r;
    }
    if (!isOperation(op)) {
        r.status = http::status::not_found;
        r.body = errorBody(QStringLiteral("Operação desconhecida: %1.").arg(op.left(60)));
        return r;
    }
    QVariantList args;
    try {
        const QVariant body = json::decode(std::string_view(req.body()), jsonMaxDepth);
        const QVariantMap m = body.toMap();
        if (body.typeId() != QMetaType::QVariantMap || !m.contains(QStringLiteral("args")) ||
            m.value(QStringLiteral("args")).typeId() != QMetaType::QVariantList)
            throw CodecError(QStringLiteral("esperado um objeto {\"args\": [...]}."));
        args = m.value(QStringLiteral("args")).toList();
    } catch (const CodecError& e) {
        r.status = http::status::bad_request;
        r.body = errorBody(QStringLiteral("Corpo da requisição inválido: %1").arg(e.text()));
        return r;
    }
    try {
        QVariant result;
        const Caller caller = callerOf(connection(), *who);
        if (writer && isWriteOperation(op)) {
            SqliteWriter::Outcome o = writer->run(op, args, caller);
            if (o.error)
                std::rethrow_exception(o.error);
            result = std::move(o.result);
            args = std::move(o.args);
        } else {
            result = callOperation(connection(), op, args, caller);
        }
        const QByteArray out = json::encode(
            QVariantMap{{QStringLiteral("result"), result}, {QStringLiteral("args"), args}});
        r.body.assign(out.constData(), size_t(out.size()));
    } catch (const CallError& e) {
        r.status = static_cast<http::status>(e.status());
        r.body = errorBody(e.text());
    } catch (const DbError& e) {
        r.status = e.unavailable() ? http::status::service_unavailable
                                   : http::status::internal_server_error;
        r.body = errorBody(e.text());
    } catch (const Error& e) {
        r.status = http::status::internal_server_error;
        r.body = errorBody(e.text());
    } catch (const std::exception& e) {
        r.status = http::status::internal_server_error;
        r.body = errorBody(QStringLiteral("Erro interno do servidor de aplicação."));
    }
    return r;
}

class Session : public std::enable_shared_from_this<Session>
{
public:
    Session(tcp::socket&& socket, ServerImpl& server) : m_stream(std::move(socket)), m_srv(server)
    {
    }
    ~Session() { m_srv.remove(this); }

    void run()
    {
        m_srv.add(this, weak_from_this());
        net::dispatch(m_stream.get_executor(),
                      beast::bind_front_handler(&Session::readHeader, shared_from_this()));
    }

    // Called on stop: an idle connection is closed now, a busy one after its answer.
    void closeIfIdle()
    {
        net::post(m_stream.get_executor(), [self = shared_from_this()] {
            if (!self->m_busy) {
                beast::error_code ec;
                self->m_stream.socket().shutdown(tcp::socket::shutdown_both, ec);
                self->m_stream.close();
            }
        });
    }

private:
    void readHeader()
    {
        m_busy = false;
        if (m_srv.stopping) {
            close();
            return;
        }
        m_parser.emplace();
        m_parser->body_limit(static_cast<std::uint64_t>(m_srv.options.maxBodyBytes));
        m_parser->header_limit(static_cast<std::uint32_t>(m_srv.options.maxHeaderBytes));
        m_stream.expires_after(std::chrono::milliseconds(m_srv.options.idleTimeoutMs));
        http::async_read_header(m_stream, m_buffer, *m_parser,
                                beast::bind_front_handler(&Session::onHeader, shared_from_this()));
    }

    void onHeader(beast::error_code ec, std::size_t)
    {
        if (ec) {
            failRead(ec);
            return;
        }
        m_busy = true;
        m_started = std::chrono::steady_clock::now();
        m_stream.expires_after(std::chrono::milliseconds(m_srv.options.readTimeoutMs));
        const auto& req = m_parser->get();
        if (beast::iequals(req[http::field::expect], "100-continue")) {
            auto cont = std::make_shared<std::string>("HTTP/1.1 100 Continue\r\n\r\n");
            net::async_write(m_stream, net::buffer(*cont),
                             [self = shared_from_this(), cont](beast::error_code e, std::size_t) {
                                 if (e)
                                     return self->close();
                                 self->readBody();
                             });
            return;
        }
        readBody();
    }

    void readBody()
    {
        http::async_read(m_stream, m_buffer, *m_parser,
                         beast::bind_front_handler(&Session::onRead, shared_from_this()));
    }

    void failRead(beast::error_code ec)
    {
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
        } else if (ec == http::error::end_of_stream || ec == net::error::operation_aborted ||
                   ec == beast::error::timeout || ec == net::error::eof ||
                   ec == net::error::connection_reset || ec == net::error::bad_descriptor) {
            close();
        } else if (ec.category() == beast::error_code(http::error::bad_method).category()) {
            reply(Reply{http::status::bad_request,
                        errorBody(QStringLiteral("Requisição HTTP malformada.")),
                        {}},
                  false);
        } else {
            close();
        }
    }

    void onRead(beast::error_code ec, std::size_t)
    {
        if (ec) {
            failRead(ec);
            return;
        }
        const http::request<http::string_body> req = m_parser->release();
        Reply r = m_srv.handle(req);
        reply(std::move(r), req.keep_alive() && !m_srv.stopping);
    }

    void reply(Reply r, bool keepAlive)
    {
        m_busy = true;
        const qint64 ms = m_started.time_since_epoch().count() == 0
                              ? 0
                              : std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - m_started)
                                    .count();
        m_srv.log(r.operation, static_cast<unsigned>(r.status), ms);
        auto res = std::make_shared<http::response<http::string_body>>(r.status, 11);
        res->set(http::field::content_type, "application/json; charset=utf-8");
        res->set(http::field::server, "advsale-server");
        res->keep_alive(keepAlive);
        res->body() = std::move(r.body);
        res->prepare_payload();
        m_stream.expires_after(std::chrono::milliseconds(m_srv.options.readTimeoutMs));
        http::async_write(
            m_stream, *res,
            [self = shared_from_this(), res, keepAlive](beast::error_code ec, std::size_t) {
                self->m_started = {};
                if (ec || !keepAlive)
                    return self->close();
                self->readHeader();
            });
    }

    void close()
    {
        m_busy = false;
        beast::error_code ec;
        m_stream.socket().shutdown(tcp::socket::shutdown_send, ec);
        m_stream.close();
    }

    beast::tcp_stream m_stream;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
    ServerImpl& m_srv;
    bool m_busy = false;
    std::chrono::steady_clock::time_point m_started{};
};

void ServerImpl::accept()
{
    net::io_context& target = *loops[nextLoop++ % loops.size()];
    acceptor->async_accept(target, [this](beast::error_code ec, tcp::socket s) {
        if (ec) {
            if (ec == net::error::operation_aborted || !acceptor->is_open())
                return;
        } else {
            size_t open;
            {
                std::lock_guard<std::mutex> l(mx);
                open = sessions.size();
            }
            if (stopping || open >= size_t(options.maxConnections)) {
                // Over the bound: refuse at once rather than let connections pile up.
                beast::error_code ignored;
                s.close(ignored);
            } else {
                // Answers are small and written whole: send them without Nagle's delay.
                beast::error_code ignored;
                s.set_option(tcp::no_delay(true), ignored);
                std::make_shared<Session>(std::move(s), *this)->run();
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
    d->target = Internal::parseDbTarget(d->options.db);
    {
        Internal::Connection probe(d->target); // throws when the database cannot be opened
    }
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
    std::signal(SIGPIPE, SIG_IGN);
    d->stopping = false;
    const int n = std::max(1, d->options.threads);
    d->loops.clear();
    for (int i = 0; i < n; ++i)
        d->loops.push_back(std::make_unique<net::io_context>(1));
    d->acceptor.emplace(*d->loops[0]);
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
    d->work.clear();
    for (auto& loop : d->loops)
        d->work.push_back(net::make_work_guard(*loop));
    d->accept();
    for (auto& loop : d->loops)
        d->threads.emplace_back([this, l = loop.get()] { d->threadMain(*l); });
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

void AppServer::stop()
{
    if (!d->running)
        return;
    d->stopping = true;
    net::post(*d->loops[0], [this] {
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
        s->closeIfIdle();
    open.clear();
    {
        // Requests under way finish and their answers are written; then sessions end.
        std::unique_lock<std::mutex> l(d->mx);
        d->cv.wait_for(l, std::chrono::seconds(15), [this] { return d->sessions.empty(); });
    }
    d->writer.reset(); // after the sessions: none waits on it any more
    d->work.clear();
    for (auto& loop : d->loops)
        loop->stop();
    for (std::thread& t : d->threads)
        t.join();
    d->threads.clear();
    d->acceptor.reset();
    d->running = false;
}

void initDatabase(const QString& db)
{
    Internal::Connection c(Internal::parseDbTarget(db));
    Internal::applySchema(c);
}

} // namespace adv
