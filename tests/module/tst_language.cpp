// The language resource module: a .qm with the library's base name beside the library is
// used for the screen's texts. The module is loaded from a copy in a folder of its own, so
// that this process holds only that copy.

#include "host.h"
#include "interaction.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace adv;

class TestLanguage : public QObject
{
    Q_OBJECT

    RecordingInteraction m_rec;

private Q_SLOTS:
    void initTestCase() { setInteraction(&m_rec); }
    void cleanupTestCase() { setInteraction(nullptr); }

    void translationBesideTheModule()
    {
        QTemporaryDir dir;
        const QString module = dir.filePath(QStringLiteral("Pkg_ZEL04200.so"));
        QVERIFY(QFile::copy(QStringLiteral(MODULE_FILE), module));
        QVERIFY(
            QFile::copy(QStringLiteral(TEST_QM), dir.filePath(QStringLiteral("Pkg_ZEL04200.qm"))));

        HostOptions o;
        o.modulePath = module;
        o.serverHost = QStringLiteral("127.0.0.1");
        o.serverPort = 1; // no server: the texts are all this test reads
        o.database = dir.filePath(QStringLiteral("l.sqlite"));
        Host host(o);
        host.start();
        QVERIFY(host.callIniProc());
        QWidget* screen = nullptr;
        for (QMdiSubWindow* sub : host.mdiArea()->subWindowList())
            if (sub->widget() && sub->widget()->objectName() == u"frmCtrlVendaAnt")
                screen = sub->widget();
        QVERIFY(screen);
        QCOMPARE(screen->windowTitle(), QStringLiteral("Controle de Vendas Antecipadas"));
        auto* print = screen->findChild<QToolButton*>(QStringLiteral("sbtImprimir"));
        QVERIFY(print);
        QCOMPARE(print->toolTip(), QStringLiteral("Relatório"));
        // Texts the resource does not hold stay built in.
        auto* filter = screen->findChild<QToolButton*>(QStringLiteral("btnFiltro"));
        QVERIFY(filter);
        QCOMPARE(filter->toolTip(), QStringLiteral("Filtrar"));

        // Unloading takes the module's windows first: its screens and the parentless
        // windows (dialogs) that appeared after it was loaded.
        QPointer<QWidget> shown(screen);
        QPointer<QWidget> dialog(new QDialog);
        host.unloadModule();
        QVERIFY(shown.isNull());
        QVERIFY(dialog.isNull());
        QVERIFY(host.mainWindow());
    }
};

QTEST_MAIN(TestLanguage)
#include "tst_language.moc"
