#include "Pkg_ZEL04200.h"

#include "Cli_ZEL04200.h"
#include "Cli_ZEL04210.h"
#include "Cli_ZEL04220.h"
#include "screencursor.h"
#include "usercontext.h"

#include <QApplication>
#include <QFileInfo>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTranslator>

#include <dlfcn.h>

#include <memory>

namespace {

// Dependency order: the module's own units last, filter dialog, report screen, control
// screen; the main unit has nothing to initialize.
const PackageUnitEntry units[] = {
    {"Cli_ZEL04220", &adv::Cli_ZEL04220::Initialization, nullptr},
    {"Cli_ZEL04210", &adv::Cli_ZEL04210::Initialization, nullptr},
    {"Cli_ZEL04200", &adv::Cli_ZEL04200::Initialization, nullptr},
    {"Pkg_ZEL04200", nullptr, nullptr},
};
const PackageInfoTable packageTable{int(std::size(units)), units};
bool initialized = false;

// The language resource module: a .qm with the library's base name beside the library.
// Installed when the library is attached (or at Initialize, when it was attached before
// the application object existed) and removed when it is detached.
class LanguageResource
{
public:
    LanguageResource() { attach(); }
    ~LanguageResource() { detach(); }

    void attach()
    {
        if (m_tried || !QCoreApplication::instance())
            return;
        m_tried = true;
        Dl_info info{};
        if (!dladdr(reinterpret_cast<void*>(&GetPackageInfoTable), &info) || !info.dli_fname)
            return;
        const QFileInfo library(QString::fromLocal8Bit(info.dli_fname));
        const QString base = library.absolutePath() + QLatin1Char('/') + library.completeBaseName();
        // The user's language picks its own resource (Pkg_ZEL04200_en.qm); the resource
        // without a language suffix serves every other case.
        QString qm = base + QStringLiteral(".qm");
        const QString language = adv::userContext().language;
        if (!language.isEmpty() && language != u"pt" &&
            QFileInfo::exists(base + QLatin1Char('_') + language + QStringLiteral(".qm")))
            qm = base + QLatin1Char('_') + language + QStringLiteral(".qm");
        if (!QFileInfo::exists(qm))
            return; // the built-in texts stay, silently
        auto translator = std::make_unique<QTranslator>();
        if (translator->load(qm) && QCoreApplication::installTranslator(translator.get()))
            m_translator = std::move(translator);
    }

    void detach()
    {
        if (m_translator && QCoreApplication::instance())
            QCoreApplication::removeTranslator(m_translator.get());
        m_translator.reset();
    }

    QTranslator* translator() const { return m_translator.get(); }

private:
    bool m_tried = false;
    std::unique_ptr<QTranslator> m_translator;
};

LanguageResource languageResource;

// The host's multi-document area: the central widget of its main window.
QMdiArea* hostMdiArea()
{
    if (auto* active = qobject_cast<QMainWindow*>(QApplication::activeWindow()))
        if (auto* mdi = qobject_cast<QMdiArea*>(active->centralWidget()))
            return mdi;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* main = qobject_cast<QMainWindow*>(w))
            if (auto* mdi = qobject_cast<QMdiArea*>(main->centralWidget()))
                return mdi;
    return nullptr;
}

struct DefaultCursorOnExit
{
    ~DefaultCursorOnExit() { adv::setScreenCursor(adv::crDefault); }
};

} // namespace

QTranslator* adv::packageTranslator()
{
    return languageResource.translator();
}

extern "C" {

const PackageInfoTable* GetPackageInfoTable()
{
    return &packageTable;
}

void Initialize()
{
    languageResource.attach();
    if (initialized)
        return;
    for (const PackageUnitEntry& unit : units)
        if (unit.initialization)
            unit.initialization();
    initialized = true;
}

void Finalize()
{
    if (!initialized)
        return;
    for (auto it = std::rbegin(units); it != std::rend(units); ++it)
        if (it->finalization)
            it->finalization();
    initialized = false;
}

void IniProc()
{
    using namespace adv;
    setScreenCursor(crHourGlass);
    DefaultCursorOnExit cursorBack;

    if (!Cli_ZEL04200::boIdCriado) {
        // Nothing is stored until the screen exists, so a failed creation leaves both
        // globals as they were and the next call tries again.
        auto* screen = createForm<TfrmCtrlVendaAnt>(nullptr);
        Cli_ZEL04200::frmCtrlVendaAnt = screen;
        Cli_ZEL04200::boIdCriado = true;
        QObject::connect(screen, &QObject::destroyed, [] {
            Cli_ZEL04200::frmCtrlVendaAnt = nullptr;
            Cli_ZEL04200::boIdCriado = false;
        });
        // Owned by the host: a child window of its main window, kept when closed.
        if (QMdiArea* mdi = hostMdiArea()) {
            QMdiSubWindow* sub = mdi->addSubWindow(screen);
            sub->setAttribute(Qt::WA_DeleteOnClose, false);
            sub->setObjectName(QStringLiteral("subfrmCtrlVendaAnt"));
        }
    }

    // Normal state, visible, in front among the host's child windows.
    Cli_ZEL04200::frmCtrlVendaAnt->showNormalInFront();
}

} // extern "C"
