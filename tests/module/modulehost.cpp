/*
 * Runs the host that the screen tests drive and hands them its control screen. start() has to
 * succeed before openControlScreen(), which uses the host it made. The interaction and the fault
 * hook are process-wide, so stop() resets both; it can run twice, as the destructor calls it
 * again.
 */
#include "modulehost.h"

#include "Cli_ZEL04200.h"
#include "fixtures.h"
#include "interaction.h"
#include "netconnection.h"
#include "usercontext.h"

#include <QDate>
#include <QMainWindow>

using namespace adv;

namespace advtest {

HostOptions moduleHostOptions(const QString& db)
{
    HostOptions o;
    o.modulePath = QStringLiteral(MODULE_FILE);
    o.database = db;
    o.operatorCode = QStringLiteral("OPER");
    o.processingDate = QDate(2026, 12, 18);
    return o;
}

TfrmCtrlVendaAnt* controlScreen()
{
    return Cli_ZEL04200::frmCtrlVendaAnt;
}

// m_db reads m_dir's path, so m_dir must stay declared before it.
ModuleHost::ModuleHost(RecordingInteraction& recorder, const QString& fileName)
    : m_recorder(recorder), m_db(QStringLiteral("sqlite:") + m_dir.filePath(fileName))
{
}

ModuleHost::~ModuleHost()
{
    stop();
}

bool ModuleHost::start()
{
    setInteraction(&m_recorder);
    m_host = std::make_unique<Host>(moduleHostOptions(m_db));
    // On failure the recorder stays installed until stop().
    if (!m_host->start())
        return false;
    // The code must match operatorCode in moduleHostOptions().
    fixtures::addOperator(m_db, QStringLiteral("OPER"), QStringLiteral("Operador"),
                          {QStringLiteral("all")});
    return true;
}

TfrmCtrlVendaAnt* ModuleHost::openControlScreen()
{
    m_host->mainWindow()->show();
    if (!m_host->callIniProc())
        return nullptr;
    TfrmCtrlVendaAnt* screen = controlScreen();
    // The screen's start-up connects through the context; set here as well so that its
    // calls reach the embedded server whatever the start-up did.
    if (screen) {
        screen->netCtrlVendaAnt->Host = WebURL();
        screen->netCtrlVendaAnt->Port = WebPort();
    }
    return screen;
}

void ModuleHost::stop()
{
    TNetConnection::faultHook = nullptr;
    // Destroyed before the recorder is uninstalled, so prompts raised during shutdown still reach
    // it.
    m_host.reset();
    setInteraction(nullptr);
}

} // namespace advtest
