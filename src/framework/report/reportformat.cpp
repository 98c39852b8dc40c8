#include "reportformat.h"

#include "dbgeral.h"
#include "reportquery.h"

#include <QLocale>

#include <cmath>

namespace adv {

namespace {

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
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(comma))
            text.chop(1);
    }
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
    return value.toString();
}

QString reportParamText(const ReportParamDef& param, const QVariant& value)
{
    switch (param.type) {
    case ReportParamType::List: {
        bool all = false;
        const QStringList items = splitListValue(param, value.toString(), &all);
        if (all)
            return param.allText.isEmpty() ? param.allValue : param.allText;
        return items.join(QStringLiteral(", "));
    }
    case ReportParamType::Date:
        return reportDateTime(value).toString(QStringLiteral("dd/MM/yyyy"));
    case ReportParamType::DateTime:
        return reportDateTime(value).toString(QStringLiteral("dd/MM/yyyy HH:mm"));
    case ReportParamType::Number:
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
        const qsizetype close = open < 0 ? -1 : text.indexOf(QLatin1Char('}'), open);
        if (close < 0) {
            out += QStringView(text).mid(from);
            return out;
        }
        out += QStringView(text).mid(from, open - from);
        out += lookup(text.mid(open + 1, close - open - 1).trimmed());
        from = close + 1;
    }
}

} // namespace adv
