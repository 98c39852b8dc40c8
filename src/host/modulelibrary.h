#pragma once
// A module library loaded at run time in the package calling order: load, Initialize,
// IniProc any number of times, Finalize, unload. Exports are resolved by plain name.

#include "packageinfo.h"

#include <QLibrary>
#include <QString>

namespace adv {

class ModuleLibrary
{
public:
    ModuleLibrary() = default;
    ~ModuleLibrary();
    ModuleLibrary(const ModuleLibrary&) = delete;
    ModuleLibrary& operator=(const ModuleLibrary&) = delete;

    // Loads `path` (with or without the platform suffix), resolves the four exports and
    // runs Initialize. Throws adv::Error with the cause; nothing stays loaded then.
    void load(const QString& path);
    bool isLoaded() const { return m_iniProc != nullptr; }
    QString fileName() const { return m_library.fileName(); }
    const PackageInfoTable* packageInfo() const { return m_table; }

    void iniProc();
    // Finalize and unload; does nothing when nothing is loaded.
    void unload();

private:
    QLibrary m_library;
    const PackageInfoTable* m_table = nullptr;
    PackageProc m_initialize = nullptr;
    PackageProc m_finalize = nullptr;
    PackageProc m_iniProc = nullptr;
};

} // namespace adv
