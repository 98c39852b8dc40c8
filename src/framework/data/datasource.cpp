#include "datasource.h"

namespace adv {

DataSource::DataSource(QObject* parent, const QString& componentName) : QObject(parent)
{
    setObjectName(componentName);
}
DataSource::~DataSource() = default;
void DataSource::setDataSet(ClientDataSet* dataSet)
{
    m_dataSet = dataSet;
}
DataSetState DataSource::state() const
{
    return m_dataSet ? m_dataSet->state() : DataSetState::Inactive;
}
void DataSource::notifyState() {}
void DataSource::notifyDataSet() {}
void DataSource::notifyRecord(Field*) {}
void DataSource::notifyScroll() {}

} // namespace adv
