#pragma once
// A date edit: a masked edit on the date mask (day/month/year). While the shown date is
// valid its text takes the valid-date colour and the tooltip names the weekday.

#include "advsale_widgets_export.h"

#include "maskedit.h"

#include <QColor>
#include <QDateTime>
#include <QStringList>
#include <QTime>

namespace adv {

class ADVSALE_WIDGETS_EXPORT TDateEditPlus : public TMaskEdit
{
    Q_OBJECT
    Q_PROPERTY(QStringList NomeSemana READ nomeSemana WRITE setNomeSemana)
    Q_PROPERTY(QColor ValidDateColor READ validDateColor WRITE setValidDateColor)
    Q_PROPERTY(bool SaveTime READ saveTime WRITE setSaveTime)
public:
    static QString dateMask() { return QStringLiteral("!99/99/9999;1;_"); }

    explicit TDateEditPlus(QWidget* parent = nullptr, const QString& componentName = {});

    // The shown date as a naive date-time; invalid when nothing or no valid date is shown.
    // The time of day is the one last set when SaveTime is on, midnight otherwise.
    QDateTime GetDate() const;
    // Shows the date of `date`; an invalid one empties the edit.
    void SetDate(const QDateTime& date);
    // A text that is not empty and not a valid date raises
    // Error("'<text>' não é uma data válida.") and keeps the focus here.
    void CheckValidDate();

    bool isEmptyDate() const; // no digit entered

    // Seven names, Sunday first.
    QStringList nomeSemana() const { return m_weekdays; }
    void setNomeSemana(const QStringList& names);
    QString weekdayName() const; // of the shown date; empty when none

    // Invalid: the palette's own text colour.
    QColor validDateColor() const { return m_validColor; }
    void setValidDateColor(const QColor& color);

    bool saveTime() const { return m_saveTime; }
    void setSaveTime(bool on) { m_saveTime = on; }

private:
    QDate shownDate() const;
    void refreshLook();

    QStringList m_weekdays;
    QColor m_validColor;
    bool m_saveTime = false;
    QTime m_time;
};

} // namespace adv
