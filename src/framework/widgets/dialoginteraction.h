#pragma once
// The interaction service of the product: real message boxes with Portuguese buttons and
// keyboard-driven pick-list dialogs over a dataset's visible fields.

#include "interaction.h"

#include <QDialog>

class QLabel;
class QTableWidget;

namespace adv {

class DialogInteraction : public Interaction
{
public:
    void showMessage(MessageKind kind, const QString& text) override;
    int ask(MessageKind kind, const QString& text, unsigned buttons) override;
    std::optional<int> pickOne(ClientDataSet& data, const QString& title) override;
    std::optional<QStringList> pickMany(ClientDataSet& data, const QString& keyField,
                                        const QString& title, const QStringList& marked) override;
};

namespace Internal {

// The pick-list dialog: a table of the dataset's visible fields (in multiple mode with a
// mark column first). Typing searches incrementally in the current column; Enter or a
// double click chooses (multiple mode: Enter confirms, Space toggles the mark); Escape
// cancels. Exposed for the tests, which drive it with real key events.
class PickDialog : public QDialog
{
    Q_OBJECT
public:
    PickDialog(ClientDataSet& data, const QString& title, bool multiple,
               const QString& keyField = {}, const QStringList& marked = {},
               QWidget* parent = nullptr);

    int chosenRow() const;          // 1-based; 0 when none
    QStringList markedKeys() const; // in the list's order
    QString searchText() const { return m_search; }
    QTableWidget* table() const { return m_table; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void search(const QString& text);
    void toggle(int row);

    QTableWidget* m_table;
    QLabel* m_searchLabel;
    QStringList m_keys;
    QString m_search;
    bool m_multiple;
};

} // namespace Internal

} // namespace adv
