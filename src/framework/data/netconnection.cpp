#include "netconnection.h"

#include "codec.h"
#include "errors.h"

#include <QCoreApplication>
#include <QHash>
#include <QRandomGenerator>
#include <QUrl>
#include <QVariantMap>

#include <boost/beast/http/basic_parser.hpp>
#include <curl/curl.h>

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace adv {

namespace Internal {

// An answer's body as it comes. One of announced length goes into one buffer sized from
// it, with the room the decoder needs after it, so that the decoder reads it where it is.
// A call's answer that comes in chunks (a large one, sent as it is produced) is decoded as
// it arrives instead: the decode keeps pace with the transfer, and the whole text is never
// held beside what it becomes.
struct Answer
{
    std::string text;
    long status = 0;
    bool mayStream = false; // a call's answer (not a session's)
    bool streamed = false;  // this one is in `stream`
    json::StreamDecoder stream;
    std::exception_ptr decodeError; // a fault met while it arrived

    void reset(bool callAnswer)
    {
        text = std::string();
        status = 0;
        mayStream = callAnswer;
        if (streamed) // a decoder left half-way; one that finished is empty already
            stream.clear();
        streamed = false;
        decodeError = nullptr;
    }
    // The header is read: `length` is the body's, when announced.
    void begin(const std::optional<std::uint64_t>& length)
    {
        // Reserved only up to a bound: a length is the peer's word, and one no answer could
        // have must end as a cut answer, not as the process running out of memory.
        constexpr std::uint64_t reserveBound = 256u << 20;
        if (length)
            text.reserve(size_t(std::min(*length, reserveBound)) + json::readPadding);
        // Errors come whole; only a call's answer without a length (chunked) is read as it
        // arrives.
        streamed = mayStream && !length && status >= 200 && status <= 299;
    }
    // False when the bytes do not decode; the fault is kept for the caller.
    bool take(std::string_view bytes)
    {
        if (!streamed) {
            text.append(bytes);
            return true;
        }
        try {
            stream.feed(bytes);
        } catch (...) {
            decodeError = std::current_exception();
            return false;
        }
        return true;
    }
};

namespace http = boost::beast::http;
using boost::beast::error_code;
using BeastView = boost::beast::string_view;

// Reads one answer (its status line, its header and its body, whether by length, in chunks
// or up to the connection's end) with Beast's HTTP/1.1 parser, and hands the body to
// `Answer`. One parser reads one answer.
class AnswerParser final : public http::basic_parser<false>
{
public:
    explicit AnswerParser(Answer& answer) : m_answer(answer)
    {
        eager(true);
        // A period's answer is as large as the period. (No limit at all, boost::none, is
        // taken as a limit of nothing by this Boost's length check.)
        body_limit(std::numeric_limits<std::uint64_t>::max());
    }

private:
    void on_request_impl(http::verb, BeastView, BeastView, int, error_code&) override {}
    void on_response_impl(int code, BeastView, int, error_code&) override
    {
        m_answer.status = code;
    }
    void on_field_impl(http::field, BeastView, BeastView, error_code&) override {}
    void on_header_impl(error_code&) override {}
    void on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code&) override
    {
        m_answer.begin(length ? std::optional<std::uint64_t>(*length) : std::nullopt);
    }
    size_t on_body_impl(BeastView body, error_code& ec) override { return take(body, ec); }
    void on_chunk_header_impl(std::uint64_t, BeastView, error_code&) override {}
    size_t on_chunk_body_impl(std::uint64_t, BeastView body, error_code& ec) override
    {
        return take(body, ec);
    }
    void on_finish_impl(error_code&) override {}

    size_t take(BeastView body, error_code& ec)
    {
        if (!m_answer.take(std::string_view(body.data(), body.size())))
            ec = boost::system::errc::make_error_code(boost::system::errc::operation_canceled);
        return body.size();
    }

    Answer& m_answer;
};

struct NetConnectionPrivate
{
    // libcurl makes the connection (the address, the connect limit, HTTPS and its
    // certificate checks) and carries its bytes; the requests are written and the answers
    // read here, one HTTP/1.1 exchange after the other on the kept connection. libcurl's
    // own HTTP transfer would parse the URL, match the connection and format the request
    // again for every call, several times the work of the call itself.
    // While the connection is open `easy` stays in `multi`, where libcurl keeps it.
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_socket_t socket = CURL_SOCKET_BAD; // the open connection's; BAD when none
    bool connected = false;
    QString token;
    std::chrono::seconds timeout{0};                    // 0: the process-wide default
    std::optional<TNetConnection::Transport> transport; // none: the process-wide default

    TNetConnection::Transport handleTransport; // what `easy` was set up with
    QString urlHost;                           // the address `easy` reaches
    int urlPort = 0;
    std::string hostField; // "host:port", as the Host header gives it
    // The request's head up to the call's own headers, for `headMethod` and `headPath`
    // with `headToken`; rebuilt when one of them changes.
    std::string head;
    QByteArray headMethod, headPath;
    QString headToken;
    std::string request;                   // the call's request, its buffer kept
    std::string pending;                   // bytes received and not yet parsed
    std::unique_ptr<char[]> receiveBuffer; // what one receive takes
    QByteArray path;                       // the last call's path, of this server and operation
    QString pathServer, pathOperation;
    Answer answer;
    // How the last exchange ended: its transfer's code and, when an answer came, its status.
    CURLcode lastCode = CURLE_OK;
    long lastStatus = 0;
    char errbuf[CURL_ERROR_SIZE] = {};

    ~NetConnectionPrivate() { dropHandle(); }
    // Closes the connection, if one is open, with the handle that made it.
    void dropHandle()
    {
        if (easy && multi)
            curl_multi_remove_handle(multi, easy);
        if (easy)
            curl_easy_cleanup(easy);
        if (multi)
            curl_multi_cleanup(multi); // closes the connection it keeps
        easy = nullptr;
        multi = nullptr;
        socket = CURL_SOCKET_BAD;
        hostField.clear();
        head.clear();
        pending.clear();
    }
};

} // namespace Internal

namespace {

void initCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::mutex countsMutex;
std::atomic<long long> g_defaultTimeoutSeconds{30};

std::mutex transportMutex;
TNetConnection::Transport& defaultTransportRef()
{
    static TNetConnection::Transport t;
    return t;
}

std::mutex observersMutex;
std::vector<CallObserver*>& observers()
{
    static std::vector<CallObserver*> list;
    return list;
}

std::vector<CallObserver*> currentObservers()
{
    std::lock_guard lock(observersMutex);
    return observers();
}

// Tells the observers that a call runs, from its start to its end however it ends.
class ObservedCall
{
public:
    ObservedCall(const TNetConnection& c, const QString& operation)
        : m_connection(c), m_operation(operation), m_observers(currentObservers()),
          m_start(std::chrono::steady_clock::now())
    {
        for (CallObserver* o : m_observers)
            o->callStarted(m_connection, m_operation);
    }
    ~ObservedCall()
    {
        for (auto it = m_observers.rbegin(); it != m_observers.rend(); ++it)
            (*it)->callFinished(m_connection, m_operation);
    }
    ObservedCall(const ObservedCall&) = delete;
    ObservedCall& operator=(const ObservedCall&) = delete;

    void waiting() const
    {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - m_start);
        for (CallObserver* o : m_observers)
            o->callWaiting(m_connection, m_operation, elapsed);
    }

private:
    const TNetConnection& m_connection;
    QString m_operation;
    std::vector<CallObserver*> m_observers;
    std::chrono::steady_clock::time_point m_start;
};

// Reads are calls whose names start with "Get"; every other call writes.
bool repeatable(const QString& operation)
{
    return operation.startsWith(QLatin1String("Get"));
}

// A write's key: 128 random bits in hex, which no other call will ever carry. Written
// digit by digit: through a UUID and its bytes it took four allocations a call.
QByteArray newRepeatKey()
{
    quint32 bits[4];
    QRandomGenerator::system()->fillRange(bits);
    static constexpr char digits[] = "0123456789abcdef";
    QByteArray key(2 * sizeof bits, Qt::Uninitialized);
    char* out = key.data();
    for (const quint32 word : bits)
        for (int shift = 28; shift >= 0; shift -= 4)
            *out++ = digits[(word >> shift) & 15];
    return key;
}

// Whether a call that failed this way is sent again (within its time limit): the request
// may have reached the server and the answer was lost (the connection dropped, nothing
// came back), or the database was briefly unavailable (503). Once it has been repeated, a
// server that does not take connections is restarting: it is waited for too. Refusals, a
// server that was never reached and one that keeps dropping the request are not repeated.
bool worthRepeating(CURLcode code, long status, int attempt, int& drops)
{
    switch (code) {
    case CURLE_OK:
        return status == 503;
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
        return ++drops <= 3;
    case CURLE_COULDNT_CONNECT:
        return attempt > 0;
    default:
        return false;
    }
}
QHash<QString, int>& counts()
{
    static QHash<QString, int> c;
    return c;
}

QString hostForUrl(const QString& host)
{
    // An IPv6 literal needs brackets in a URL.
    if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
        return QLatin1Char('[') + host + QLatin1Char(']');
    return host;
}

ConnectionError unreachable(const TNetConnection& c)
{
    return ConnectionError(
        QCoreApplication::translate("netconnection",
                                    "Não foi possível conectar ao servidor de aplicação em %1:%2.")
            .arg(c.Host)
            .arg(c.Port));
}

ConnectionError timedOut(const TNetConnection& c)
{
    const qint64 n = c.callTimeout().count();
    return ConnectionError(
        n == 1 ? QCoreApplication::translate("netconnection",
                                             "O servidor de aplicação não respondeu em 1 segundo.")
               : QCoreApplication::translate(
                     "netconnection", "O servidor de aplicação não respondeu em %1 segundos.")
                     .arg(n));
}

QString curlDetail(CURLcode code, const char* detail)
{
    return QString::fromUtf8(detail && *detail ? detail : curl_easy_strerror(code));
}

ConnectionError invalidAnswer()
{
    return ConnectionError(QCoreApplication::translate(
        "netconnection", "Resposta inválida do servidor de aplicação."));
}

ConnectionError transportError(const TNetConnection& c, CURLcode code, const char* detail)
{
    if (code == CURLE_COULDNT_CONNECT)
        return unreachable(c);
    if (code == CURLE_OPERATION_TIMEDOUT)
        return timedOut(c);
    if (code == CURLE_PEER_FAILED_VERIFICATION)
        return ConnectionError(
            QCoreApplication::translate(
                "netconnection",
                "O certificado do servidor de aplicação em %1:%2 não é confiável: não "
                "foi emitido por uma autoridade aceita ou não vale para esse nome "
                "(%3). Confira o endereço, ou informe a autoridade certificadora "
                "com --ca-file.")
                .arg(c.Host)
                .arg(c.Port)
                .arg(curlDetail(code, detail)));
    if (code == CURLE_SSL_CACERT_BADFILE)
        return ConnectionError(
            QCoreApplication::translate("netconnection",
                                        "O arquivo de autoridades certificadoras %1 não "
                                        "pôde ser lido (esperado PEM).")
                .arg(c.transport().caFile));
    if (code == CURLE_SSL_CONNECT_ERROR)
        return ConnectionError(
            QCoreApplication::translate(
                "netconnection",
                "Não foi possível estabelecer a conexão segura (HTTPS) com o servidor "
                "de aplicação em %1:%2 (%3). Confira se ele usa HTTPS.")
                .arg(c.Host)
                .arg(c.Port)
                .arg(curlDetail(code, detail)));
    if (code == CURLE_GOT_NOTHING && !c.transport().tls)
        return ConnectionError(
            QCoreApplication::translate(
                "netconnection",
                "Falha na comunicação com o servidor de aplicação em %1:%2: ele fechou "
                "a conexão sem responder. Se ele usa HTTPS, informe "
                "https://%1:%2.")
                .arg(c.Host)
                .arg(c.Port));
    // The kept-alive connection died under a request that must not be sent twice.
    const QString reason =
        code == CURLE_ABORTED_BY_CALLBACK
            ? QCoreApplication::translate(
                  "netconnection", "a conexão caiu antes da resposta, e o pedido não foi repetido.")
            : curlDetail(code, detail);
    return ConnectionError(
        QCoreApplication::translate("netconnection",
                                    "Falha na comunicação com o servidor de aplicação em %1:%2: %3")
            .arg(c.Host)
            .arg(c.Port)
            .arg(reason));
}

// The scheme, and for HTTPS the certificate checks, of a handle about to reach a server
// over `t`.
QByteArray prepareTransport(CURL* easy, const TNetConnection::Transport& t)
{
    if (!t.tls)
        return QByteArrayLiteral("http://");
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    if (!t.caFile.isEmpty()) {
        // Only that file's authorities: a private server is not vouched for by a public one.
        curl_easy_setopt(easy, CURLOPT_CAINFO, t.caFile.toLocal8Bit().constData());
        curl_easy_setopt(easy, CURLOPT_CAPATH, static_cast<char*>(nullptr));
    }
    return QByteArrayLiteral("https://");
}

long milliseconds(std::chrono::seconds s)
{
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(s).count());
}

using Clock = std::chrono::steady_clock;
constexpr int tickMs = 50; // how often the observers hear from a call that waits

// Waits up to a tick for the connection to be ready for `events`, the observers told;
// false once nothing has moved for `limit` since `lastActivity`.
bool waitFor(const Internal::NetConnectionPrivate& d, short events, const ObservedCall& observed,
             Clock::time_point lastActivity, std::chrono::seconds limit)
{
    if (Clock::now() - lastActivity >= limit)
        return false;
    observed.waiting();
    pollfd p{d.socket, events, 0};
    ::poll(&p, 1, tickMs);
    return true;
}

} // namespace

std::function<void(const QString&)> TNetConnection::faultHook;

TNetConnection::TNetConnection(QObject* parent, const QString& componentName)
    : QObject(parent), d(std::make_unique<Internal::NetConnectionPrivate>())
{
    setObjectName(componentName);
    initCurl();
}

TNetConnection::~TNetConnection() = default;

bool TNetConnection::connected() const
{
    return d->connected;
}

void TNetConnection::setToken(const QString& token)
{
    d->token = token;
}

void TNetConnection::setTransport(const Transport& transport)
{
    if (d->easy)
        d->dropHandle(); // the kept-alive connection was made with the old settings
    d->transport = transport;
}

TNetConnection::Transport TNetConnection::transport() const
{
    return d->transport ? *d->transport : defaultTransport();
}

void TNetConnection::setDefaultTransport(const Transport& transport)
{
    std::lock_guard lock(transportMutex);
    defaultTransportRef() = transport;
}

TNetConnection::Transport TNetConnection::defaultTransport()
{
    std::lock_guard lock(transportMutex);
    return defaultTransportRef();
}

std::chrono::seconds TNetConnection::callTimeout() const
{
    return d->timeout.count() > 0 ? d->timeout : defaultCallTimeout();
}

void TNetConnection::setCallTimeout(std::chrono::seconds limit)
{
    d->timeout = limit;
}

void TNetConnection::setDefaultCallTimeout(std::chrono::seconds limit)
{
    g_defaultTimeoutSeconds = limit.count() > 0 ? limit.count() : 30;
}

std::chrono::seconds TNetConnection::defaultCallTimeout()
{
    return std::chrono::seconds(g_defaultTimeoutSeconds.load());
}

QString TNetConnection::operationTitle(const QString& operation) const
{
    const QString title = OperationTitles.value(operation);
    if (!title.isEmpty())
        return title;
    return operation.isEmpty()
               ? QCoreApplication::translate("netconnection", "Conectando ao servidor de aplicação")
               : QCoreApplication::translate("netconnection", "Aguardando o servidor de aplicação");
}

void TNetConnection::addCallObserver(CallObserver* observer)
{
    std::lock_guard lock(observersMutex);
    observers().push_back(observer);
}

void TNetConnection::removeCallObserver(CallObserver* observer)
{
    std::lock_guard lock(observersMutex);
    auto& list = observers();
    list.erase(std::remove(list.begin(), list.end(), observer), list.end());
}

void TNetConnection::setConnected(bool on)
{
    if (on == d->connected)
        return;
    if (!on) {
        d->dropHandle();
        d->connected = false;
        return;
    }
    if (BeforeConnect)
        BeforeConnect(*this);
    if (Host.trimmed().isEmpty() || Port <= 0 || Port > 65535)
        throw unreachable(*this);
    // Reaching the port is the check; the calls open their own kept-alive connection.
    ObservedCall observed(*this, QString());
    CURL* probe = curl_easy_init();
    if (!probe)
        throw transportError(*this, CURLE_OUT_OF_MEMORY, nullptr);
    char errbuf[CURL_ERROR_SIZE] = {};
    // Under HTTPS the probe's handshake checks the certificate too.
    const QByteArray url = prepareTransport(probe, transport()) +
                           QStringLiteral("%1:%2/").arg(hostForUrl(Host)).arg(Port).toUtf8();
    curl_easy_setopt(probe, CURLOPT_URL, url.constData());
    curl_easy_setopt(probe, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(probe, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(probe, CURLOPT_CONNECTTIMEOUT_MS, milliseconds(callTimeout()));
    curl_easy_setopt(probe, CURLOPT_ERRORBUFFER, errbuf);
    const CURLcode res = curl_easy_perform(probe);
    curl_easy_cleanup(probe);
    if (res != CURLE_OK)
        throw transportError(*this, res, errbuf);
    d->connected = true;
}

int TNetConnection::callCount(const QString& operation)
{
    std::lock_guard lock(countsMutex);
    return counts().value(operation);
}

void TNetConnection::resetCallCounts()
{
    std::lock_guard lock(countsMutex);
    counts().clear();
}

namespace {

constexpr size_t receiveSize = 64 * 1024;

// The connection's handle, set up to reach `c`'s server. It is made again when the
// address or the transport changed, since its connection was made with the old ones.
CURL* handleFor(TNetConnection& c, Internal::NetConnectionPrivate& d)
{
    const TNetConnection::Transport t = c.transport();
    if (d.easy && (t.tls != d.handleTransport.tls || t.caFile != d.handleTransport.caFile ||
                   c.Host != d.urlHost || c.Port != d.urlPort))
        d.dropHandle();
    if (d.easy)
        return d.easy;
    d.multi = curl_multi_init();
    d.easy = curl_easy_init();
    if (!d.multi || !d.easy) {
        d.dropHandle();
        throw transportError(c, CURLE_OUT_OF_MEMORY, nullptr);
    }
    CURL* easy = d.easy;
    d.handleTransport = t;
    d.urlHost = c.Host;
    d.urlPort = c.Port;
    d.hostField = hostForUrl(c.Host).toStdString() + ':' + std::to_string(c.Port);
    const std::string url = prepareTransport(easy, t).toStdString() + d.hostField + '/';
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, d.errbuf);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, milliseconds(c.callTimeout()));
    if (!d.receiveBuffer)
        d.receiveBuffer = std::make_unique<char[]>(receiveSize);
    return easy;
}

// Opens the connection: libcurl resolves, connects and, for HTTPS, shakes hands and checks
// the certificate, within the connect limit, the observers told while it waits.
CURLcode openLink(TNetConnection& c, Internal::NetConnectionPrivate& d,
                  const ObservedCall& observed)
{
    CURL* easy = handleFor(c, d);
    if (curl_multi_add_handle(d.multi, easy) != CURLM_OK) {
        d.dropHandle();
        return CURLE_FAILED_INIT;
    }
    // However the wait ends (an observer may throw), a connection not made is dropped.
    struct Unmade
    {
        Internal::NetConnectionPrivate& d;
        ~Unmade()
        {
            if (d.socket == CURL_SOCKET_BAD)
                d.dropHandle();
        }
    } unmade{d};
    CURLcode result = CURLE_OK;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(d.multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        if (running == 0) {
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(d.multi, &left))
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy)
                    result = msg->data.result;
            break;
        }
        observed.waiting();
        if (curl_multi_poll(d.multi, nullptr, 0, tickMs, nullptr) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
    }
    curl_socket_t socket = CURL_SOCKET_BAD;
    if (result == CURLE_OK &&
        (curl_easy_getinfo(easy, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK ||
         socket == CURL_SOCKET_BAD))
        result = CURLE_COULDNT_CONNECT;
    d.socket = result == CURLE_OK ? socket : CURL_SOCKET_BAD;
    return result;
}

// Whether the kept connection can carry a request: a server that closed it (an idle limit,
// a restart) has made it readable. Under HTTPS, records without data (session tickets)
// can make it readable too; those leave it usable.
bool stillOpen(Internal::NetConnectionPrivate& d)
{
    pollfd p{d.socket, POLLIN, 0};
    if (::poll(&p, 1, 0) == 0)
        return true;
    size_t n = 0;
    return curl_easy_recv(d.easy, d.receiveBuffer.get(), receiveSize, &n) == CURLE_AGAIN;
}

// The request's text: its head (kept from the last call of the same method and path), the
// call's key, its length and its body.
void writeRequest(Internal::NetConnectionPrivate& d, const QByteArray& method,
                  const QByteArray& path, const std::string& body, const QByteArray& repeatKey)
{
    if (d.head.empty() || method != d.headMethod || path != d.headPath || d.token != d.headToken) {
        d.head.assign(method.constData(), size_t(method.size()));
        d.head += ' ';
        d.head.append(path.constData(), size_t(path.size()));
        d.head += " HTTP/1.1\r\nHost: " + d.hostField + "\r\nContent-Type: application/json\r\n";
        if (!d.token.isEmpty())
            d.head += "Authorization: Bearer " + d.token.toStdString() + "\r\n";
        d.headMethod = method;
        d.headPath = path;
        d.headToken = d.token;
    }
    std::string& out = d.request;
    out = d.head;
    if (!repeatKey.isEmpty()) {
        out += "Idempotency-Key: ";
        out.append(repeatKey.constData(), size_t(repeatKey.size()));
        out += "\r\n";
    }
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    out += body;
}

// Sends the request and reads its answer into `d.answer`. The limit is the time without
// anything sent or received: a large answer that keeps coming is not cut off, a server
// that stops answering is given up after `limit`. `received`: some of the answer came.
// `keep`: the connection may carry the next request.
CURLcode sendAndRead(Internal::NetConnectionPrivate& d, const ObservedCall& observed,
                     std::chrono::seconds limit, bool& received, bool& keep)
{
    received = keep = false;
    auto lastActivity = Clock::now();
    const std::string& out = d.request;
    for (size_t sent = 0; sent < out.size();) {
        size_t n = 0;
        const CURLcode r = curl_easy_send(d.easy, out.data() + sent, out.size() - sent, &n);
        if (r == CURLE_OK) {
            sent += n;
            lastActivity = Clock::now();
        } else if (r != CURLE_AGAIN) {
            return CURLE_SEND_ERROR;
        } else if (!waitFor(d, POLLOUT, observed, lastActivity, limit)) {
            return CURLE_OPERATION_TIMEDOUT;
        }
    }
    std::optional<Internal::AnswerParser> parser(std::in_place, d.answer);
    std::string& pending = d.pending;
    pending.clear();
    char* const buffer = d.receiveBuffer.get();
    for (;;) {
        size_t n = 0;
        const CURLcode r = curl_easy_recv(d.easy, buffer, receiveSize, &n);
        if (r == CURLE_AGAIN) {
            if (!waitFor(d, POLLIN, observed, lastActivity, limit))
                return CURLE_OPERATION_TIMEDOUT;
            continue;
        }
        if (r != CURLE_OK)
            return CURLE_RECV_ERROR;
        if (n == 0) { // the server closed the connection
            if (!received)
                return CURLE_GOT_NOTHING;
            Internal::error_code ec;
            if (parser->need_eof())
                parser->put_eof(ec);
            return parser->is_done() && !ec ? CURLE_OK : CURLE_PARTIAL_FILE;
        }
        received = true;
        lastActivity = Clock::now();
        // Parsed where it was received, unless the header came in pieces before.
        std::string_view data(buffer, n);
        if (!pending.empty()) {
            pending.append(buffer, n);
            data = pending;
        }
        size_t used = 0;
        for (;;) {
            while (used < data.size() && !parser->is_done()) {
                Internal::error_code ec;
                const size_t k = parser->put(
                    boost::asio::const_buffer(data.data() + used, data.size() - used), ec);
                used += k;
                if (ec == Internal::http::error::need_more)
                    break;
                if (ec)
                    return d.answer.decodeError ? CURLE_WRITE_ERROR : CURLE_WEIRD_SERVER_REPLY;
                if (k == 0)
                    break;
            }
            // An interim answer (100 Continue, 103 Early Hints) may come before the real
            // one, even unasked: it is read past, as HTTP/1.1 asks of every client.
            const long status = d.answer.status;
            if (!parser->is_done() || status < 100 || status > 199 || status == 101)
                break;
            parser.emplace(d.answer);
        }
        if (parser->is_done()) {
            // Bytes past the answer were never asked for: the connection is not trusted again.
            keep = parser->keep_alive() && used == data.size();
            return CURLE_OK;
        }
        if (data.data() == pending.data())
            pending.erase(0, used);
        else
            pending.assign(data.substr(used));
    }
}

// Sends one request on the connection's kept connection and leaves the answer's body in
// `text`; returns the HTTP status. A transport failure raises ConnectionError; a non-2xx
// status raises it with the server's own text.
long exchange(TNetConnection& c, Internal::NetConnectionPrivate* d, const ObservedCall& observed,
              const QByteArray& method, const QByteArray& path, const std::string& body,
              bool canRepeat, std::string& text, const QByteArray& repeatKey = {})
{
    Internal::Answer& answer = d->answer;
    d->errbuf[0] = 0;
    CURLcode res = CURLE_OK;
    for (int attempt = 0;; ++attempt) {
        handleFor(c, *d); // drops a connection made to another address or over another transport
        const bool reused = d->socket != CURL_SOCKET_BAD && stillOpen(*d);
        if (d->socket != CURL_SOCKET_BAD && !reused)
            d->dropHandle();
        if (d->socket == CURL_SOCKET_BAD && (res = openLink(c, *d, observed)) != CURLE_OK)
            break;
        answer.reset(path.startsWith("/rpc/"));
        writeRequest(*d, method, path, body, repeatKey);
        bool received = false, keep = false;
        // However it ends (an observer may throw), a connection left half-way is closed:
        // nothing of this call can arrive on it later.
        struct HalfWay
        {
            Internal::NetConnectionPrivate& d;
            bool done = false;
            ~HalfWay()
            {
                if (!done)
                    d.dropHandle();
            }
        } halfWay{*d};
        res = sendAndRead(*d, observed, c.callTimeout(), received, keep);
        halfWay.done = res == CURLE_OK && keep;
        if (res == CURLE_OK || received || !reused || attempt > 0)
            break;
        // The kept connection died before anything came back (the server closed it as the
        // request went): sent again on a new one, if the request may be repeated.
        if (!canRepeat) {
            res = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
    }
    const long status = res == CURLE_OK ? answer.status : 0;
    d->lastCode = res;
    d->lastStatus = status;
    if (answer.decodeError)
        std::rethrow_exception(std::exchange(answer.decodeError, nullptr));
    if (res != CURLE_OK)
        throw transportError(c, res, d->errbuf);
    if (status < 200 || status > 299) {
        QString error;
        try {
            const QVariant err = json::decode(std::string_view(answer.text));
            error = err.toMap().value(QStringLiteral("error")).toString();
        } catch (const CodecError&) {
        }
        if (error.trimmed().isEmpty())
            error = QCoreApplication::translate(
                        "netconnection", "O servidor de aplicação respondeu com o código HTTP %1.")
                        .arg(status);
        throw ConnectionError(error);
    }
    text = std::move(answer.text);
    return status;
}

} // namespace

QVariant TNetConnection::call(const QString& operation, QVariantList& args)
{
    ObservedCall observed(*this, operation);
    if (!d->connected)
        setConnected(true);
    {
        std::lock_guard lock(countsMutex);
        ++counts()[operation];
    }
    if (faultHook)
        faultHook(operation);

    std::string body;
    body.reserve(1024); // a save's body in one allocation rather than grown six times
    body = "{\"args\":";
    json::encodeTo(body, QVariant(args));
    body.push_back('}');
    // Names are sent percent-encoded and the path as it stands, so that a name can only
    // ever be one path segment. The last call's path serves again for the same operation.
    if (d->path.isEmpty() || operation != d->pathOperation || ServerName != d->pathServer) {
        d->path = "/rpc/" + QUrl::toPercentEncoding(ServerName) + '/' +
                  QUrl::toPercentEncoding(operation);
        d->pathOperation = operation;
        d->pathServer = ServerName;
    }
    std::string text;
    // A write carries a key of its own: the server then runs it once however often it is
    // sent, and a lost answer is asked for again instead of reported as a failure that may
    // have been committed.
    const bool read = repeatable(operation);
    const QByteArray key = read ? QByteArray() : newRepeatKey();
    const auto started = std::chrono::steady_clock::now();
    int drops = 0;
    for (int attempt = 0;; ++attempt) {
        try {
            exchange(*this, d.get(), observed, "POST", d->path, body, true, text, key);
            break;
        } catch (const ConnectionError&) {
            const auto waited = std::chrono::steady_clock::now() - started;
            const auto pause =
                std::chrono::milliseconds(std::min(1000, 50 << std::min(attempt, 5)));
            if (!worthRepeating(d->lastCode, d->lastStatus, attempt, drops) ||
                waited + pause >= callTimeout())
                throw;
            observed.waiting();
            std::this_thread::sleep_for(pause);
        }
    }

    // A server gives back arguments it left unchanged as the very text they were sent in:
    // then they are these same values, and only the rest of the answer is read.
    // A streamed answer's packets are read already; the text kept around them is checked.
    Internal::Answer& answer = d->answer;
    const std::string& kept = answer.streamed ? answer.stream.text() : text;
    const size_t sentArgs = body.size() - 1; // {"args":[...]
    bool argsUnchanged = false;
    if (kept.size() > sentArgs + 1 && kept[sentArgs] == ',' &&
        kept.compare(0, sentArgs, body, 0, sentArgs) == 0) {
        if (answer.streamed) // {"result":...}
            answer.stream.erase(1, sentArgs);
        else
            text.erase(1, sentArgs);
        argsUnchanged = true;
    }
    // Most calls answer a plain text alone (a save: "" or why it was refused).
    if (!answer.streamed)
        if (std::optional<QString> plain = json::plainStringMember(text, "result"))
            return *plain;
    const QVariant decoded = answer.streamed ? answer.stream.finish() : json::decodeBuffer(text);
    if (decoded.metaType().id() != QMetaType::QVariantMap)
        throw invalidAnswer();
    const QVariantMap reply = decoded.toMap();
    const auto result = reply.constFind(QStringLiteral("result"));
    if (result == reply.constEnd())
        throw invalidAnswer();
    const auto back = reply.constFind(QStringLiteral("args"));
    if (back != reply.constEnd() && !argsUnchanged) {
        if (back->metaType().id() != QMetaType::QVariantList)
            throw invalidAnswer();
        const QVariantList values = back->toList();
        if (values.size() != args.size())
            throw invalidAnswer();
        args = values;
    }
    return *result;
}

TNetConnection::SignedIn TNetConnection::signIn(const QString& operatorCode,
                                                const QString& password)
{
    ObservedCall observed(*this, QStringLiteral("session"));
    std::string body;
    json::encodeTo(body, QVariantMap{{QStringLiteral("operator"), operatorCode},
                                     {QStringLiteral("password"), password}});
    // The password travels only in this body; the old token is not sent along.
    d->token.clear();
    std::string text;
    exchange(*this, d.get(), observed, "POST", "/session", body, false, text);
    const QVariantMap m = json::decode(std::string_view(text)).toMap();
    SignedIn s{m.value(QStringLiteral("token")).toString(),
               m.value(QStringLiteral("operator")).toString(),
               m.value(QStringLiteral("name")).toString()};
    if (s.token.isEmpty() || s.operatorCode.isEmpty())
        throw invalidAnswer();
    d->token = s.token;
    return s;
}

void TNetConnection::signOut()
{
    if (d->token.isEmpty())
        return;
    ObservedCall observed(*this, QStringLiteral("session"));
    std::string text;
    exchange(*this, d.get(), observed, "DELETE", "/session", {}, true, text);
    d->token.clear();
}

QVariant AppServerObject::call(const QString& operation, QVariantList& args)
{
    return m_connection.call(operation, args);
}

QVariant AppServerObject::call(const QString& operation, const QVariantList& args)
{
    QVariantList copy = args;
    return m_connection.call(operation, copy);
}

// localhost, 127.0.0.0/8 and ::1: the addresses whose traffic never leaves the machine.
bool isLoopbackHost(QString host)
{
    host = host.trimmed().toLower();
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    if (host == u"localhost" || host == u"::1")
        return true;
    const QStringList parts = host.split(u'.');
    if (parts.size() != 4 || parts.first() != u"127")
        return false;
    for (const QString& part : parts) {
        bool ok = false;
        if (part.toUInt(&ok) > 255 || !ok)
            return false;
    }
    return true;
}

} // namespace adv
