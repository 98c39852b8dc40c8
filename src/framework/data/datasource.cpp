/*
 * Passes a dataset's events on to listeners, each time emitting the Qt signal before calling the
 * matching hook; the update-record request has a hook only. Scrolls and whole-set changes reach
 * onDataChange with a null field.
 */
#include "datasource.h"

namespace adv {

DataSource::DataSource(QObject* parent, const QString& componentName) : QObject(parent)
{
    setObjectName(componentName);
}

// The QPointer is null if the dataset was destroyed first, and then there is nothing to detach
// from.
DataSource::~DataSource()
{
    if (m_dataSet)
        m_dataSet->detachSource(this);
}

void DataSource::setDataSet(ClientDataSet* dataSet)
{
    if (dataSet == m_dataSet)
        return;
    // Taken before the switch, so listeners hear of a state change only when the two datasets'
    // states differ.
    const DataSetState before = state();
    if (m_dataSet)
        m_dataSet->detachSource(this);
    m_dataSet = dataSet;
    if (m_dataSet)
        m_dataSet->attachSource(this);
    if (state() != before)
        notifyState();
    notifyDataSet();
}

DataSetState DataSource::state() const
{
    return m_dataSet ? m_dataSet->state() : DataSetState::Inactive;
}

void DataSource::notifyState()
{
    Q_EMIT stateChanged();
    if (onStateChange)
        onStateChange(*this);
}

void DataSource::notifyDataSet()
{
    Q_EMIT dataSetChanged();
    if (onDataChange)
        onDataChange(*this, nullptr);
}

void DataSource::notifyRecord(Field* field)
{
    Q_EMIT recordChanged(field);
    if (onDataChange)
        onDataChange(*this, field);
}

void DataSource::notifyUpdateRecord()
{
    if (onUpdateRecord)
        onUpdateRecord(*this);
}

void DataSource::notifyScroll()
{
    Q_EMIT scrolled();
    if (onDataChange)
        onDataChange(*this, nullptr);
}

} // namespace adv
