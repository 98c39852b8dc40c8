// advsale-server: the application server as its own process.
//   advsale-server [serve|init|demo] [--db sqlite:PATH|postgresql://...]
//                  [--listen ADDR:PORT] [--token-file PATH]
#include "appserver.h"
#include "errors.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <csignal>
#include <cstdio>
#include <pthread.h>

namespace {

void fail(const QString& text)
{
    std::fprintf(stderr, "advsale-server: %s\n", text.toLocal8Bit().constData());
}

QString defaultDb()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dir);
    return QStringLiteral("sqlite:") + dir + QStringLiteral("/advsale.db");
}

} // namespace

int main(int argc, char** argv)
{
    // Block the stop signals before any thread starts, so that only sigwait below sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("advsale"));
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Servidor de aplicação da venda antecipada."));
    p.addHelpOption();
    p.addPositionalArgument(QStringLiteral("comando"),
                            QStringLiteral("serve (padrão), init ou demo"));
    const QCommandLineOption dbOpt(QStringLiteral("db"),
                                   QStringLiteral("Banco: sqlite:CAMINHO ou postgresql://..."),
                                   QStringLiteral("banco"));
    const QCommandLineOption listenOpt(
        QStringLiteral("listen"), QStringLiteral("Endereço de escuta (127.0.0.1:8211)."),
        QStringLiteral("endereço"), QStringLiteral("127.0.0.1:8211"));
    const QCommandLineOption tokenOpt(
        QStringLiteral("token-file"),
        QStringLiteral("Arquivo com o token exigido em Authorization: Bearer."),
        QStringLiteral("arquivo"));
    const QCommandLineOption threadsOpt(QStringLiteral("threads"),
                                        QStringLiteral("Número de threads (4)."),
                                        QStringLiteral("n"), QStringLiteral("4"));
    p.addOptions({dbOpt, listenOpt, tokenOpt, threadsOpt});
    p.process(app);

    const QStringList pos = p.positionalArguments();
    const QString command = pos.isEmpty() ? QStringLiteral("serve") : pos.first();
    const QString db = p.isSet(dbOpt) ? p.value(dbOpt) : defaultDb();
    try {
        if (command == QLatin1String("init")) {
            adv::initDatabase(db);
            std::fprintf(stderr, "advsale-server: esquema pronto.\n");
            return 0;
        }
        if (command == QLatin1String("demo")) {
            if (adv::seedDemo(db))
                std::fprintf(stderr, "advsale-server: dados de demonstração gravados.\n");
            else
                std::fprintf(stderr, "advsale-server: o banco já tem dados; nada foi gravado.\n");
            return 0;
        }
        if (command != QLatin1String("serve")) {
            fail(
                QStringLiteral("comando desconhecido: %1 (use serve, init ou demo).").arg(command));
            return 2;
        }
        adv::ServerOptions o;
        o.db = db;
        o.listen = p.value(listenOpt);
        o.threads = p.value(threadsOpt).toInt();
        if (p.isSet(tokenOpt)) {
            QFile f(p.value(tokenOpt));
            if (!f.open(QIODevice::ReadOnly)) {
                fail(QStringLiteral("não foi possível ler o arquivo de token %1.")
                         .arg(p.value(tokenOpt)));
                return 2;
            }
            o.token = f.readAll().trimmed();
            if (o.token.isEmpty()) {
                fail(QStringLiteral("o arquivo de token está vazio."));
                return 2;
            }
        }
        adv::initDatabase(db); // a new database gets its schema on the first start
        adv::AppServer server(o);
        server.start();
        std::fprintf(stderr, "advsale-server: escutando em %s (porta %u)\n",
                     o.listen.toLocal8Bit().constData(), unsigned(server.port()));
        int sig = 0;
        sigwait(&stopSignals, &sig);
        std::fprintf(stderr, "advsale-server: encerrando...\n");
        server.stop();
        return 0;
    } catch (const adv::Error& e) {
        fail(e.text());
        return 1;
    }
}
