#pragma once
// The connection to the application server: a named remote data module on a host and
// port, called by operation name with positional arguments over HTTP and JSON. Each call
// blocks until the answer comes; one keep-alive connection per component.

#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

namespace adv {

namespace Internal {
struct NetConnectionPrivate;
}

class TNetConnection;

// The application-server object of a connection; operations are called on it by name.
class AppServerObject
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

class TNetConnection : public QObject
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

} // namespace adv
