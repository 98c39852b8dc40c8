#pragma once
// The base form of grid maintenance screens: a multi-document child window with a tool
// bar of commands, the maintenance menu, a page control holding the grid, and a bottom
// bar with the current record's name and a navigator.
//
// Handlers are virtual: a derived screen's handler of the same name replaces the base's.
// Build a screen with createForm<T>(...), which runs FormCreate after construction
// through the guard (an error there is reported and does not stop the creation); a
// derived FormCreate calls TfrmPadraoGrid::FormCreate() first.
//
// Closing the window hides it (the instance and its data survive); the next showNormal()
// brings it back at normal size. A screen that wants otherwise overrides FormClose.

#include "advsale_widgets_export.h"

#include "datasource.h"
#include "guard.h"

#include <QWidget>

class QFrame;
class QHBoxLayout;
class QLabel;
class QMenu;
class QMenuBar;
class QScrollArea;
class QTabWidget;
class QVBoxLayout;

namespace adv {

class TButtonFlat;
class TDBGrid;
class TDBNavigator;
class TDBText;
class TMenuItem;
class TMessages;

namespace Internal {
// A bold label for a screen or report code, called `name`.
ADVSALE_WIDGETS_EXPORT QLabel* newCodeLabel(QWidget* parent, const QString& name);
} // namespace Internal

// What becomes of a form that is closed.
enum class CloseAction { caNone, caHide, caFree, caMinimize };

// Constructs a form and runs its FormCreate through the guard.
template <class Form, class... Args> Form* createForm(Args&&... args)
{
    Form* form = new Form(std::forward<Args>(args)...);
    runGuarded([form] { form->FormCreate(); });
    return form;
}

// Asks the form's FormClose what becomes of it, starting from `action`, through the guard:
// an error there is reported and keeps the form open.
template <class Form> CloseAction askFormClose(Form* form, CloseAction action)
{
    try {
        form->FormClose(form, action);
    } catch (...) {
        handleException(std::current_exception());
        action = CloseAction::caNone;
    }
    return action;
}

class ADVSALE_WIDGETS_EXPORT TfrmPadraoGrid : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmPadraoGrid(QWidget* parent = nullptr,
                            const QString& componentName = QStringLiteral("frmPadraoGrid"));
    ~TfrmPadraoGrid() override;

    // Components, named as their objectName.
    QMenuBar* mnuMenu;
    QMenu* mnuManutencao;
    TMenuItem* mnuIncluir;
    TMenuItem* mnuAlterar;
    TMenuItem* mnuExcluir;
    TMenuItem* mnuProcurar;
    TMenuItem* mnuVerificar;
    TMenuItem* mnuCancelar;
    TMenuItem* mnuConfirmar;
    QMenu* pmnNavegar; // the grid's pop-up menu: first, prior, next, last

    QFrame* panMenu;
    TButtonFlat* sbtIncluir;
    TButtonFlat* sbtAlterar;
    TButtonFlat* sbtExcluir;
    TButtonFlat* sbtProcurar;
    TButtonFlat* sbtVerificar;
    TButtonFlat* sbtCancelar;
    TButtonFlat* sbtConfirmar;
    TButtonFlat* sbtImprimir;
    TButtonFlat* sbtAjuda;
    TButtonFlat* sbtFechar;
    QLabel* lblCodTela;

    QTabWidget* pgcPadrao;
    QWidget* tshPadrao;
    QFrame* panDbgPadrao;
    QScrollArea* scbFolhaDados;
    TDBGrid* dbgPadrao;
    DataSource* dtsPadrao;

    QFrame* panNavigator;
    TDBText* dbtNome;
    TDBNavigator* dbnPadrao;

    TMessages* msgPadrao;
    TMessages* msgMensagensPadroes; // the base form's own texts
    QObject* psdConfigurar;         // printer set-up and print dialogs: printing belongs
    QObject* prdImprimir;           // to the report screens

    // Layout services for derived screens.
    // A tool button placed before `before` (default: before sbtAjuda).
    void insertToolButton(QWidget* button, QWidget* before = nullptr);
    // A menu item of mnuManutencao at `position`; the base's mnuCancelar and mnuConfirmar
    // always stay last.
    void insertMenuItem(QAction* item, int position);
    // A panel under the tool bar, above the page control (in insertion order).
    void insertTopPanel(QWidget* panel);
    // The page's layout: a derived screen puts its own bands above panDbgPadrao.
    QVBoxLayout* pageLayout() const { return m_pageLayout; }

    // Shows the form (in its child window when it has one) at normal size, in front. The
    // first showing widens it, where it can, until its grids show all their columns, then
    // restores the operator's layout where one was kept.
    void showNormalInFront();
    void sizeToShowGrids();

    // Before the form closes or the application quits: with a changed row pending in
    // dtsPadrao's dataset, asks whether to save it (post), discard it (cancel) or go back.
    // False when the form is to stay open: the person went back, or saving was refused
    // (its message has been shown).
    bool confirmPendingChanges();
    // What a question about the current row names: a line a derived screen fills (the
    // delete question shows it under its text). Empty by default.
    virtual QString rowDescription() const { return {}; }

    // Handlers.
    virtual void FormCreate();
    virtual void FormClose(QObject* sender, CloseAction& action);
    virtual void sbtIncluirClick(QObject* sender);
    virtual void sbtAlterarClick(QObject* sender);
    virtual void sbtExcluirClick(QObject* sender);
    virtual void sbtProcurarClick(QObject* sender);
    virtual void sbtVerificarClick(QObject* sender);
    virtual void sbtCancelarClick(QObject* sender);
    virtual void sbtConfirmarClick(QObject* sender);
    virtual void sbtImprimirClick(QObject* sender);
    virtual void sbtAjudaClick(QObject* sender);
    virtual void sbtFecharClick(QObject* sender);
    virtual void dtsPadraoStateChange(QObject* sender);
    virtual void dbgPadraoKeyPress(QObject* sender, QChar& key);
    virtual void dbgPadraoKeyDown(QObject* sender, int& key, Qt::KeyboardModifiers shift);

    // The search of sbtProcurarClick without its dialog: moves dtsPadrao's dataset to the
    // next row (after the current one, wrapping) whose visible cell contains `text`,
    // ignoring case. False when no row holds it.
    bool procurar(const QString& text);
    // Asks for the search text; empty when cancelled.
    virtual QString askSearchText();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Keeps the operator's layout of the screen (layoutmemory.h) whenever it goes away.
    void hideEvent(QHideEvent* event) override;

private:
    TButtonFlat* addCommand(const QString& name, const QString& hint, const QString& glyph);
    ClientDataSet* activeData() const; // the grid's data set while it is open, else nullptr
    QHBoxLayout* m_toolLayout;
    QVBoxLayout* m_formLayout;
    QVBoxLayout* m_pageLayout;
    bool m_sized = false;
    int m_topPanels = 0;
    QString m_lastSearch;
};

} // namespace adv
