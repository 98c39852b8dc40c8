/*
 * Reduces a variant to whole days, cutting towards zero (-2.9 gives -2); null, non-numeric or
 * non-finite input gives 0.
 */
#include "daycount.h"

#include <algorithm>
#include <cmath>

namespace adv {

qint64 wholeDays(const QVariant& count)
{
    if (count.isNull())
        return 0;
    bool isNumber = false;
    const double d = count.toDouble(&isNumber);
    if (!isNumber || !std::isfinite(d))
        return 0;
    // Clamping before the cast keeps huge values within maxWindowDays.
    const double limit = double(maxWindowDays);
    return qint64(std::trunc(std::clamp(d, -limit, limit)));
}

} // namespace adv
