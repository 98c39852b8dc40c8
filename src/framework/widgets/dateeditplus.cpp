/*
 * Turns the masked text of an edit into a date and back. The date is stored only as that text, and
 * its readers parse it anew through shownDate; the time of day, which the text does not show, is
 * kept beside it from the last SetDate. The changed signal and the setters of the colour and the
 * weekday names lead to refreshLook, which brings the text colour and the tooltip into line.
 */
#include "dateeditplus.h"

#include "errors.h"
#include "packet.h"

#include <QCoreApplication>
#include <QPalette>

namespace adv {

TDateEditPlus::TDateEditPlus(QWidget* parent, const QString& componentName)
    : TMaskEdit(parent, componentName)
{
    setEditMask(dateMask());
    connect(this, &TMaskEdit::changed, this, &TDateEditPlus::refreshLook);
}

QDate TDateEditPlus::shownDate() const
{
    // The stored text keeps the literals and drops the blanks: "8/12/2026", "18/12/2026".
    const QStringList parts = text().split(QLatin1Char('/'));
    if (parts.size() != 3)
        return {};
    // Gives -1 for a part of the wrong length or not a number: a year typed as "26" is refused,
    // not read as the year 26.
    const auto number = [](const QString& part, qsizetype minLength, qsizetype maxLength) {
        bool ok = part.size() >= minLength && part.size() <= maxLength;
        const int n = ok ? part.toInt(&ok) : 0;
        return ok ? n : -1;
    };
    const int day = number(parts.at(0), 1, 2);
    const int month = number(parts.at(1), 1, 2);
    const int year = number(parts.at(2), 4, 4);
    if (day < 0 || month < 0 || year < 0)
        return {};
    return QDate(year, month, day); // invalid for 31/02 and the like
}

bool TDateEditPlus::isEmptyDate() const
{
    return text().isEmpty(); // nothing entered stores nothing, literals included
}

QDateTime TDateEditPlus::GetDate() const
{
    const QDate date = shownDate();
    if (!date.isValid())
        return {};
    // A date retyped by hand keeps the time last set: with m_saveTime, 18/12 at 10:30 changed to
    // 19/12 gives 19/12 at 10:30, otherwise midnight.
    return naiveDateTime(date, m_saveTime && m_time.isValid() ? m_time : QTime(0, 0));
}

void TDateEditPlus::SetDate(const QDateTime& date)
{
    if (!date.isValid()) {
        m_time = QTime();
        clear();
        return;
    }
    m_time = date.time();
    setText(date.date().toString(QStringLiteral("dd/MM/yyyy")));
}

void TDateEditPlus::CheckValidDate()
{
    if (isEmptyDate() || shownDate().isValid())
        return;
    // Must come before the throw, which leaves the method.
    setFocus();
    throw Error(
        QCoreApplication::translate("dateeditplus", "'%1' não é uma data válida.").arg(text()));
}

void TDateEditPlus::setNomeSemana(const QStringList& names)
{
    m_weekdays = names;
    refreshLook();
}

QString TDateEditPlus::weekdayName() const
{
    const QDate date = shownDate();
    if (!date.isValid() || m_weekdays.size() != 7)
        return {};
    // The list starts at Sunday: 7 % 7 is 0, Monday is 1, Saturday 6.
    return m_weekdays.at(date.dayOfWeek() % 7); // dayOfWeek: Monday 1 .. Sunday 7
}

void TDateEditPlus::setValidDateColor(const QColor& color)
{
    m_validColor = color;
    refreshLook();
}

void TDateEditPlus::refreshLook()
{
    const bool valid = shownDate().isValid();
    QPalette pal = palette();
    const QColor text = valid && m_validColor.isValid()
                            ? m_validColor
                            : QPalette().color(QPalette::Active, QPalette::Text);
    // Typing brings many calls here; the palette is set only when the colour differs.
    if (pal.color(QPalette::Text) != text) {
        pal.setColor(QPalette::Text, text);
        setPalette(pal);
    }
    setToolTip(weekdayName());
}

} // namespace adv
