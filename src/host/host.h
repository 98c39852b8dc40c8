#pragma once
// The host application as a library: main window, the user's context, the database, the
// embedded application server and the module. `advsale` (main.cpp) is a thin shell over
// it; the scenario runner builds the same Host in its own process.
//
// Notes for code that drives a Host (tests, the scenario runner):
// - Create the QApplication first and install the interaction service you want
//   (RecordingInteraction) before start(): every failure the host reports goes through
//   adv::interaction().showMessage(MessageKind::Error, text) and nothing else.
// - With serverHost set, start() connects to that server and starts none of its own; the
//   host opens no database then (`database` must stay empty): the branch list, processing
//   dates, rights and reports are read through that server.
// - The module's screens are MDI children of mainWindow(): the control screen widget
//   (objectName "frmCtrlVendaAnt") sits inside a QMdiSubWindow of mdiArea(); that
//   subwindow carries the window state (normal/minimized/maximized) and its visibility
//   (closing it only hides it). subWindowOf() finds it.
// - The token is kept only here and in the connection; it is never logged or shown.

#include <QDate>
#include <QString>
#include <QStringList>

#include <memory>

class QMainWindow;
class QMdiArea;
class QMdiSubWindow;
class QWidget;

namespace adv {

struct HostOptions
{
    // The user's working values that the module reads through the host framework.
    QString operatorCode;   // Operador
    QString branch;         // FiliProc: the processing branch
    bool perBranch = false; // ModuFili: the module works on the processing branch only
    QDate processingDate;   // the host's own processing date; invalid means today

    // The application server. An empty host means the embedded default when
    // embeddedServer is true: a server started in-process on 127.0.0.1 (free port).
    QString serverHost;
    int serverPort = 0;
    // HTTPS to that server, its certificate checked against the system's authorities or,
    // when set, only those of serverCaFile (PEM). A server beyond loopback is reached only
    // over HTTPS.
    bool serverTls = false;
    QString serverCaFile;
    QString token; // the shared service token; never shown or logged
    bool embeddedServer = true;

    // How the operator signs in (signIn()): with the service token as it is, acting as the
    // service operator (tests that drive a Host); with `password` (the scenario runner and
    // the screenshot tool); or through the sign-in dialog (the product).
    enum class SignIn { ServiceToken, Password, Dialog };
    SignIn signIn = SignIn::ServiceToken;
    QString password; // with SignIn::Password; set by code, never read from a file
    // The limit of every server call: to connect, and for the server to answer.
    int callTimeoutSeconds = 30;

    // The embedded server's database: a SQLite file path or a postgresql:// URL. Empty
    // means the local SQLite file in the user's data folder, created with demo data on
    // first run. Refused beside serverHost.
    QString database;

    // The module library; empty means Pkg_ZEL04200 beside the executable.
    QString modulePath;

    // The folder of report definitions; empty means "reports" beside the executable.
    QString reportsDir;

    // The screens' language: "en" for English; empty or "pt" for the built-in Portuguese.
    QString language;
};

// Reads the command line (arguments as QCoreApplication::arguments() gives them, the
// program name first) and the configuration file it names (--config FILE, INI); the
// command line wins over the file. Throws adv::Error with a user text when the
// configuration cannot be read or an option is malformed. `--help` text: optionsHelp().
HostOptions parseHostOptions(const QStringList& arguments);
QString optionsHelp();
// The language of the system's locale as the host's options name it: "en" for an English
// locale, else empty (the built-in Portuguese). Used when no --language is given.
QString systemLanguage();

// Qt's own texts (window menus, edit menus, standard dialogs) in Portuguese, when the
// system has them. Call once, after the application object exists.
void installQtPortugueseTexts();

class Host
{
public:
    explicit Host(HostOptions options);
    ~Host(); // unloads the module (Finalize, unload) and stops an embedded server
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Publishes the user's context and starts the embedded server
    // when no server is configured. A failure is reported in a message box with its
    // cause and start() returns false; the host keeps running (the window still works).
    bool start();

    // Signs the operator in as `signIn` says (after start()). The session's operator is
    // what Operador returns from then on and its token goes with every call. False when the
    // sign-in failed (reported in a message box) or the person left the dialog with Escape.
    bool signIn();

    QMainWindow* mainWindow();
    QMdiArea* mdiArea();
    // The MDI subwindow that holds `widget` (a module screen), or null.
    QMdiSubWindow* subWindowOf(QWidget* widget);

    // Loads the library and runs its Initialize. Failures (no such file, a missing
    // export) are reported in a message box; returns false then. Loading twice is a no-op.
    bool loadModule();
    bool moduleLoaded() const;
    // Loads the module if needed and calls its IniProc. An error that escapes IniProc is
    // reported by the application's exception handler; returns false then.
    bool callIniProc();
    // Finalize, then unload. Module screens must be gone first: it destroys them.
    void unloadModule();

    const HostOptions& options() const;
    // Port of the embedded server (0 when none runs).
    int embeddedServerPort() const;
    // The embedded server's database (resolved default path included); empty with a
    // remote server.
    QString databaseName() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace adv
