#pragma once
// The package's main unit: the exports the host resolves by plain name, in the calling
// order load, Initialize, IniProc any number of times, Finalize, unload.

#include "packageinfo.h"

extern "C" {
// The units in dependency order with their initialization and finalization routines.
const PackageInfoTable* GetPackageInfoTable();
// Runs every unit's initialization once; a second call does nothing until Finalize.
void Initialize();
// Runs the finalizations in reverse order.
void Finalize();
// Opens the control screen: created once, then restored and brought to the front.
void IniProc();
}

class QTranslator;

namespace adv {
// The language resource in use (the .qm with the library's base name beside it), or null
// when there is none and the built-in texts are used.
QTranslator* packageTranslator();
} // namespace adv
