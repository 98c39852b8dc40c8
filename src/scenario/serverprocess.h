#pragma once
// The scenario's server as a process of its own (`server process`): advsale-server over
// the scenario's database in a folder private to the runner's user. When the runner runs
// as root, the host's part of the run then acts as an unprivileged user, so that the
// database is out of the host's reach for real, not only by its code's good manners.

#include <QString>

#include <memory>

class QProcess;

namespace adv::scenario {

class ServerProcess
{
public:
    ServerProcess(QString program, QString db, QString tokenFile);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts it on 127.0.0.1:`port` (0: a free one) and waits until it listens; the port
    // it listens on. Throws adv::Error with what the server said.
    quint16 start(quint16 port);
    void stop();

private:
    QString m_program, m_db, m_tokenFile;
    std::unique_ptr<QProcess> m_process;
};

// The user the host's part acts as: root's runs act as "nobody" from dropHostUser() on
// (the effective ids only, so that restoreOwner() can take the runner's back to clean up).
bool dropHostUser();
void restoreOwner();
bool hostUserDropped();

// "" when this process holds no database: no Qt SQL connection and no open file of the
// database folder or of any database kind; otherwise what it holds. When the host's user
// was dropped, the database file must also be unreadable to it.
QString databaseHeld(const QString& dbPath);

} // namespace adv::scenario
