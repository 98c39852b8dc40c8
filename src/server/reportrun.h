#pragma once
// Report runs: a report definition of the server's folder run with a caller's parameters
// and rights, its rows handed out in pages. Each run reads on a thread and connection of
// its own, at most two pages ahead of what was fetched, so neither side holds more than a
// few pages of a long report. A run nobody fetches from for two minutes ends by itself.
//
//   GetReportDefinition(code)              -> {"text": definition JSON} or {"missing", "message"}
//   GetReportRun(code, NAME, value, ...)   -> {"run", "page", "more", "context": [NAME, value...]}
//   GetReportPage(run, n)                  -> {"page", "more"}; n counts from 1, and asking
//                                             again for the last page sent sends it again
//   CloseReportRun(run)                    -> true

#include "database.h"
#include "identity.h"

#include <QVariant>

namespace adv::Internal {

QVariant getReportDefinition(Connection& c, QVariantList& args, const Caller& caller);
QVariant getReportRun(Connection& c, QVariantList& args, const Caller& caller);
QVariant getReportPage(Connection& c, QVariantList& args, const Caller& caller);
QVariant closeReportRun(Connection& c, QVariantList& args, const Caller& caller);

// Where report runs read: a read replica of the server's database ("postgresql://...",
// kept up to date by streaming replication), set once before serving; empty: the server's
// own database.
void setReportDatabase(const QString& db);

// Rows per page, and the bounds on runs at once (in all, and per operator); for tests.
constexpr int reportPageRows = 2000;
constexpr int maxReportRuns = 16;
constexpr int maxReportRunsPerOperator = 4;

} // namespace adv::Internal
