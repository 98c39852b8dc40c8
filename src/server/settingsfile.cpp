#include "settingsfile.h"

#include "errors.h"

#include <QFileInfo>
#include <QSettings>

namespace adv {

namespace {

// The file named by --config FILE or --config=FILE; null when none is given.
QString configArgument(const QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        if (a == QLatin1String("--"))
            break;
        if (a == QLatin1String("--config"))
            return i + 1 < arguments.size() ? arguments.at(i + 1) : QStringLiteral("");
        if (a.startsWith(QLatin1String("--config=")))
            return a.mid(9);
    }
    return {};
}

// Whether `key` names one of the options that take a value (the only kind a file sets).
bool isValuedOption(const QList<QCommandLineOption>& known, const QString& key)
{
    for (const QCommandLineOption& o : known)
        if (o.names().contains(key))
            return !o.valueName().isEmpty();
    return false;
}

} // namespace

QStringList argumentsWithSettings(const QStringList& arguments,
                                  const QList<QCommandLineOption>& known,
                                  const QString& defaultFile)
{
    QString file = configArgument(arguments);
    if (file.isNull()) {
        if (defaultFile.isEmpty() || !QFileInfo::exists(defaultFile))
            return arguments;
        file = defaultFile;
    }
    const QFileInfo info(file);
    if (!info.isFile() || !info.isReadable())
        throw Error(QStringLiteral("não foi possível ler as configurações em %1.").arg(file));
    QSettings settings(file, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        throw Error(QStringLiteral("as configurações em %1 não estão no formato INI.").arg(file));
    QStringList fromFile;
    settings.beginGroup(QStringLiteral("server"));
    for (const QString& key : settings.childKeys()) {
        if (key == QLatin1String("config") || !isValuedOption(known, key))
            throw Error(QStringLiteral("%1: a chave %2 de [server] não é uma opção do servidor.")
                            .arg(file, key));
        // An unquoted value with commas comes back as a list: it was one text.
        const QVariant v = settings.value(key);
        const QString text =
            v.typeId() == QMetaType::QStringList ? v.toStringList().join(u',') : v.toString();
        fromFile << QStringLiteral("--%1=%2").arg(key, text);
    }
    QStringList out{arguments.value(0)};
    out << fromFile << arguments.mid(1);
    return out;
}

} // namespace adv
