// The report parameter screen on the real host: its embedded server over a throw-away
// SQLite file, the control screen whose branch and connection it uses, and recorded
// answers for messages and pick lists. The scenarios cover what a person sees; this test
// covers what only the code sees: the split of a client pick, the parameter list a query
// declares and the registration number's text in the pick list.

#include "Cli_ZEL04200.h"
#include "Cli_ZEL04210.h"
#include "buttons.h"
#include "clientdataset.h"
#include "dateeditplus.h"
#include "errors.h"
#include "field.h"
#include "fixtures.h"
#include "interaction.h"
#include "layoutmemory.h"
#include "maskedit.h"
#include "menuitem.h"
#include "modulehost.h"
#include "netconnection.h"

#include <QApplication>
#include <QRadioButton>
#include <QTest>

#include <functional>

using namespace adv;
using advtest::controlScreen;

namespace {

QDateTime day(int y, int m, int d)
{
    return naiveDateTime(QDate(y, m, d));
}

// A parameter list as a report query declares it: the names, no values yet.
TReportParams declared(const QStringList& names)
{
    TReportParams params;
    for (const QString& n : names)
        params.append(TReportParam{n, QVariant()});
    return params;
}

// The values, "-" for a parameter left unset.
QStringList values(const TReportParams& params)
{
    QStringList out;
    for (const TReportParam& p : params) {
        const QVariant& v = p.value;
        out << (!v.isValid()                         ? QStringLiteral("-")
                : v.typeId() == QMetaType::QDateTime ? v.toDateTime().date().toString(Qt::ISODate)
                                                     : v.toString());
    }
    return out;
}

TfrmRelCtrlVendaAnt* reportScreen()
{
    return Cli_ZEL04210::frmRelCtrlVendaAnt;
}

} // namespace

class TestRelatorio : public QObject
{
    Q_OBJECT

    RecordingInteraction m_rec;
    advtest::ModuleHost m_host{m_rec, QStringLiteral("r.sqlite")};

    // Opens the screen through CriaRelVendaAnt and runs `inside` while it is shown; closes
    // it afterwards.
    void show(const std::function<void(TfrmRelCtrlVendaAnt&)>& inside)
    {
        QVERIFY(advtest::whileShown(reportScreen, inside, CriaRelVendaAnt));
        QVERIFY(!Cli_ZEL04210::frmRelCtrlVendaAnt);
    }

    // A report run as the designer starts it: true when the screen let it go on.
    static bool run(TfrmRelCtrlVendaAnt& s, TReportParams& params)
    {
        try {
            s.rpddPadrao->requestQueryParams(params);
            return true;
        } catch (const Abort&) {
            return false;
        }
    }

    QStringList messages() { return m_rec.takeMessageTexts(); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_host.start());
        const QString& db = m_host.db();
        fixtures::addBranch(db, QStringLiteral("0001"), QStringLiteral("Centro"),
                            QDate(2026, 12, 10));
        fixtures::addClient(db, QStringLiteral("0001"), QStringLiteral("000123"),
                            QStringLiteral("J"), QStringLiteral("12345678000195"),
                            QStringLiteral("Alfa"));
        fixtures::addClient(db, QStringLiteral("0001"), QStringLiteral("C2"), QStringLiteral("F"),
                            QString(), QStringLiteral("Beta"));
        QVERIFY(m_host.openControlScreen());
        controlScreen()->medCdFilial->setText(QStringLiteral("0001"));
        m_rec.messages().clear();
    }
    void cleanupTestCase() { m_host.stop(); }
    void cleanup()
    {
        QVERIFY2(m_rec.messages().empty(), qPrintable(messages().join(QStringLiteral(" / "))));
        QVERIFY(m_rec.pendingAnswers().empty());
        m_rec.reset();
    }

    // The split keeps to the pick string's form: a leading character, then each branch code
    // immediately followed by its client code and "_". Strings that break the form are
    // split the same mechanical way, never refused.
    void clientPickSplit_data()
    {
        QTest::addColumn<QString>("pick");
        QTest::addColumn<QString>("clients");
        QTest::addColumn<QString>("branches");
        QTest::newRow("two branches") << "_0001000123_0002000456_"
                                      << "000123_000456_"
                                      << "0001_0002_";
        QTest::newRow("any leading character") << "X0001000123_0002000456_"
                                               << "000123_000456_"
                                               << "0001_0002_";
        QTest::newRow("one branch twice") << "_0001C1_0001C2_"
                                          << "C1_C2_"
                                          << "0001_0001_";
        QTest::newRow("nothing picked") << ""
                                        << ""
                                        << "";
        QTest::newRow("five characters") << "_0001"
                                         << ""
                                         << "";
        QTest::newRow("short remainder ignored") << "_0001C1_000"
                                                 << "C1_"
                                                 << "0001_";
        // Without a "_" the loop goes on taking 4 characters as a branch code.
        QTest::newRow("no closing _") << "_0001000123"
                                      << ""
                                      << "0001_0001_";
        QTest::newRow("client without _ after a full one") << "_0001C1_0002123456789"
                                                           << "C1_"
                                                           << "0001_0002_1234_5678_";
    }
    void clientPickSplit()
    {
        QFETCH(QString, pick);
        QFETCH(QString, clients);
        QFETCH(QString, branches);
        QString c = QStringLiteral("old");
        QString b = QStringLiteral("old");
        TfrmRelCtrlVendaAnt::splitClientPick(pick, c, b);
        QCOMPARE(c, clients);
        QCOMPARE(b, branches);
    }

    // Each of the five is set only when the report's query declares it; other declared
    // parameters are left alone, and a query without any of them gets nothing and no message.
    void declaredParameters_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("all five") << QStringList{"P_CDFILIAL", "P_CDCLIENTE", "P_CDSERVFILI",
                                                 "P_DTINICIO", "P_DTFIN"}
                                  << QStringList{"T", "T", "T", "2026-12-10", "2026-12-10"};
        QTest::newRow("some, in another case and order")
            << QStringList{"p_dtfin", "P_OUTRO", "P_CDFILIAL"}
            << QStringList{"2026-12-10", "-", "T"};
        QTest::newRow("none of them") << QStringList{"P_OUTRO"} << QStringList{"-"};
        QTest::newRow("no parameters") << QStringList{} << QStringList{};
    }
    void declaredParameters()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, expected);
        show([&](TfrmRelCtrlVendaAnt& s) {
            TReportParams params = declared(names);
            QVERIFY(run(s, params));
            QCOMPARE(values(params), expected);
            for (const TReportParam& p : params)
                if (p.name.startsWith(QLatin1String("P_DT"), Qt::CaseInsensitive))
                    QCOMPARE(p.value.typeId(), QMetaType::QDateTime);
        });
    }

    // A refused run sets no parameter at all, whichever check refuses it.
    void refusedRunSetsNothing_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("message");
        QTest::newRow("final before initial")
            << "dates"
            << "Data inicial não pode ser maior que a data final.";
        QTest::newRow("empty final date") << "empty"
                                          << "Data deve ser informada.";
        QTest::newRow("branch list not picked") << "branch"
                                                << "Filial deve ser informada.";
        QTest::newRow("client list not picked") << "client"
                                                << "Cliente deve ser informado.";
        QTest::newRow("service list not picked") << "service"
                                                 << "Serviço deve ser informado.";
    }
    void refusedRunSetsNothing()
    {
        QFETCH(QString, change);
        QFETCH(QString, message);
        show([&](TfrmRelCtrlVendaAnt& s) {
            if (change == u"dates")
                s.depDataFin->SetDate(day(2026, 12, 9));
            else if (change == u"empty")
                s.depDataFin->SetDate(QDateTime());
            else if (change == u"branch")
                s.rbtListaFili->setChecked(true);
            else if (change == u"client")
                s.rbtListaCli->setChecked(true);
            else
                s.rbtListaServ->setChecked(true);
            TReportParams params =
                declared({"P_CDFILIAL", "P_CDCLIENTE", "P_CDSERVFILI", "P_DTINICIO", "P_DTFIN"});
            QVERIFY(!run(s, params));
            QCOMPARE(values(params), QStringList(5, QStringLiteral("-")));
            QCOMPARE(messages(), QStringList{message});
        });
    }

    // A client pick that leaves nothing empties the clients and their branches; a service
    // pick then takes the branches from the branch selection before it asks for clients.
    void servicePickAfterAnEmptyClientPick()
    {
        show([&](TfrmRelCtrlVendaAnt& s) {
            s.rbtListaCli->setChecked(true);
            m_rec.queuePickKeys(std::nullopt);
            s.sbtPesqCliClick(s.sbtPesqCli);
            QCOMPARE(s.stCli(), QString());
            QCOMPARE(s.stFiliCli(), QString());
            QVERIFY_THROWS_EXCEPTION(Abort, s.sbtPesqServClick(s.sbtPesqServ));
            QCOMPARE(messages(), QStringList{QStringLiteral("Cliente deve ser informado.")});
            QCOMPARE(s.stFiliCli(), QStringLiteral("T"));
        });
    }

    // The operator's named choices: saved with the screen's options, selections and period,
    // filled into a later opening, replaced only when confirmed, and deleted; with no file
    // for them the commands are off.
    void savedChoices()
    {
        show([&](TfrmRelCtrlVendaAnt& s) {
            QVERIFY(!s.mnuSalvarEscolha->isEnabled());
            QVERIFY(!s.mnuUsarEscolha->isEnabled());
        });
        setLayoutFile(m_host.filePath(QStringLiteral("layout.ini")));
        show([&](TfrmRelCtrlVendaAnt& s) {
            QVERIFY(s.mnuSalvarEscolha->isEnabled());
            QVERIFY(!s.mnuUsarEscolha->isEnabled());
            s.rbtListaCli->setChecked(true);
            m_rec.queuePickKeys(QStringList{QStringLiteral("0001000123")});
            s.sbtPesqCliClick(s.sbtPesqCli);
            s.depDataFin->SetDate(naiveDateTime(QDate(2026, 12, 31)));
            m_rec.queueText(QStringLiteral(" Dezembro "));
            s.mnuSalvarEscolha->click();
            QVERIFY(s.mnuUsarEscolha->isEnabled());
            // The same name again: replaced only when confirmed.
            s.rbtTodosCli->setChecked(true);
            m_rec.queueText(QStringLiteral("Dezembro"));
            m_rec.queueAnswer(mrNo);
            s.mnuSalvarEscolha->click();
            QCOMPARE(
                messages(),
                (QStringList{QStringLiteral("Nome da escolha:"), QStringLiteral("Nome da escolha:"),
                             QStringLiteral("Substituir a escolha \"Dezembro\"?")}));
        });
        show([&](TfrmRelCtrlVendaAnt& s) {
            QCOMPARE(s.stCli(), QStringLiteral("T"));
            m_rec.queuePick(1);
            s.mnuUsarEscolha->click();
            QVERIFY(s.rbtListaCli->isChecked());
            QVERIFY(s.rbtTodosFili->isChecked());
            QCOMPARE(s.stCli(), QStringLiteral("000123_"));
            QCOMPARE(s.stFiliCli(), QStringLiteral("0001_"));
            QCOMPARE(s.stServ(), QStringLiteral("T"));
            QCOMPARE(s.depDataIni->GetDate().date(), QDate(2026, 12, 10));
            QCOMPARE(s.depDataFin->GetDate().date(), QDate(2026, 12, 31));
            TReportParams params{{QStringLiteral("P_CDCLIENTE"), {}},
                                 {QStringLiteral("P_DTFIN"), {}}};
            QVERIFY(run(s, params));
            QCOMPARE(params[0].value, QVariant(QStringLiteral("000123_")));
            m_rec.queuePick(1);
            m_rec.queueAnswer(mrYes);
            s.mnuExcluirEscolha->click();
            QCOMPARE(messages(), QStringList{QStringLiteral("Excluir a escolha \"Dezembro\"?")});
            QVERIFY(!s.mnuUsarEscolha->isEnabled());
        });
        setLayoutFile(QString());
    }

    // The client pick list shows the registration number through its person type's mask;
    // an empty number shows as empty text.
    void registrationNumberText()
    {
        show([&](TfrmRelCtrlVendaAnt& s) {
            s.rbtListaCli->setChecked(true);
            m_rec.queuePickKeys(QStringList{QStringLiteral("0001000123")});
            s.sbtPesqCliClick(s.sbtPesqCli);
            QCOMPARE(s.stCli(), QStringLiteral("000123_"));
            QCOMPARE(s.stFiliCli(), QStringLiteral("0001_"));
            ClientDataSet* list = s.cdsFiltroCliente;
            QVERIFY(list->locate(QStringLiteral("CDCLIENTE"), QStringLiteral("000123")));
            QCOMPARE(s.cdsFiltroClienteNRINSJURCLIE->displayText(),
                     QStringLiteral("12.345.678/0001-95"));
            QVERIFY(list->locate(QStringLiteral("CDCLIENTE"), QStringLiteral("C2")));
            QCOMPARE(s.cdsFiltroClienteNRINSJURCLIE->displayText(), QString());
            QCOMPARE(s.cdsFiltroClienteNRINSJURCLIE->text(), QString());
        });
    }
};

QTEST_MAIN(TestRelatorio)
#include "tst_relatorio.moc"
