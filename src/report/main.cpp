// advsale-report: runs a report definition without a window (scheduled runs), with the
// same query, layout and painting as the report screens.
//
//   advsale-report CODE (--db DB [--reports DIR] | --server URL --token-file FILE)
//                  [--param NAME=VALUE]... (--pdf FILE | --xlsx FILE | --csv FILE)

#include "dbgeral.h"
#include "errors.h"
#include "netconnection.h"
#include "remotereport.h"
#include "reportdefinition.h"
#include "reportexport.h"
#include "reportquery.h"
#include "reportrenderer.h"
#include "secretfile.h"
#include "serverdata.h"
#include "usercontext.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#include <QTranslator>

#include <cstdio>

namespace {

// A failed query throws, so false means only that no row has this code. localOperatorBranches
// cannot make that distinction, because it returns an empty text in both cases.
bool operatorExists(const QSqlDatabase& db, const QString& code)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM OPERADOR WHERE CDOPERADOR = ?"));
    q.addBindValue(code);
    if (!q.exec())
        throw adv::Error(
            QStringLiteral("Erro ao consultar o operador %1: %2").arg(code, q.lastError().text()));
    return q.next();
}

const char* usage =
    "Uso: advsale-report CÓDIGO (--db BANCO [--reports PASTA] | --server URL --token-file\n"
    "                    ARQUIVO) [--param NOME=VALOR]...\n"
    "                    (--pdf ARQUIVO | --xlsx ARQUIVO | --csv ARQUIVO)\n"
    "\n"
    "Executa a definição de relatório CÓDIGO sem janela.\n"
    "\n"
    "  --db BANCO          banco de dados: arquivo SQLite, sqlite:CAMINHO ou postgresql://...\n"
    "  --reports PASTA     pasta das definições (padrão: reports ao lado do executável)\n"
    "  --server URL        o servidor de aplicação que executa o relatório, com as definições\n"
    "                      dele: http://HOST:PORTA (só neste computador) ou https://HOST:PORTA\n"
    "  --token-file ARQ    o token de acesso ao servidor (de um operador ou o de serviço)\n"
    "  --ca-file ARQUIVO   autoridade certificadora (PEM) do certificado do servidor HTTPS\n"
    "  --param NOME=VALOR  valor de um parâmetro do relatório (datas como AAAA-MM-DD);\n"
    "                      todos os parâmetros declarados são obrigatórios\n"
    "  --operator CODIGO   com --db: só as filiais que este operador pode usar (padrão:\n"
    "                      todas, como vê quem tem acesso ao banco); com --server valem as\n"
    "                      do dono do token\n"
    "  --pdf ARQUIVO       o relatório completo, com totais, em PDF\n"
    "  --xlsx ARQUIVO      as linhas de detalhe em planilha XLSX\n"
    "  --csv ARQUIVO       as linhas de detalhe em CSV (UTF-8, ';', vírgula decimal)\n"
    "  --language pt|en    o idioma das páginas e dos títulos da planilha (padrão: pt)\n";

void print(FILE* to, const QString& text)
{
    // The converted bytes are a temporary that lives until the end of this statement, long enough
    // for fputs to read them.
    std::fputs(text.toLocal8Bit().constData(), to);
    std::fputc('\n', to);
}

// The branches `code` may use, read from the database the tool was given.
QString localOperatorBranches(const QSqlDatabase& db, const QString& code)
{
    QSqlQuery op(db);
    op.prepare(QStringLiteral("SELECT IDTODASFILI FROM OPERADOR WHERE CDOPERADOR = ?"));
    op.addBindValue(code);
    // An empty result stands for no branch. The caller has already made sure that the operator
    // exists.
    if (!op.exec() || !op.next())
        return {};
    // An operator marked for all branches gets the same "T" that a run without --operator uses,
    // and OPERFILI is not read.
    if (op.value(0).toString() == QLatin1String("S"))
        return QStringLiteral("T");
    QSqlQuery branches(db);
    branches.prepare(
        QStringLiteral("SELECT CDFILIAL FROM OPERFILI WHERE CDOPERADOR = ? ORDER BY CDFILIAL"));
    branches.addBindValue(code);
    QString selection;
    if (branches.exec())
        while (branches.next())
            selection += branches.value(0).toString() + QLatin1Char('_');
    // Each code ends up with an underscore on both sides: branches 1 and 2 build "1_2_", returned
    // as "_1_2_". With no branch the result is empty, not a lone underscore.
    return selection.isEmpty() ? QString() : QLatin1Char('_') + selection;
}

// The server of --server: HTTP on this machine only, HTTPS anywhere.
adv::ServerEndpoint serverEndpoint(const QString& text, const QString& tokenFile,
                                   const QString& caFile)
{
    // A text without a scheme is completed first, so "localhost:8080" is read as host and port
    // instead of "localhost" being taken for the scheme.
    const QUrl url(text.contains(QLatin1String("://")) ? text : QStringLiteral("http://") + text);
    const bool tls = url.scheme() == QLatin1String("https");
    if (!url.isValid() || url.host().isEmpty() || url.port() <= 0 ||
        (!tls && url.scheme() != QLatin1String("http")))
        throw adv::Error(
            QStringLiteral("Servidor inválido: '%1' (use http://HOST:PORTA ou https://HOST:PORTA).")
                .arg(text));
    // Plain HTTP is unencrypted, so it is accepted only for a loopback host, where the token does
    // not cross the network.
    if (!tls && !adv::isLoopbackHost(url.host()))
        throw adv::Error(QStringLiteral("O servidor %1 fica fora deste computador: use "
                                        "https://%1:%2.")
                             .arg(url.host())
                             .arg(url.port()));
    // The transport is set before the endpoint is returned, and so before the caller builds its
    // FrameworkServer from it.
    adv::TNetConnection::setDefaultTransport({tls, caFile});
    return {url.host(), url.port(), QString::fromUtf8(adv::readTokenFile(tokenFile))};
}

// Works in a fixed order: options, definition, parameters, row source, output. It returns 0 on
// success or help and 2 on wrong use. Other failures leave as exceptions, which main prints and
// turns into status 1.
int run(const QStringList& arguments)
{
    QCommandLineParser p;
    const QCommandLineOption db(QStringLiteral("db"), {}, QStringLiteral("banco"));
    const QCommandLineOption reports(QStringLiteral("reports"), {}, QStringLiteral("pasta"));
    const QCommandLineOption param(QStringLiteral("param"), {}, QStringLiteral("nome=valor"));
    const QCommandLineOption op(QStringLiteral("operator"), {}, QStringLiteral("codigo"));
    const QCommandLineOption server(QStringLiteral("server"), {}, QStringLiteral("url"));
    const QCommandLineOption tokenFile(QStringLiteral("token-file"), {}, QStringLiteral("arquivo"));
    const QCommandLineOption caFile(QStringLiteral("ca-file"), {}, QStringLiteral("arquivo"));
    const QCommandLineOption pdf(QStringLiteral("pdf"), {}, QStringLiteral("arquivo"));
    const QCommandLineOption xlsx(QStringLiteral("xlsx"), {}, QStringLiteral("arquivo"));
    const QCommandLineOption csv(QStringLiteral("csv"), {}, QStringLiteral("arquivo"));
    const QCommandLineOption language(QStringLiteral("language"), {}, QStringLiteral("pt|en"));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, {});
    p.addOptions(
        {db, reports, param, op, server, tokenFile, caFile, pdf, xlsx, csv, language, help});
    // Returns the exit status, so each check can report and leave run in one statement.
    const auto wrongUse = [](const QString& why) {
        print(stderr, why);
        std::fputs(usage, stderr);
        return 2;
    };
    // parse only reports a failure, whereas process would print its own message and end the
    // program, passing by wrongUse and its status 2.
    if (!p.parse(arguments))
        return wrongUse(
            p.unknownOptionNames().isEmpty()
                ? p.errorText()
                : QStringLiteral("Opção desconhecida: %1").arg(p.unknownOptionNames().first()));
    // Help is answered before the checks below, so --help works without a report code, source or
    // output.
    if (p.isSet(help)) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (p.positionalArguments().size() != 1)
        return wrongUse(QStringLiteral("Informe um único código de relatório."));
    // Each set option counts as 1, so the sum is 0 with no output named and 2 or 3 with several.
    // Only 1 passes.
    const int outputs = int(p.isSet(pdf)) + int(p.isSet(xlsx)) + int(p.isSet(csv));
    if (outputs != 1)
        return wrongUse(QStringLiteral("Informe uma única saída: --pdf, --xlsx ou --csv."));
    // The two flags are equal when both options are given or when neither is, and both cases are
    // refused.
    if (p.isSet(db) == p.isSet(server))
        return wrongUse(QStringLiteral("Informe o banco de dados com --db ou o servidor de "
                                       "aplicação com --server (um dos dois)."));
    if (p.isSet(server) && !p.isSet(tokenFile))
        return wrongUse(QStringLiteral("Informe o token de acesso ao servidor com --token-file."));
    // Options that belong to the other source are refused rather than ignored, so nobody takes
    // --operator to have narrowed a server run.
    if (p.isSet(server) && (p.isSet(reports) || p.isSet(op)))
        return wrongUse(QStringLiteral("Com --server, as definições e as filiais são as do "
                                       "servidor: --reports e --operator valem só com --db."));
    if (p.isSet(db) && (p.isSet(tokenFile) || p.isSet(caFile)))
        return wrongUse(QStringLiteral("--token-file e --ca-file valem só com --server."));
    // Stays empty when --language is absent, and the empty text is what localizedReport then
    // receives.
    const QString lang = p.value(language);
    if (p.isSet(language) && lang != u"pt" && lang != u"en")
        return wrongUse(QStringLiteral("Idioma desconhecido: '%1' (pt ou en).").arg(lang));
    // value() returns the last of several values, so a repeated option would silently drop the
    // earlier ones. --param is left out of this list because it may be repeated.
    for (const QCommandLineOption* o :
         {&db, &reports, &pdf, &xlsx, &csv, &op, &server, &tokenFile, &caFile, &language})
        if (p.values(*o).size() > 1)
            return wrongUse(QStringLiteral("A opção --%1 foi informada mais de uma vez.")
                                .arg(o->names().first()));

    const QString code = p.positionalArguments().first();
    // Must come before the definition is loaded, which asks reportsDir() for the folder.
    if (p.isSet(reports))
        adv::setReportsDir(p.value(reports));
    // Null means a --db run. It is declared before the row source, which is built on it, and so is
    // destroyed after it.
    std::unique_ptr<adv::FrameworkServer> remote;
    if (p.isSet(server))
        remote = std::make_unique<adv::FrameworkServer>(
            serverEndpoint(p.value(server), p.value(tokenFile), p.value(caFile)));
    // In English the framework's page texts come from the host's translation beside the
    // tool, the definition's own from its text table.
    QTranslator english;
    // A translation that cannot be loaded is no error: the run goes on without it.
    // installTranslator takes no ownership, so the translator is kept in this function until the
    // output is written.
    if (lang == u"en" &&
        english.load(QStringLiteral("advsale_en"), QCoreApplication::applicationDirPath()))
        QCoreApplication::installTranslator(&english);
    const adv::ReportDefinition definition =
        adv::localizedReport(remote ? adv::loadServerReportDefinition(*remote, code)
                                    : adv::loadReportDefinition(code, adv::reportsDir()),
                             lang);

    // Every declared parameter, each once, and nothing the definition does not declare.
    adv::TReportParams params = adv::declaredParams(definition);
    // Each item is split at its first '=', so "NOME=a=b" gives the name NOME and the value "a=b".
    for (const QString& item : p.values(param)) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        const QString name = item.left(eq).trimmed();
        // -1 means there is no '=' and 0 means nothing stands before it. Both are wrong use, with
        // the usage text and status 2, while the parameter errors below are thrown and end with
        // status 1.
        if (eq <= 0)
            return wrongUse(
                QStringLiteral("Parâmetro sem valor: '%1' (use --param NOME=VALOR).").arg(item));
        // A name the definition does not declare gives a null pointer here and falls through to
        // the lookup below, which lists the names it does have.
        if (const adv::ReportParamDef* d = definition.param(name); d && !d->context.isEmpty())
            throw adv::Error(QStringLiteral("O parâmetro %1 vem do operador e não pode ser "
                                            "informado (use --operator).")
                                 .arg(d->name));
        adv::TReportParam* target = adv::ParamByName(params, name);
        if (!target) {
            QStringList names;
            for (const adv::ReportParamDef& d : definition.params)
                names << d.name;
            throw adv::Error(
                QStringLiteral("O relatório %1 não tem o parâmetro %2 (parâmetros: %3).")
                    .arg(definition.code, name,
                         names.isEmpty() ? QStringLiteral("nenhum")
                                         : names.join(QStringLiteral(", "))));
        }
        // A valid value marks a parameter that an earlier --param has filled. This relies on
        // declaredParams leaving the values invalid.
        if (target->value.isValid())
            throw adv::Error(
                QStringLiteral("O parâmetro %1 foi informado mais de uma vez.").arg(name));
        // "NOME=" stores an empty text, which is still a valid QVariant, so the parameter counts
        // as given in the check below.
        target->value = item.mid(eq + 1);
    }
    // Runs after all --param items are stored, since a parameter may be given in any order.
    // Context parameters are skipped because the user cannot supply them.
    for (const adv::ReportParamDef& d : definition.params) {
        if (!d.context.isEmpty())
            continue;
        // Relies on declaredParams having made an entry for each declared parameter: the pointer
        // is used without a null test.
        const adv::TReportParam* given = adv::ParamByName(params, d.name);
        if (!given->value.isValid())
            throw adv::Error(
                QStringLiteral("Parâmetro %1 (%2) não informado: use --param %1=VALOR.")
                    .arg(d.name, d.label));
        // The result is not used, and params keeps the text as typed. The call comes before a row
        // source is built.
        adv::reportParamValue(d, given->value);
    }

    // The rows: from the server (its rights and context values), or from the database.
    std::unique_ptr<adv::ReportRowSource> rows;
    if (remote) {
        rows = std::make_unique<adv::RemoteReportRows>(*remote, definition, params);
    } else {
        const QString target = adv::databaseTarget(p.value(db));
        // The prefix "sqlite:" has 7 characters, so "sqlite:/tmp/a.db" is tested as "/tmp/a.db".
        // The test comes before opening because SQLite would create a missing file and the run
        // would then meet an empty database.
        if (target.startsWith(QLatin1String("sqlite:")) && !QFileInfo::exists(target.mid(7)))
            throw adv::Error(
                QStringLiteral("Banco de dados não encontrado: %1").arg(target.mid(7)));
        adv::dtmDBGeral().open(target);
        const QSqlDatabase database = adv::dtmDBGeral().database();
        // Whoever holds the database's credentials reads every row; --operator keeps a run
        // to what that operator may see on the screens.
        const QString operatorCode = p.value(op).trimmed().toUpper();
        // A mistyped code would run on no branch at all and pass for an empty result.
        if (!operatorCode.isEmpty() && !operatorExists(database, operatorCode))
            throw adv::Error(QStringLiteral("Operador %1 não cadastrado.").arg(operatorCode));
        // Without --operator the run covers all branches. Otherwise the operator's own list is
        // read once, here.
        const QString branches = operatorCode.isEmpty()
                                     ? QStringLiteral("T")
                                     : localOperatorBranches(database, operatorCode);
        // The lambda holds its own copy of the text, so it stays usable after this block ends. It
        // is registered before the context parameters are filled.
        adv::setReportContextValue(QStringLiteral("operatorBranches"),
                                   [branches] { return branches; });
        // The context parameters have been passed over so far, and must be filled before the row
        // source is built from params.
        adv::fillContextParams(definition, params);
        rows = std::make_unique<adv::ReportRows>(definition, params, database);
    }

    if (p.isSet(pdf)) {
        const adv::ReportRenderResult r =
            adv::writeReportPdf(definition, params, *rows, p.value(pdf));
        print(stdout, QStringLiteral("%1: %2 linha(s), %3 página(s) em %4")
                          .arg(definition.code)
                          .arg(r.rows)
                          .arg(r.pages)
                          .arg(p.value(pdf)));
    } else {
        // One output is certain by now and it is not the PDF, so anything but CSV is XLSX.
        const bool toCsv = p.isSet(csv);
        const QString file = toCsv ? p.value(csv) : p.value(xlsx);
        const qint64 count = toCsv ? adv::writeReportCsv(definition, params, *rows, file)
                                   : adv::writeReportXlsx(definition, params, *rows, file);
        print(stdout,
              QStringLiteral("%1: %2 linha(s) em %3").arg(definition.code).arg(count).arg(file));
    }
    return 0;
}

} // namespace

// Qt's own notices (platform and paths set-up) are no concern of a scheduled run; what
// this tool reports it prints itself.
void quietQt(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    // Debug, info and warning messages are dropped. After a fatal one Qt still ends the program
    // once this handler returns.
    if (type == QtCriticalMsg || type == QtFatalMsg)
        print(stderr, text);
}

int main(int argc, char* argv[])
{
    // Installed before the application object exists, so that messages from its construction pass
    // through the handler too.
    qInstallMessageHandler(quietQt);
    // Painting needs a GUI application, not a display: without one named, draw offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt chooses its platform plugin while this object is built, so the variable above has to be
    // set by now.
    QGuiApplication app(argc, argv);
    // Stays 1 when run throws, since the assignment below is then never reached.
    int status = 1;
    try {
        status = run(QCoreApplication::arguments());
    } catch (const adv::Error& e) {
        print(stderr, e.text());
    } catch (const std::exception& e) {
        print(stderr, QString::fromLocal8Bit(e.what()));
    }
    // Reached after success, wrong use and the errors caught above alike. By now run has returned
    // or unwound, so its row source and database handle are gone before the connection closes.
    adv::dtmDBGeral().close();
    return status;
}
