#pragma once
// A report definition: one JSON file per report code in a folder of definitions, holding
// the query (SQL per database kind, its parameters declared by name and type) and the
// layout (title, header lines, groups with totals, columns). docs/report.md describes the
// format.

#include "advsale_report_export.h"

#include "errors.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace adv {

enum class ReportParamType { String, Integer, Number, Date, DateTime, List };
enum class ReportValueType { Text, Number, Date, DateTime };

struct ADVSALE_REPORT_EXPORT ReportParamDef
{
    QString name;
    ReportParamType type = ReportParamType::String;
    QString label;                          // how messages and the header name it
    QString allValue = QStringLiteral("T"); // list: the value that stands for all
    QString allText;                        // list: the header's word for all ("todas")
    int width = 0; // list: key width; a first item one longer has a lead character
    // Filled by the program from the user's context (setReportContextValue), never by a
    // screen or the command line; empty for an ordinary parameter.
    QString context;
};

struct ADVSALE_REPORT_EXPORT ReportColumnDef
{
    QString field;
    QString title;
    ReportValueType type = ReportValueType::Text;
    double width = 10; // relative to the other columns
    Qt::Alignment align = Qt::AlignLeft;
    int decimals = -1; // numbers: fixed decimals; -1 shows what the value has (up to 3)
};

struct ADVSALE_REPORT_EXPORT ReportGroupDef
{
    QString field;  // a new group starts when its value changes (or an outer group's does)
    QString header; // text with {FIELD} of the group's first row
    QString footer; // text before the group's totals, with {FIELD}
};

struct ADVSALE_REPORT_EXPORT ReportDefinition
{
    QString code;
    QString title;
    QString path; // the file it was read from
    bool landscape = false;
    QList<ReportParamDef> params;
    QHash<QString, QString> sql; // driver name (QSQLITE, QPSQL) or "default" -> text
    QStringList header;          // lines with {PARAM}
    QList<ReportGroupDef> groups;
    QList<ReportColumnDef> columns;
    QStringList totals;                   // number fields summed per group and for the report
    QString totalText;                    // label of the report's total
    QList<ReportColumnDef> exportColumns; // the sheet's columns (CSV, XLSX)
    // The definition's own texts in other languages: language ("en") -> the text as the
    // definition writes it -> that text in the language.
    QHash<QString, QHash<QString, QString>> texts;

    // The SQL text for a connection's driver: its own one, else the default one.
    QString sqlFor(const QString& driverName) const;
    const ReportParamDef* param(const QString& name) const;
    int columnOf(const QString& field) const; // -1 when no column shows it
};

// A definition that cannot be used: missing (no such file) or unreadable (bad file).
class ADVSALE_REPORT_EXPORT ReportDefinitionError : public Error
{
public:
    ReportDefinitionError(const QString& text, bool missing, QString dir = {})
        : Error(text), m_missing(missing), m_dir(std::move(dir))
    {
    }
    bool missing() const { return m_missing; }
    // The folder it was looked for in, when another program (the server) looked.
    QString dir() const { return m_dir; }

private:
    bool m_missing;
    QString m_dir;
};

// The file of report `code` in `dir`.
ADVSALE_REPORT_EXPORT QString reportDefinitionPath(const QString& code, const QString& dir);
// Reads report `code` from `dir`. A code that is not a plain name (letters, digits, "_",
// "-") is refused as missing, so that it can never name a file elsewhere. Throws
// ReportDefinitionError.
ADVSALE_REPORT_EXPORT ReportDefinition loadReportDefinition(const QString& code,
                                                            const QString& dir);
// The definition in `language`: its title, header lines, group texts, column titles (of the
// pages and of the sheet), total text and parameter labels from its text table for that
// language; a text the table lacks, and every text for a language it has no table for
// (Portuguese, the written one), stays as written.
ADVSALE_REPORT_EXPORT ReportDefinition localizedReport(ReportDefinition definition,
                                                       const QString& language);
// Reads a definition from JSON text (`where` names it in messages).
ADVSALE_REPORT_EXPORT ReportDefinition parseReportDefinition(const QByteArray& json,
                                                             const QString& where);

} // namespace adv
