#include "serverdata.h"

#include "errors.h"
#include "netconnection.h"
#include "routines.h"
#include "usercontext.h"

#include <QCoreApplication>

namespace adv {

FrameworkServer::FrameworkServer(const ServerEndpoint& endpoint)
    : m_endpoint(endpoint), m_net(std::make_unique<TNetConnection>())
{
    m_net->setObjectName(QStringLiteral("netFramework"));
    m_net->ServerName = QStringLiteral("Framework.dtmDBGeral");
    m_net->Host = endpoint.host;
    m_net->Port = endpoint.port;
    m_net->setToken(endpoint.token);
    m_net->OperationTitles = {
        {QStringLiteral("GetQuery"), QCoreApplication::translate("serverdata", "Consultando")},
        {QStringLiteral("GetReportRun"),
         QCoreApplication::translate("serverdata", "Executando o relatório")},
        {QStringLiteral("GetReportPage"),
         QCoreApplication::translate("serverdata", "Recebendo as linhas do relatório")},
    };
}

FrameworkServer::~FrameworkServer() = default;

QVariant FrameworkServer::call(const QString& operation, const QVariantList& args)
{
    return CheckResultServ(m_net->AppServer().call(operation, args));
}

namespace {

std::unique_ptr<FrameworkServer>& current()
{
    static std::unique_ptr<FrameworkServer> server;
    return server;
}

} // namespace

FrameworkServer& contextServer()
{
    std::unique_ptr<FrameworkServer>& server = current();
    const UserContext& c = userContext();
    if (c.serverHost.isEmpty() || c.serverPort <= 0)
        throw Error(QCoreApplication::translate("serverdata",
                                                "O servidor de aplicação não está configurado."));
    const ServerEndpoint endpoint{c.serverHost, c.serverPort, c.token};
    if (!server || !(server->endpoint() == endpoint)) {
        if (!server)
            qAddPostRoutine(closeContextServer); // its socket goes before the application
        server = std::make_unique<FrameworkServer>(endpoint);
    }
    return *server;
}

void closeContextServer()
{
    current().reset();
}

} // namespace adv
