// Command line and configuration file of the host.

#include "host.h"
#include "netconnection.h"
#include "secretfile.h"

#include "errors.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSettings>
#include <QStandardPaths>

#include <optional>
#include <utility>

namespace adv {

namespace {

// Describes the command line once for both readers: parseHostOptions feeds this list to the parser
// and optionsHelp prints it. An option added here is accepted and listed, but has no effect until
// parseHostOptions also reads it.
QList<QCommandLineOption> optionList()
{
    // Each entry gives the name, the description and the name of the value. The last entry has no
    // value name, which makes it a plain switch; it is also the one with two names, -h and --help.
    return {
        {QStringLiteral("config"), QStringLiteral("Arquivo de configuração (INI)."),
         QStringLiteral("arquivo")},
        {QStringLiteral("operator"), QStringLiteral("Código do operador."),
         QStringLiteral("código")},
        {QStringLiteral("branch"), QStringLiteral("Filial de processamento."),
         QStringLiteral("código")},
        {QStringLiteral("per-branch"),
         QStringLiteral("Módulo restrito à filial de processamento (sim/nao)."),
         QStringLiteral("sim|nao")},
        {QStringLiteral("date"), QStringLiteral("Data de processamento (AAAA-MM-DD)."),
         QStringLiteral("data")},
        {QStringLiteral("server"),
         QStringLiteral("Servidor de aplicação (host:porta, ou https://host:porta); sem ele, "
                        "o servidor embutido."),
         QStringLiteral("host:porta")},
        {QStringLiteral("ca-file"),
         QStringLiteral("Autoridade certificadora (PEM) do certificado do servidor HTTPS, "
                        "no lugar das do sistema."),
         QStringLiteral("arquivo")},
        {QStringLiteral("call-timeout"),
         QStringLiteral("Tempo limite de cada chamada ao servidor, em segundos (padrão 30)."),
         QStringLiteral("segundos")},
        {QStringLiteral("token-file"), QStringLiteral("Arquivo com o token de acesso ao servidor."),
         QStringLiteral("arquivo")},
        {QStringLiteral("database"),
         QStringLiteral("Banco de dados do servidor embutido: arquivo SQLite ou URL "
                        "postgresql:// (não com --server)."),
         QStringLiteral("banco")},
        {QStringLiteral("module"), QStringLiteral("Biblioteca do módulo."),
         QStringLiteral("arquivo")},
        {QStringLiteral("reports"),
         QStringLiteral("Pasta das definições de relatórios do servidor embutido (não com "
                        "--server)."),
         QStringLiteral("pasta")},
        {QStringLiteral("language"),
         QStringLiteral("Idioma das telas: pt (padrão) ou en; sem ela, o do sistema."),
         QStringLiteral("pt|en")},
        {{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Mostra esta ajuda.")},
    };
}

// Reduces the accepted spellings to "pt" or "en". `what` names the place the text came from, an
// option or a key of the file, so that the message points the person to it; the other parsers here
// use it the same way.
QString parseLanguage(const QString& text, const QString& what)
{
    const QString t = text.trimmed().toLower();
    if (t == u"pt" || t == u"pt_br" || t == u"pt-br")
        return QStringLiteral("pt");
    // A region is accepted only after a separator: "en_US" becomes "en_us" and gives "en", while
    // "english" reaches the throw below.
    if (t == u"en" || t.startsWith(u"en_") || t.startsWith(u"en-"))
        return QStringLiteral("en");
    throw Error(QStringLiteral("Idioma inválido para %1: '%2' (use pt ou en).").arg(what, text));
}

// Reads a yes/no value in Portuguese or English, ignoring case and outer spaces. Anything else
// throws, an empty text included, so a typing mistake never passes silently as "no".
bool parseFlag(const QString& text, const QString& what)
{
    const QString t = text.trimmed().toLower();
    if (t == u"sim" || t == u"s" || t == u"yes" || t == u"true" || t == u"1")
        return true;
    if (t == u"nao" || t == u"não" || t == u"n" || t == u"no" || t == u"false" || t == u"0")
        return false;
    throw Error(QStringLiteral("Valor inválido para %1: '%2' (use sim ou nao).").arg(what, text));
}

// Accepts a date only if it exists in the calendar: "2024-02-30" has the right shape but yields an
// invalid QDate and throws. Callers therefore always receive a valid date.
QDate parseDate(const QString& text, const QString& what)
{
    const QDate d = QDate::fromString(text.trimmed(), Qt::ISODate);
    if (!d.isValid())
        throw Error(
            QStringLiteral("Data inválida para %1: '%2' (use AAAA-MM-DD).").arg(what, text));
    return d;
}

// Returns a port from 1 to 65535. Zero is refused, which lets parseHostOptions read a port of 0 as
// "not given".
int parsePort(const QString& text, const QString& what)
{
    bool ok = false;
    const int port = text.trimmed().toInt(&ok);
    // `ok` is false for text that is not a whole int, such as "80a" or an empty text; the range
    // tests then catch numbers that no port can have.
    if (!ok || port <= 0 || port > 65535)
        throw Error(QStringLiteral("Porta inválida para %1: '%2'.").arg(what, text));
    return port;
}

// Returns whole seconds from 1 to 3600. "0" and "1.5" both throw, the first by the range and the
// second because toInt refuses a fraction.
int parseSeconds(const QString& text, const QString& what)
{
    bool ok = false;
    const int seconds = text.trimmed().toInt(&ok);
    if (!ok || seconds < 1 || seconds > 3600)
        throw Error(QStringLiteral("Tempo limite inválido para %1: '%2' (use segundos, de 1 a "
                                   "3600).")
                        .arg(what, text));
    return seconds;
}

// "host:port" names the server and keeps the configured transport; "http://host:port" and
// "https://host:port" also choose it.
void parseServer(const QString& text, HostOptions& o)
{
    QString rest = text.trimmed();
    // Stays empty when the text has no scheme, so that the end of the function can tell "not said"
    // from "plain HTTP" and leave o.serverTls as it was.
    std::optional<bool> tls;
    for (const auto& [scheme, secure] : {std::pair{QStringLiteral("https://"), true},
                                         std::pair{QStringLiteral("http://"), false}}) {
        if (rest.startsWith(scheme, Qt::CaseInsensitive)) {
            rest = rest.mid(scheme.size());
            if (rest.endsWith(u'/'))
                rest.chop(1);
            tls = secure;
        }
    }
    // The last colon separates the port. A position of -1 means there is no colon and 0 means
    // there is no host before it, as in ":8443"; both are refused, as is any slash still left,
    // which would mean a path.
    const qsizetype colon = rest.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0 || rest.contains(u'/'))
        throw Error(QStringLiteral("Servidor inválido: '%1' (use host:porta ou "
                                   "https://host:porta).")
                        .arg(text));
    o.serverHost = rest.left(colon).trimmed();
    o.serverPort = parsePort(rest.mid(colon + 1), QStringLiteral("--server"));
    if (tls)
        o.serverTls = *tls;
}

// How the host reaches a configured server: a server beyond loopback only over HTTPS, so
// that passwords and tokens never cross the network in the clear.
void checkTransport(const HostOptions& o)
{
    // An empty host stands for the embedded server, which has no transport to check. HTTPS without
    // a host is reported rather than ignored: it happens, for example, when --ca-file is given and
    // no server is configured anywhere.
    if (o.serverHost.isEmpty()) {
        if (o.serverTls)
            throw Error(QStringLiteral("HTTPS pedido sem servidor: informe --server "
                                       "https://HOST:PORTA."));
        return;
    }
    // Opens the file only to find out early, with a clear cause, that it cannot be read. Its
    // contents are not examined here, and the QFile closes it on leaving the block.
    if (!o.serverCaFile.isEmpty()) {
        QFile ca(o.serverCaFile);
        if (!ca.open(QIODevice::ReadOnly))
            throw Error(QStringLiteral("Não foi possível ler o arquivo de autoridades "
                                       "certificadoras %1: %2")
                            .arg(o.serverCaFile, ca.errorString()));
    }
    if (!o.serverTls && !isLoopbackHost(o.serverHost))
        throw Error(QStringLiteral("O servidor %1 fica fora deste computador: use HTTPS "
                                   "(--server https://%1:%2, com --ca-file se o certificado for "
                                   "de uma autoridade própria).")
                        .arg(o.serverHost)
                        .arg(o.serverPort));
}

// A desktop that reaches a server of its own holds no database: the database and the
// report definitions are that server's.
void checkRemoteServer(const HostOptions& o)
{
    // The two checks below run on the merged options, so a [database] entry in the file conflicts
    // with a --server on the command line. Passing "--database=" empties the configured value and
    // resolves that conflict.
    if (o.serverHost.isEmpty())
        return;
    if (!o.database.isEmpty())
        throw Error(QStringLiteral("--database e [database] valem só para o servidor embutido: "
                                   "com o servidor de aplicação %1 configurado, o banco de dados "
                                   "é o dele.")
                        .arg(o.serverHost));
    if (!o.reportsDir.isEmpty())
        throw Error(QStringLiteral("--reports e [reports] valem só para o servidor embutido: "
                                   "com o servidor de aplicação %1 configurado, as definições "
                                   "de relatório são as dele.")
                        .arg(o.serverHost));
}

// The token file holds the token on its first line; its contents are never echoed.
QString tokenFromFile(const QString& path)
{
    return QString::fromUtf8(readTokenFile(path));
}

// Copies into `o` the keys that the file holds and leaves the other fields alone. It throws on the
// first bad value, with the fields read before it already set.
void readConfig(const QString& path, HostOptions& o)
{
    // QSettings reads a missing or unreadable file as empty: check it first.
    QFile probe(path);
    if (!probe.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Não foi possível ler o arquivo de configuração %1: %2")
                        .arg(path, probe.errorString()));
    probe.close();
    QSettings s(path, QSettings::IniFormat);
    if (s.status() != QSettings::NoError)
        throw Error(QStringLiteral("Arquivo de configuração inválido: %1").arg(path));
    // Only the file name goes into the messages, followed by the key, as in "advsale.ini
    // server/port".
    const QString where = QFileInfo(path).fileName();
    auto text = [&](const char* key) { return s.value(QLatin1String(key)).toString(); };

    // Presence is tested, not content. A key with an empty value still replaces the field, and
    // where a value is parsed, as in "date=", the empty text is an error.
    if (s.contains(QStringLiteral("user/operator")))
        o.operatorCode = text("user/operator");
    if (s.contains(QStringLiteral("user/branch")))
        o.branch = text("user/branch");
    if (s.contains(QStringLiteral("user/perBranch")))
        o.perBranch = parseFlag(text("user/perBranch"), where + QStringLiteral(" user/perBranch"));
    if (s.contains(QStringLiteral("user/date")))
        o.processingDate = parseDate(text("user/date"), where + QStringLiteral(" user/date"));
    if (s.contains(QStringLiteral("server/host")))
        o.serverHost = text("server/host");
    if (s.contains(QStringLiteral("server/port")))
        o.serverPort = parsePort(text("server/port"), where + QStringLiteral(" server/port"));
    // A CA file means HTTPS, unless tls= says otherwise.
    if (s.contains(QStringLiteral("server/caFile"))) {
        o.serverCaFile = text("server/caFile");
        o.serverTls = true;
    }
    // Must come after the CA file, which has just switched HTTPS on. With caFile set and tls=nao
    // the result is plain HTTP, and parseHostOptions then drops the CA path unless the command
    // line turns HTTPS back on.
    if (s.contains(QStringLiteral("server/tls")))
        o.serverTls = parseFlag(text("server/tls"), where + QStringLiteral(" server/tls"));
    if (s.contains(QStringLiteral("server/callTimeout")))
        o.callTimeoutSeconds =
            parseSeconds(text("server/callTimeout"), where + QStringLiteral(" server/callTimeout"));
    // The token file wins when both keys are present; the token written directly in the
    // configuration is then not looked at.
    if (s.contains(QStringLiteral("server/tokenFile")))
        o.token = tokenFromFile(text("server/tokenFile"));
    else if (s.contains(QStringLiteral("server/token")))
        o.token = text("server/token");
    if (s.contains(QStringLiteral("database/name")))
        o.database = text("database/name");
    if (s.contains(QStringLiteral("user/language")))
        o.language = parseLanguage(text("user/language"), where + QStringLiteral(" user/language"));
    if (s.contains(QStringLiteral("module/path")))
        o.modulePath = text("module/path");
    if (s.contains(QStringLiteral("reports/dir")))
        o.reportsDir = text("reports/dir");
}

} // namespace

// Builds the help text from optionList alone, reading no arguments and no configuration, so main
// can print it before the application object exists.
QString optionsHelp()
{
    // Written here rather than by the parser, whose headings are not in Portuguese.
    QString text = QStringLiteral("Retaguarda - Venda Antecipada\n\nUso: advsale [opções]\n\n"
                                  "Opções:\n");
    for (const QCommandLineOption& o : optionList()) {
        QStringList names;
        // One-letter names take one dash and longer ones two, which gives "-h, --help" for the
        // last entry.
        for (const QString& n : o.names())
            names << (n.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + n;
        QString left = names.join(QStringLiteral(", "));
        if (!o.valueName().isEmpty())
            left += QStringLiteral(" <%1>").arg(o.valueName());
        // The negative width pads the left column on its right up to 24 characters. It never cuts:
        // "--call-timeout <segundos>" has 25, so its description starts one column further on.
        text += QStringLiteral("  %1  %2\n").arg(left, -24).arg(o.description());
    }
    return text;
}

// Returns "en" for an English system and an empty text for any other. The caller treats everything
// that is not "en" as Portuguese, so the empty text needs no further handling.
QString systemLanguage()
{
    return QLocale::system().language() == QLocale::English ? QStringLiteral("en") : QString();
}

// Merges the sources from weakest to strongest: the defaults of HostOptions, the configuration
// file, then the command line. The checks come last because they concern combinations that may be
// split between the sources. Any failure throws, and the caller then gets no options at all, not a
// partly filled set.
HostOptions parseHostOptions(const QStringList& arguments)
{
    QCommandLineParser p;
    p.addOptions(optionList());
    // parse() only reports a failure, whereas the parser's process() would print its own message
    // and end the program. Here the cause becomes an Error that the caller can show.
    if (!p.parse(arguments)) {
        const QStringList unknown = p.unknownOptionNames();
        if (!unknown.isEmpty())
            throw Error(QStringLiteral("Opção desconhecida: %1").arg(unknown.first()));
        throw Error(QStringLiteral("Opção inválida: %1").arg(p.errorText()));
    }

    HostOptions o;
    // The file named on the command line, else the user's own one when it exists.
    QString config = p.value(QStringLiteral("config"));
    // The standard location depends on the organization and application names, so these must be
    // set before this call. A missing standard file is normal and leaves the defaults, but a
    // missing file named with --config makes readConfig throw.
    if (config.isEmpty()) {
        const QString standard = QStandardPaths::locate(QStandardPaths::AppConfigLocation,
                                                        QStringLiteral("advsale.ini"));
        if (!standard.isEmpty())
            config = standard;
    }
    if (!config.isEmpty())
        readConfig(config, o);

    // isSet, not an empty value, decides whether an option replaces the file's setting, so
    // "--branch=" can blank a configured branch.
    if (p.isSet(QStringLiteral("operator")))
        o.operatorCode = p.value(QStringLiteral("operator"));
    if (p.isSet(QStringLiteral("branch")))
        o.branch = p.value(QStringLiteral("branch"));
    if (p.isSet(QStringLiteral("per-branch")))
        o.perBranch =
            parseFlag(p.value(QStringLiteral("per-branch")), QStringLiteral("--per-branch"));
    if (p.isSet(QStringLiteral("date")))
        o.processingDate = parseDate(p.value(QStringLiteral("date")), QStringLiteral("--date"));
    // --ca-file means HTTPS, unless --server's scheme says otherwise.
    if (p.isSet(QStringLiteral("ca-file"))) {
        o.serverCaFile = p.value(QStringLiteral("ca-file"));
        o.serverTls = true;
    }
    if (p.isSet(QStringLiteral("server")))
        parseServer(p.value(QStringLiteral("server")), o);
    // Without HTTPS the CA file has no use. Clearing it also keeps checkTransport from failing
    // over an unreadable file that would not be used.
    if (!o.serverTls)
        o.serverCaFile.clear();
    if (p.isSet(QStringLiteral("call-timeout")))
        o.callTimeoutSeconds =
            parseSeconds(p.value(QStringLiteral("call-timeout")), QStringLiteral("--call-timeout"));
    if (p.isSet(QStringLiteral("token-file")))
        o.token = tokenFromFile(p.value(QStringLiteral("token-file")));
    if (p.isSet(QStringLiteral("database")))
        o.database = p.value(QStringLiteral("database"));
    if (p.isSet(QStringLiteral("module")))
        o.modulePath = p.value(QStringLiteral("module"));
    if (p.isSet(QStringLiteral("reports")))
        o.reportsDir = p.value(QStringLiteral("reports"));
    if (p.isSet(QStringLiteral("language")))
        o.language =
            parseLanguage(p.value(QStringLiteral("language")), QStringLiteral("--language"));
    // parsePort never returns 0, so a zero here means that neither source gave a port. This
    // happens with host= and no port= in the file; --server always brings both.
    if (!o.serverHost.isEmpty() && o.serverPort == 0)
        throw Error(QStringLiteral("Porta do servidor %1 não informada.").arg(o.serverHost));
    checkTransport(o);
    checkRemoteServer(o);
    return o;
}

} // namespace adv
