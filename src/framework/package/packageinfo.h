#pragma once
// The table that the package hands to the host's loader through GetPackageInfoTable: its
// units in dependency order with their initialization and finalization routines. Plain C
// layout, so host and package agree on it without sharing any C++ type.

extern "C" {

struct PackageUnitEntry
{
    const char* name;
    void (*initialization)(); // may be null
    void (*finalization)();   // may be null
};

struct PackageInfoTable
{
    int unitCount;
    const PackageUnitEntry* units;
};

using GetPackageInfoTableProc = const PackageInfoTable* (*)();
using PackageProc = void (*)();
}
