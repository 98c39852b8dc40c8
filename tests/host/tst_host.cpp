// The host: options and configuration, the embedded default, and the failures that it
// reports in a message box while it keeps running.

#include "clientdataset.h"
#include "dbgeral.h"
#include "errors.h"
#include "host.h"
#include "interaction.h"
#include "messages.h"
#include "netconnection.h"
#include "packet.h"
#include "routines.h"
#include "usercontext.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMainWindow>
#include <QScreen>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTemporaryDir>

#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <unistd.h>

#include <functional>

using namespace adv;

// Runs parseHostOptions and real Host objects against temporary files, loopback servers and bad
// modules, then compares options, window state and message texts with what is expected. The
// fixtures are shared: initTestCase points the user's folders into one temporary directory and
// installs a recording interaction, so messages land in a list instead of waiting for a click.
// That list is emptied before each test row, which lets a test count what its own host reported.
// Table-driven tests pair a _data slot, which also writes the files its rows name, with a slot
// that runs once for each row. Tests that start a host without a server share one SQLite file,
// since its location follows from the redirected folders.
class TestHost : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    // Must outlive its registration: initTestCase hands out its address and cleanupTestCase takes
    // it back before this member is destroyed.
    RecordingInteraction m_rec;

    // Writes a file under the temporary directory and returns its full path. An existing file of
    // the same name is truncated, so successive rows can reuse host.ini without remains of a
    // longer text. The name may include a folder, as "open/token" does, but that folder must exist
    // already. A failure ends the whole run, because the rows built on the file would mean
    // nothing.
    QString writeFile(const QString& name, const QByteArray& text)
    {
        const QString path = m_tmp.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write %s", qPrintable(path));
        f.write(text);
        // The file is closed as f goes out of scope on return, so the text is flushed before a
        // caller hands the path to the host.
        return path;
    }
    QStringList messageTexts() const { return m_rec.messageTexts(); }

private Q_SLOTS:
    void initTestCase()
    {
        // Checked first, because the folders and files used below hang from this directory.
        QVERIFY(m_tmp.isValid());
        // The user's folders of this run: the default database and configuration land here.
        qputenv("XDG_DATA_HOME", m_tmp.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", m_tmp.filePath(QStringLiteral("config")).toUtf8());
        // The organization and application names become two levels of the user's data path. This
        // is why embeddedDefault looks for data/advsale/advsale/advsale.sqlite; changing either
        // name moves the file.
        QCoreApplication::setOrganizationName(QStringLiteral("advsale"));
        QCoreApplication::setApplicationName(QStringLiteral("advsale"));
        // From here on the host's messages go to the recorder. With no real message box there is
        // no nested event loop waiting for an answer, and a test can read the texts straight after
        // the call.
        setInteraction(&m_rec);
    }
    // The test's own look at a database file (the host opens none).
    static QSqlDatabase fileDatabase(const QString& path)
    {
        // One named connection serves the successive looks at the file. Calling addDatabase again
        // with the same name would replace the connection and warn about it, so an existing one is
        // fetched instead.
        const QString name = QStringLiteral("check");
        QSqlDatabase db = QSqlDatabase::contains(name)
                              ? QSqlDatabase::database(name)
                              : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        // database() opens the connection it returns by default, and a new database name takes
        // effect only on open. Closing first makes the following open() use the given path.
        db.close();
        db.setDatabaseName(path);
        db.open();
        return db;
    }

    // Runs before each data row as well as before each plain test, so no message counted by a test
    // comes from an earlier one.
    void init() { m_rec.messages().clear(); }
    void cleanupTestCase() { setInteraction(nullptr); }

    void options_data()
    {
        // The rows give a configuration text, the arguments after the program name, and the
        // thirteen resulting values as strings. The order of `expected` must match the list built
        // in options(): flags appear as "0" or "1", and a date that was not given appears as an
        // empty string.
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("expected"); // operator, branch, perBranch, date,
                                                   // host, port, database, module,
                                                   // call timeout, reports, language,
                                                   // tls, CA file
        const QString ca = writeFile(QStringLiteral("ca.pem"), "-----BEGIN CERTIFICATE-----\n");
        const QByteArray ini = "[user]\noperator=OP1\nbranch=0001\nperBranch=sim\n"
                               "date=2026-12-18\nlanguage=en\n[server]\nhost=srv.local\nport=8211\n"
                               "callTimeout=12\ntls=sim\ncaFile=" +
                               ca.toUtf8() + "\n[module]\npath=/opt/m\n";
        // The database and the definitions are given only for the embedded server.
        const QByteArray embedded = "[user]\noperator=OP1\n[database]\nname=sqlite:/var/x.db\n"
                                    "[reports]\ndir=/opt/r\n";
        QTest::newRow("defaults") << QByteArray() << QStringList()
                                  << QStringList{"", "",   "0", "", "",  "0", "",
                                                 "", "30", "",  "", "0", ""};
        // Everything here comes from the file: "sim" becomes 1 for both perBranch and tls, while
        // the timeout of 12 replaces the default of 30.
        QTest::newRow("file") << ini << QStringList()
                              << QStringList{"OP1",  "0001", "1",      "2026-12-18", "srv.local",
                                             "8211", "",     "/opt/m", "12",         "",
                                             "en",   "1",    ca};
        QTest::newRow("command line wins")
            << ini << QStringList{"--operator", "OP2",        "--per-branch",
                                  "nao",        "--server",   "10.0.0.1:9000",
                                  "--date",     "2027-01-02", "--call-timeout",
                                  "5",          "--language", "pt_BR"}
            << QStringList{"OP2",    "0001", "0", "2027-01-02", "10.0.0.1", "9000", "",
                           "/opt/m", "5",    "",  "pt",         "1",        ca};
        // The database is in both places and the argument wins, /tmp/y.db over sqlite:/var/x.db;
        // the reports folder is only in the file and is kept.
        QTest::newRow("embedded server's database and definitions")
            << embedded << QStringList{"--database", "/tmp/y.db"}
            << QStringList{"OP1", "",   "0",      "", "",  "0", "/tmp/y.db",
                           "",    "30", "/opt/r", "", "0", ""};
        // The scheme chooses the transport; a CA file means HTTPS unless the scheme is http.
        QTest::newRow("https on the command line")
            << QByteArray() << QStringList{"--server", "HTTPS://srv.local:8443/"}
            << QStringList{"", "", "0", "", "srv.local", "8443", "", "", "30", "", "", "1", ""};
        // No scheme and no tls setting here: naming the CA file is enough to turn the TLS value to
        // 1.
        QTest::newRow("CA file means https")
            << QByteArray() << QStringList{"--server", "srv.local:8443", "--ca-file", ca}
            << QStringList{"", "", "0", "", "srv.local", "8443", "", "", "30", "", "", "1", ca};
        // The file asks for TLS and names a CA file, yet the explicit http scheme overrides both:
        // the flag becomes 0 and the CA path comes back empty. Plain http is accepted here because
        // the address is loopback.
        QTest::newRow("plain http on loopback")
            << ini << QStringList{"--server", "http://127.0.0.1:9000"}
            << QStringList{"OP1",    "0001", "1", "2026-12-18", "127.0.0.1", "9000", "",
                           "/opt/m", "12",   "",  "en",         "0",         ""};
    }
    void options()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QStringList, args);
        QFETCH(QStringList, expected);
        QStringList argv{QStringLiteral("advsale")};
        // An empty text means no --config argument at all, which differs from passing an empty
        // file.
        if (!ini.isEmpty())
            argv << QStringLiteral("--config") << writeFile(QStringLiteral("host.ini"), ini);
        argv << args;
        const HostOptions o = parseHostOptions(argv);
        // Turning the fields into one string list lets a single comparison cover them all and name
        // the first index that differs.
        const QStringList got{o.operatorCode,
                              o.branch,
                              QString::number(int(o.perBranch)),
                              o.processingDate.toString(Qt::ISODate),
                              o.serverHost,
                              QString::number(o.serverPort),
                              o.database,
                              o.modulePath,
                              QString::number(o.callTimeoutSeconds),
                              o.reportsDir,
                              o.language,
                              QString::number(int(o.serverTls)),
                              o.serverCaFile};
        QCOMPARE(got, expected);
    }

    void badOptions_data()
    {
        // The message column holds the beginning of the expected text, not always the whole of it,
        // so a row may stop before details such as the rejected value.
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing file")
            << QByteArray() << QStringList{"--config", "/nonexistent/advsale.ini"}
            << "Não foi possível ler o arquivo de configuração /nonexistent/advsale.ini";
        // "/" exists but is a folder, so this covers a path that is present and still cannot be
        // read as a file.
        QTest::newRow("unreadable file") << QByteArray() << QStringList{"--config", "/"}
                                         << "Não foi possível ler o arquivo de configuração /";
        QTest::newRow("bad flag") << QByteArray("[user]\nperBranch=talvez\n") << QStringList()
                                  << "Valor inválido para host.ini user/perBranch";
        QTest::newRow("bad date") << QByteArray() << QStringList{"--date", "18/12/2026"}
                                  << "Data inválida para --date";
        QTest::newRow("bad port") << QByteArray("[server]\nhost=a\nport=99999\n") << QStringList()
                                  << "Porta inválida";
        QTest::newRow("server without port")
            << QByteArray() << QStringList{"--server", "srv"} << "Servidor inválido";
        QTest::newRow("host without port") << QByteArray("[server]\nhost=srv\n") << QStringList()
                                           << "Porta do servidor srv não informada.";
        QTest::newRow("server with a path")
            << QByteArray() << QStringList{"--server", "https://srv:8443/rpc"}
            << "Servidor inválido";
        // Passwords and tokens never cross the network in the clear.
        QTest::newRow("remote server without https")
            << QByteArray() << QStringList{"--server", "10.0.0.1:9000"}
            << "O servidor 10.0.0.1 fica fora deste computador: use HTTPS";
        // The file's tls=sim does not rescue this row: the http scheme on the command line takes
        // precedence, as in the loopback row of options_data, and srv is not loopback.
        QTest::newRow("remote server over http")
            << QByteArray("[server]\ntls=sim\n") << QStringList{"--server", "http://srv:9000"}
            << "O servidor srv fica fora deste computador: use HTTPS";
        QTest::newRow("bad tls flag") << QByteArray("[server]\nhost=srv\nport=1\ntls=talvez\n")
                                      << QStringList() << "Valor inválido para host.ini server/tls";
        QTest::newRow("https without a server")
            << QByteArray("[server]\ntls=sim\n") << QStringList() << "HTTPS pedido sem servidor";
        QTest::newRow("missing CA file")
            << QByteArray()
            << QStringList{"--server", "https://srv:9000", "--ca-file", "/nonexistent/ca.pem"}
            << "Não foi possível ler o arquivo de autoridades certificadoras /nonexistent/ca.pem";
        QTest::newRow("call timeout not a number")
            << QByteArray() << QStringList{"--call-timeout", "meio"}
            << "Tempo limite inválido para --call-timeout: 'meio'";
        QTest::newRow("call timeout zero")
            << QByteArray("[server]\ncallTimeout=0\n") << QStringList()
            << "Tempo limite inválido para host.ini server/callTimeout";
        QTest::newRow("missing token file")
            << QByteArray() << QStringList{"--token-file", "/nonexistent/token"}
            << "Não foi possível ler o arquivo do token /nonexistent/token";
        // The token is 32 characters long, so the length check, which refuses the five characters
        // of "curto" below, cannot be what rejects this file. The permission for others is the one
        // thing that differs from an acceptable file.
        const QString shared =
            writeFile(QStringLiteral("shared-token"), "0123456789abcdef0123456789abcdef\n");
        QFile::setPermissions(shared, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        QTest::newRow("token file readable by others")
            << QByteArray() << QStringList{"--token-file", shared}
            << QStringLiteral("O arquivo %1 pode ser lido ou alterado por outros usuários")
                   .arg(shared);
        const QString shortToken = writeFile(QStringLiteral("short-token"), "curto\n");
        QFile::setPermissions(shortToken, QFile::ReadOwner | QFile::WriteOwner);
        QTest::newRow("short token")
            << QByteArray() << QStringList{"--token-file", shortToken}
            << QStringLiteral("O token do arquivo %1 é curto demais").arg(shortToken);
        // A folder others may write lets them put a token of their choosing in its place.
        QDir(m_tmp.path()).mkdir(QStringLiteral("open"));
        // The folder is opened to others while the token file inside it stays readable and
        // writable by its owner alone. The row therefore fails on the folder's permissions and not
        // on the file's own.
        QFile::setPermissions(m_tmp.filePath(QStringLiteral("open")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                  QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
        const QString inOpenFolder =
            writeFile(QStringLiteral("open/token"), "0123456789abcdef0123456789abcdef\n");
        QFile::setPermissions(inOpenFolder, QFile::ReadOwner | QFile::WriteOwner);
        QTest::newRow("token file in a folder others may write")
            << QByteArray() << QStringList{"--token-file", inOpenFolder}
            << QStringLiteral("O arquivo do token %1 está numa pasta que outros usuários podem "
                              "alterar")
                   .arg(inOpenFolder);
        // Giving a file to another user normally takes root, so this row exists only when the
        // tests run as root and chown succeeds. Elsewhere the table is simply one row shorter.
        // Length and permissions are made acceptable first, leaving the owner as the only reason
        // for refusal.
        if (::geteuid() == 0) {
            const QString foreign =
                writeFile(QStringLiteral("foreign-token"), "0123456789abcdef0123456789abcdef\n");
            QFile::setPermissions(foreign, QFile::ReadOwner | QFile::WriteOwner);
            if (::chown(QFile::encodeName(foreign).constData(), 65534, 65534) == 0)
                QTest::newRow("token file of another user")
                    << QByteArray() << QStringList{"--token-file", foreign}
                    << QStringLiteral("O arquivo do token %1 pertence a outro usuário")
                           .arg(foreign);
        }
        // A desktop that reaches a server of its own has no database and no definitions.
        QTest::newRow("database beside a server")
            << QByteArray("[database]\nname=/tmp/x.db\n")
            << QStringList{"--server", "127.0.0.1:9000"}
            << "--database e [database] valem só para o servidor embutido";
        QTest::newRow("definitions beside a server")
            << QByteArray() << QStringList{"--server", "127.0.0.1:9000", "--reports", "/tmp/r"}
            << "--reports e [reports] valem só para o servidor embutido";
        QTest::newRow("unknown language")
            << QByteArray() << QStringList{"--language", "fr"}
            << "Idioma inválido para --language: 'fr' (use pt ou en).";
        QTest::newRow("unknown option")
            << QByteArray() << QStringList{"--bogus"} << "Opção desconhecida: bogus";
        QTest::newRow("option without value")
            << QByteArray() << QStringList{"--operator"} << "Opção inválida";
    }
    void badOptions()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        QStringList argv{QStringLiteral("advsale")};
        if (!ini.isEmpty())
            argv << QStringLiteral("--config") << writeFile(QStringLiteral("host.ini"), ini);
        argv << args;
        try {
            parseHostOptions(argv);
            // Reached only when parsing threw nothing. Without it, options that were wrongly
            // accepted would let the row pass.
            QFAIL("no error");
        } catch (const Error& e) {
            // Compares the beginning only, and prints the full text on failure so that the real
            // message can be seen.
            QVERIFY2(e.text().startsWith(message), qPrintable(e.text()));
        }
    }

    // Qt's own texts follow the product's language when the system has them.
    void qtTextsInPortuguese()
    {
        const QString qm =
            QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_pt_BR.qm");
        // The translation file belongs to the Qt installation, not to this program, so its absence
        // skips the test instead of failing it.
        if (!QFile::exists(qm))
            QSKIP("Qt's Portuguese texts are not installed");
        installQtPortugueseTexts();
        // Context and source text are the lookup key and must match Qt's own, ampersand included.
        // A missed lookup would return "&Close" unchanged.
        QCOMPARE(QCoreApplication::translate("QMdiSubWindow", "&Close"), QStringLiteral("Fe&char"));
    }

    // The token comes from a file or the configuration and appears in nothing shown.
    void tokenNeverShown()
    {
        const QString tokenFile =
            writeFile(QStringLiteral("token"), "s3cr3t-T0ken-0123456789abcdef-0123\n");
        QFile::setPermissions(tokenFile, QFile::ReadOwner | QFile::WriteOwner);
        HostOptions o =
            parseHostOptions({QStringLiteral("advsale"), QStringLiteral("--token-file"), tokenFile,
                              QStringLiteral("--server"), QStringLiteral("127.0.0.1:1")});
        // The file ends in a newline and the option does not: the token is compared without it.
        QCOMPARE(o.token, QStringLiteral("s3cr3t-T0ken-0123456789abcdef-0123"));
        Host host(o);
        // The result is not checked. The server address points at loopback port 1, and whichever
        // way the start goes, the texts it leaves behind are what the test needs.
        host.start();
        QStringList shown = messageTexts();
        shown << host.mainWindow()->windowTitle();
        // findChildren searches the whole tree under the main window, so labels nested in the
        // status bar or in panels are included.
        for (QLabel* label : host.mainWindow()->findChildren<QLabel*>())
            shown << label->text();
        // Looks for a fragment of the token, so a message that showed only its beginning would
        // fail too.
        QVERIFY(!shown.join(u'\n').contains(QStringLiteral("s3cr3t")));
    }

    // The main window opens within the screen's free area, with room for its frame: on a
    // small screen (the offscreen one is 800x600) the status bar stays in sight.
    void mainWindowFitsTheScreen()
    {
        // The host is not started, so the size measured is the one its constructor gives the
        // window.
        Host host(HostOptions{});
        const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
        const QSize size = host.mainWindow()->size();
        QVERIFY2(size.width() + 24 <= free.width() && size.height() + 64 <= free.height(),
                 qPrintable(QStringLiteral("%1x%2 in %3x%4")
                                .arg(size.width())
                                .arg(size.height())
                                .arg(free.width())
                                .arg(free.height())));
        // boundedTo takes the smaller value for width and height separately. With a free area of
        // 800x600 the limit is 776x536, and the window gets exactly that; with 1920x1080 the limit
        // is 1896x1016, and the preferred 1200x760 stands.
        QCOMPARE(size, QSize(1200, 760).boundedTo(free.size() - QSize(24, 64)));
    }

    // The product signs in through its dialog: on the demo database it opens filled with
    // the demo operator and password, so that Enter goes straight on; the session's
    // operator is then the context's. A wrong password is said and asked again; Escape gives
    // up.
    void signInDialog()
    {
        HostOptions o;
        o.signIn = HostOptions::SignIn::Dialog;
        Host host(o);
        QVERIFY2(host.start(), qPrintable(messageTexts().join(u'\n')));
        QStringList seen;
        // Queues an action for a dialog that is not open yet. signIn() blocks in the dialog's own
        // event loop, and the zero timer fires inside that loop, so answer() has to be called
        // before signIn(). `act` is captured by value because the timer fires after answer() has
        // returned.
        auto answer = [&](std::function<void(QDialog*)> act) {
            QTimer::singleShot(0, [&seen, act] {
                auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                // With no dialog open nothing is added to `seen`, so the comparison after the
                // first sign-in fails.
                if (!d)
                    return;
                seen << d->findChild<QLineEdit*>(QStringLiteral("edtOperador"))->text();
                act(d);
            });
        };
        answer([](QDialog* d) {
            // Focus is required only when the dialog is the active window, since a platform may
            // leave it inactive, and an inactive window's fields do not report focus.
            QVERIFY(d->findChild<QLineEdit*>(QStringLiteral("edtSenha"))->hasFocus() ||
                    !d->isActiveWindow());
            QTest::keyClick(d->findChild<QLineEdit*>(QStringLiteral("edtSenha")), Qt::Key_Return);
        });
        QVERIFY(host.signIn());
        // Exactly one entry: the dialog appeared once, already holding the demo operator.
        QCOMPARE(seen, QStringList{QStringLiteral("MARIA")});
        QCOMPARE(Operador(), QStringLiteral("MARIA"));
        QVERIFY(messageTexts().isEmpty());

        // Signing in again: a wrong password, then Escape.
        answer([this](QDialog* d) {
            // The key click is handled synchronously and the message goes to the recorder, so the
            // lines after Return already see the result: one message, the dialog still open, and
            // the password field emptied for another try. Escape then ends the dialog, and
            // signIn() returns false.
            auto* pw = d->findChild<QLineEdit*>(QStringLiteral("edtSenha"));
            pw->setText(QStringLiteral("errada"));
            QTest::keyClick(pw, Qt::Key_Return);
            QCOMPARE(messageTexts(), QStringList{QStringLiteral("Operador ou senha inválidos.")});
            QVERIFY(d->isVisible());
            QVERIFY(pw->text().isEmpty());
            QTest::keyClick(pw, Qt::Key_Escape);
        });
        QVERIFY(!host.signIn());
    }

    // No server configured: the host starts one in-process on loopback over the user's
    // own SQLite file, which the first run creates with the demo data.
    void embeddedDefault()
    {
        {
            Host host(HostOptions{});
            QVERIFY2(host.start(), qPrintable(messageTexts().join(u'\n')));
            QVERIFY(host.embeddedServerPort() > 0);
            const QString file =
                m_tmp.filePath(QStringLiteral("data/advsale/advsale/advsale.sqlite"));
            QCOMPARE(host.databaseName(), QStringLiteral("sqlite:") + file);
            QVERIFY(QFile::exists(file));
            // The host itself holds no database connection: it reaches the server as a
            // desktop reaches a remote one.
            QVERIFY(!dtmDBGeral().isOpen());
            // Reads the file through the test's own connection while the embedded server is
            // running. A positive count shows that the demo rows are there, whichever test made
            // the host create the file.
            QSqlQuery q(fileDatabase(file));
            QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM FILIAL")) && q.next());
            QVERIFY(q.value(0).toInt() > 0);
            // Leaves a mark for the second run below: all branches get the same name, which a file
            // created afresh would not have.
            QVERIFY(q.exec(QStringLiteral("UPDATE FILIAL SET NMFILIAL = 'Mantida'")));

            // The screens reach it through the context, with the session's token; a
            // caller without the token is refused.
            QCOMPARE(WebURL(), QStringLiteral("127.0.0.1"));
            QCOMPARE(WebPort(), host.embeddedServerPort());
            QVERIFY(!userContext().token.isEmpty());
            // Makes one remote call over a connection of its own, with the address taken from the
            // context and the token given by the caller. The two uses below differ in the token
            // alone, so the ConnectionError of the second comes from its absence.
            auto call = [](const QString& token) {
                TNetConnection net;
                net.ServerName = QStringLiteral("ZEL04200.rdmCtrlVendaAnt");
                net.Host = WebURL();
                net.Port = WebPort();
                net.setToken(token);
                QVariantList args{QStringLiteral("T")};
                return CheckResultServ(
                    net.AppServer().call(QStringLiteral("GetFiltroCliente"), args), true, 0);
            };
            QVERIFY(call(userContext().token).value<Packet>().rowCount() > 0);
            QVERIFY_THROWS_EXCEPTION(ConnectionError, call(QString()));
        }
        // A second run keeps what the file holds.
        {
            // The first host went away with its block, and its embedded server with it, so this
            // one starts anew over the same file.
            Host host(HostOptions{});
            QVERIFY(host.start());
            QSqlQuery q(fileDatabase(
                m_tmp.filePath(QStringLiteral("data/advsale/advsale/advsale.sqlite"))));
            // Since the update gave each row the same text, the minimum is that text too; a branch
            // whose name sorts before it would show up here.
            QVERIFY(q.exec(QStringLiteral("SELECT MIN(NMFILIAL) FROM FILIAL")) && q.next());
            QCOMPARE(q.value(0).toString(), QStringLiteral("Mantida"));
        }
        QVERIFY(messageTexts().isEmpty());
    }

    void startFailures_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("message");
        QTest::newRow("database beside a remote server")
            << "sqlite:/tmp/x.sqlite"
            << "127.0.0.1:1"
            << "O banco de dados só é informado para o servidor embutido";
        QTest::newRow("embedded server that cannot start")
            << "sqlite:/nonexistent-dir/sub/x.sqlite"
            << ""
            << "O servidor de aplicação embutido não pôde ser iniciado: ";
    }
    void startFailures()
    {
        QFETCH(QString, database);
        QFETCH(QString, server);
        QFETCH(QString, message);
        // The options are filled in directly, without parseHostOptions, which refuses a database
        // beside a server by itself. This way start() has to make the check on its own.
        HostOptions o;
        o.database = database;
        if (!server.isEmpty()) {
            o.serverHost = server.section(u':', 0, 0);
            o.serverPort = server.section(u':', 1).toInt();
        }
        Host host(o);
        QVERIFY(!host.start());
        const QStringList texts = messageTexts();
        QVERIFY(!texts.isEmpty());
        QVERIFY2(texts.first().startsWith(message), qPrintable(texts.first()));
        // The embedded server's message ends in a colon followed by the cause. Trimming first
        // makes an empty cause visible: the text would then end with the colon itself.
        QVERIFY(!texts.first().trimmed().endsWith(u':'));
        // Still running: the window answers and the menu's action fails politely.
        host.mainWindow()->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.mainWindow()));
    }

    void moduleFailures_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<QString>("message");
        // The three rows fail at different stages: finding the file, finding the IniProc export in
        // a library that loads, and loading a file that is no library. The last message is given
        // only up to the module's name, because the path is known only at run time.
        QTest::newRow("no such file") << "/nonexistent/Pkg_ZEL04200"
                                      << "Módulo não encontrado: /nonexistent/Pkg_ZEL04200";
        QTest::newRow("missing export")
            << PARTIAL_MODULE
            << QStringLiteral("O módulo %1 não exporta a rotina IniProc.").arg(PARTIAL_MODULE);
        QTest::newRow("not a library") << "not-a-library.so"
                                       << "Não foi possível carregar o módulo ";
    }
    void moduleFailures()
    {
        QFETCH(QString, module);
        QFETCH(QString, message);
        // The table holds a bare name; here it becomes the path of a real text file, so that the
        // failure comes from loading and not from a missing file.
        if (module == u"not-a-library.so")
            module = writeFile(module, "plain text\n");
        HostOptions o;
        o.modulePath = module;
        o.serverHost = QStringLiteral("127.0.0.1");
        o.serverPort = 1;
        Host host(o);
        host.start();
        // Starting against port 1 may leave messages of its own. Clearing them keeps the count
        // below to the module's messages.
        m_rec.messages().clear();
        // Both the menu's way (IniProc) and a plain load report and keep going, twice.
        for (int attempt = 0; attempt < 2; ++attempt) {
            // The second pass shows that a failed load leaves nothing behind that would change the
            // next attempt or silence its message.
            QVERIFY(!host.callIniProc());
            QVERIFY(!host.loadModule());
            QVERIFY(!host.moduleLoaded());
        }
        const QStringList texts = messageTexts();
        // Two attempts with two calls each give four messages, so each call must report exactly
        // once.
        QCOMPARE(texts.size(), 4);
        for (const QString& t : texts)
            QVERIFY2(t.startsWith(message), qPrintable(t));
    }
    // The framework's messages read in English with the host's English texts installed, as
    // --language en installs them.
    void frameworkMessagesInEnglish()
    {
        QTranslator english;
        // The English texts are looked up beside the test program, so the build has to place
        // advsale_en there.
        QVERIFY(english.load(QStringLiteral("advsale_en"), QCoreApplication::applicationDirPath()));
        QVERIFY(QCoreApplication::installTranslator(&english));
        // Runs the work and returns the text of the Error it throws. An empty string means nothing
        // was thrown, and the comparisons below then fail against it.
        auto thrown = [](const std::function<void()>& work) {
            try {
                work();
            } catch (const Error& e) {
                return e.text();
            }
            return QString();
        };
        ClientDataSet data;
        TMessages catalogue;
        // The dataset has no data yet, so the name cannot be found.
        const QString field = thrown([&] { data.fieldByName(u"NMCLIENTE"); });
        const QString message = thrown([&] { catalogue.Msg(QStringLiteral("Nada")); });
        // An open dataset's index is looked up by its view, in a file of its own.
        data.setData(Packet({{"CDCLIENTE", FieldType::String, 0}}));
        const QString index = thrown([&] { data.setIndexName(QStringLiteral("Nada")); });
        // Removed before the comparisons. The three texts were already built in English when their
        // errors were thrown, so they are not affected, and a failing comparison, which leaves the
        // test at once, cannot keep English installed.
        QCoreApplication::removeTranslator(&english);
        QCOMPARE(field, QStringLiteral("Field 'NMCLIENTE' not found."));
        QCOMPARE(index, QStringLiteral("Index 'Nada' not found."));
        QCOMPARE(message, QStringLiteral("Message 'Nada' not found in the catalogue."));
        // Without the translation the built-in Portuguese texts stay.
        QCOMPARE(thrown([&] { catalogue.Msg(QStringLiteral("Nada")); }),
                 QStringLiteral("Mensagem 'Nada' não encontrada no catálogo."));
    }
};

// The variant that creates a full QApplication, which the windows, dialogs and timers above need.
// Test slots run in the order of their declaration.
QTEST_MAIN(TestHost)
#include "tst_host.moc"
