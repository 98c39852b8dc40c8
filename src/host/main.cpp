// The back-office host: reads the user's context, opens the database (starting the
// embedded server when none is configured) and offers the module's screen in its menu.

#include "host.h"

#include "dialoginteraction.h"
#include "errors.h"
#include "guard.h"
#include "interaction.h"
#include "layoutmemory.h"
#include "spareblocks.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMainWindow>
#include <QStandardPaths>
#include <QTranslator>

#include <cstdio>
#include <cstring>

int main(int argc, char* argv[])
{
    // The help needs no window system: it is answered before the application connects to one.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(adv::optionsHelp().toLocal8Bit().constData(), stdout);
            return 0;
        }
    }
    // Every event runs through the application's exception handler, and whatever a person
    // answers goes through real dialogs.
    adv::GuardedApplication app(argc, argv);
    // A screen that loads its period again reuses the blocks of the one it dropped.
    adv::setSpareBlockLimit(adv::clientSpareBlockLimit);
    adv::DialogInteraction dialogs;
    adv::setInteraction(&dialogs);
    QApplication::setOrganizationName(QStringLiteral("advsale"));
    QApplication::setApplicationName(QStringLiteral("advsale"));

    const QStringList args = QApplication::arguments();
    // Each operator's window sizes, splitters and column widths, kept between sessions.
    adv::setLayoutFile(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
                       QStringLiteral("/layout.ini"));

    adv::HostOptions options;
    QString configError;
    try {
        options = adv::parseHostOptions(args);
    } catch (const adv::Error& e) {
        // Keep running on the defaults; the cause is shown once the window is up.
        configError = e.text();
    }
    // Without a language of its own the host speaks the system's, when that is English.
    if (options.language.isEmpty())
        options.language = adv::systemLanguage();
    if (options.language != u"en")
        adv::installQtPortugueseTexts();

    // A person signs in before any module is loaded; Escape in the dialog quits.
    options.signIn = adv::HostOptions::SignIn::Dialog;
    adv::Host host(options);
    host.mainWindow()->show();
    if (!configError.isEmpty())
        adv::interaction().showMessage(adv::MessageKind::Error, configError);
    if (host.start() && !host.signIn()) {
        adv::setInteraction(nullptr);
        return 0;
    }
    const int status = app.exec();
    adv::setInteraction(nullptr);
    return status;
}
