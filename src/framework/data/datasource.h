#pragma once
// Connects a dataset to its listeners (grids, edit controls, screens): state changes,
// data changes and cursor moves, as Qt signals and as std::function hooks.

#include "advsale_data_export.h"

#include "clientdataset.h"

#include <QObject>
#include <QPointer>

#include <functional>

namespace adv {

class ADVSALE_DATA_EXPORT DataSource : public QObject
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
    // A field of the current record changed (nullptr: the whole record).
    void recordChanged(adv::Field*);
    void scrolled(); // cursor moved to another row

private:
    friend class ClientDataSet;
    void notifyState();
    void notifyDataSet();
    void notifyRecord(Field* field);
    void notifyScroll();
    void notifyUpdateRecord();

    QPointer<ClientDataSet> m_dataSet;
};

// The link of a data-aware control to its data source: calls the control back when the data
// set, its state or its current row changes (and, if asked, when the current record's values
// change), and drops those connections when the control moves to another source.
class ADVSALE_DATA_EXPORT DataLink
{
public:
    DataSource* source() const { return m_source; }
    ClientDataSet* dataSet() const { return m_source ? m_source->dataSet() : nullptr; }

    template <class Receiver>
    void link(DataSource* source, Receiver* receiver, void (Receiver::*refresh)(),
              bool followRecord = false)
    {
        for (const auto& c : std::as_const(m_connections))
            QObject::disconnect(c);
        m_connections.clear();
        m_source = source;
        if (!source)
            return;
        for (auto signal :
             {&DataSource::dataSetChanged, &DataSource::stateChanged, &DataSource::scrolled})
            m_connections << QObject::connect(source, signal, receiver, refresh);
        if (followRecord)
            m_connections << QObject::connect(source, &DataSource::recordChanged, receiver,
                                              refresh);
    }

private:
    QPointer<DataSource> m_source;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace adv
