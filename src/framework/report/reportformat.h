#pragma once
// How report values read: Brazilian numbers and dates, parameter values in words, and the
// {NAME} placeholders of titles, headers and group lines.

#include "advsale_report_export.h"

#include "reportdefinition.h"
#include "reportquery.h"

#include <QDateTime>
#include <QVariant>

#include <functional>
#include <string>

namespace adv {

// A stored date or date-time (QDate/QDateTime, or ISO text as SQLite keeps it); invalid
// when the value is none.
ADVSALE_REPORT_EXPORT QDateTime reportDateTime(const QVariant& value);

// A number with the column's decimals (-1: as many as it has, up to 3), decimal comma;
// `grouped` adds the thousands dot.
ADVSALE_REPORT_EXPORT QString reportNumber(double value, int decimals, bool grouped);

// The text of a value in a column: numbers grouped, dates dd/MM/yyyy, date-times with
// hh:mm, null as "".
ADVSALE_REPORT_EXPORT QString reportCellText(const ReportColumnDef& column, const QVariant& value);

// The text reportCellText gives for `cell` in `column` (numbers with the thousands dot
// when `grouped`, else as reportNumber writes them without), appended to `out` as UTF-8
// straight from the cell: integers, whole reals and SQLite's ISO dates and texts. False,
// with nothing appended, for any other value: those take value() and reportCellText.
ADVSALE_REPORT_EXPORT bool appendReportCellText(std::string& out, const ReportColumnDef& column,
                                                const ReportCell& cell, bool grouped);

// The parts of a date or date-time a cell holds as ISO text (seconds without their
// fraction), as reportDateTime reads it; false for any other value.
struct ReportDateParts
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
ADVSALE_REPORT_EXPORT bool reportCellDate(const ReportCell& cell, ReportDateParts& parts);

// The text of a parameter value for the header: a list's items joined by ", " (its word
// for all when "T"), dates dd/MM/yyyy.
ADVSALE_REPORT_EXPORT QString reportParamText(const ReportParamDef& param, const QVariant& value);

// Replaces each {NAME} by lookup(NAME); other text is kept as written.
ADVSALE_REPORT_EXPORT QString
expandReportText(const QString& text, const std::function<QString(const QString&)>& lookup);

} // namespace adv
