/*
 * Looks up report parameters by name, ignoring case; every lookup here ends in the const
 * ParamByName, where the first match wins.
 */
#include "reportparams.h"

#include <algorithm>

namespace adv {

bool ExistParam(const TReportParams& params, const QString& name)
{
    return ParamByName(params, name) != nullptr;
}

TReportParam* ParamByName(TReportParams& params, const QString& name)
{
    // The caller's list is non-const, so the cast only restores its own access.
    return const_cast<TReportParam*>(ParamByName(std::as_const(params), name));
}

const TReportParam* ParamByName(const TReportParams& params, const QString& name)
{
    const auto it = std::find_if(params.begin(), params.end(), [&](const TReportParam& p) {
        return p.name.compare(name, Qt::CaseInsensitive) == 0;
    });
    return it == params.end() ? nullptr : &*it;
}

} // namespace adv
