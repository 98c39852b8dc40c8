// The back-office host: reads the user's context, opens the database (starting the
// embedded server when none is configured) and offers the module's screen in its menu.

#include "host.h"

#include "errors.h"
#include "interaction.h"

#include <QApplication>
#include <QMainWindow>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("advsale"));
    QApplication::setApplicationName(QStringLiteral("advsale"));

    const QStringList args = QApplication::arguments();
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        std::fputs(qPrintable(adv::optionsHelp()), stdout);
        return 0;
    }

    adv::HostOptions options;
    QString configError;
    try {
        options = adv::parseHostOptions(args);
    } catch (const adv::Error& e) {
        // Keep running on the defaults; the cause is shown once the window is up.
        configError = e.text();
    }

    adv::Host host(options);
    host.mainWindow()->show();
    if (!configError.isEmpty())
        adv::interaction().showMessage(adv::MessageKind::Error, configError);
    host.start();
    return app.exec();
}
