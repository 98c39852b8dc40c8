#include "host.h"

#include "appserver.h"
#include "callfeedback.h"
#include "dbgeral.h"
#include "errors.h"
#include "frmpadraogrid.h"
#include "guard.h"
#include "interaction.h"
#include "layoutmemory.h"
#include "modulelibrary.h"
#include "netconnection.h"
#include "serverdata.h"
#include "signindialog.h"
#include "statusline.h"
#include "usercontext.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPointer>
#include <QRandomGenerator>
#include <QScreen>
#include <QSet>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTranslator>

#include <algorithm>

namespace adv {

namespace {

QString defaultModulePath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Pkg_ZEL04200");
}

QString defaultDatabasePath()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return dir + QStringLiteral("/advsale.sqlite");
}

// A plain path is a SQLite file.
// The embedded server listens on loopback, where any local process could reach it; a
// token made for this run keeps it to this host.
QByteArray sessionToken()
{
    QByteArray bytes(24, Qt::Uninitialized);
    for (char& c : bytes)
        c = char(QRandomGenerator::system()->bounded(256));
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// The host's own texts, which its English translation replaces.
QString hostText(const char* text)
{
    return QCoreApplication::translate("Host", text);
}

void reportError(const QString& text)
{
    interaction().showMessage(MessageKind::Error, text);
}

} // namespace

void installQtPortugueseTexts()
{
    auto* texts = new QTranslator(QCoreApplication::instance());
    if (texts->load(QLocale(QLocale::Portuguese, QLocale::Brazil), QStringLiteral("qtbase"),
                    QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(texts);
    else
        delete texts;
}

struct Host::Impl
{
    HostOptions options;
    std::unique_ptr<QTranslator> texts; // the host's texts in the chosen language
    QString database;
    std::unique_ptr<QMainWindow> window;
    QMdiArea* mdi = nullptr;
    QLabel* statusContext = nullptr;
    QLabel* statusMessage = nullptr;
    QString screenBranch; // the branch a screen works on, as it names it
    ModuleLibrary module;
    std::unique_ptr<AppServer> server;
    int serverPort = 0;
    UserContext context;
    QSet<QWidget*> windowsBefore;
    std::unique_ptr<QObject> quitGuard;

    void startEmbeddedServer();
    bool demoDatabase() const;
    // Opens the operator's session; the refusal's text, or "" when signed in.
    QString openSession(const QString& code, const QString& password);
    void closeSession() noexcept;
    std::unique_ptr<TNetConnection> session; // the connection that signed in

    void buildWindow(Host* host);
    QString aboutText() const;
    void updateStatus();
};

namespace {

// Quitting asks each open screen about the row it holds unsaved (save, discard or go back),
// as closing the screen itself does; going back on one keeps the host running.
class QuitGuard : public QObject
{
public:
    explicit QuitGuard(QMdiArea* mdi) : m_mdi(mdi) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Close)
            return QObject::eventFilter(watched, event);
        for (QMdiSubWindow* sub : m_mdi->subWindowList()) {
            auto* form = qobject_cast<TfrmPadraoGrid*>(sub->widget());
            if (form && !form->confirmPendingChanges()) {
                event->ignore();
                return true;
            }
        }
        return false;
    }

private:
    QMdiArea* m_mdi;
};

// The multi-document area without its own Ctrl+Tab: the screens' grids use it to leave a
// grid (Tab moves between cells there). Switching windows is Ctrl+F6 and Ctrl+Shift+F6, the
// Window menu's items, as in other programs with several document windows.
class HostMdiArea : public QMdiArea
{
public:
    using QMdiArea::QMdiArea;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Tab || key == Qt::Key_Backtab)
                return QAbstractScrollArea::eventFilter(watched, event); // to the focus
        }
        return QMdiArea::eventFilter(watched, event);
    }
};

} // namespace

void Host::Impl::buildWindow(Host* host)
{
    window = std::make_unique<QMainWindow>();
    window->setObjectName(QStringLiteral("frmPrincipal"));
    window->setWindowTitle(hostText("Retaguarda - Venda Antecipada"));
    // Within the screen's free area, with room left for the window's frame and title: on a
    // small screen the status bar stays in sight.
    QSize size(1200, 760);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size() - QSize(24, 64));
    window->resize(size);

    mdi = new HostMdiArea(window.get());
    mdi->setObjectName(QStringLiteral("mdiPrincipal"));
    mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    window->setCentralWidget(mdi);
    quitGuard = std::make_unique<QuitGuard>(mdi);
    window->installEventFilter(quitGuard.get());

    QMenuBar* bar = window->menuBar();
    QMenu* file = bar->addMenu(hostText("&Arquivo"));
    QAction* quit = file->addAction(hostText("&Sair"));
    quit->setObjectName(QStringLiteral("actSair"));
    QObject::connect(quit, &QAction::triggered, window.get(), &QMainWindow::close);

    QMenu* sales = bar->addMenu(hostText("&Vendas"));
    QAction* ctrl = sales->addAction(hostText("&Controle Venda Antecipada"));
    ctrl->setObjectName(QStringLiteral("actCtrlVendaAnt"));
    QObject::connect(ctrl, &QAction::triggered, window.get(), [host] { host->callIniProc(); });

    QMenu* windows = bar->addMenu(hostText("&Janela"));
    QAction* cascade = windows->addAction(hostText("&Cascata"));
    QObject::connect(cascade, &QAction::triggered, mdi, &QMdiArea::cascadeSubWindows);
    QAction* tile = windows->addAction(hostText("&Lado a lado"));
    QObject::connect(tile, &QAction::triggered, mdi, &QMdiArea::tileSubWindows);
    windows->addSeparator();
    QAction* next = windows->addAction(hostText("&Próxima janela"));
    next->setObjectName(QStringLiteral("actProximaJanela"));
    next->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F6));
    QObject::connect(next, &QAction::triggered, mdi, &QMdiArea::activateNextSubWindow);
    QAction* previous = windows->addAction(hostText("Janela &anterior"));
    previous->setObjectName(QStringLiteral("actJanelaAnterior"));
    previous->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F6));
    QObject::connect(previous, &QAction::triggered, mdi, &QMdiArea::activatePreviousSubWindow);

    QMenu* help = bar->addMenu(hostText("Aj&uda"));
    QAction* about = help->addAction(hostText("&Sobre"));
    about->setObjectName(QStringLiteral("actSobre"));
    QObject::connect(about, &QAction::triggered, window.get(),
                     [this] { interaction().showMessage(MessageKind::Information, aboutText()); });

    statusMessage = new QLabel(window.get());
    statusMessage->setObjectName(QStringLiteral("lblStatusMensagem"));
    window->statusBar()->addWidget(statusMessage, 1);
    statusContext = new QLabel(window.get());
    statusContext->setObjectName(QStringLiteral("lblStatusContexto"));
    window->statusBar()->addPermanentWidget(statusContext);
    // The screens name the branch they work on and what they last did.
    setStatusLine({[this](const QString& code, const QString& name) {
                       screenBranch = name.isEmpty() || code.isEmpty()
                                          ? code
                                          : QStringLiteral("%1 - %2").arg(code, name);
                       updateStatus();
                   },
                   [this](const QString& text) { statusMessage->setText(text); }});
    updateStatus();
}

// The module's file and units, as its package table lists them.
QString Host::Impl::aboutText() const
{
    QString text = hostText("Retaguarda - Venda Antecipada") + QLatin1Char('\n');
    const PackageInfoTable* table = module.packageInfo();
    if (!table)
        return text + hostText("Módulo não carregado.");
    QStringList units;
    for (int i = 0; i < table->unitCount; ++i)
        units << QString::fromLatin1(table->units[i].name);
    return text + hostText("Módulo: %1\nUnidades: %2")
                      .arg(module.fileName(), units.join(QStringLiteral(", ")));
}

void Host::Impl::updateStatus()
{
    const QDate date =
        options.processingDate.isValid() ? options.processingDate : QDate::currentDate();
    // The token stays out of everything shown.
    QString serverText = options.serverHost.isEmpty()
                             ? (serverPort ? hostText("embutido (127.0.0.1:%1)").arg(serverPort)
                                           : hostText("embutido"))
                             : QStringLiteral("%1%2:%3")
                                   .arg(options.serverTls ? QStringLiteral("https://") : QString(),
                                        options.serverHost)
                                   .arg(options.serverPort);
    statusContext->setText(
        hostText("Operador: %1   Filial: %2   Data: %3   Servidor: %4")
            .arg(options.operatorCode.isEmpty() ? QStringLiteral("-") : options.operatorCode,
                 !screenBranch.isEmpty()    ? screenBranch
                 : options.branch.isEmpty() ? QStringLiteral("-")
                                            : options.branch,
                 date.toString(QStringLiteral("dd/MM/yyyy")), serverText));
}

Host::Host(HostOptions options) : d(std::make_unique<Impl>())
{
    d->options = std::move(options);
    if (d->options.modulePath.isEmpty())
        d->options.modulePath = defaultModulePath();
    // Only the embedded server has a database here; a remote server's desktop has none.
    if (d->options.serverHost.isEmpty())
        d->database = databaseTarget(d->options.database.isEmpty() ? defaultDatabasePath()
                                                                   : d->options.database);
    // The host's texts in English, from the translation beside the executable; without it
    // (or in Portuguese) the built-in texts stay.
    if (d->options.language == u"en") {
        auto texts = std::make_unique<QTranslator>();
        if (texts->load(QStringLiteral("advsale_en"), QCoreApplication::applicationDirPath()) &&
            QCoreApplication::installTranslator(texts.get()))
            d->texts = std::move(texts);
    }
    d->buildWindow(this);
}

Host::~Host()
{
    saveLayout(d->window.get());
    unloadModule();
    d->closeSession();
    setStatusLine({});
    d->window.reset();
    if (d->texts)
        QCoreApplication::removeTranslator(d->texts.get());
    // The framework's connection to the server goes before the server does.
    closeContextServer();
    if (d->server)
        d->server->stop();
}

void Host::Impl::startEmbeddedServer()
{
    const bool defaultFile = options.database.isEmpty();
    if (defaultFile)
        QDir().mkpath(QFileInfo(defaultDatabasePath()).absolutePath());
    // The default file gets the demo data on its first run; a named database only its
    // schema.
    if (defaultFile) {
        seedDemo(database);
        // A demo file made before operators had passwords gets the demo ones.
        ensureDemoPasswords(database);
    } else
        initDatabase(database);

    ServerOptions so;
    so.db = database;
    so.listen = QStringLiteral("127.0.0.1:0");
    so.token = options.token.isEmpty() ? sessionToken() : options.token.toUtf8();
    so.logRequests = false;
    auto started = std::make_unique<AppServer>(so);
    started->start();
    server = std::move(started);
    serverPort = server->port();
    context.serverHost = QStringLiteral("127.0.0.1");
    context.serverPort = serverPort;
    context.serverTls = false; // in-process, on loopback: plain HTTP
    context.serverCaFile.clear();
    context.token = QString::fromUtf8(so.token);
}

bool Host::start()
{
    UserContext& c = d->context;
    c.operatorCode = d->options.operatorCode;
    c.branch = d->options.branch;
    c.perBranch = d->options.perBranch;
    c.processingDate = d->options.processingDate;
    c.serverHost = d->options.serverHost;
    c.serverPort = d->options.serverPort;
    c.serverTls = d->options.serverTls;
    c.serverCaFile = d->options.serverCaFile;
    c.token = d->options.token;
    c.database = d->database;
    c.language = d->options.language;
    // Published first, so that the screens see the user's values even when a later step
    // fails.
    setUserContext(c);
    TNetConnection::setDefaultCallTimeout(std::chrono::seconds(d->options.callTimeoutSeconds));
    installCallFeedback();
    if (!d->options.reportsDir.isEmpty())
        setReportsDir(d->options.reportsDir);

    bool ok = true;
    auto attempt = [&](auto&& step) {
        try {
            step();
        } catch (const Error& e) {
            reportError(e.text());
            ok = false;
        } catch (const std::exception& e) {
            reportError(QString::fromLocal8Bit(e.what()));
            ok = false;
        }
    };
    // A remote server's desktop reads only through it (options from the command line are
    // refused earlier; this is for hosts built in code).
    if (!c.serverHost.isEmpty() && !d->options.database.isEmpty()) {
        reportError(hostText("O banco de dados só é informado para o servidor embutido: com o "
                             "servidor de aplicação %1 configurado, o banco é o dele.")
                        .arg(c.serverHost));
        ok = false;
    }
    if (c.serverHost.isEmpty() && d->options.embeddedServer && !d->serverPort)
        attempt([&] {
            try {
                d->startEmbeddedServer();
            } catch (const Error& e) {
                throw Error(hostText("O servidor de aplicação embutido não pôde ser iniciado: %1")
                                .arg(e.text()));
            }
        });
    setUserContext(c);
    // Every connection of the host (the sign-in's, the module's) reaches the server so.
    TNetConnection::setDefaultTransport({c.serverTls, c.serverCaFile});
    d->updateStatus();
    return ok;
}

bool Host::Impl::demoDatabase() const
{
    return options.database.isEmpty() && options.serverHost.isEmpty() && options.embeddedServer;
}

QString Host::Impl::openSession(const QString& code, const QString& password)
{
    auto net = std::make_unique<TNetConnection>();
    net->Host = context.serverHost;
    net->Port = context.serverPort;
    // The password check is slow by design (and slower on a busy server): the sign-in is
    // not held to a short limit set for the screens' calls.
    net->setCallTimeout(std::max(net->callTimeout(), std::chrono::seconds(15)));
    TNetConnection::SignedIn s;
    try {
        s = net->signIn(code, password);
    } catch (const Error& e) {
        return e.text();
    }
    closeSession();
    session = std::move(net);
    context.operatorCode = s.operatorCode;
    context.token = s.token;
    options.operatorCode = s.operatorCode;
    setUserContext(context);
    updateStatus();
    return QString();
}

void Host::Impl::closeSession() noexcept
{
    if (!session)
        return;
    // A server that is gone or hung must not hold the host's exit for long.
    session->setCallTimeout(std::chrono::seconds(2));
    try {
        session->signOut();
    } catch (...) {
    }
    session.reset();
}

bool Host::signIn()
{
    switch (d->options.signIn) {
    case HostOptions::SignIn::ServiceToken:
        return true;
    case HostOptions::SignIn::Password: {
        QString code = d->options.operatorCode;
        QString password = d->options.password;
        if (d->demoDatabase() && password.isEmpty()) {
            if (code.isEmpty())
                code = demoOperator;
            password = QString::fromUtf8(demoPassword(code));
        }
        const QString refusal = d->openSession(code, password);
        if (!refusal.isEmpty())
            reportError(refusal);
        return refusal.isEmpty();
    }
    case HostOptions::SignIn::Dialog:
        break;
    }
    SignInDialog dialog(d->window.get(), [this](const QString& code, const QString& password) {
        return d->openSession(code, password);
    });
    // On the demo database the demo operator and password are offered, so that Enter goes
    // straight on.
    QString code = d->options.operatorCode;
    QString password;
    if (d->demoDatabase()) {
        if (code.isEmpty())
            code = demoOperator;
        password = QString::fromUtf8(demoPassword(code));
    }
    dialog.fill(code, password);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    restoreLayout(d->window.get()); // the main window as this operator left it
    // The keys go on to the main window, whose menu comes next.
    d->window->activateWindow();
    QApplication::setActiveWindow(d->window.get());
    return true;
}

QMainWindow* Host::mainWindow()
{
    return d->window.get();
}

QMdiArea* Host::mdiArea()
{
    return d->mdi;
}

QMdiSubWindow* Host::subWindowOf(QWidget* widget)
{
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (auto* sub = qobject_cast<QMdiSubWindow*>(w))
            return sub;
    return nullptr;
}

bool Host::loadModule()
{
    if (d->module.isLoaded())
        return true;
    try {
        // Windows without a parent that appear from now on are the module's (its dialogs,
        // owned by the application): they are destroyed before the library goes.
        d->windowsBefore.clear();
        for (QWidget* w : QApplication::topLevelWidgets())
            d->windowsBefore.insert(w);
        d->module.load(d->options.modulePath);
        return true;
    } catch (const Error& e) {
        reportError(e.text());
    } catch (const std::exception& e) {
        reportError(QString::fromLocal8Bit(e.what()));
    }
    return false;
}

bool Host::moduleLoaded() const
{
    return d->module.isLoaded();
}

bool Host::callIniProc()
{
    if (!d->module.isLoaded() && !loadModule())
        return false;
    try {
        d->module.iniProc();
        return true;
    } catch (...) {
        handleException(std::current_exception());
    }
    return false;
}

void Host::unloadModule()
{
    if (!d->module.isLoaded())
        return;
    // The module's screens run code of the library: they go before it does.
    if (d->mdi) {
        for (QMdiSubWindow* sub : d->mdi->subWindowList())
            delete sub;
    }
    QList<QPointer<QWidget>> moduleWindows;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (!w->parentWidget() && w != d->window.get() && !d->windowsBefore.contains(w))
            moduleWindows << w;
    for (const QPointer<QWidget>& w : moduleWindows)
        delete w.data(); // null when an earlier one took it along
    try {
        d->module.unload();
    } catch (const Error& e) {
        reportError(e.text());
    } catch (const std::exception& e) {
        reportError(QString::fromLocal8Bit(e.what()));
    }
}

const HostOptions& Host::options() const
{
    return d->options;
}

int Host::embeddedServerPort() const
{
    return d->serverPort;
}

QString Host::databaseName() const
{
    return d->database;
}

} // namespace adv
