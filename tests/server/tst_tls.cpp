// The server beyond loopback: it listens there only with TLS, speaks HTTPS with a
// certificate and a private key, and the client checks the certificate it is shown. Every
// server here listens on 127.0.0.1; the refused addresses are never bound.
#include "appserver.h"
#include "errors.h"
#include "fixtures.h"
#include "netconnection.h"
#include "operationnames.h"
#include "packet.h"
#include "routines.h"
#include "serverclient.h"
#include "serverfixture.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>

namespace ops = adv::contract::ops;

using namespace adv;
namespace fx = adv::fixtures;

// Builds a small set of certificates and one database in initTestCase, then starts servers on them
// and checks what each client or tool is told. The helpers form a chain: options() describes a
// server from a certificate's base name, client() makes a connection with a given transport, and
// services() makes one real call through it, so success means a decoded answer and not just an
// open socket. Tests of servers that must not start go through startError() instead. The
// certificates and the database are shared, so initTestCase has to succeed first, and a test that
// changes process-wide state puts it back.
class TestTls : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Null until initTestCase creates it; options() dereferences it, so no server can be described
    // before then.
    std::unique_ptr<advtest::TestDatabase> m_db;

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // A throw-away key pair and certificate; signed by `ca` when given, else self-signed
    // (an authority of its own).
    bool makeCertificate(const QString& name, const QString& subjectNames, const QString& ca = {})
    {
        // The key is written unencrypted (-nodes), so nothing has to supply a passphrase when it
        // is loaded. With -x509 the result is a certificate and not a signing request, and two
        // days of validity outlast any test run.
        QStringList args{QStringLiteral("req"),
                         QStringLiteral("-x509"),
                         QStringLiteral("-newkey"),
                         QStringLiteral("ec"),
                         QStringLiteral("-pkeyopt"),
                         QStringLiteral("ec_paramgen_curve:prime256v1"),
                         QStringLiteral("-nodes"),
                         QStringLiteral("-days"),
                         QStringLiteral("2"),
                         QStringLiteral("-subj"),
                         QStringLiteral("/CN=") + name,
                         QStringLiteral("-keyout"),
                         path(name + QStringLiteral(".key")),
                         QStringLiteral("-out"),
                         path(name + QStringLiteral(".pem"))};
        if (!subjectNames.isEmpty())
            args << QStringLiteral("-addext") << QStringLiteral("subjectAltName=") + subjectNames;
        // The authority's .pem and .key must already be in the directory, so an authority is made
        // before the certificates it signs.
        if (!ca.isEmpty())
            args << QStringLiteral("-CA") << path(ca + QStringLiteral(".pem"))
                 << QStringLiteral("-CAkey") << path(ca + QStringLiteral(".key"));
        QProcess p;
        p.start(QStringLiteral("openssl"), args);
        // False from waitForFinished covers both a tool that could not be started and one still
        // running after 20 seconds; the exit code is looked at only once the process has ended.
        if (!p.waitForFinished(20000) || p.exitCode() != 0) {
            qWarning("openssl: %s", p.readAllStandardError().constData());
            return false;
        }
        // The server refuses a key that other users can read, so the permissions are set here
        // whatever the tool left them at.
        return QFile::setPermissions(path(name + QStringLiteral(".key")),
                                     QFile::ReadOwner | QFile::WriteOwner);
    }

    // A self-signed certificate valid from `fromDays` to `toDays` days from now (either may
    // be in the past), with its key; the openssl tool of this system starts every
    // certificate now.
    bool makeCertificateAt(const QString& name, long fromDays, long toDays)
    {
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* x = X509_new();
        bool ok = key && x;
        if (ok) {
            // The encoded version counts from zero: 2 means X.509 v3.
            X509_set_version(x, 2);
            ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
            // Both ends are offsets in seconds from the current time, and a negative one lies in
            // the past: -30 days gives -2592000.
            X509_gmtime_adj(X509_getm_notBefore(x), fromDays * 86400);
            X509_gmtime_adj(X509_getm_notAfter(x), toDays * 86400);
            X509_set_pubkey(x, key);
            X509_NAME* subject = X509_get_subject_name(x);
            X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                                       reinterpret_cast<const unsigned char*>("localhost"), -1, -1,
                                       0);
            // Issuer equal to subject, with the signature made by the certificate's own key, is
            // what makes it self-signed.
            X509_set_issuer_name(x, subject);
            // Signing comes last because the signature covers every field set above; a later
            // change would invalidate it. X509_sign returns the signature's length, or 0 when it
            // fails.
            ok = X509_sign(x, key, EVP_sha256()) > 0;
        }
        // Opens the file, lets `put` write into it and reports whether both worked. `put` is not
        // called when the file could not be opened, and the file is closed even when `put` fails.
        auto write = [&](const QString& file, auto&& put) {
            FILE* f = std::fopen(QFile::encodeName(path(file)).constData(), "w");
            const bool done = f && put(f);
            if (f)
                std::fclose(f);
            return done;
        };
        // The chain stops at the first failure, so neither writer runs with a null key or
        // certificate.
        ok = ok &&
             write(name + QStringLiteral(".pem"),
                   [&](FILE* f) { return PEM_write_X509(f, x) == 1; }) &&
             write(name + QStringLiteral(".key"), [&](FILE* f) {
                 return PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
             });
        // Reached on success and failure alike; both free functions accept null.
        X509_free(x);
        EVP_PKEY_free(key);
        return ok && QFile::setPermissions(path(name + QStringLiteral(".key")),
                                           QFile::ReadOwner | QFile::WriteOwner);
    }

    // Options for a server on the test database. `cert` is a base name: "server" selects
    // server.pem and server.key. An empty name leaves both paths unset, which gives a plain HTTP
    // server or lets the caller fill in its own pair.
    ServerOptions options(const QString& cert = QStringLiteral("server")) const
    {
        ServerOptions o = advtest::serverOptions(m_db->db());
        o.threads = 2;
        if (!cert.isEmpty()) {
            o.tlsCertFile = path(cert + QStringLiteral(".pem"));
            o.tlsKeyFile = path(cert + QStringLiteral(".key"));
        }
        return o;
    }

    // A client for the server on this port, without a token: the caller sets one or signs in. With
    // `tls` set and an empty `caFile`, only the system's authorities count.
    static std::unique_ptr<TNetConnection> client(quint16 port, bool tls, const QString& caFile)
    {
        auto c = std::make_unique<TNetConnection>();
        c->ServerName = QStringLiteral("ZEL04200.rdmCtrlVendaAnt");
        c->Host = QStringLiteral("127.0.0.1");
        c->Port = port;
        c->setTransport({tls, caFile});
        // Bounds each call, so a server that does not answer fails the test instead of hanging it.
        c->setCallTimeout(std::chrono::seconds(10));
        return c;
    }

    // Makes one authenticated call and returns the number of rows in its answer. The fixtures
    // allow client C1 a single service, so 1 is the expected result; a refused connection or
    // session surfaces as a ConnectionError from here.
    static int services(TNetConnection& c)
    {
        const QVariant answer =
            c.AppServer().call(ops::GetVdServico, QVariantList{"0001", "T", "C1"});
        return CheckResultServ(answer, true, 0).value<Packet>().rowCount();
    }

    // Tries to start a server and returns the error's text, or an empty string if it started. A
    // server that threw but still reports itself running gets a text of its own, which matches no
    // expected message and so fails the calling test.
    static QString startError(const ServerOptions& o)
    {
        AppServer server(o);
        try {
            server.start();
        } catch (const Error& e) {
            if (server.isRunning())
                return QStringLiteral("running after an error");
            return e.text();
        }
        return QString();
    }

private Q_SLOTS:
    // Certificates come first, as they need only the openssl tool; the database follows. A failure
    // or a skip here keeps the test functions from running at all.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(makeCertificate(QStringLiteral("ca"), {}));
        // Signed by the authority made just above, and valid for both the address and the name of
        // the local machine.
        QVERIFY(makeCertificate(QStringLiteral("server"),
                                QStringLiteral("IP:127.0.0.1,DNS:localhost"),
                                QStringLiteral("ca")));
        // Same authority as the server's certificate but a different name, so only the name check
        // can reject it.
        QVERIFY(makeCertificate(QStringLiteral("elsewhere"),
                                QStringLiteral("DNS:elsewhere.example"), QStringLiteral("ca")));
        // An authority that signed none of the servers' certificates; its key also serves as a
        // valid key that belongs to another certificate.
        QVERIFY(makeCertificate(QStringLiteral("otherca"), {}));
        m_db = std::make_unique<advtest::TestDatabase>();
        if (m_db->db().isEmpty())
            QSKIP("no PostgreSQL cluster given (ADVSALE_TEST_PG)");
        // The tables must exist before the fixtures insert into them, and the branch comes before
        // the rows that refer to its code.
        initDatabase(m_db->db());
        fx::addBranch(m_db->db(), QStringLiteral("0001"), QStringLiteral("Centro"));
        fx::addClient(m_db->db(), QStringLiteral("0001"), QStringLiteral("C1"), QStringLiteral("J"),
                      QStringLiteral("11222333000181"), QStringLiteral("Cliente Um"));
        fx::addService(m_db->db(), QStringLiteral("0001"), QStringLiteral("00010"),
                       QStringLiteral("Almoço"));
        fx::allow(m_db->db(), QStringLiteral("0001"), QStringLiteral("C1"),
                  {QStringLiteral("00010")});
        // The operator that the sign-in tests use, with access to branch 0001.
        fx::addOperator(m_db->db(), QStringLiteral("MARIA"), QStringLiteral("Maria"),
                        {QStringLiteral("0001")});
    }
    void cleanupTestCase() { m_db.reset(); }

    // Refused before anything listens: these addresses are not even bound.
    void beyondLoopbackOnlyWithTls_data()
    {
        QTest::addColumn<QString>("listen");
        QTest::addColumn<QString>("cert");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("message");
        const QString needsTls = QStringLiteral("fora da interface local, o servidor exige TLS");
        QTest::newRow("IPv4") << "192.0.2.1:0"
                              << ""
                              << "" << needsTls;
        QTest::newRow("IPv6") << "[2001:db8::1]:0"
                              << ""
                              << "" << needsTls;
        const QString both = QStringLiteral("Informe o certificado e a chave TLS juntos");
        // Half a pair is refused wherever the server listens: this row uses an outside address and
        // the next one loopback, and both expect the same message.
        QTest::newRow("certificate without key") << "192.0.2.1:0"
                                                 << "server.pem"
                                                 << "" << both;
        QTest::newRow("key without certificate") << "127.0.0.1:0"
                                                 << ""
                                                 << "server.key" << both;
    }
    void beyondLoopbackOnlyWithTls()
    {
        QFETCH(QString, listen);
        QFETCH(QString, cert);
        QFETCH(QString, key);
        QFETCH(QString, message);
        ServerOptions o = options({});
        o.listen = listen;
        // An empty name has to stay empty: path() would turn it into the directory's own path,
        // which counts as a certificate given.
        o.tlsCertFile = cert.isEmpty() ? QString() : path(cert);
        o.tlsKeyFile = key.isEmpty() ? QString() : path(key);
        const QString error = startError(o);
        QVERIFY2(error.contains(message), qPrintable(error));
    }

    // The server starts with a certificate out of its validity, or about to be, and says so.
    void certificateWarnings_data()
    {
        QTest::addColumn<int>("fromDays");
        QTest::addColumn<int>("toDays");
        QTest::addColumn<QString>("warning");
        // Days relative to now: this one began 30 days ago and ended yesterday.
        QTest::newRow("expired") << -30 << -1 << "venceu em";
        QTest::newRow("not yet valid") << 2 << 400 << "só vale a partir de";
        // 20 days left is inside the 30-day limit, while the 400 of the next row are well outside
        // it and must produce no warning.
        QTest::newRow("expiring within 30 days") << -1 << 20 << "em menos de 30 dias";
        QTest::newRow("valid for long") << -1 << 400 << "";
    }
    void certificateWarnings()
    {
        QFETCH(int, fromDays);
        QFETCH(int, toDays);
        QFETCH(QString, warning);
        // The name becomes part of the file's path, for example dated-30_-1.pem, which lets the
        // check below confirm that the warning names the certificate concerned.
        const QString name = QStringLiteral("dated%1_%2").arg(fromDays).arg(toDays);
        QVERIFY(makeCertificateAt(name, fromDays, toDays));
        QStringList logged;
        ServerOptions o = options(name);
        // The callback writes into `logged`, which is declared before the server and therefore
        // outlives it.
        o.serverLog = [&](const QString& line) { logged << line; };
        AppServer server(o);
        server.start();
        QVERIFY(server.isRunning());
        // Stopped before the list is read, so the server is no longer running while the lines are
        // compared.
        server.stop();
        if (warning.isEmpty()) {
            // A certificate with plenty of time left must start without a single line logged.
            QCOMPARE(logged, QStringList());
        } else {
            QCOMPARE(logged.size(), 1);
            QVERIFY2(logged[0].contains(warning) && logged[0].contains(name),
                     qPrintable(logged[0]));
        }
    }

    void unusableCertificateOrKey_data()
    {
        QTest::addColumn<QString>("cert");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("message");
        // A copy of the right key, so its permissions are the only thing wrong with it. The
        // original stays private for the other tests.
        QFile::copy(path(QStringLiteral("server.key")), path(QStringLiteral("shared.key")));
        QFile::setPermissions(path(QStringLiteral("shared.key")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        QTest::newRow("key readable by others")
            << "server.pem"
            << "shared.key"
            << QStringLiteral("O arquivo %1 pode ser lido ou alterado por outros usuários")
                   .arg(path(QStringLiteral("shared.key")));
        QTest::newRow("missing key")
            << "server.pem"
            << "none.key" << QStringLiteral("Não foi possível ler o arquivo");
        // Both files are good by themselves; only comparing the key with the certificate's public
        // key reveals the mismatch.
        QTest::newRow("key of another certificate")
            << "server.pem"
            << "otherca.key" << QStringLiteral("não corresponde ao certificado");
        QTest::newRow("certificate not PEM")
            << "ca.key"
            << "server.key" << QStringLiteral("não pôde ser usado (esperado PEM)");
        QTest::newRow("key not PEM")
            << "server.pem"
            << "server.pem" << QStringLiteral("não pôde ser usada (esperado PEM");
        QTest::newRow("missing certificate")
            << "none.pem"
            << "server.key" << QStringLiteral("Não foi possível ler o certificado");
    }
    void unusableCertificateOrKey()
    {
        QFETCH(QString, cert);
        QFETCH(QString, key);
        QFETCH(QString, message);
        // The certificate doubles as the key file in this row. Unless it is private to the owner,
        // the permission check could answer first and the format check would not be reached. Later
        // tests can still read it, as they run as the same user.
        if (key == QLatin1String("server.pem"))
            QFile::setPermissions(path(key), QFile::ReadOwner | QFile::WriteOwner);
        ServerOptions o = options({});
        o.tlsCertFile = path(cert);
        o.tlsKeyFile = path(key);
        const QString error = startError(o);
        QVERIFY2(error.contains(message), qPrintable(error));
    }

    // A client that trusts the server's authority calls, signs in and out over HTTPS, on
    // one kept-alive connection.
    void trustedClientIsServed()
    {
        AppServer server(options());
        server.start();
        auto c = client(server.port(), true, path(QStringLiteral("ca.pem")));
        c->setToken(QString::fromUtf8(advtest::serviceToken));
        // Before any sign-in the service token alone is enough for the call.
        QCOMPARE(services(*c), 1);
        // Signed in with lower-case letters, yet the session reports the code as it is stored,
        // MARIA.
        const TNetConnection::SignedIn s = c->signIn(QStringLiteral("maria"), fx::testPassword);
        QCOMPARE(s.operatorCode, QStringLiteral("MARIA"));
        QCOMPARE(services(*c), 1);
        c->signOut();
        // After signOut the same client must be refused, although it was given the service token
        // at the start: signing out does not fall back to it. An answer here reaches QFAIL.
        try {
            services(*c);
            QFAIL("a call without a session was answered");
        } catch (const ConnectionError& e) {
            QVERIFY2(e.text().contains(QStringLiteral("Acesso não autorizado")),
                     qPrintable(e.text()));
        }
        // The process-wide default reaches the same server.
        TNetConnection::setDefaultTransport({true, path(QStringLiteral("ca.pem"))});
        // Created for plain HTTP without an authority, so the call below can succeed only if the
        // transport taken from the default replaces both settings.
        auto byDefault = client(server.port(), false, {});
        byDefault->setTransport(TNetConnection::defaultTransport());
        byDefault->setToken(QString::fromUtf8(advtest::serviceToken));
        QCOMPARE(services(*byDefault), 1);
        // The default belongs to the whole process; it is put back so that later tests do not
        // inherit this authority.
        TNetConnection::setDefaultTransport({});
    }

    // advsale-report reaches the server as the host does: HTTPS checked against the given
    // authority, and nothing over a connection it cannot trust.
    void reportToolOverHttps_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("caFile");
        // The exit code expected of the tool: 0 when the report was produced, 1 when the server
        // could not be reached or trusted.
        QTest::addColumn<int>("status");
        QTest::newRow("trusted") << "https"
                                 << "ca.pem" << 0;
        QTest::newRow("another authority") << "https"
                                           << "otherca.pem" << 1;
        QTest::newRow("plain http to an https server") << "http"
                                                       << "" << 1;
    }
    void reportToolOverHttps()
    {
        QFETCH(QString, scheme);
        QFETCH(QString, caFile);
        QFETCH(int, status);
        AppServer server(options());
        server.start();
        const QString token = path(QStringLiteral("report-token"));
        QFile f(token);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(advtest::serviceToken + "\n");
        // Closed before the tool starts, so the buffered token is on disk when the tool reads it.
        f.close();
        QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        QStringList args{QStringLiteral("ZEL042"), QStringLiteral("--server"),
                         QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(server.port()),
                         QStringLiteral("--token-file"), token};
        if (!caFile.isEmpty())
            args << QStringLiteral("--ca-file") << path(caFile);
        for (const char* p : {"P_CDFILIAL=T", "P_CDCLIENTE=T", "P_CDSERVFILI=T",
                              "P_DTINICIO=2026-12-01", "P_DTFIN=2026-12-31"})
            args << QStringLiteral("--param") << QString::fromLatin1(p);
        args << QStringLiteral("--csv") << path(QStringLiteral("tls.csv"));
        QProcess tool;
        tool.start(QStringLiteral(ADVSALE_REPORT_TOOL), args);
        QVERIFY(tool.waitForFinished(60000));
        // Both streams are gathered so that a failed check shows whatever the tool printed.
        const QByteArray said = tool.readAllStandardOutput() + tool.readAllStandardError();
        QVERIFY2(tool.exitCode() == status, said.constData());
        // The fixtures hold no sales, so a report that went through has zero rows. The line still
        // proves that the server answered, which the exit code alone shows less directly.
        if (status == 0)
            QVERIFY2(said.contains("ZEL042: 0 linha(s)"), said.constData());
    }

    void refusedConnections_data()
    {
        QTest::addColumn<QString>("cert"); // the server's; "" for plain HTTP
        QTest::addColumn<bool>("tls");     // the client's
        QTest::addColumn<QString>("caFile");
        QTest::addColumn<QString>("message");
        const QString untrusted = QStringLiteral("não é confiável");
        // The test authority is not installed in the system, so a client given no CA file cannot
        // build a chain to it.
        QTest::newRow("system authorities only") << "server" << true << "" << untrusted;
        QTest::newRow("another authority") << "server" << true << "otherca.pem" << untrusted;
        // The chain is good here, as ca.pem did sign it, but the certificate names only
        // elsewhere.example while the client dials 127.0.0.1.
        QTest::newRow("certificate for another name")
            << "elsewhere" << true << "ca.pem" << untrusted;
        QTest::newRow("https to a plain server")
            << "" << true << "ca.pem" << QStringLiteral("Confira se ele usa HTTPS");
        QTest::newRow("plain http to an https server")
            << "server" << false << "" << QStringLiteral("Se ele usa HTTPS, informe https://");
        // A private key is passed as the CA file: it exists and can be read, but contains no
        // certificate.
        QTest::newRow("CA file not PEM") << "server" << true << "server.key"
                                         << QStringLiteral("não pôde ser lido (esperado PEM)");
    }
    void refusedConnections()
    {
        QFETCH(QString, cert);
        QFETCH(bool, tls);
        QFETCH(QString, caFile);
        QFETCH(QString, message);
        AppServer server(options(cert));
        server.start();
        // An empty name must not pass through path(), or the client would be handed the directory
        // as its CA file instead of none.
        auto c = client(server.port(), tls, caFile.isEmpty() ? QString() : path(caFile));
        c->setToken(QString::fromUtf8(advtest::serviceToken));
        try {
            services(*c);
            QFAIL("the call went through");
        } catch (const ConnectionError& e) {
            QVERIFY2(e.text().contains(message), qPrintable(e.text()));
            // The error text may end up in front of a user or in a log, so it must not carry the
            // token the client was going to send.
            QVERIFY2(!e.text().contains(QString::fromUtf8(advtest::serviceToken)),
                     qPrintable(e.text()));
        }
    }

    // A connection that begins a handshake and stalls is closed at the read timeout, like
    // a request that stalls.
    void stalledHandshakeIsClosed()
    {
        ServerOptions o = options();
        // Short, so that the stall is cut off quickly; it has to cover the handshake as well as
        // the requests that follow one.
        o.readTimeoutMs = 200;
        AppServer server(o);
        server.start();
        const int fd =
            adv::fixtures::connectFrom(server.port(), "127.0.0.1", std::chrono::seconds(5));
        QVERIFY(fd >= 0);
        // 0x16 marks a TLS handshake record. The rest of the record is never sent, so the server
        // is left waiting for it. MSG_NOSIGNAL turns a write to a closed socket into an error
        // instead of a signal that would end the test.
        QCOMPARE(::send(fd, "\x16", 1, MSG_NOSIGNAL), ssize_t(1)); // a record's first byte
        char buf[64];
        // Blocks until the server acts: 0 means it closed the connection in order, a negative
        // value is an error and a positive one would be data. The descriptor is closed before the
        // comparison, because a failed QCOMPARE returns at once.
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        ::close(fd);
        QCOMPARE(n, ssize_t(0));
    }

    // The executable as an operator runs it: refused beyond loopback without TLS, HTTPS
    // with a certificate.
    void serverProcess()
    {
        // The server's executable is expected in the same directory as this test's.
        const QString exe =
            QCoreApplication::applicationDirPath() + QStringLiteral("/advsale-server");
        QProcess refused;
        refused.start(exe, {QStringLiteral("serve"), QStringLiteral("--db"), m_db->db(),
                            QStringLiteral("--listen"), QStringLiteral("192.0.2.1:8211")});
        // The refused server has to exit by itself; one that kept running would fail this wait.
        QVERIFY(refused.waitForFinished(20000));
        QCOMPARE(refused.exitCode(), 1);
        QVERIFY(QString::fromUtf8(refused.readAllStandardError())
                    .contains(QStringLiteral("exige TLS: informe o certificado e a chave")));

        QProcess server;
        // Port 0 lets the system choose a free port, so the real one has to be read from what the
        // process prints.
        server.start(exe, {QStringLiteral("serve"), QStringLiteral("--db"), m_db->db(),
                           QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                           QStringLiteral("--tls-cert"), path(QStringLiteral("server.pem")),
                           QStringLiteral("--tls-key"), path(QStringLiteral("server.key"))});
        QVERIFY(server.waitForStarted());
        QByteArray log;
        const quint16 port = fx::listeningPort(server, std::chrono::seconds(10), log);
        QVERIFY2(port != 0, log.constData());
        // The startup line must name HTTPS along with the port, so the operator can see which
        // protocol is being served.
        QVERIFY2(log.contains("(porta " + QByteArray::number(port) + ", HTTPS)"), log.constData());
        auto c = client(port, true, path(QStringLiteral("ca.pem")));
        // No service token is set on this client: the session from signing in is what authorises
        // the call below.
        c->signIn(QStringLiteral("MARIA"), fx::testPassword);
        QCOMPARE(services(*c), 1);
        // Drops the client, and its kept-alive connection with it, before the server is asked to
        // stop.
        c.reset();
        // Sends SIGTERM; exit code 0 afterwards shows that the server handled it and ended in an
        // orderly way.
        server.terminate();
        QVERIFY(server.waitForFinished(20000));
        QCOMPARE(server.exitCode(), 0);
    }
};

// Runs the tests under a QCoreApplication, so no display is needed, while applicationDirPath and
// QProcess still have the application object they rely on.
QTEST_GUILESS_MAIN(TestTls)
#include "tst_tls.moc"
