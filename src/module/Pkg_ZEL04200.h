#pragma once
// The package's main unit: the exports the host resolves by plain name, in the calling
// order load, Initialize, IniProc any number of times, Finalize, unload.

#include "packageinfo.h"
#include "pkg_zel04200_export.h"

extern "C" {
// The units in dependency order with their initialization and finalization routines.
PKG_ZEL04200_EXPORT const PackageInfoTable* GetPackageInfoTable();
// Runs every unit's initialization once; a second call does nothing until Finalize.
PKG_ZEL04200_EXPORT void Initialize();
// Runs the finalizations in reverse order.
PKG_ZEL04200_EXPORT void Finalize();
// Opens the control screen: created once, then restored and brought to the front.
PKG_ZEL04200_EXPORT void IniProc();
}

class QTranslator;

namespace adv {
// The language resource in use (the .qm with the library's base name beside it), or null
// when there is none and the built-in texts are used.
QTranslator* packageTranslator();
} // namespace adv
