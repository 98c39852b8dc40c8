#pragma once
// The connection to the application server: a named remote data module on a host and
// port, called by operation name with positional arguments over HTTP (or HTTPS) and JSON. Each call
// blocks until the answer comes, within the call time limit; one keep-alive connection per
// component.
//
// A kept-alive connection that the server dropped between calls is reopened for the next
// call. Every call that is not a read (an operation whose name starts with "Get") writes
// and carries a key of its own (Idempotency-Key), with which the server carries it out
// once however often it arrives. So a call whose answer was lost (the connection dropped,
// the server restarted, the database was briefly unavailable: 503) is sent again, read or
// write, within the call's time limit, and gets the answer of the first one that ran.

#include "advsale_data_export.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>

#include <chrono>
#include <functional>
#include <memory>

namespace adv {

namespace Internal {
struct NetConnectionPrivate;
}

class TNetConnection;

// Watches every call of every connection on the calling thread, so that the widgets layer
// can show that the program is waiting while this library stays free of widgets. started
// and finished come in pairs, also when the call fails; waiting comes every few tens of
// milliseconds while the answer is awaited, with the time since the call started.
class ADVSALE_DATA_EXPORT CallObserver
{
public:
    virtual ~CallObserver() = default;
    virtual void callStarted(const TNetConnection& connection, const QString& operation) = 0;
    virtual void callWaiting(const TNetConnection& connection, const QString& operation,
                             std::chrono::milliseconds elapsed) = 0;
    virtual void callFinished(const TNetConnection& connection, const QString& operation) = 0;
};

// The application-server object of a connection; operations are called on it by name.
class ADVSALE_DATA_EXPORT AppServerObject
{
public:
    // Arguments go by reference: the values the server sends back after the call replace
    // them, and the caller copies back those it passed by reference. Returns the result.
    QVariant call(const QString& operation, QVariantList& args);
    // For calls whose arguments all go by value.
    QVariant call(const QString& operation, const QVariantList& args = {});

private:
    friend class TNetConnection;
    explicit AppServerObject(TNetConnection& connection) : m_connection(connection) {}
    TNetConnection& m_connection;
};

class ADVSALE_DATA_EXPORT TNetConnection : public QObject
{
    Q_OBJECT
public:
    explicit TNetConnection(QObject* parent = nullptr, const QString& componentName = {});
    ~TNetConnection() override;

    QString ServerName; // remote data module, e.g. "ZEL04200.rdmCtrlVendaAnt"
    QString Host;
    int Port = 0;
    bool ThrowException = true; // kept for the screens' form; failed calls always raise
    // Runs each time the connection opens, before the server is reached; the usual place
    // to set Host and Port.
    std::function<void(TNetConnection&)> BeforeConnect;

    // Opening runs BeforeConnect and checks that the server is reachable; raises
    // ConnectionError when it is not (and stays closed). Closing drops the connection.
    void setConnected(bool on);
    bool connected() const;

    // Sent as "Authorization: Bearer <token>" with every call when not empty.
    void setToken(const QString& token);

    // How the server is reached: HTTP, or HTTPS with the server's certificate checked
    // (its chain and the host name) against the system's authorities, or only against the
    // authorities of `caFile` (PEM) when it is given. A certificate that does not verify
    // fails the connection with "O certificado do servidor de aplicação ... não é
    // confiável ...". A connection starts with the process-wide default, which the host
    // sets from its configuration (HTTP unless set).
    struct Transport
    {
        bool tls = false;
        QString caFile;
    };
    void setTransport(const Transport& transport);
    Transport transport() const;
    static void setDefaultTransport(const Transport& transport);
    static Transport defaultTransport();

    // Signs an operator in (POST /session) and keeps the session's token for the
    // connection's calls. Raises ConnectionError with the server's text ("Operador ou senha
    // inválidos.") when the code or the password is wrong.
    struct SignedIn
    {
        QString token;
        QString operatorCode; // as the server stores it (upper case)
        QString name;
    };
    SignedIn signIn(const QString& operatorCode, const QString& password);
    // Ends the connection's session on the server (DELETE /session).
    void signOut();

    // The limit of one call: for the connection to open and, once it is open, for the
    // server to answer (the time without anything received). A call past it fails with
    // "O servidor de aplicação não respondeu em N segundos.". A connection starts with the
    // process-wide default, which the host sets from its configuration (30 s unless set).
    void setCallTimeout(std::chrono::seconds limit);
    std::chrono::seconds callTimeout() const;
    static void setDefaultCallTimeout(std::chrono::seconds limit);
    static std::chrono::seconds defaultCallTimeout();

    // What the operations do, in the user's words, for the window that shows a long call
    // ("GetCtrlVendaAntec" -> "Carregando as vendas antecipadas"); an operation without a
    // title is shown with a general one.
    QHash<QString, QString> OperationTitles;
    QString operationTitle(const QString& operation) const;

    // Observers of every call (not owned); added ones are told in order.
    static void addCallObserver(CallObserver* observer);
    static void removeCallObserver(CallObserver* observer);

    AppServerObject& AppServer() { return m_appServer; }

    // Test hooks for the scenario runner: a fault injector that runs before every call of
    // every connection and may throw, and the number of calls made per operation.
    static std::function<void(const QString& operation)> faultHook;
    static int callCount(const QString& operation);
    static void resetCallCounts();

private:
    friend class AppServerObject;
    QVariant call(const QString& operation, QVariantList& args);

    std::unique_ptr<Internal::NetConnectionPrivate> d;
    AppServerObject m_appServer{*this};
};

// localhost, 127.0.0.0/8 and ::1: the addresses whose traffic never leaves the machine
// (the only ones reached over plain HTTP).
ADVSALE_DATA_EXPORT bool isLoopbackHost(QString host);

} // namespace adv
