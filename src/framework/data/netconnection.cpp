#include "netconnection.h"

#include "codec.h"
#include "errors.h"

#include <QHash>
#include <QUrl>
#include <QVariantMap>

#include <curl/curl.h>

#include <mutex>
#include <string>

namespace adv {

namespace Internal {

struct NetConnectionPrivate
{
    CURL* easy = nullptr; // kept between calls so the connection stays alive
    bool connected = false;
    QString token;

    ~NetConnectionPrivate() { dropHandle(); }
    void dropHandle()
    {
        if (easy)
            curl_easy_cleanup(easy);
        easy = nullptr;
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
        QStringLiteral("Não foi possível conectar ao servidor de aplicação em %1:%2.")
            .arg(c.Host)
            .arg(c.Port));
}

ConnectionError transportError(const TNetConnection& c, CURLcode code, const char* detail)
{
    if (code == CURLE_COULDNT_CONNECT)
        return unreachable(c);
    const QString reason = QString::fromUtf8(detail && *detail ? detail : curl_easy_strerror(code));
    return ConnectionError(
        QStringLiteral("Falha na comunicação com o servidor de aplicação em %1:%2: %3")
            .arg(c.Host)
            .arg(c.Port)
            .arg(reason));
}

size_t appendBody(char* data, size_t size, size_t n, void* out)
{
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

struct Headers
{
    curl_slist* list = nullptr;
    ~Headers() { curl_slist_free_all(list); }
    void add(const QByteArray& h) { list = curl_slist_append(list, h.constData()); }
};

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
    CURL* probe = curl_easy_init();
    if (!probe)
        throw transportError(*this, CURLE_OUT_OF_MEMORY, nullptr);
    char errbuf[CURL_ERROR_SIZE] = {};
    const QByteArray url = QStringLiteral("http://%1:%2/").arg(hostForUrl(Host)).arg(Port).toUtf8();
    curl_easy_setopt(probe, CURLOPT_URL, url.constData());
    curl_easy_setopt(probe, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(probe, CURLOPT_NOSIGNAL, 1L);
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

QVariant TNetConnection::call(const QString& operation, QVariantList& args)
{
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

    if (!d->easy) {
        d->easy = curl_easy_init();
        if (!d->easy)
            throw transportError(*this, CURLE_OUT_OF_MEMORY, nullptr);
    }
    CURL* easy = d->easy;
    // Names are sent percent-encoded and the path as it stands, so that a name can only
    // ever be one path segment.
    const QByteArray url = "http://" + hostForUrl(Host).toUtf8() + ':' + QByteArray::number(Port) +
                           "/rpc/" + QUrl::toPercentEncoding(ServerName) + '/' +
                           QUrl::toPercentEncoding(operation);
    Headers headers;
    headers.add("Content-Type: application/json");
    headers.add("Expect:"); // no 100-continue round trip for large change logs
    if (!d->token.isEmpty())
        headers.add("Authorization: Bearer " + d->token.toUtf8());
    std::string answer;
    char errbuf[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
    const CURLcode res = curl_easy_perform(easy);
    // The handle outlives this call; nothing may point at its locals.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, nullptr);
    if (res != CURLE_OK)
        throw transportError(*this, res, errbuf);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);

    const ConnectionError invalid(QStringLiteral("Resposta inválida do servidor de aplicação."));
    if (status < 200 || status > 299) {
        QString text;
        try {
            const QVariant err = json::decode(std::string_view(answer));
            text = err.toMap().value(QStringLiteral("error")).toString();
        } catch (const CodecError&) {
        }
        if (text.trimmed().isEmpty())
            text = QStringLiteral("O servidor de aplicação respondeu com o código HTTP %1.")
                       .arg(status);
        throw ConnectionError(text);
    }
    const QVariant decoded = json::decodeBuffer(answer);
    if (decoded.metaType().id() != QMetaType::QVariantMap)
        throw invalid;
    const QVariantMap reply = decoded.toMap();
    const auto result = reply.constFind(QStringLiteral("result"));
    if (result == reply.constEnd())
        throw invalid;
    const auto back = reply.constFind(QStringLiteral("args"));
    if (back != reply.constEnd()) {
        if (back->metaType().id() != QMetaType::QVariantList)
            throw invalid;
        const QVariantList values = back->toList();
        if (values.size() != args.size())
            throw invalid;
        args = values;
    }
    return *result;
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

} // namespace adv
