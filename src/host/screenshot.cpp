// Takes the documentation's picture of the product: the host with the control screen open
// on a period of a branch, loaded from the server as the filter dialog would load it.
// Usage: advsale-screenshot OUTPUT.png [BRANCH] [host options]; run it under Xvfb.

#include "host.h"

#include "clientdataset.h"
#include "errors.h"
#include "guard.h"
#include "interaction.h"
#include "maskedit.h"
#include "netconnection.h"
#include "packet.h"
#include "routines.h"
#include "usercontext.h"

#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTimer>

#include <cstdio>

namespace {

// Loads the branch's clients, sale rows and date window of the period around today and
// shows the first client's rows.
void loadPeriod(QWidget* screen, const QString& branch)
{
    using namespace adv;
    auto* net = screen->findChild<TNetConnection*>(QStringLiteral("netCtrlVendaAnt"));
    auto* code = screen->findChild<TMaskEdit*>(QStringLiteral("medCdFilial"));
    if (!net || !code)
        throw Error(QStringLiteral("tela sem netCtrlVendaAnt ou medCdFilial"));
    code->setText(branch);
    net->Host = WebURL();
    net->Port = WebPort();
    const QDate today = QDate::currentDate();
    QVariantList args{branch, QStringLiteral("T"), naiveDateTime(today.addDays(-30)),
                      naiveDateTime(today.addDays(60))};
    const QVariantList packets =
        CheckResultServ(net->AppServer().call(QStringLiteral("GetCtrlVendaAntec"), args), true, 0)
            .toList();
    const char* targets[] = {"cdsCliente", "cdsServico", "cdsParam"};
    for (int i = 0; i < 3 && i < packets.size(); ++i)
        if (auto* ds = screen->findChild<ClientDataSet*>(QLatin1String(targets[i])))
            ds->setData(packets[i].value<Packet>());
    auto* clients = screen->findChild<ClientDataSet*>(QStringLiteral("cdsCliente"));
    auto* sales = screen->findChild<ClientDataSet*>(QStringLiteral("cdsServico"));
    if (clients && sales && !clients->isEmpty()) {
        sales->setFilter(
            QStringLiteral("CDCLIENTE = '%1'").arg(clients->fieldByName(u"CDCLIENTE")->asString()));
        sales->setFiltered(true);
    }
}

} // namespace

int main(int argc, char* argv[])
{
    adv::GuardedApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("advsale"));
    QApplication::setApplicationName(QStringLiteral("advsale"));
    adv::installQtPortugueseTexts();
    adv::RecordingInteraction answers; // nothing may wait for a person here
    adv::setInteraction(&answers);

    QStringList args = QApplication::arguments();
    if (args.size() < 2) {
        std::fputs("usage: advsale-screenshot OUTPUT.png [BRANCH] [host options]\n", stderr);
        return 2;
    }
    const QString output = args.takeAt(1);
    QString branch = QStringLiteral("0001");
    if (args.size() > 1 && !args.at(1).startsWith(u'-'))
        branch = args.takeAt(1);

    int status = 0;
    try {
        adv::Host host(adv::parseHostOptions(args));
        host.mainWindow()->resize(1280, 800);
        host.mainWindow()->show();
        if (!host.start() || !host.callIniProc())
            status = 1;
        QWidget* screen = nullptr;
        for (QMdiSubWindow* sub : host.mdiArea()->subWindowList())
            if (sub->widget() && sub->widget()->objectName() == u"frmCtrlVendaAnt") {
                screen = sub->widget();
                sub->setGeometry(8, 8, 1080, 660);
            }
        if (screen)
            loadPeriod(screen, branch);
        QTimer::singleShot(800, &app, [&] {
            if (!host.mainWindow()->grab().save(output))
                status = 1;
            app.quit();
        });
        app.exec();
        host.unloadModule();
    } catch (const adv::Error& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.text()));
        status = 1;
    }
    for (const adv::RecordedMessage& m : answers.messages())
        std::fprintf(stderr, "mensagem: %s\n", qPrintable(m.text));
    adv::setInteraction(nullptr);
    return status;
}
