#pragma once
// advsale-server's settings file: an INI file whose [server] keys are the command line's
// options without their dashes (db=, listen=, tls-cert=, ...).

#include <QCommandLineOption>
#include <QList>
#include <QString>
#include <QStringList>

namespace adv {

// The arguments with the settings of `--config FILE` (or of `defaultFile`, when it exists
// and no --config is given) put in front of the command line's own, so that an option
// given there wins over the file (the parser keeps an option's last value). Throws
// adv::Error when the file cannot be read or names an option not in `known`.
QStringList argumentsWithSettings(const QStringList& arguments,
                                  const QList<QCommandLineOption>& known,
                                  const QString& defaultFile);

} // namespace adv
