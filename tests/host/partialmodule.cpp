// A library that looks like a package but lacks the IniProc export.

#include "packageinfo.h"

namespace {
const PackageInfoTable table{0, nullptr};
}

extern "C" {
const PackageInfoTable* GetPackageInfoTable()
{
    return &table;
}
void Initialize() {}
void Finalize() {}
}
