#pragma once
// Connects a dataset to its listeners (grids, edit controls, screens): state changes,
// data changes and cursor moves, as Qt signals and as std::function hooks.

#include "clientdataset.h"

#include <QObject>
#include <QPointer>

#include <functional>

namespace adv {

class DataSource : public QObject
{
    Q_OBJECT
public:
    explicit DataSource(QObject* parent = nullptr, const QString& componentName = {});
    ~DataSource() override;

    ClientDataSet* dataSet() const { return m_dataSet; }
    void setDataSet(ClientDataSet* dataSet);
    DataSetState state() const; // Inactive without a dataset

    std::function<void(DataSource&)> onStateChange;
    std::function<void(DataSource&, Field*)> onDataChange;
    // Runs when the dataset is about to post: the editing control bound to the source (a
    // grid with an open cell editor) writes its unwritten entry; an exception refuses the post.
    std::function<void(DataSource&)> onUpdateRecord;

Q_SIGNALS:
    void stateChanged();   // dataset state changed (open/close/edit/insert/post/cancel)
    void dataSetChanged(); // rows, order, filter or field layout changed: redraw all
    void
    recordChanged(adv::Field*); // a field of the current record changed (nullptr: whole record)
    void scrolled();            // cursor moved to another row

private:
    friend class ClientDataSet;
    void notifyState();
    void notifyDataSet();
    void notifyRecord(Field* field);
    void notifyScroll();
    void notifyUpdateRecord();

    QPointer<ClientDataSet> m_dataSet;
};

} // namespace adv
