#pragma once
// How a day count of the sale-date window is read, the same on the screen and on the
// server: one rule, so that both accept and refuse the same dates.

#include "advsale_data_export.h"

#include <QVariant>

namespace adv {

// The largest window, in days, on either side of the processing date: far beyond any
// real one, and small enough that no date arithmetic overflows.
inline constexpr qint64 maxWindowDays = 10'000'000;

// A stored count as whole days: null, non-numeric and non-finite counts read as 0, a
// fraction is dropped toward zero (2.7 days allow 2), and a count beyond the largest
// window is held to it.
ADVSALE_DATA_EXPORT qint64 wholeDays(const QVariant& count);

} // namespace adv
