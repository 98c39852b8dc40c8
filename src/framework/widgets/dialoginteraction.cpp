/*
 * Puts questions to the person through modal dialogs: a file name to save to, a message with
 * buttons, a line of text, or a choice of rows from a dataset. Each call blocks until its dialog
 * closes; a cancel comes back as nullopt, or from ask() as a result code. Both pick methods use
 * PickDialog, which copies the rows into a table when it is built and then searches, marks and
 * chooses on that copy alone. The marks are the texts of the table's first column and the keys lie
 * in m_keys under the same row numbers, so the rows must not be reordered while the dialog is
 * open.
 */
#include "dialoginteraction.h"

#include "clientdataset.h"
#include "lookups.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace adv {

namespace {

QMessageBox::Icon iconFor(MessageKind kind)
{
    switch (kind) {
    case MessageKind::Error:
        return QMessageBox::Critical;
    case MessageKind::Warning:
        return QMessageBox::Warning;
    case MessageKind::Information:
        return QMessageBox::Information;
    case MessageKind::Confirmation:
        return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

QString captionFor(MessageKind kind)
{
    switch (kind) {
    case MessageKind::Error:
        return QCoreApplication::translate("dialoginteraction", "Erro");
    case MessageKind::Warning:
        return QCoreApplication::translate("dialoginteraction", "Aviso");
    case MessageKind::Information:
        return QCoreApplication::translate("dialoginteraction", "Informação");
    case MessageKind::Confirmation:
        return QCoreApplication::translate("dialoginteraction", "Confirmação");
    }
    return {};
}

// With neither an active window nor a modal widget this is null, and the dialog opens without a
// parent.
QWidget* dialogParent()
{
    if (QWidget* w = QApplication::activeWindow())
        return w;
    return QApplication::activeModalWidget();
}

// The text of the cell is the only record of a mark: toggle() writes it and markedKeys() compares
// with it.
const QString kMark = QStringLiteral("X");

} // namespace

std::optional<QString> DialogInteraction::askSaveFileName(const QString& title,
                                                          const QString& filters,
                                                          const QString& suggested)
{
    const QString path = QFileDialog::getSaveFileName(dialogParent(), title, suggested, filters);
    // QFileDialog reports a cancel as an empty string.
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

void DialogInteraction::showMessage(MessageKind kind, const QString& text)
{
    ask(kind, text, mbOK);
}

int DialogInteraction::ask(MessageKind kind, const QString& text, unsigned buttons,
                           const AskOptions& options)
{
    QMessageBox box(iconFor(kind), captionFor(kind), text, QMessageBox::NoButton, dialogParent());
    box.setInformativeText(options.detail);
    struct Choice
    {
        unsigned flag;
        QMessageBox::ButtonRole role;
        const char* label;
        int result;
    };
    // The order matters: the first choice offered becomes the default button unless the options
    // name another one that is offered.
    const Choice choices[] = {
        {mbYes, QMessageBox::YesRole, QT_TRANSLATE_NOOP("dialoginteraction", "Sim"), mrYes},
        {mbNo, QMessageBox::NoRole, QT_TRANSLATE_NOOP("dialoginteraction", "Não"), mrNo},
        {mbOK, QMessageBox::AcceptRole, "OK", mrOk},
        {mbCancel, QMessageBox::RejectRole, QT_TRANSLATE_NOOP("dialoginteraction", "Cancelar"),
         mrCancel},
    };
    // With no button added, QMessageBox supplies an OK of its own, which `results` would not know
    // and would report as mrCancel.
    if (buttons == 0)
        buttons = mbOK;
    QHash<QAbstractButton*, int> results;
    for (const Choice& c : choices) {
        if (buttons & c.flag) {
            QPushButton* b =
                box.addButton(QCoreApplication::translate("dialoginteraction", c.label), c.role);
            results.insert(b, c.result);
            // For mbYes | mbNo with mbNo as default, Yes is set first and No then replaces it. A
            // default that is not among the buttons leaves the first one in place.
            if (!box.defaultButton() || options.defaultButton == c.flag)
                box.setDefaultButton(b);
        }
    }
    // A short question makes a narrow box, whose title the window manager then cuts
    // ("Confi…"): the box is kept as wide as its title and the title bar's buttons need.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        const int titleWidth = box.fontMetrics().horizontalAdvance(box.windowTitle()) + 160;
        // The spacer has no height and spans all columns of a new bottom row, so it widens the box
        // without taking up a line.
        grid->addItem(new QSpacerItem(titleWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    box.exec();
    // Closing the box without a button counts as its escape choice.
    if (QAbstractButton* clicked = box.clickedButton())
        return results.value(clicked, mrCancel);
    // The most cautious answer offered wins: mbYes | mbNo gives mrNo, and mbOK alone gives mrOk.
    if (buttons & mbCancel)
        return mrCancel;
    if (buttons & mbNo)
        return mrNo;
    return mrOk;
}

std::optional<QString> DialogInteraction::askText(const QString& title, const QString& prompt,
                                                  const QString& initial)
{
    QInputDialog dialog(dialogParent());
    dialog.setWindowTitle(title);
    dialog.setLabelText(prompt);
    dialog.setTextValue(initial);
    dialog.setOkButtonText(QStringLiteral("OK"));
    dialog.setCancelButtonText(QCoreApplication::translate("dialoginteraction", "Cancelar"));
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

std::optional<int> DialogInteraction::pickOne(ClientDataSet& data, const QString& title)
{
    Internal::PickDialog dialog(data, title, false, {}, {}, dialogParent());
    // The OK button accepts even when the list has no current row; chosenRow() is then 0 and
    // counts as no choice.
    if (dialog.exec() != QDialog::Accepted || dialog.chosenRow() == 0)
        return std::nullopt;
    return dialog.chosenRow();
}

std::optional<QStringList> DialogInteraction::pickMany(ClientDataSet& data, const QString& keyField,
                                                       const QString& title,
                                                       const QStringList& marked)
{
    Internal::PickDialog dialog(data, title, true, keyField, marked, dialogParent());
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // Accepting with nothing marked gives an empty list, which callers can tell from the nullopt
    // of a cancel.
    return dialog.markedKeys();
}

namespace Internal {

// Reads the whole dataset here and keeps no reference to it, so later changes in the data do not
// show. The cells must be filled before the opening row and the title are set, because both are
// worked out from the marks in the table.
PickDialog::PickDialog(ClientDataSet& ds, const QString& title, bool multiple,
                       const QString& keyField, const QStringList& marked, QWidget* parent)
    : QDialog(parent), m_title(title), m_multiple(multiple)
{
    setObjectName(QStringLiteral("frmPesquisa"));
    setWindowTitle(title);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    m_searchLabel = new QLabel(this);
    m_searchLabel->setObjectName(QStringLiteral("lblPesquisa"));
    m_table = new QTableWidget(this);
    m_table->setObjectName(QStringLiteral("grdPesquisa"));
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    // Keys arrive at the table but mouse presses at its viewport, so eventFilter() has to watch
    // both.
    m_table->installEventFilter(this);
    m_table->viewport()->installEventFilter(this);
    layout->addWidget(m_searchLabel);
    layout->addWidget(m_table);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QCoreApplication::translate("dialoginteraction", "Cancelar"),
                       QDialogButtonBox::RejectRole);
    for (QAbstractButton* b : buttons->buttons())
        b->setFocusPolicy(Qt::NoFocus); // keys stay with the list
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    QList<Field*> shown;
    for (Field* f : ds.fields()) {
        if (f->isVisible() && !(multiple && f->fieldName() == QLatin1String("IDMARCADO")))
            shown.append(f);
    }
    Field* key = multiple ? ds.findField(keyField) : nullptr;
    // With marks in column 0 the data moves one to the right: the first field shown is in column
    // 1.
    const int offset = multiple ? 1 : 0;
    const int rows = ds.recordCount();
    m_table->setColumnCount(int(shown.size()) + offset);
    m_table->setRowCount(rows);
    QStringList headers;
    if (multiple)
        headers << QString();
    for (Field* f : shown)
        headers << f->displayLabel();
    m_table->setHorizontalHeaderLabels(headers);
    for (int r = 0; r < rows; ++r) {
        // The fields read from row r while this object lives, so it must stay in scope until the
        // last displayText() of the row.
        ClientDataSet::DisplayRow at(ds, r);
        if (multiple) {
            // One key is added per table row, an empty one when the key field is not found, so
            // that m_keys stays in step with the rows.
            const QString k = key ? key->asString() : QString();
            m_keys.append(k);
            auto* mark = new QTableWidgetItem(marked.contains(k) ? kMark : QString());
            mark->setTextAlignment(Qt::AlignCenter);
            m_table->setItem(r, 0, mark);
        }
        for (int c = 0; c < shown.size(); ++c)
            m_table->setItem(r, c + offset, new QTableWidgetItem(shown[c]->displayText()));
    }
    if (multiple)
        m_table->setColumnWidth(0, 24);
    m_table->resizeColumnsToContents();
    // resizeColumnsToContents() has just changed the mark column too, so its width is set again.
    if (multiple)
        m_table->setColumnWidth(0, 24);
    // The list opens on the first row marked beforehand, so a second pick goes on from
    // the first.
    if (rows > 0) {
        // markedKeys() runs from the top down, so its first key belongs to the topmost marked row.
        // The offset puts the current cell on the first data column, where a search then starts.
        const QStringList keys = markedKeys();
        m_table->setCurrentCell(keys.isEmpty() ? 0 : int(m_keys.indexOf(keys.first())), offset);
    }
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
        if (m_multiple && column == 0)
            return; // the mark column toggles on each press
        // A double click on a row of a list with nothing marked picks that row.
        if (m_multiple && markedKeys().isEmpty())
            toggle(row);
        accept();
    });
    updateTitle();
    // The width follows the columns within 360 and 760: a header 500 wide gives 540, one of 900
    // gives 760.
    resize(qMin(760, qMax(360, m_table->horizontalHeader()->length() + 40)), 380);
    m_table->setFocus();
    // An empty search only writes the label and leaves the opening row as it is.
    search(QString());
}

// Rows count from 1 here, so that 0 can stand for no current row.
int PickDialog::chosenRow() const
{
    const int row = m_table->currentRow();
    return row < 0 ? 0 : row + 1;
}

// The keys come in table order, not in the order of marking. Call it only with m_multiple set:
// otherwise column 0 holds data and m_keys is empty.
QStringList PickDialog::markedKeys() const
{
    QStringList out;
    for (int r = 0; r < m_table->rowCount(); ++r) {
        if (m_table->item(r, 0) && m_table->item(r, 0)->text() == kMark)
            out.append(m_keys.value(r));
    }
    return out;
}

void PickDialog::toggle(int row)
{
    // item() gives null for row -1, so Space in an empty list changes nothing.
    if (QTableWidgetItem* mark = m_table->item(row, 0))
        mark->setText(mark->text() == kMark ? QString() : kMark);
    updateTitle();
}

void PickDialog::updateTitle()
{
    if (!m_multiple)
        return;
    const qsizetype n = markedKeys().size();
    const QString count =
        n == 0   ? QCoreApplication::translate("dialoginteraction", "nenhum marcado")
        : n == 1 ? QCoreApplication::translate("dialoginteraction", "1 marcado")
                 : QCoreApplication::translate("dialoginteraction", "%1 marcados").arg(n);
    // Built from m_title and not from the current window title, or the counts would pile up with
    // each toggle.
    setWindowTitle(QStringLiteral("%1 (%2)").arg(m_title, count));
}

// Goes down one whole column before trying the next, always from the top row, so the same text
// finds the same cell again. Without a match the current cell stays, and so does the text typed.
void PickDialog::search(const QString& text)
{
    m_search = text;
    m_searchLabel->setText(
        QCoreApplication::translate("dialoginteraction", "Pesquisa: %1").arg(text));
    if (text.isEmpty())
        return;
    // The current column first, then the others from the left.
    const int first = m_multiple ? 1 : 0;
    // With marks, four columns and column 2 current, the order is 2, 1, 3. The mark column is
    // never searched: when it is current, qMax moves the start to column 1.
    QList<int> columns{qMax(first, m_table->currentColumn())};
    for (int c = first; c < m_table->columnCount(); ++c)
        if (c != columns.first())
            columns.append(c);
    for (int column : columns) {
        for (int r = 0; r < m_table->rowCount(); ++r) {
            QTableWidgetItem* item = m_table->item(r, column);
            if (item && searchMatches(item->text(), text)) {
                // The matching column becomes the current one, so the next letter is tried there
                // first.
                m_table->setCurrentCell(r, column);
                return;
            }
        }
    }
}

bool PickDialog::eventFilter(QObject* watched, QEvent* event)
{
    // A press on the mark column toggles that row.
    if (m_multiple && watched == m_table->viewport() &&
        (event->type() == QEvent::MouseButtonPress ||
         event->type() == QEvent::MouseButtonDblClick)) {
        // The second press of a quick pair arrives as a double click, so both presses toggle and
        // the mark ends as it began.
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex at = m_table->indexAt(mouse->position().toPoint());
        if (mouse->button() == Qt::LeftButton && at.isValid() && at.column() == 0) {
            m_table->setCurrentCell(at.row(), 0);
            toggle(at.row());
            // The table does not see the press, so its own selection handling cannot act on it as
            // well.
            return true;
        }
        return QDialog::eventFilter(watched, event);
    }
    if (watched != m_table || event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A single choice needs a current row; a multiple one may be accepted with nothing marked.
        // The key is consumed either way.
        if (m_multiple || m_table->currentRow() >= 0)
            accept();
        return true;
    case Qt::Key_Escape:
        reject();
        return true;
    case Qt::Key_Backspace:
        // With nothing typed this is left(-1), which returns the whole string, still empty.
        search(m_search.left(m_search.size() - 1));
        return true;
    case Qt::Key_Space:
        // Where there are no marks to toggle, Space goes on below and becomes part of the search
        // text.
        if (m_multiple) {
            toggle(m_table->currentRow());
            return true;
        }
        break;
    case Qt::Key_Left:
    case Qt::Key_Right:
        // Another column searches afresh.
        m_search.clear();
        search(QString());
        // The table still has to handle the key itself, since that is what moves to the other
        // column.
        return false;
    default:
        break;
    }
    const QString text = key->text();
    // Keys without printable text, such as Tab or the up and down arrows, and combinations with
    // Ctrl or Alt are left to the table.
    if (!text.isEmpty() && text.at(0).isPrint() &&
        !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        search(m_search + text);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace Internal

} // namespace adv
