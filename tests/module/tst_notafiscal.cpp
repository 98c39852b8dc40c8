// The invoice cancellation's animation, seen from inside the server call: it is on screen,
// with its text and kind, while CancelaNF runs, and gone when the command ends, whatever
// the server answered. The scenarios cover the rest of the road; they see only the end.

#include "Cli_ZEL04200.h"
#include "buttons.h"
#include "clientdataset.h"
#include "dateroutines.h"
#include "errors.h"
#include "fixtures.h"
#include "interaction.h"
#include "modulehost.h"
#include "netconnection.h"
#include "operationnames.h"
#include "progress.h"

#include <QTest>

namespace ops = adv::contract::ops;

using namespace adv;
using advtest::controlScreen;

namespace {

// What the animation showed when the call left the screen.
struct DuringCall
{
    bool seen = false;
    bool visible = false;
    QString text;
    int kind = -1;
};

} // namespace

class TestNotaFiscal : public QObject
{
    Q_OBJECT
    RecordingInteraction m_rec;
    advtest::ModuleHost m_host{m_rec, QStringLiteral("nf.sqlite")};

    // The branch's period as the filter dialog would load it.
    void load()
    {
        QString branch = QStringLiteral("0001");
        QString clients = QStringLiteral("T");
        controlScreen()->CarregaVendas(branch, clients, naiveDateTime(QDate(2026, 12, 1)),
                                       naiveDateTime(QDate(2026, 12, 31)));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_host.start());
        const QString& db = m_host.db();
        const QString branch = QStringLiteral("0001");
        fixtures::addBranch(db, branch, QStringLiteral("Centro"), QDate(2026, 12, 10));
        fixtures::addService(db, branch, QStringLiteral("00001"), QStringLiteral("Almoço"));
        fixtures::addClient(db, branch, QStringLiteral("C1"), QStringLiteral("J"),
                            QStringLiteral("12345678000195"), QStringLiteral("Alfa"));
        // One invoiced sale per day: open ones are cancelled, the locked one is refused.
        const struct
        {
            int day;
            const char* nf;
            const char* run;
            const char* state;
        } sales[] = {
            {10, "501", "7", "open"}, {11, "502", "8", "locked"}, {12, "503", "9", "open"}};
        for (const auto& s : sales)
            fixtures::addSale(db, branch, QStringLiteral("C1"), QStringLiteral("00001"),
                              QDate(2026, 12, s.day), 1,
                              fixtures::Invoice{QString::fromLatin1(s.nf),
                                                QString::fromLatin1(s.run),
                                                QString::fromLatin1(s.state)});
        QVERIFY(m_host.openControlScreen());
    }
    void cleanupTestCase() { m_host.stop(); }

    void animationWhileTheServerWorks_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("connectionFails");
        QTest::addColumn<QString>("shown"); // after the question
        QTest::newRow("cancelled")
            << 1 << false << "Cancelamento da nota fiscal concluído com sucesso.";
        QTest::newRow("refused") << 2 << false
                                 << "Operação bloqueada. Situação atual da nota fiscal não "
                                    "permite cancelamento.";
        QTest::newRow("connection fails") << 3 << true << "Falha simulada de conexão.";
    }
    void animationWhileTheServerWorks()
    {
        QFETCH(int, row);
        QFETCH(bool, connectionFails);
        QFETCH(QString, shown);
        load();
        controlScreen()->cdsServico->setRecNo(row);
        m_rec.reset();
        m_rec.queueAnswer(mrYes);
        DuringCall during;
        TNetConnection::faultHook = [&](const QString& operation) {
            if (operation != ops::CancelaNF)
                return;
            during = {true, progressVisible(), progressText(), progressKind()};
            if (connectionFails)
                throw ConnectionError(QStringLiteral("Falha simulada de conexão."));
        };
        controlScreen()->btnCancelNF->setEnabled(true);
        controlScreen()->btnCancelNF->click(); // through the guard, which shows what is raised
        TNetConnection::faultHook = nullptr;

        QVERIFY(during.seen);
        QVERIFY(during.visible);
        QCOMPARE(during.text, QStringLiteral("Efetuando cancelamento da nota fiscal"));
        QCOMPARE(during.kind, 6);
        QVERIFY(!progressVisible());
        QCOMPARE(m_rec.messages().size(), size_t(2));
        QCOMPARE(m_rec.messages()[0].text, QStringLiteral("Confirma cancelamento da nota fiscal?"));
        // As careful as a delete: Enter answers "Não", and the question names the invoice.
        QCOMPARE(m_rec.messages()[0].options.defaultButton, unsigned(mbNo));
        QVERIFY(m_rec.messages()[0].options.detail.startsWith(QStringLiteral("Nota fiscal 50")));
        QCOMPARE(m_rec.messages()[1].text, shown);
    }
};

QTEST_MAIN(TestNotaFiscal)
#include "tst_notafiscal.moc"
