#pragma once
// The host the screens' tests drive, started the same way for each of them: the module's
// test build, a SQLite file of the test's own (the embedded server runs over it),
// operator OPER and 18/12/2026 as the host's date. The host acts with its service token in
// OPER's name. Test-only: linked by the module tests, never installed.

#include "host.h"

#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace adv {
class RecordingInteraction;
class TfrmCtrlVendaAnt;
} // namespace adv

namespace advtest {

adv::HostOptions moduleHostOptions(const QString& db);

// The control screen's one instance, or null before the first IniProc.
adv::TfrmCtrlVendaAnt* controlScreen();

// Runs `open`, which shows the modal window `window()` gives and returns once it has
// closed. While that window is shown and active (focus moves act at once only in the
// active window) `inside` runs on it; the window is closed after it if still open. True
// when `inside` ran.
template <class Window, class Inside, class Open>
bool whileShown(Window* (*window)(), const Inside& inside, const Open& open)
{
    bool ran = false;
    QTimer::singleShot(0, [&] {
        Window* w = window();
        if (w && w->isVisible() && QTest::qWaitForWindowActive(w)) {
            ran = true;
            inside(*w);
        }
        if (w && w->isVisible())
            w->close();
    });
    open();
    return ran;
}

class ModuleHost
{
public:
    // `fileName` names the SQLite file, in a folder of this host's own. `recorder` answers
    // for the person from start() to stop().
    ModuleHost(adv::RecordingInteraction& recorder, const QString& fileName);
    ~ModuleHost(); // stop()
    ModuleHost(const ModuleHost&) = delete;
    ModuleHost& operator=(const ModuleHost&) = delete;

    // Installs the recorder, starts the host over the file and adds OPER with every
    // branch. False when the host did not start (the recorder holds why).
    bool start();
    // Shows the main window, opens the control screen through IniProc and points its
    // connection at the embedded server; controlScreen(), null when none came up.
    adv::TfrmCtrlVendaAnt* openControlScreen();
    // The host goes (its module and server with it), no call is failed on purpose any
    // more, and the recorder is uninstalled.
    void stop();

    adv::Host* operator->() const { return m_host.get(); }
    // "sqlite:PATH" of the host's file.
    const QString& db() const { return m_db; }
    // A file beside the database, for what else a test writes.
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

private:
    adv::RecordingInteraction& m_recorder;
    QTemporaryDir m_dir;
    QString m_db;
    std::unique_ptr<adv::Host> m_host;
};

} // namespace advtest
