// The back-office host: reads the user's context, opens the database (starting the
// embedded server when none is configured) and offers the module's screen in its menu.

#include "host.h"

#include "dialoginteraction.h"
#include "errors.h"
#include "guard.h"
#include "interaction.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMainWindow>
#include <QTranslator>

#include <cstdio>

int main(int argc, char* argv[])
{
    // Every event runs through the application's exception handler, and whatever a person
    // answers goes through real dialogs.
    adv::GuardedApplication app(argc, argv);
    adv::DialogInteraction dialogs;
    adv::setInteraction(&dialogs);
    QApplication::setOrganizationName(QStringLiteral("advsale"));
    QApplication::setApplicationName(QStringLiteral("advsale"));
    adv::installQtPortugueseTexts();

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
    const int status = app.exec();
    adv::setInteraction(nullptr);
    return status;
}
