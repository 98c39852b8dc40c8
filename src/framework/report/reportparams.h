#pragma once
// A report query's parameters as a screen fills them: by name, with a value each.

#include <QList>
#include <QString>
#include <QVariant>

namespace adv {

struct TReportParam
{
    QString name;
    QVariant value;
};
using TReportParams = QList<TReportParam>;

// True when `params` holds a parameter called `name` (case-insensitive).
bool ExistParam(const TReportParams& params, const QString& name);
// The parameter called `name`; nullptr when absent.
TReportParam* ParamByName(TReportParams& params, const QString& name);
const TReportParam* ParamByName(const TReportParams& params, const QString& name);

} // namespace adv
