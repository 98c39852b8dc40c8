// advsale-report: runs a report definition without a window (scheduled runs), with the
// same query, layout and painting as the report screens.
//
//   advsale-report CODE --db DB [--reports DIR] [--param NAME=VALUE]...
//                  (--pdf FILE | --xlsx FILE | --csv FILE)

#include "dbgeral.h"
#include "errors.h"
#include "reportdefinition.h"
#include "reportexport.h"
#include "reportquery.h"
#include "reportrenderer.h"
#include "usercontext.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QGuiApplication>

#include <cstdio>

namespace {

const char* usage =
    "Uso: advsale-report CÓDIGO --db BANCO [--reports PASTA] [--param NOME=VALOR]...\n"
    "                    (--pdf ARQUIVO | --xlsx ARQUIVO | --csv ARQUIVO)\n"
    "\n"
    "Executa a definição de relatório CÓDIGO sem janela.\n"
    "\n"
    "  --db BANCO          banco de dados: arquivo SQLite, sqlite:CAMINHO ou postgresql://...\n"
    "  --reports PASTA     pasta das definições (padrão: reports ao lado do executável)\n"
    "  --param NOME=VALOR  valor de um parâmetro do relatório (datas como AAAA-MM-DD);\n"
    "                      todos os parâmetros declarados são obrigatórios\n"
    "  --operator CODIGO   só as filiais que este operador pode usar (padrão: todas, como\n"
    "                      vê quem tem acesso ao banco)\n"
    "  --pdf ARQUIVO       o relatório completo, com totais, em PDF\n"
    "  --xlsx ARQUIVO      as linhas de detalhe em planilha XLSX\n"
    "  --csv ARQUIVO       as linhas de detalhe em CSV (UTF-8, ';', vírgula decimal)\n";

void print(FILE* to, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), to);
    std::fputc('\n', to);
}

int run(const QStringList& arguments)
{
    QCommandLineParser p;
    const QCommandLineOption db(QStringLiteral("db"), {}, QStringLiteral("banco"));
    const QCommandLineOption reports(QStringLiteral("reports"), {}, QStringLiteral("pasta"));
    const QCommandLineOption param(QStringLiteral("param"), {}, QStringLiteral("nome=valor"));
    const QCommandLineOption op(QStringLiteral("operator"), {}, QStringLiteral("codigo"));
    const QCommandLineOption pdf(QStringLiteral("pdf"), {}, QStringLiteral("arquivo"));
    const QCommandLineOption xlsx(QStringLiteral("xlsx"), {}, QStringLiteral("arquivo"));
    const QCommandLineOption csv(QStringLiteral("csv"), {}, QStringLiteral("arquivo"));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, {});
    p.addOptions({db, reports, param, op, pdf, xlsx, csv, help});
    const auto wrongUse = [](const QString& why) {
        print(stderr, why);
        std::fputs(usage, stderr);
        return 2;
    };
    if (!p.parse(arguments))
        return wrongUse(
            p.unknownOptionNames().isEmpty()
                ? p.errorText()
                : QStringLiteral("Opção desconhecida: %1").arg(p.unknownOptionNames().first()));
    if (p.isSet(help)) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (p.positionalArguments().size() != 1)
        return wrongUse(QStringLiteral("Informe um único código de relatório."));
    const int outputs = int(p.isSet(pdf)) + int(p.isSet(xlsx)) + int(p.isSet(csv));
    if (outputs != 1)
        return wrongUse(QStringLiteral("Informe uma única saída: --pdf, --xlsx ou --csv."));
    if (!p.isSet(db))
        return wrongUse(QStringLiteral("Informe o banco de dados com --db."));
    for (const QCommandLineOption* o : {&db, &reports, &pdf, &xlsx, &csv, &op})
        if (p.values(*o).size() > 1)
            return wrongUse(QStringLiteral("A opção --%1 foi informada mais de uma vez.")
                                .arg(o->names().first()));

    const QString code = p.positionalArguments().first();
    if (p.isSet(reports))
        adv::setReportsDir(p.value(reports));
    const adv::ReportDefinition definition = adv::loadReportDefinition(code, adv::reportsDir());

    // Every declared parameter, each once, and nothing the definition does not declare.
    adv::TReportParams params = adv::declaredParams(definition);
    for (const QString& item : p.values(param)) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        const QString name = item.left(eq).trimmed();
        if (eq <= 0)
            return wrongUse(
                QStringLiteral("Parâmetro sem valor: '%1' (use --param NOME=VALOR).").arg(item));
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
        if (target->value.isValid())
            throw adv::Error(
                QStringLiteral("O parâmetro %1 foi informado mais de uma vez.").arg(name));
        target->value = item.mid(eq + 1);
    }
    for (const adv::ReportParamDef& d : definition.params) {
        if (!d.context.isEmpty())
            continue;
        const adv::TReportParam* given = adv::ParamByName(params, d.name);
        if (!given->value.isValid())
            throw adv::Error(
                QStringLiteral("Parâmetro %1 (%2) não informado: use --param %1=VALOR.")
                    .arg(d.name, d.label));
        adv::reportParamValue(d, given->value);
    }

    const QString target = adv::databaseTarget(p.value(db));
    if (target.startsWith(QLatin1String("sqlite:")) && !QFileInfo::exists(target.mid(7)))
        throw adv::Error(QStringLiteral("Banco de dados não encontrado: %1").arg(target.mid(7)));
    adv::dtmDBGeral().open(target);
    const QSqlDatabase database = adv::dtmDBGeral().database();
    // Whoever holds the database's credentials reads every row; --operator keeps a run to
    // what that operator may see on the screens.
    const QString operatorCode = p.value(op).trimmed().toUpper();
    adv::setReportContextValue(QStringLiteral("operatorBranches"), [operatorCode] {
        return operatorCode.isEmpty() ? QStringLiteral("T")
                                      : adv::OperatorBranchSelection(operatorCode);
    });
    adv::fillContextParams(definition, params);

    if (p.isSet(pdf)) {
        const adv::ReportRenderResult r =
            adv::writeReportPdf(definition, params, database, p.value(pdf));
        print(stdout, QStringLiteral("%1: %2 linha(s), %3 página(s) em %4")
                          .arg(definition.code)
                          .arg(r.rows)
                          .arg(r.pages)
                          .arg(p.value(pdf)));
    } else {
        const bool toCsv = p.isSet(csv);
        const QString file = toCsv ? p.value(csv) : p.value(xlsx);
        const qint64 rows = toCsv ? adv::writeReportCsv(definition, params, database, file)
                                  : adv::writeReportXlsx(definition, params, database, file);
        print(stdout,
              QStringLiteral("%1: %2 linha(s) em %3").arg(definition.code).arg(rows).arg(file));
    }
    return 0;
}

} // namespace

// Qt's own notices (platform and paths set-up) are no concern of a scheduled run; what
// this tool reports it prints itself.
void quietQt(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        print(stderr, text);
}

int main(int argc, char* argv[])
{
    qInstallMessageHandler(quietQt);
    // Painting needs a GUI application, not a display: without one named, draw offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int status = 1;
    try {
        status = run(QCoreApplication::arguments());
    } catch (const adv::Error& e) {
        print(stderr, e.text());
    } catch (const std::exception& e) {
        print(stderr, QString::fromLocal8Bit(e.what()));
    }
    adv::dtmDBGeral().close();
    return status;
}
