#pragma once
// The sale-date window around a branch's processing date. The control screen decides it
// before it posts a row and the server again before it stores one (a change log need not
// come from the screen): one rule, so both accept and refuse the same dates.

#include <QLatin1String>
#include <QString>
#include <QtGlobal>

namespace adv::contract {

// The branch's and the general rules as stored. A flag "S" allows that many days on its
// side; "N" on both the branch's and the general rule allows none; anything else sets no
// limit. The branch's own "S" comes before the general one. Counts are whole days.
struct DateWindow
{
    QString afterBranch, beforeBranch, afterGeneral, beforeGeneral;
    qint64 afterBranchDays = 0, beforeBranchDays = 0, afterGeneralDays = 0, beforeGeneralDays = 0;
};

enum class DateRefusal {
    None,
    AfterProcessingDate,  // nothing after the processing date is allowed
    BeforeProcessingDate, // nothing before it is allowed
    OutsideWindow,        // beyond the days allowed on that side
};

// `sale` against the processing day `processing()` (read at each comparison, as it may
// change under the user), `shifted(day, n)` being that day moved by n days. Comparisons are
// strict, so a time of day on the sale counts.
template <class Time, class Processing, class Shift>
DateRefusal dateWindowRefusal(const DateWindow& w, const Time& sale, Processing processing,
                              Shift shifted)
{
    const QLatin1String yes("S"), no("N");
    if (w.afterGeneral == no && w.afterBranch == no && sale > processing())
        return DateRefusal::AfterProcessingDate;
    if (w.beforeGeneral == no && w.beforeBranch == no && sale < processing())
        return DateRefusal::BeforeProcessingDate;
    if (w.beforeBranch == yes) {
        if (sale < processing() && sale < shifted(processing(), -w.beforeBranchDays))
            return DateRefusal::OutsideWindow;
    } else if (w.beforeGeneral == yes) {
        if (sale < processing() && sale < shifted(processing(), -w.beforeGeneralDays))
            return DateRefusal::OutsideWindow;
    }
    if (w.afterBranch == yes) {
        if (sale > processing() && sale > shifted(processing(), w.afterBranchDays))
            return DateRefusal::OutsideWindow;
    } else if (w.afterGeneral == yes) {
        if (sale > processing() && sale > shifted(processing(), w.afterGeneralDays))
            return DateRefusal::OutsideWindow;
    }
    return DateRefusal::None;
}

} // namespace adv::contract
