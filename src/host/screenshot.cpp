// Takes the documentation's picture of the product: the host with the control screen open
// on a period of a branch, reached as a person reaches it: the branch code typed, the
// branch panel left, the filter dialog confirmed for the period around today. With
// --entering a new sale row is then being typed: Insert, a service from the pick list,
// today's date and a quantity still in its cell. With --filtro the picture is of the filter
// dialog itself, its period filled and not yet confirmed.
// Usage: advsale-screenshot OUTPUT.png [BRANCH] [--entering | --filtro] [host options]; run
// it under Xvfb.

#include "host.h"

#include "buttons.h"
#include "dateeditplus.h"
#include "dbgrid.h"
#include "errors.h"
#include "guard.h"
#include "interaction.h"
#include "maskedit.h"
#include "packet.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <functional>

namespace {

QWidget* topLevel(const QString& name)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name)
            return w;
    return nullptr;
}

// Sets the filter dialog's period, once the dialog is up, and confirms it; with `open` set,
// `open` runs instead, inside the dialog's own event loop.
void confirmFilter(int attempts, const std::function<void(QWidget*)>& open = {})
{
    QWidget* dialog = topLevel(QStringLiteral("frmFiltroVendaAnt"));
    if (!dialog || !dialog->isVisible()) {
        if (attempts > 0)
            QTimer::singleShot(100, [attempts, open] { confirmFilter(attempts - 1, open); });
        return;
    }
    const QDate today = QDate::currentDate();
    if (auto* from = dialog->findChild<adv::TDateEditPlus*>(QStringLiteral("depDataIni")))
        from->SetDate(adv::naiveDateTime(today.addDays(-30)));
    if (auto* to = dialog->findChild<adv::TDateEditPlus*>(QStringLiteral("depDataFin")))
        to->SetDate(adv::naiveDateTime(today.addDays(60)));
    if (open) {
        open(dialog);
        return;
    }
    if (auto* ok = dialog->findChild<adv::TButtonFlat*>(QStringLiteral("sbtConfirma")))
        ok->click();
}

// A key pressed and released on the control that has the focus, as typing does: the
// events between two keys are handled (layouts, repaints) as they are for a person.
void press(int key, const QString& text = {})
{
    QWidget* target = QApplication::focusWidget();
    if (!target)
        return;
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(QApplication::focusWidget(), &up);
    QApplication::processEvents();
}

void typeText(const QString& text)
{
    for (const QChar c : text)
        press(c.unicode(), QString(c));
}

// A sale row being entered in the sale grid: a new row, the first service of the pick
// list, today's date, and a quantity still open in its cell.
void enterRow(QWidget* screen, adv::RecordingInteraction& answers)
{
    auto* grid = screen->findChild<adv::TDBGrid*>(QStringLiteral("dbgPadrao"));
    if (!grid)
        return;
    grid->setFocus();
    press(Qt::Key_Insert);
    answers.queuePick(1);
    grid->clickEditButton();
    press(Qt::Key_Tab, QStringLiteral("\t"));
    press(Qt::Key_Tab, QStringLiteral("\t"));
    typeText(QDate::currentDate().toString(QStringLiteral("ddMMyyyy")));
    press(Qt::Key_Tab, QStringLiteral("\t"));
    typeText(QStringLiteral("12"));
}

} // namespace

namespace {

const char usage[] =
    "Uso: advsale-screenshot SAIDA.png [FILIAL] [--entering | --filtro] [opções do host]\n\n"
    "Tira a imagem da documentação: abre a tela de controle, digita a filial (padrão 0001),\n"
    "sai do painel da filial e confirma o filtro para o período em torno de hoje; com\n"
    "--entering, uma venda nova fica em digitação na grade; com --filtro, a imagem é a do\n"
    "diálogo de filtro preenchido. Rode sob um servidor X virtual:\n"
    "    xvfb-run -a -s \"-screen 0 1280x800x24\" advsale-screenshot docs/control-screen.png\n\n";

} // namespace

int main(int argc, char* argv[])
{
    // The help needs no window system: it is answered before the application connects to one.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(usage, stdout);
            std::fputs(adv::optionsHelp().toLocal8Bit().constData(), stdout);
            return 0;
        }
    }
    if (argc < 2) {
        std::fputs(usage, stderr);
        return 2;
    }
    adv::GuardedApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("advsale"));
    QApplication::setApplicationName(QStringLiteral("advsale"));
    adv::installQtPortugueseTexts();
    adv::RecordingInteraction answers; // nothing may wait for a person here
    adv::setInteraction(&answers);

    QStringList args = QApplication::arguments();
    const QString output = args.takeAt(1);
    QString branch = QStringLiteral("0001");
    if (args.size() > 1 && !args.at(1).startsWith(u'-'))
        branch = args.takeAt(1);
    const bool entering = args.removeAll(QStringLiteral("--entering")) > 0;
    const bool filterPicture = args.removeAll(QStringLiteral("--filtro")) > 0;

    int status = 0;
    try {
        // Signs in as the operator given, with the demo password on the demo database.
        adv::HostOptions options = adv::parseHostOptions(args);
        options.signIn = adv::HostOptions::SignIn::Password;
        adv::Host host(options);
        host.mainWindow()->resize(1280, 800);
        host.mainWindow()->show();
        if (!host.start() || !host.signIn() || !host.callIniProc())
            status = 1;
        QWidget* screen = nullptr;
        for (QMdiSubWindow* sub : host.mdiArea()->subWindowList())
            if (sub->widget() && sub->widget()->objectName() == u"frmCtrlVendaAnt") {
                screen = sub->widget();
                sub->move(8, 8); // at the size it opens with
            }
        QTimer::singleShot(500, &app, [&] {
            auto* code = screen ? screen->findChild<adv::TMaskEdit*>(QStringLiteral("medCdFilial"))
                                : nullptr;
            auto* clients =
                screen ? screen->findChild<QWidget*>(QStringLiteral("dbgCliente")) : nullptr;
            // The filter dialog is a window of its own: its picture is of the whole screen,
            // the dialog over the control screen as a window manager would place it.
            const auto takeDialog = [&](QWidget* dialog) {
                dialog->move(screen->mapToGlobal(QPoint(120, 120)));
                QTimer::singleShot(400, dialog, [&, dialog] {
                    const QRect area = host.mainWindow()->frameGeometry();
                    if (!QGuiApplication::primaryScreen()
                             ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                             .save(output))
                        status = 1;
                    dialog->close();
                    app.quit();
                });
            };
            if (code && clients) {
                code->setFocus();
                code->setText(branch);
                QTimer::singleShot(200, [&, takeDialog] {
                    if (filterPicture)
                        confirmFilter(30, takeDialog);
                    else
                        confirmFilter(30);
                });
                clients->setFocus(); // leaves the branch panel: the filter dialog opens
            }
            if (filterPicture)
                return;
            QTimer::singleShot(800, &app, [&] {
                if (entering && screen)
                    enterRow(screen, answers);
                QTimer::singleShot(entering ? 300 : 0, &app, [&] {
                    if (!host.mainWindow()->grab().save(output))
                        status = 1;
                    if (entering)
                        answers.queueAnswer(adv::mrNo); // the row being entered is dropped
                    app.quit();
                });
            });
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
