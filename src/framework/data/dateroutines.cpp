/*
 * Parses typed dates strictly as day/month/year, and supplies the zero date.
 */
#include "dateroutines.h"

#include "errors.h"
#include "field.h"
#include "packet.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace adv {

void DateSetText(Field& field, const QString& text)
{
    // Parsing comes first, so text that throws leaves the field unchanged.
    field.setAsDateTime(DateFromText(text));
}

QDateTime DateFromText(const QString& text)
{
    qsizetype b = 0, e = text.size();
    auto filler = [](QChar c) { return c.isSpace() || c == u'_'; };
    while (b < e && filler(text[b]))
        ++b;
    while (e > b && filler(text[e - 1]))
        --e;
    // One-digit days and months pass, but the year needs four digits: 1/2/2024 is read, 1/2/24 is
    // not.
    static const QRegularExpression re(QStringLiteral(R"(^(\d{1,2})/(\d{1,2})/(\d{4})$)"));
    const auto m = re.match(text.mid(b, e - b));
    const QDate d = m.hasMatch()
                        ? QDate(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt())
                        : QDate();
    // Also catches text that fits the pattern but is no calendar day, such as 31/02/2024.
    if (!d.isValid())
        throw Error(
            QCoreApplication::translate("dateroutines", "'%1' não é uma data válida.").arg(text));
    return naiveDateTime(d);
}

QDateTime zeroDateTime()
{
    return naiveDateTime(QDate(1899, 12, 30));
}

} // namespace adv
