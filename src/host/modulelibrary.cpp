/*
 * Loads a module library and drives its exported routines. load() finds the file, resolves the
 * four exports, takes the package table and runs Initialize; iniProc() can then be called
 * repeatedly until unload() runs Finalize and releases the library. m_iniProc doubles as the
 * loaded flag, so load() sets it only after everything has succeeded and unload() clears it before
 * anything can fail.
 */
#include "modulelibrary.h"

#include "errors.h"

#include <QFileInfo>

namespace adv {

namespace {

// QLibrary accepts a name without suffix or "lib" prefix; find the file it will pick so
// that a missing file gets its own, plain message instead of the loader's.
QString existingLibraryFile(const QString& path)
{
    const QFileInfo info(path);
    if (info.isFile())
        return info.absoluteFilePath();
    const QString dir = info.absolutePath();
    const QString base = info.fileName();
    // The first candidate that exists wins. For "/opt/m/vendas" these are "/opt/m/vendas.so", then
    // "/opt/m/libvendas.so", then the .dll and .dylib names; an empty result tells load() that
    // there is none.
    for (const QString& candidate :
         {base + QStringLiteral(".so"), QStringLiteral("lib") + base + QStringLiteral(".so"),
          base + QStringLiteral(".dll"), base + QStringLiteral(".dylib")}) {
        const QFileInfo file(dir + QLatin1Char('/') + candidate);
        if (file.isFile())
            return file.absoluteFilePath();
    }
    return {};
}

} // namespace

ModuleLibrary::~ModuleLibrary()
{
    unload();
}

void ModuleLibrary::load(const QString& path)
{
    // While a module is loaded, a further call does nothing, even with another path; changing
    // modules takes an unload() first.
    if (isLoaded())
        return;
    const QString file = existingLibraryFile(path);
    if (file.isEmpty())
        throw Error(QStringLiteral("Módulo não encontrado: %1").arg(path));
    m_library.setFileName(file);
    if (!m_library.load())
        throw Error(QStringLiteral("Não foi possível carregar o módulo %1: %2")
                        .arg(file, m_library.errorString()));

    // Releases the library before throwing, so a module lacking one export does not stay loaded.
    // All four are resolved before any module code is called through them.
    auto resolve = [&](const char* name) {
        QFunctionPointer fn = m_library.resolve(name);
        if (!fn) {
            m_library.unload();
            throw Error(QStringLiteral("O módulo %1 não exporta a rotina %2.")
                            .arg(file, QString::fromLatin1(name)));
        }
        return fn;
    };
    auto table = reinterpret_cast<GetPackageInfoTableProc>(resolve("GetPackageInfoTable"));
    auto initialize = reinterpret_cast<PackageProc>(resolve("Initialize"));
    auto finalize = reinterpret_cast<PackageProc>(resolve("Finalize"));
    auto iniProc = reinterpret_cast<PackageProc>(resolve("IniProc"));

    m_table = table();
    try {
        initialize();
    } catch (...) {
        m_table = nullptr;
        m_library.unload();
        throw;
    }
    m_initialize = initialize;
    m_finalize = finalize;
    m_iniProc = iniProc;
}

void ModuleLibrary::iniProc()
{
    if (!isLoaded())
        throw Error(QStringLiteral("O módulo não está carregado."));
    m_iniProc();
}

void ModuleLibrary::unload()
{
    if (!isLoaded())
        return;
    // Finalize is copied out and the members cleared first. If it throws, the object already
    // counts as unloaded and Finalize is not run a second time.
    PackageProc finalize = m_finalize;
    m_table = nullptr;
    m_initialize = m_finalize = m_iniProc = nullptr;
    try {
        finalize();
    } catch (...) {
        m_library.unload();
        throw;
    }
    m_library.unload();
}

} // namespace adv
