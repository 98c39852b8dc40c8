/*
 * Turns report values into text in Brazilian form, along two paths. reportCellText takes any
 * QVariant; appendReportCellText builds the text straight from a cell's bytes and returns false
 * for what it cannot write identically, so that its caller falls back to the first. The two must
 * agree, so a change of format in one belongs in the other. The remaining functions word parameter
 * values and fill the {NAME} placeholders of report texts.
 */
#include "reportformat.h"

#include "dbgeral.h"
#include "packet.h"
#include "reportquery.h"

#include <QLocale>

#include <charconv>
#include <cmath>

namespace adv {

namespace {

// Fixed to Brazil, so the output does not depend on the machine's locale. reportNumber changes
// options on its own copy, never on this shared one.
const QLocale& brazil()
{
    static const QLocale locale(QLocale::Portuguese, QLocale::Brazil);
    return locale;
}

} // namespace

QDateTime reportDateTime(const QVariant& value)
{
    return storedDateTime(value);
}

QString reportNumber(double value, int decimals, bool grouped)
{
    QLocale locale = brazil();
    if (!grouped)
        locale.setNumberOptions(QLocale::OmitGroupSeparator);
    if (decimals >= 0)
        return locale.toString(value, 'f', decimals);
    // As many decimals as the value has, up to 3: 12 stays "12", 12.5 reads "12,5".
    QString text = locale.toString(value, 'f', 3);
    const QChar comma = locale.decimalPoint().at(0);
    if (text.contains(comma)) {
        // Trimming stops at the comma, so zeros of the whole part survive: "12,500" becomes
        // "12,5", and "100,000" becomes "100," and then "100".
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(comma))
            text.chop(1);
    }
    // A small negative number that rounds away can leave "-0", which is shown as plain 0.
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

QString reportCellText(const ReportColumnDef& column, const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return {};
    switch (column.type) {
    case ReportValueType::Text:
        return value.toString();
    case ReportValueType::Number: {
        // A value that does not convert is shown as its own text, not as 0 or blank; the date case
        // below does the same.
        bool ok = false;
        const double n = value.toDouble(&ok);
        return ok ? reportNumber(n, column.decimals, true) : value.toString();
    }
    case ReportValueType::Date:
    case ReportValueType::DateTime: {
        const QDateTime dt = reportDateTime(value);
        if (!dt.isValid())
            return value.toString();
        return dt.toString(column.type == ReportValueType::Date
                               ? QStringLiteral("dd/MM/yyyy")
                               : QStringLiteral("dd/MM/yyyy HH:mm"));
    }
    }
    // Reached only by a value outside the enum, since each listed type returns above.
    return value.toString();
}

namespace {

// Integers and whole reals up to 2^53 read the same as a double and as their digits.
constexpr double exactLimit = 9007199254740992.0;

// `value` as reportNumber writes a whole number in Brazilian form: "-1.234" (grouped),
// "1234,00" (two decimals).
void appendWholeNumber(std::string& out, qint64 value, int decimals, bool grouped)
{
    // Enough for the longest qint64, 20 characters with its sign. to_chars adds no terminator, so
    // r.ptr marks the end.
    char digits[24];
    const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, value);
    const char* first = digits;
    if (*first == '-') {
        out += '-';
        ++first;
    }
    const qsizetype n = r.ptr - first;
    for (qsizetype i = 0; i < n; ++i) {
        // A dot goes in wherever a multiple of three digits is left: for 1234567 that is before
        // the 2 and before the 5, giving "1.234.567". The sign was written beforehand, so it does
        // not count as a digit.
        if (grouped && i > 0 && (n - i) % 3 == 0)
            out += '.';
        out += first[i];
    }
    // The value is whole, so its decimals are all zeros. With -1 nothing is added, as reportNumber
    // would trim them.
    if (decimals > 0) {
        out += ',';
        out.append(size_t(decimals), '0');
    }
}

// Does no checking: both characters must already be known to be digits, which reportCellDate
// ensures by parsing the text first.
int twoDigits(QByteArrayView t, qsizetype at)
{
    return (t[at] - '0') * 10 + (t[at + 1] - '0');
}

void appendTwo(std::string& out, QByteArrayView t, qsizetype at)
{
    out += t[at];
    out += t[at + 1];
}

} // namespace

bool reportCellDate(const ReportCell& cell, ReportDateParts& parts)
{
    if (cell.kind != ReportCell::Kind::Text || cell.text.isEmpty())
        return false;
    const QByteArrayView t = cell.text;
    // What the general path accepts without its fallbacks, and a year of four digits.
    if (!parseIsoMsecs(std::string_view(t.data(), size_t(t.size()))) || t[0] < '1' || t[0] > '9')
        return false;
    // Reads by fixed position, as in "2024-03-15 10:30:45": month at 5, day at 8, hour at 11,
    // minute at 14, second at 17. A date alone has 10 characters and gets midnight; a time without
    // seconds ends at 16 and gets second 0.
    parts.year = twoDigits(t, 0) * 100 + twoDigits(t, 2);
    parts.month = twoDigits(t, 5);
    parts.day = twoDigits(t, 8);
    parts.hour = t.size() > 10 ? twoDigits(t, 11) : 0;
    parts.minute = t.size() > 10 ? twoDigits(t, 14) : 0;
    parts.second = t.size() > 16 ? twoDigits(t, 17) : 0;
    return true;
}

bool appendReportCellText(std::string& out, const ReportColumnDef& column, const ReportCell& cell,
                          bool grouped)
{
    using Kind = ReportCell::Kind;
    // True with nothing appended: the empty text is the right result for a null, not a refusal.
    if (cell.kind == Kind::Null)
        return true;
    switch (column.type) {
    case ReportValueType::Text:
        if (cell.kind == Kind::Text) {
            out.append(cell.text.data(), size_t(cell.text.size()));
            return true;
        }
        // Plain digits, without grouping even when `grouped` is set, as QVariant::toString gives
        // them. A real in a Text column is left to the general path.
        if (cell.kind == Kind::Integer) {
            char digits[24];
            out.append(digits,
                       std::to_chars(digits, digits + sizeof digits, cell.integer).ptr - digits);
            return true;
        }
        return false;
    case ReportValueType::Number: {
        // Only whole values go on: 12.5 is refused because it needs rounding or trimming, and
        // negative zero because its sign is reportNumber's to settle. The limit also turns away
        // infinities and keeps the cast to qint64 in range.
        qint64 whole = 0;
        if (cell.kind == Kind::Integer && std::abs(double(cell.integer)) < exactLimit)
            whole = cell.integer;
        else if (cell.kind == Kind::Real && std::abs(cell.real) < exactLimit &&
                 cell.real == std::trunc(cell.real) && !(cell.real == 0 && std::signbit(cell.real)))
            whole = qint64(cell.real);
        else
            return false;
        appendWholeNumber(out, whole, column.decimals, grouped);
        return true;
    }
    case ReportValueType::Date:
    case ReportValueType::DateTime: {
        ReportDateParts parts;
        if (!reportCellDate(cell, parts))
            return false;
        // The parsed parts only prove that the text is a date; the digits are copied from the text
        // itself, so "2024-03-15" becomes "15/03/2024".
        const QByteArrayView t = cell.text;
        appendTwo(out, t, 8);
        out += '/';
        appendTwo(out, t, 5);
        out += '/';
        out.append(t.data(), 4);
        if (column.type == ReportValueType::DateTime) {
            out += ' ';
            // A date without a time shows midnight, as the QDateTime of the general path would.
            if (t.size() > 10) {
                appendTwo(out, t, 11);
                out += ':';
                appendTwo(out, t, 14);
            } else {
                out += "00:00";
            }
        }
        return true;
    }
    }
    return false;
}

QString reportParamText(const ReportParamDef& param, const QVariant& value)
{
    switch (param.type) {
    case ReportParamType::List: {
        bool all = false;
        const QStringList items = splitListValue(param, value.toString(), &all);
        // The flag set by splitListValue takes precedence over the items. Without a word of its
        // own for all, the list shows the raw value, "T" by default.
        if (all)
            return param.allText.isEmpty() ? param.allValue : param.allText;
        return items.join(QStringLiteral(", "));
    }
    case ReportParamType::Date:
        // An invalid date gives an empty text here, since QDateTime::toString returns one for it.
        return reportDateTime(value).toString(QStringLiteral("dd/MM/yyyy"));
    case ReportParamType::DateTime:
        return reportDateTime(value).toString(QStringLiteral("dd/MM/yyyy HH:mm"));
    case ReportParamType::Number:
        // Up to three decimals and grouped: 1234.5 reads "1.234,5". Integer parameters take the
        // default branch and stay ungrouped.
        return reportNumber(value.toDouble(), -1, true);
    default:
        return value.toString();
    }
}

QString expandReportText(const QString& text, const std::function<QString(const QString&)>& lookup)
{
    QString out;
    qsizetype from = 0;
    while (true) {
        const qsizetype open = text.indexOf(QLatin1Char('{'), from);
        // An opening brace that is never closed ends the search, and the rest of the text, brace
        // included, is kept as written.
        const qsizetype close = open < 0 ? -1 : text.indexOf(QLatin1Char('}'), open);
        if (close < 0) {
            out += QStringView(text).mid(from);
            return out;
        }
        out += QStringView(text).mid(from, open - from);
        // Spaces inside the braces are ignored, so "{ NAME }" looks up NAME. The scan goes on
        // after the closing brace in the source text, so braces within a looked-up value are not
        // expanded again.
        out += lookup(text.mid(open + 1, close - open - 1).trimmed());
        from = close + 1;
    }
}

} // namespace adv
