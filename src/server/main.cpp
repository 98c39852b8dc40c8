// advsale-server: the application server as its own process.
//   advsale-server [serve|init|demo] [--db sqlite:PATH|postgresql://...]
//                  [--listen ADDR:PORT] [--tls-cert FILE --tls-key FILE]
//                  [--token-file PATH] [--max-body-mib N] [--session-idle-minutes N]
//                  [--max-connections N] [--max-per-peer N] [--threads N] [--db-connections N]
//                  [--reports DIR]
//                  [--config FILE]
//   advsale-server operator add CODE --name NAME --branches 0001,0002|all
//   advsale-server operator passwd CODE | operator list
//   advsale-server audit [--branch B] [--since YYYY-MM-DD] [--operator CODE]
#include "appserver.h"
#include "database.h"
#include "errors.h"
#include "identity.h"
#include "reportrun.h"
#include "secretfile.h"
#include "settingsfile.h"
#include "usercontext.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <malloc.h>
#include <pthread.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

// Only prints, in the locale's encoding; the exit status is up to the caller.
void fail(const QString& text)
{
    std::fprintf(stderr, "advsale-server: %s\n", text.toLocal8Bit().constData());
}

// The folder depends on the application name, so this must run after main has set it; a different
// name would lead to a different default database. The folder is created here because SQLite
// creates a missing file but not a missing folder.
QString defaultDb()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dir);
    return QStringLiteral("sqlite:") + dir + QStringLiteral("/advsale.db");
}

// One line of standard input; on a terminal without echo.
QByteArray readSecretLine(const char* prompt)
{
    // Piped input gets no prompt and no terminal changes, so scripts can feed the password. The
    // prompt goes to standard error, which keeps standard output for data.
    const bool tty = isatty(STDIN_FILENO);
    termios saved{};
    if (tty) {
        std::fprintf(stderr, "%s", prompt);
        // The settings are saved before echo is cleared, so that exactly what the user had can be
        // put back.
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    // False when the input ends before anything is read. A last line without a line feed still
    // counts, and a bare Enter gives an empty line, which readNewPassword refuses.
    const bool got = bool(std::getline(std::cin, line));
    // The terminal is restored before the error below can be thrown; otherwise a closed input
    // would leave the user's shell without echo. The line feed stands in for the Enter that was
    // not shown.
    if (tty) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fprintf(stderr, "\n");
    }
    if (!got)
        throw adv::Error(QStringLiteral("nenhuma senha foi lida da entrada padrão."));
    return QByteArray::fromStdString(line);
}

// The password is asked for twice on a terminal, where a typing mistake can't be seen. Piped input
// is read once, so a single line is enough.
QByteArray readNewPassword()
{
    const QByteArray first = readSecretLine("Senha: ");
    if (first.isEmpty())
        throw adv::Error(QStringLiteral("a senha não pode ser vazia."));
    if (isatty(STDIN_FILENO) && readSecretLine("Repita a senha: ") != first)
        throw adv::Error(QStringLiteral("as senhas não conferem."));
    return first;
}

// Here pos holds the word "operator", then the verb, then the code. Wrong usage returns 2; an
// adv::Error from the calls below goes up to main, which prints it and returns 1.
int operatorCommand(const QStringList& pos, const QString& db, const QString& name,
                    const QString& branches)
{
    using namespace adv::Internal;
    adv::initDatabase(db);
    Connection c(parseDbTarget(db));
    // value() gives an empty string when the verb is missing, which then falls through to the
    // usage message.
    const QString verb = pos.value(1);
    if (verb == QLatin1String("list")) {
        // The temporary byte arrays live until the whole printf call ends, so the pointers taken
        // from them are valid while it prints.
        for (const OperatorInfo& o : listOperators(c))
            std::printf("%s\t%s\t%s%s\n", o.code.toUtf8().constData(), o.name.toUtf8().constData(),
                        o.allBranches ? "todas" : o.branches.join(u',').toUtf8().constData(),
                        o.hasPassword ? "" : "\t(sem senha)");
        return 0;
    }
    // Exactly three words, so both a missing code and an extra word are refused before the user is
    // asked for a password.
    if (pos.size() != 3 || (verb != QLatin1String("add") && verb != QLatin1String("passwd"))) {
        fail(QStringLiteral("use: operator add CÓDIGO --name NOME --branches 0001,0002|all; "
                            "operator passwd CÓDIGO; operator list."));
        return 2;
    }
    const QString code = pos.at(2);
    if (verb == QLatin1String("add")) {
        if (name.isEmpty() || branches.isEmpty()) {
            fail(QStringLiteral("operator add precisa de --name e --branches."));
            return 2;
        }
        // Empty parts are dropped: "0001,,0002," gives two branches. The word "all" passes through
        // as an ordinary entry that addOperator recognises.
        const QStringList list = branches.split(u',', Qt::SkipEmptyParts);
        // The password is read and hashed before addOperator is entered, so its write transaction
        // is not held open while someone types.
        addOperator(c, code, name, list, hashPassword(readNewPassword()));
        std::fprintf(stderr, "advsale-server: operador %s cadastrado.\n",
                     operatorCode(code).toUtf8().constData());
        return 0;
    }
    // The verb can only be "passwd" here. The operator's open sessions end with the change, so
    // they have to sign in again.
    setPasswordHash(c, code, hashPassword(readNewPassword()));
    // Shows the code as stored: "ana" typed is reported as "ANA".
    std::fprintf(stderr, "advsale-server: senha do operador %s alterada.\n",
                 operatorCode(code).toUtf8().constData());
    return 0;
}

int auditCommand(const QString& db, const adv::Internal::AuditFilter& f)
{
    using namespace adv::Internal;
    adv::initDatabase(db);
    Connection c(parseDbTarget(db));
    // These ten titles must keep the order of the cells that auditLines joins. They go to standard
    // output with the rows, while messages go to standard error, so the output can be redirected
    // to a file as it is.
    std::printf("DTEVENTO\tCDOPERADOR\tIDOPERACAO\tCDFILIAL\tCDCLIENTE\tCDSERVFILI\tDTVENDA\t"
                "NRAPURACFAT\tDSANTERIOR\tDSNOVO\n");
    for (const QString& line : auditLines(c, f))
        std::printf("%s\n", line.toUtf8().constData());
    return 0;
}

} // namespace

// Sets up signals and the allocator, reads the options, then runs one command; without one it
// serves until a stop signal. The exit status is 0 on success, 2 for a command line or settings
// problem found here, and 1 for an adv::Error while the command runs. The parser ends the process
// by itself for --help and for options it does not know.
int main(int argc, char** argv)
{
    // Block the stop signals before any thread starts, so that only sigwait below sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a connection the client has closed then fails with EPIPE in that write instead of
    // ending the whole process.
    std::signal(SIGPIPE, SIG_IGN);
    // Blocks of a large answer (a period's packet, its JSON) come from the system and go
    // back to it when freed. Left to itself the allocator raises this threshold after
    // the first large block it frees, and later ones stay in its heaps for good.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("advsale"));
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Servidor de aplicação da venda antecipada."));
    p.addHelpOption();
    p.addPositionalArgument(QStringLiteral("comando"),
                            QStringLiteral("serve (padrão), init, demo, operator ou audit"));
    // Has no default value here: the default is worked out below, where its folder is also
    // created, and just when the option is absent.
    const QCommandLineOption dbOpt(QStringLiteral("db"),
                                   QStringLiteral("Banco: sqlite:CAMINHO ou postgresql://..."),
                                   QStringLiteral("banco"));
    const QCommandLineOption listenOpt(
        QStringLiteral("listen"), QStringLiteral("Endereço de escuta (127.0.0.1:8211)."),
        QStringLiteral("endereço"), QStringLiteral("127.0.0.1:8211"));
    const QCommandLineOption tlsCertOpt(
        QStringLiteral("tls-cert"),
        QStringLiteral("Certificado do servidor (PEM, com a cadeia): o servidor fala HTTPS. "
                       "Exigido para escutar fora de 127.0.0.1."),
        QStringLiteral("arquivo"));
    const QCommandLineOption tlsKeyOpt(
        QStringLiteral("tls-key"),
        QStringLiteral("Chave privada do certificado (PEM, sem senha, só o dono pode ler)."),
        QStringLiteral("arquivo"));
    const QCommandLineOption tokenOpt(
        QStringLiteral("token-file"),
        QStringLiteral("Arquivo com o token exigido em Authorization: Bearer."),
        QStringLiteral("arquivo"));
    const QCommandLineOption threadsOpt(
        QStringLiteral("threads"),
        QStringLiteral("Threads que leem as requisições e escrevem as respostas (4)."),
        QStringLiteral("n"), QStringLiteral("4"));
    // The default 0 means that the number is chosen from the cores, so the range check below has
    // to let 0 through.
    const QCommandLineOption dbConnOpt(
        QStringLiteral("db-connections"),
        QStringLiteral("Operações ao mesmo tempo, cada uma na sua conexão ao banco (padrão: "
                       "pelo número de núcleos)."),
        QStringLiteral("n"), QStringLiteral("0"));
    // One parser covers all the commands, so this option and the others for operator and audit are
    // accepted with any command and simply not read by the rest.
    const QCommandLineOption nameOpt(QStringLiteral("name"),
                                     QStringLiteral("Nome do operador (operator add)."),
                                     QStringLiteral("nome"));
    const QCommandLineOption branchesOpt(
        QStringLiteral("branches"),
        QStringLiteral("Filiais do operador, separadas por vírgula, ou all (operator add)."),
        QStringLiteral("filiais"));
    const QCommandLineOption branchOpt(QStringLiteral("branch"),
                                       QStringLiteral("Só esta filial (audit)."),
                                       QStringLiteral("filial"));
    const QCommandLineOption sinceOpt(QStringLiteral("since"),
                                      QStringLiteral("Desde esta data, AAAA-MM-DD (audit)."),
                                      QStringLiteral("data"));
    const QCommandLineOption operatorOpt(QStringLiteral("operator"),
                                         QStringLiteral("Só este operador (audit)."),
                                         QStringLiteral("operador"));
    const QCommandLineOption maxBodyOpt(
        QStringLiteral("max-body-mib"),
        QStringLiteral("Tamanho máximo do corpo de uma requisição, em MiB (16)."),
        QStringLiteral("n"), QStringLiteral("16"));
    const QCommandLineOption maxConnOpt(QStringLiteral("max-connections"),
                                        QStringLiteral("Conexões abertas ao mesmo tempo (256)."),
                                        QStringLiteral("n"), QStringLiteral("256"));
    const QCommandLineOption maxPeerOpt(
        QStringLiteral("max-per-peer"),
        QStringLiteral("Conexões abertas ao mesmo tempo por endereço de origem (32)."),
        QStringLiteral("n"), QStringLiteral("32"));
    const QCommandLineOption idleOpt(
        QStringLiteral("session-idle-minutes"),
        QStringLiteral("Minutos sem uso depois dos quais a sessão de um operador termina (480)."),
        QStringLiteral("n"), QStringLiteral("480"));
    const QCommandLineOption reportsOpt(
        QStringLiteral("reports"),
        QStringLiteral("Pasta das definições de relatório que o servidor executa (padrão: "
                       "reports ao lado do executável)."),
        QStringLiteral("pasta"));
    const QCommandLineOption reportDbOpt(
        QStringLiteral("report-db"),
        QStringLiteral("Banco em que os relatórios são lidos: uma réplica de leitura do banco "
                       "(postgresql://...); padrão: o próprio banco."),
        QStringLiteral("banco"));
    const QCommandLineOption drainOpt(
        QStringLiteral("drain-seconds"),
        QStringLiteral("Ao parar, segundos em que /health já responde 503 e o servidor ainda "
                       "atende, para que um balanceador deixe de lhe mandar chamadas (0)."),
        QStringLiteral("n"), QStringLiteral("0"));
    // Declared so that the parser accepts it and the help shows it. Its value is not read from the
    // parser below; the settings are merged into the arguments before parsing.
    const QCommandLineOption configOpt(
        QStringLiteral("config"),
        QStringLiteral("Arquivo de configurações (INI; padrão /etc/advsale/server.ini, quando "
                       "existe): as chaves de [server] são as opções sem os traços; uma opção "
                       "da linha de comando vale sobre o arquivo."),
        QStringLiteral("arquivo"));
    // The same list goes to the parser and to the settings reader, so a new option has to be added
    // here to be known to both.
    const QList<QCommandLineOption> options{
        dbOpt,      listenOpt,  tlsCertOpt,  tlsKeyOpt,   tokenOpt,   threadsOpt, dbConnOpt,
        maxBodyOpt, maxConnOpt, maxPeerOpt,  idleOpt,     reportsOpt, nameOpt,    branchesOpt,
        branchOpt,  sinceOpt,   operatorOpt, reportDbOpt, drainOpt,   configOpt};
    p.addOptions(options);
    try {
        // The settings become part of the arguments before they are parsed, so a value from the
        // file goes through the same range checks as a typed one. A problem with the settings ends
        // with status 2, before any command has touched the database.
        p.process(adv::argumentsWithSettings(app.arguments(), options,
                                             QStringLiteral("/etc/advsale/server.ini")));
    } catch (const adv::Error& e) {
        fail(e.text());
        return 2;
    }

    const QStringList pos = p.positionalArguments();
    const QString command = pos.isEmpty() ? QStringLiteral("serve") : pos.first();
    // defaultDb creates a folder, so it is called only when no database was given.
    const QString db = p.isSet(dbOpt) ? p.value(dbOpt) : defaultDb();
    try {
        if (command == QLatin1String("init")) {
            adv::initDatabase(db);
            std::fprintf(stderr, "advsale-server: esquema pronto.\n");
            return 0;
        }
        if (command == QLatin1String("demo")) {
            // False means that the database already had data. That is not a failure, and the
            // status is 0 either way.
            if (adv::seedDemo(db))
                std::fprintf(stderr, "advsale-server: dados de demonstração gravados.\n");
            else
                std::fprintf(stderr, "advsale-server: o banco já tem dados; nada foi gravado.\n");
            return 0;
        }
        if (command == QLatin1String("operator"))
            return operatorCommand(pos, db, p.value(nameOpt), p.value(branchesOpt));
        if (command == QLatin1String("audit")) {
            const QString since = p.value(sinceOpt);
            // Checked here because auditLines passes the text to the query as it stands. A day
            // that does not exist, such as 2024-02-30, is refused too.
            if (!since.isEmpty() && !QDate::fromString(since, Qt::ISODate).isValid()) {
                fail(QStringLiteral("--since espera uma data AAAA-MM-DD."));
                return 2;
            }
            // The filter is filled by position: branch, since, operator, the order in which
            // AuditFilter declares them.
            return auditCommand(db, {p.value(branchOpt), since, p.value(operatorOpt)});
        }
        // The other commands have returned by now, so everything after this check belongs to
        // serve.
        if (command != QLatin1String("serve")) {
            fail(QStringLiteral("comando desconhecido: %1 (use serve, init, demo, operator ou "
                                "audit).")
                     .arg(command));
            return 2;
        }
        adv::ServerOptions o;
        o.db = db;
        o.listen = p.value(listenOpt);
        o.tlsCertFile = p.value(tlsCertOpt);
        o.tlsKeyFile = p.value(tlsKeyOpt);
        o.threads = p.value(threadsOpt).toInt();
        bool okDbConn = false;
        o.dbConnections = p.value(dbConnOpt).toInt(&okDbConn);
        // The flag is needed besides the range: text that is not a number converts to 0, which
        // would otherwise pass as the default.
        if (!okDbConn || o.dbConnections < 0 || o.dbConnections > 1024) {
            fail(QStringLiteral("--db-connections espera um número de 1 a 1024."));
            return 2;
        }
        bool okBody = false, okConn = false, okPeer = false, okIdle = false;
        const int idleMinutes = p.value(idleOpt).toInt(&okIdle);
        // The upper limit is a week, 7 * 24 * 60 = 10080 minutes, the number in the message.
        if (!okIdle || idleMinutes < 1 || idleMinutes > 7 * 24 * 60) {
            fail(QStringLiteral("--session-idle-minutes espera um número de 1 a 10080."));
            return 2;
        }
        // The default of 480 minutes becomes 28800 seconds.
        o.sessionIdleSeconds = qint64(idleMinutes) * 60;
        bool okDrain = false;
        const int drainSeconds = p.value(drainOpt).toInt(&okDrain);
        // Checked before the server starts, though the value is not used until it stops, so a
        // mistake shows at once and not at shutdown.
        if (!okDrain || drainSeconds < 0 || drainSeconds > 300) {
            fail(QStringLiteral("--drain-seconds espera um número de 0 a 300."));
            return 2;
        }
        const int maxBodyMib = p.value(maxBodyOpt).toInt(&okBody);
        o.maxConnections = p.value(maxConnOpt).toInt(&okConn);
        o.maxConnectionsPerPeer = p.value(maxPeerOpt).toInt(&okPeer);
        // One message covers the three options. Some values are already in o by now, which does no
        // harm because a refusal returns before o is used.
        if (!okBody || maxBodyMib < 1 || maxBodyMib > 1024 || !okConn || o.maxConnections < 1 ||
            !okPeer || o.maxConnectionsPerPeer < 1) {
            fail(QStringLiteral("--max-body-mib (1 a 1024), --max-connections e --max-per-peer "
                                "esperam números positivos."));
            return 2;
        }
        // Widened before multiplying, so the product is computed in 64 bits: the default 16 gives
        // 16777216 bytes, the largest allowed, 1024, gives 1073741824.
        o.maxBodyBytes = qint64(maxBodyMib) * 1024 * 1024;
        if (p.isSet(tokenOpt))
            o.token = adv::readTokenFile(p.value(tokenOpt));
        // For the suite's crash tests only: dies after committing this write, unanswered.
        o.dieAfterCommit = qEnvironmentVariable("ADVSALE_TEST_DIE_AFTER_COMMIT");
        if (p.isSet(reportsOpt))
            adv::setReportsDir(p.value(reportsOpt));
        // Unlike init, operator and audit, serve does not call initDatabase here; it checks the
        // database before the server object exists, so an error thrown here ends the start with
        // status 1.
        adv::checkDatabaseToServe(db);
        if (p.isSet(reportDbOpt)) {
            // Reached before anything listens, so a wrong address stops the start.
            adv::Internal::Connection probe(adv::Internal::parseDbTarget(p.value(reportDbOpt)));
            adv::Internal::setReportDatabase(p.value(reportDbOpt));
        }
        // The options must be complete by this point, since the server is built from o. It is also
        // declared inside the try, so an adv::Error from its constructor or from start is reported
        // below.
        adv::AppServer server(o);
        server.start();
        // Printed after start has returned, with the port that the server itself reports.
        std::fprintf(stderr, "advsale-server: escutando em %s (porta %u%s)\n",
                     o.listen.toLocal8Bit().constData(), unsigned(server.port()),
                     o.tlsCertFile.isEmpty() ? "" : ", HTTPS");
        int sig = 0;
        // The main thread sleeps here while the server goes on working. A stop signal that came
        // during the start has stayed pending because it is blocked, so it is taken at once and
        // not lost.
        sigwait(&stopSignals, &sig);
        if (drainSeconds > 0) {
            std::fprintf(stderr, "advsale-server: encerrando em %d s (/health responde 503)...\n",
                         drainSeconds);
            // Has to come before the wait: during that time the server still answers calls while
            // its health check already tells a balancer to send no more.
            server.drain();
            // A second signal stops at once.
            const timespec wait{drainSeconds, 0};
            // Returns after drainSeconds or on the next SIGINT or SIGTERM, whichever comes first.
            // The result is not looked at because both lead to the same stop. The signals must
            // still be blocked here, or a second one would end the process without reaching stop.
            sigtimedwait(&stopSignals, nullptr, &wait);
        }
        std::fprintf(stderr, "advsale-server: encerrando...\n");
        server.stop();
        return 0;
    } catch (const adv::Error& e) {
        // Reached by errors from any of the commands, such as an operator code already taken or a
        // password left empty.
        fail(e.text());
        return 1;
    }
}
