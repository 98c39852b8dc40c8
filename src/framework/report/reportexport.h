#pragma once
// The detail rows of a report as a sheet: CSV (UTF-8, header row, ";" between fields,
// decimal comma, as Brazilian spreadsheets read it) and XLSX (numbers and dates as such).
// One line per query row, with the definition's export columns; no group lines and no
// totals. Rows stream from the query to the file; the file is put in place only when it
// is complete.

#include "advsale_report_export.h"

#include "reportdefinition.h"
#include "reportparams.h"
#include "reportrenderer.h"

#include <QSqlDatabase>

namespace adv {

// Both return the number of rows written and throw Error; each reads `rows`, or runs the
// definition's query on `db`.
ADVSALE_REPORT_EXPORT qint64 writeReportCsv(const ReportDefinition& definition,
                                            const TReportParams& params, ReportRowSource& rows,
                                            const QString& path,
                                            const ReportProgress& progress = {});
ADVSALE_REPORT_EXPORT qint64 writeReportXlsx(const ReportDefinition& definition,
                                             const TReportParams& params, ReportRowSource& rows,
                                             const QString& path,
                                             const ReportProgress& progress = {});
ADVSALE_REPORT_EXPORT qint64 writeReportCsv(const ReportDefinition& definition,
                                            const TReportParams& params, QSqlDatabase db,
                                            const QString& path,
                                            const ReportProgress& progress = {});
ADVSALE_REPORT_EXPORT qint64 writeReportXlsx(const ReportDefinition& definition,
                                             const TReportParams& params, QSqlDatabase db,
                                             const QString& path,
                                             const ReportProgress& progress = {});

} // namespace adv
