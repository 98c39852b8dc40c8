#pragma once
// Paints a report page by page on a paged device (a PDF writer, a printer, the print
// preview's printer): page header with the title and the parameter lines, column titles,
// group headers and footers with their totals, the report's total and page numbers. Rows
// are read from the query while painting, and each finished page goes to the device, so a
// long report never holds more than the page being painted.

#include "advsale_report_export.h"

#include "reportdefinition.h"
#include "reportparams.h"

#include <QSqlDatabase>

#include <functional>

class QPagedPaintDevice;

namespace adv {

// Called now and then while painting: rows read and the page being painted.
using ReportProgress = std::function<void(qint64 rows, int page)>;

struct ADVSALE_REPORT_EXPORT ReportRenderResult
{
    qint64 rows = 0;
    int pages = 0;
};

class ReportRowSource;

// Paints the report of `rows` on `device`, setting its orientation and margins first.
// Throws Error (bad parameters, query failure).
ADVSALE_REPORT_EXPORT ReportRenderResult renderReport(const ReportDefinition& definition,
                                                      const TReportParams& params,
                                                      ReportRowSource& rows,
                                                      QPagedPaintDevice& device,
                                                      const ReportProgress& progress = {});
// The same with the definition's query run on `db`.
ADVSALE_REPORT_EXPORT ReportRenderResult renderReport(const ReportDefinition& definition,
                                                      const TReportParams& params, QSqlDatabase db,
                                                      QPagedPaintDevice& device,
                                                      const ReportProgress& progress = {});

// The same into a PDF file (A4). Throws Error, also when the file cannot be written.
ADVSALE_REPORT_EXPORT ReportRenderResult writeReportPdf(const ReportDefinition& definition,
                                                        const TReportParams& params,
                                                        ReportRowSource& rows, const QString& path,
                                                        const ReportProgress& progress = {});
ADVSALE_REPORT_EXPORT ReportRenderResult writeReportPdf(const ReportDefinition& definition,
                                                        const TReportParams& params,
                                                        QSqlDatabase db, const QString& path,
                                                        const ReportProgress& progress = {});

} // namespace adv
