#pragma once
// A report query's parameters as a screen fills them: by name, with a value each.

#include "advsale_report_export.h"

#include <QList>
#include <QString>
#include <QVariant>

namespace adv {

struct ADVSALE_REPORT_EXPORT TReportParam
{
    QString name;
    QVariant value;
};
using TReportParams = QList<TReportParam>;

// True when `params` holds a parameter called `name` (case-insensitive).
ADVSALE_REPORT_EXPORT bool ExistParam(const TReportParams& params, const QString& name);
// The parameter called `name`; nullptr when absent.
ADVSALE_REPORT_EXPORT TReportParam* ParamByName(TReportParams& params, const QString& name);
ADVSALE_REPORT_EXPORT const TReportParam* ParamByName(const TReportParams& params,
                                                      const QString& name);

} // namespace adv
