#pragma once
// The host the screens' tests drive: the module's test build, a SQLite file of the test's
// own (the embedded server runs over it), operator OPER and 18/12/2026 as the host's date.
// The host acts with its service token; the tests add OPER to the database themselves.

#include "host.h"

#include <QDate>
#include <QString>

inline adv::HostOptions moduleHostOptions(const QString& db)
{
    adv::HostOptions o;
    o.modulePath = QStringLiteral(MODULE_FILE);
    o.database = db;
    o.operatorCode = QStringLiteral("OPER");
    o.processingDate = QDate(2026, 12, 18);
    return o;
}
