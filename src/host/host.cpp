#include "host.h"

#include "errors.h"
#include "interaction.h"
#include "modulelibrary.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QStandardPaths>
#include <QStatusBar>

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

void reportError(const QString& text)
{
    interaction().showMessage(MessageKind::Error, text);
}

} // namespace

struct Host::Impl
{
    HostOptions options;
    QString database;
    std::unique_ptr<QMainWindow> window;
    QMdiArea* mdi = nullptr;
    QLabel* statusContext = nullptr;
    ModuleLibrary module;
    int serverPort = 0;

    void buildWindow(Host* host);
    void updateStatus();
};

void Host::Impl::buildWindow(Host* host)
{
    window = std::make_unique<QMainWindow>();
    window->setObjectName(QStringLiteral("frmPrincipal"));
    window->setWindowTitle(QStringLiteral("Retaguarda - Venda Antecipada"));
    window->resize(1200, 760);

    mdi = new QMdiArea(window.get());
    mdi->setObjectName(QStringLiteral("mdiPrincipal"));
    mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    window->setCentralWidget(mdi);

    QMenuBar* bar = window->menuBar();
    QMenu* file = bar->addMenu(QStringLiteral("&Arquivo"));
    QAction* quit = file->addAction(QStringLiteral("&Sair"));
    quit->setObjectName(QStringLiteral("actSair"));
    QObject::connect(quit, &QAction::triggered, window.get(), &QMainWindow::close);

    QMenu* sales = bar->addMenu(QStringLiteral("&Vendas"));
    QAction* ctrl = sales->addAction(QStringLiteral("&Controle Venda Antecipada"));
    ctrl->setObjectName(QStringLiteral("actCtrlVendaAnt"));
    QObject::connect(ctrl, &QAction::triggered, window.get(), [host] { host->callIniProc(); });

    QMenu* windows = bar->addMenu(QStringLiteral("&Janela"));
    QAction* cascade = windows->addAction(QStringLiteral("&Cascata"));
    QObject::connect(cascade, &QAction::triggered, mdi, &QMdiArea::cascadeSubWindows);
    QAction* tile = windows->addAction(QStringLiteral("&Lado a lado"));
    QObject::connect(tile, &QAction::triggered, mdi, &QMdiArea::tileSubWindows);

    statusContext = new QLabel(window.get());
    window->statusBar()->addPermanentWidget(statusContext);
    updateStatus();
}

void Host::Impl::updateStatus()
{
    const QDate date =
        options.processingDate.isValid() ? options.processingDate : QDate::currentDate();
    // The token stays out of everything shown.
    QString server = options.serverHost.isEmpty()
                         ? (serverPort ? QStringLiteral("embutido (127.0.0.1:%1)").arg(serverPort)
                                       : QStringLiteral("embutido"))
                         : QStringLiteral("%1:%2").arg(options.serverHost).arg(options.serverPort);
    statusContext->setText(
        QStringLiteral("Operador: %1   Filial: %2   Data: %3   Servidor: %4")
            .arg(options.operatorCode.isEmpty() ? QStringLiteral("-") : options.operatorCode,
                 options.branch.isEmpty() ? QStringLiteral("-") : options.branch,
                 date.toString(QStringLiteral("dd/MM/yyyy")), server));
}

Host::Host(HostOptions options) : d(std::make_unique<Impl>())
{
    d->options = std::move(options);
    if (d->options.modulePath.isEmpty())
        d->options.modulePath = defaultModulePath();
    d->database = d->options.database.isEmpty() ? defaultDatabasePath() : d->options.database;
    d->buildWindow(this);
}

Host::~Host()
{
    unloadModule();
    d->window.reset();
}

bool Host::start()
{
    try {
        // Filled in with the context, the database and the embedded server.
        d->updateStatus();
        return true;
    } catch (const std::exception& e) {
        const auto* err = dynamic_cast<const Error*>(&e);
        reportError(err ? err->text() : QString::fromLocal8Bit(e.what()));
        return false;
    }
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
    try {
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
    } catch (const Abort&) {
    } catch (const Error& e) {
        reportError(e.text());
    } catch (const std::exception& e) {
        reportError(QString::fromLocal8Bit(e.what()));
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
