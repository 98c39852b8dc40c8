#include "netconnection.h"

#include "codec.h"
#include "errors.h"

#include <QCoreApplication>
#include <QHash>
#include <QUrl>
#include <QUuid>
#include <QVariantMap>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace adv {

namespace Internal {

// An answer of announced length goes into one buffer sized from it, with the room the
// decoder needs after it, so that the decoder reads it where it is. A call's answer that
// comes in chunks (a large one, sent as it is produced) is decoded as it arrives instead:
// the decode keeps pace with the transfer, and the whole text is never held beside what
// it becomes.
struct Answer
{
    CURL* easy = nullptr;
    std::string text;
    bool sized = false;
    bool mayStream = false; // a call's answer (not a session's)
    bool streamed = false;  // this one is in `stream`
    json::StreamDecoder stream;
    std::exception_ptr decodeError; // a fault met while it arrived
};

// libcurl sends a request again by itself, on a new connection, when the kept-alive one
// dies before any answer came. Before each attempt it asks here: a second attempt is
// allowed only for a call that may be repeated.
struct Attempts
{
    bool repeatable = true;
    int count = 0;
};

struct NetConnectionPrivate
{
    // Kept between calls: the multi handle holds the kept-alive connection. What does not
    // change from call to call (the options, the address, the headers) is set on the handle
    // once, and again only when it changes.
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    bool connected = false;
    QString token;
    std::chrono::seconds timeout{0};                    // 0: the process-wide default
    std::optional<TNetConnection::Transport> transport; // none: the process-wide default

    TNetConnection::Transport handleTransport; // what `easy` was set up with
    QString urlHost;                           // the address `base` was built from
    int urlPort = 0;
    std::string base; // "http://host:port"
    std::string url;  // the URL set on `easy`
    curl_slist* headers = nullptr;
    QString headersToken; // the token `headers` carry
    long connectTimeoutMs = -1;
    QByteArray path; // the last call's path, of this server and operation
    QString pathServer, pathOperation;
    Answer answer;
    Attempts attempts;
    // How the last exchange ended: its transfer's code and, when an answer came, its status.
    CURLcode lastCode = CURLE_OK;
    long lastStatus = 0;
    char errbuf[CURL_ERROR_SIZE] = {};

    ~NetConnectionPrivate() { dropHandle(); }
    void dropHandle()
    {
        if (easy)
            curl_easy_cleanup(easy);
        if (multi)
            curl_multi_cleanup(multi);
        easy = nullptr;
        multi = nullptr;
        curl_slist_free_all(headers);
        headers = nullptr;
        url.clear();
        base.clear();
        connectTimeoutMs = -1;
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

// A write's key: 128 random bits in hex, which no other call will ever carry.
QByteArray newRepeatKey()
{
    return QUuid::createUuid().toRfc4122().toHex();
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

size_t appendBody(char* data, size_t size, size_t n, void* out)
{
    auto* answer = static_cast<Internal::Answer*>(out);
    if (!answer->sized) {
        answer->sized = true;
        curl_off_t length = -1;
        long status = 0;
        if (curl_easy_getinfo(answer->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) ==
                CURLE_OK &&
            length > 0)
            answer->text.reserve(size_t(length) + json::readPadding);
        curl_easy_getinfo(answer->easy, CURLINFO_RESPONSE_CODE, &status);
        // Errors come whole and are read as today; only a call's answer without a length
        // (chunked) is read as it arrives.
        answer->streamed = answer->mayStream && length < 0 && status >= 200 && status <= 299;
    }
    if (!answer->streamed) {
        answer->text.append(data, size * n);
        return size * n;
    }
    try {
        answer->stream.feed(std::string_view(data, size * n));
    } catch (...) {
        // No exception crosses libcurl: the transfer stops here and the fault is raised
        // once it has ended.
        answer->decodeError = std::current_exception();
        return 0;
    }
    return size * n;
}

int beforeRequest(void* data, char*, char*, int, int)
{
    auto* attempts = static_cast<Internal::Attempts*>(data);
    ++attempts->count;
    return attempts->count > 1 && !attempts->repeatable ? CURL_PREREQFUNC_ABORT
                                                        : CURL_PREREQFUNC_OK;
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

curl_off_t bytesMoved(CURL* easy)
{
    curl_off_t up = 0, down = 0;
    long headers = 0;
    curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &up);
    curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &down);
    curl_easy_getinfo(easy, CURLINFO_HEADER_SIZE, &headers);
    return up + down + headers;
}

// Runs the prepared transfer of the connection's handle to its end. The answer limit is
// the time without anything sent or received: a large answer that keeps coming is not cut
// off, a server that stops answering is given up after `limit`. The observers hear from
// the call while it waits.
CURLcode runTransfer(Internal::NetConnectionPrivate& d, const ObservedCall& observed,
                     std::chrono::seconds limit)
{
    using Clock = std::chrono::steady_clock;
    constexpr int tickMs = 50;
    if (curl_multi_add_handle(d.multi, d.easy) != CURLM_OK)
        return CURLE_FAILED_INIT;
    // However the wait ends (an observer may throw), the handle leaves the multi handle:
    // left in it, the connection's next call could not add it again.
    struct Attached
    {
        CURLM* multi;
        CURL* easy;
        ~Attached() { curl_multi_remove_handle(multi, easy); }
    } attached{d.multi, d.easy};
    CURLcode result = CURLE_OK;
    curl_off_t moved = 0;
    auto lastActivity = Clock::now();
    for (;;) {
        int running = 0;
        if (curl_multi_perform(d.multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        if (running == 0) {
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(d.multi, &left))
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == d.easy)
                    result = msg->data.result;
            break;
        }
        const auto now = Clock::now();
        if (const curl_off_t m = bytesMoved(d.easy); m != moved) {
            moved = m;
            lastActivity = now;
        } else if (now - lastActivity >= limit) {
            // Removed half-way, the handle's connection is closed: nothing of this call
            // can arrive on it later.
            result = CURLE_OPERATION_TIMEDOUT;
            break;
        }
        observed.waiting();
        if (curl_multi_poll(d.multi, nullptr, 0, tickMs, nullptr) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
    }
    return result;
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

// Sends one request on the connection's kept-alive handle and leaves the answer's body in
// `text`; returns the HTTP status. A transport failure raises ConnectionError; a non-2xx
// status raises it with the server's own text.
namespace {

// The connection's handle, set up for a call to `c`'s server. The handle is made once and
// its fixed options set then; it is made again when the transport changed, since the
// kept-alive connection was made with the old one.
CURL* handleFor(TNetConnection& c, Internal::NetConnectionPrivate& d)
{
    const TNetConnection::Transport t = c.transport();
    if (d.easy && (t.tls != d.handleTransport.tls || t.caFile != d.handleTransport.caFile))
        d.dropHandle();
    if (!d.multi) {
        d.multi = curl_multi_init();
        d.easy = curl_easy_init();
        if (!d.multi || !d.easy) {
            d.dropHandle();
            throw transportError(c, CURLE_OUT_OF_MEMORY, nullptr);
        }
        CURL* easy = d.easy;
        d.handleTransport = t;
        prepareTransport(easy, t);
        d.answer.easy = easy;
        curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, beforeRequest);
        curl_easy_setopt(easy, CURLOPT_PREREQDATA, &d.attempts);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, appendBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &d.answer);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, d.errbuf);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
    }
    CURL* easy = d.easy;
    if (d.base.empty() || c.Host != d.urlHost || c.Port != d.urlPort) {
        d.urlHost = c.Host;
        d.urlPort = c.Port;
        d.base = (t.tls ? "https://" : "http://") + hostForUrl(c.Host).toStdString() + ':' +
                 std::to_string(c.Port);
    }
    if (!d.headers || d.headersToken != d.token) {
        curl_slist_free_all(d.headers);
        d.headers = curl_slist_append(nullptr, "Content-Type: application/json");
        // No 100-continue round trip for large change logs.
        d.headers = curl_slist_append(d.headers, "Expect:");
        if (!d.token.isEmpty())
            d.headers = curl_slist_append(
                d.headers, ("Authorization: Bearer " + d.token.toUtf8()).constData());
        d.headersToken = d.token;
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, d.headers);
    }
    if (const long ms = milliseconds(c.callTimeout()); ms != d.connectTimeoutMs) {
        d.connectTimeoutMs = ms;
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, ms);
    }
    return easy;
}

long exchange(TNetConnection& c, Internal::NetConnectionPrivate* d, const ObservedCall& observed,
              const QByteArray& method, const QByteArray& path, const std::string& body,
              bool canRepeat, std::string& text, const QByteArray& repeatKey = {})
{
    CURL* easy = handleFor(c, *d);
    std::string url = d->base;
    url.append(path.constData(), size_t(path.size()));
    if (url != d->url) {
        d->url = std::move(url);
        curl_easy_setopt(easy, CURLOPT_URL, d->url.c_str());
    }
    Internal::Answer& answer = d->answer;
    answer.text = std::string();
    answer.sized = false;
    answer.streamed = false;
    answer.mayStream = path.startsWith("/rpc/");
    answer.stream.clear();
    answer.decodeError = nullptr;
    d->attempts = {canRepeat, 0};
    d->errbuf[0] = 0;
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method == "POST" ? nullptr : method.constData());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    // A write's key goes in a header list of its own call, beside the connection's.
    curl_slist* keyed = nullptr;
    if (!repeatKey.isEmpty()) {
        for (curl_slist* h = d->headers; h; h = h->next)
            keyed = curl_slist_append(keyed, h->data);
        keyed = curl_slist_append(keyed, ("Idempotency-Key: " + repeatKey).constData());
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, keyed);
    }
    const CURLcode res = runTransfer(*d, observed, c.callTimeout());
    // The handle outlives this call; the body and the key's headers are the call's.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, nullptr);
    if (keyed) {
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, d->headers);
        curl_slist_free_all(keyed);
    }
    long status = 0;
    if (res == CURLE_OK)
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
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

    std::string body = "{\"args\":";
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
