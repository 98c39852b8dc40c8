#pragma once
// Reports run by the application server: the definitions are the server's, and so are the
// query, its context values (the operator's branches) and the rights. The rows come in
// pages, fetched as the painting or the export reads them, so that a long report holds one
// page at a time here.

#include "advsale_report_export.h"

#include "packet.h"
#include "reportdefinition.h"
#include "reportparams.h"
#include "reportquery.h"

namespace adv {

class FrameworkServer;

// The definition `code` as the server holds it. Throws ReportDefinitionError (missing or
// unreadable there, with the server's folder) or Error (the call failed).
ADVSALE_REPORT_EXPORT ReportDefinition loadServerReportDefinition(FrameworkServer& server,
                                                                  const QString& code);

class ADVSALE_REPORT_EXPORT RemoteReportRows : public ReportRowSource
{
public:
    // Asks the server to run `definition` with the screen's parameters (context parameters
    // are the server's: their values come back into `params`, for the header). Throws
    // Error with the server's refusal.
    RemoteReportRows(FrameworkServer& server, const ReportDefinition& definition,
                     TReportParams& params);
    // A run left before its end is closed on the server.
    ~RemoteReportRows() override;
    RemoteReportRows(const RemoteReportRows&) = delete;
    RemoteReportRows& operator=(const RemoteReportRows&) = delete;

    bool next() override;
    QVariant value(int index) const override;
    int indexOf(const QString& field) const override;

private:
    void take(const QVariant& data);

    FrameworkServer& m_server;
    QString m_code;
    QString m_run;
    Packet m_page;
    int m_row = -1;
    int m_pageNo = 0;
    bool m_more = false;
};

} // namespace adv
