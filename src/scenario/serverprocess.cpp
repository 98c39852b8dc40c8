/*
 * Runs advsale-server as a child process over a scenario's database, and checks that this process
 * has no hold on that database itself. ServerProcess owns at most one QProcess and stops it before
 * starting another. The free functions switch the effective user of the whole process and share
 * one flag, g_dropped, which databaseHeld() also reads to decide how far it can check.
 */
#include "serverprocess.h"

#include "errors.h"
#include "serverclient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>

#include <unistd.h>

namespace adv::scenario {

namespace {

constexpr uid_t nobody = 65534;
// Set by a successful dropHostUser(), cleared by a full restoreOwner(); process-wide, as the
// effective ids are.
bool g_dropped = false;

} // namespace

ServerProcess::ServerProcess(QString program, QString db, QString tokenFile)
    : m_program(std::move(program)), m_db(std::move(db)), m_tokenFile(std::move(tokenFile))
{
}

ServerProcess::~ServerProcess()
{
    stop();
}

// The earlier process is stopped first, so a restart can ask for the same port. After a throw
// m_process stays set, and stop() or the next start() ends it.
quint16 ServerProcess::start(quint16 port)
{
    stop();
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->start(m_program,
                     {QStringLiteral("serve"), QStringLiteral("--db"), m_db,
                      QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port),
                      QStringLiteral("--token-file"), m_tokenFile, QStringLiteral("--threads"),
                      QStringLiteral("2")});
    if (!m_process->waitForStarted(10000))
        throw Error(
            QStringLiteral("advsale-server did not start: %1").arg(m_process->errorString()));
    QByteArray said;
    // A result of 0 counts as failure, and `said` then goes into the error.
    if (const quint16 listening =
            fixtures::listeningPort(*m_process, std::chrono::seconds(15), said))
        return listening;
    throw Error(QStringLiteral("advsale-server did not listen: %1")
                    .arg(QString::fromLocal8Bit(said).trimmed()));
}

void ServerProcess::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        // Asks first and waits up to 5 s, so that the server can shut down by itself; kill() is
        // for one that does not.
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(2000);
        }
    }
    m_process.reset();
}

bool dropHostUser()
{
    // A repeated call changes nothing, and a runner that is not root gets false with its ids
    // untouched.
    if (g_dropped || ::geteuid() != 0)
        return g_dropped;
    // The group goes first: once the effective user is no longer root, the process may not switch
    // to that group.
    if (::setegid(nobody) != 0 || ::seteuid(nobody) != 0)
        throw Error(QStringLiteral("cannot act as the unprivileged user"));
    g_dropped = true;
    return true;
}

void restoreOwner()
{
    if (!g_dropped)
        return;
    // The reverse order: root's user id comes back first, so that the group change is made with
    // its rights. The flag clears only when both succeed.
    if (::seteuid(0) == 0 && ::setegid(0) == 0)
        g_dropped = false;
}

bool hostUserDropped()
{
    return g_dropped;
}

QString databaseHeld(const QString& dbPath)
{
    QStringList held;
    for (const QString& name : QSqlDatabase::connectionNames())
        held << QStringLiteral("Qt SQL connection %1").arg(name);
    const QString folder = QFileInfo(dbPath).absolutePath();
    // Each entry links to what a descriptor has open, so files opened by a library in this process
    // show up too.
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFileInfo(fds.filePath(fd)).symLinkTarget();
        if (target.startsWith(folder) || target.endsWith(QLatin1String(".db")) ||
            target.endsWith(QLatin1String(".sqlite")) || target.endsWith(QLatin1String("-wal")))
            held << QStringLiteral("open file %1").arg(target);
    }
    // Tried only after the drop, since root could read the file whatever its mode.
    if (g_dropped) {
        QFile file(dbPath);
        if (file.open(QIODevice::ReadOnly))
            held << QStringLiteral("the host's user can read %1").arg(dbPath);
    }
    return held.join(QStringLiteral("; "));
}

} // namespace adv::scenario
