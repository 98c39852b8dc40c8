#pragma once
// The framework's data module on the application server ("Framework.dtmDBGeral"): where
// the host routines and the query component read, since a desktop holds no database
// connection. Calls go over the user's context (host, port, session token) with the
// process-wide transport and time limit, like every screen's call.

#include "advsale_context_export.h"

#include <QString>
#include <QVariant>

#include <memory>

namespace adv {

class TNetConnection;

// Where a server is and who calls it.
struct ADVSALE_CONTEXT_EXPORT ServerEndpoint
{
    QString host;
    int port = 0;
    QString token;
    bool operator==(const ServerEndpoint&) const = default;
};

// A connection to the framework's data module of one server.
class ADVSALE_CONTEXT_EXPORT FrameworkServer
{
public:
    explicit FrameworkServer(const ServerEndpoint& endpoint);
    ~FrameworkServer();
    FrameworkServer(const FrameworkServer&) = delete;
    FrameworkServer& operator=(const FrameworkServer&) = delete;

    // Calls `operation` and takes its answer's envelope apart: the data, or Error with the
    // server's refusal. Every failure of the call raises Error (ConnectionError).
    QVariant call(const QString& operation, const QVariantList& args = {});
    const ServerEndpoint& endpoint() const { return m_endpoint; }
    TNetConnection& connection() { return *m_net; }

private:
    ServerEndpoint m_endpoint;
    std::unique_ptr<TNetConnection> m_net;
};

// The server of the user's context, for the user-interface thread (made again when the
// context names another server or session). Throws Error when no server is configured.
ADVSALE_CONTEXT_EXPORT FrameworkServer& contextServer();
// Drops its connection (done at the latest when the application object goes).
ADVSALE_CONTEXT_EXPORT void closeContextServer();

} // namespace adv
