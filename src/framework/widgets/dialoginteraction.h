#pragma once
// The interaction service of the product: real message boxes with Portuguese buttons and
// keyboard-driven pick-list dialogs over a dataset's visible fields.

#include "advsale_widgets_export.h"

#include "interaction.h"

#include <QDialog>

class QLabel;
class QTableWidget;

namespace adv {

class ADVSALE_WIDGETS_EXPORT DialogInteraction : public Interaction
{
public:
    void showMessage(MessageKind kind, const QString& text) override;
    int ask(MessageKind kind, const QString& text, unsigned buttons,
            const AskOptions& options = {}) override;
    std::optional<QString> askText(const QString& title, const QString& prompt,
                                   const QString& initial) override;
    std::optional<int> pickOne(ClientDataSet& data, const QString& title) override;
    std::optional<QStringList> pickMany(ClientDataSet& data, const QString& keyField,
                                        const QString& title, const QStringList& marked) override;
    std::optional<QString> askSaveFileName(const QString& title, const QString& filters,
                                           const QString& suggested) override;
};

namespace Internal {

// The pick-list dialog: a table of the dataset's visible fields (in multiple mode with a
// mark column first, the rows marked beforehand marked and the first of them current, and
// the count of marked rows in the title). Typing moves to the first row whose shown text
// starts with what was typed, in the current column first; Enter or a double click
// chooses (multiple mode: confirms; Space or a click on the mark toggles it); Escape
// cancels. Exposed for the tests, which drive it with real key and mouse events.
class ADVSALE_WIDGETS_EXPORT PickDialog : public QDialog
{
    Q_OBJECT
public:
    PickDialog(ClientDataSet& ds, const QString& title, bool multiple, const QString& keyField = {},
               const QStringList& marked = {}, QWidget* parent = nullptr);

    int chosenRow() const;          // 1-based; 0 when none
    QStringList markedKeys() const; // in the list's order
    QString searchText() const { return m_search; }
    QTableWidget* table() const { return m_table; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void search(const QString& text);
    void toggle(int row);
    void updateTitle();

    QTableWidget* m_table;
    QString m_title;
    QLabel* m_searchLabel;
    QStringList m_keys;
    QString m_search;
    bool m_multiple;
};

} // namespace Internal

} // namespace adv
