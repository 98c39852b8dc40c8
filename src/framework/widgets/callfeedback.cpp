#include "callfeedback.h"

#include "progress.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QThread>
#include <QWidget>

namespace adv {

namespace {

// Only the user-interface thread's calls have a screen to show them on.
bool onScreenThread()
{
    return qApp && QThread::currentThread() == qApp->thread();
}

QWidget* progressOwner()
{
    if (QWidget* active = QApplication::activeWindow())
        return active->objectName() == QLatin1String("frmShowAvi") ? active->parentWidget()
                                                                   : active;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && !top->parentWidget())
            return top;
    return nullptr;
}

} // namespace

CallFeedback::CallFeedback(std::chrono::milliseconds progressAfter) : m_progressAfter(progressAfter)
{
}

void CallFeedback::callStarted(const TNetConnection&, const QString&)
{
    if (!onScreenThread())
        return;
    // Its own entry on Qt's cursor stack, above whatever the screen set: taken off again
    // at the end, the screen's cursor is what remains.
    if (m_depth++ == 0)
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

void CallFeedback::callWaiting(const TNetConnection& connection, const QString& operation,
                               std::chrono::milliseconds elapsed)
{
    if (!onScreenThread() || elapsed < m_progressAfter)
        return;
    if (!m_showing && progressVisible())
        return; // the screen's own window says what goes on
    const long long seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    if (m_showing && seconds == m_shownSeconds)
        return;
    // The thread stays blocked in the call: ActiveShowAvi paints at once, and the seconds
    // that change show that the program is alive.
    const QString text = QCoreApplication::translate(
                             "callfeedback", "%1\nAguardando o servidor de aplicação: %2 s de %3 s")
                             .arg(connection.operationTitle(operation))
                             .arg(seconds)
                             .arg(connection.callTimeout().count());
    // The owner chosen at the first showing stays: the window may since have become the
    // active one itself.
    if (!m_showing)
        m_owner = progressOwner();
    ActiveShowAvi(m_owner, progressKindCall, text);
    m_showing = true;
    m_shownSeconds = seconds;
}

void CallFeedback::callFinished(const TNetConnection&, const QString&)
{
    if (!onScreenThread() || m_depth == 0)
        return;
    if (--m_depth > 0)
        return;
    if (m_showing)
        DeactiveShowAvi();
    m_showing = false;
    m_shownSeconds = -1;
    m_owner = nullptr;
    QApplication::restoreOverrideCursor();
}

void installCallFeedback()
{
    static CallFeedback feedback;
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    TNetConnection::addCallObserver(&feedback);
}

} // namespace adv
