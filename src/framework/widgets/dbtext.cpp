#include "dbtext.h"

#include "datasource.h"

namespace adv {

TDBText::TDBText(QWidget* parent, const QString& componentName) : QLabel(parent)
{
    if (!componentName.isEmpty())
        setObjectName(componentName);
}

void TDBText::setDataSource(DataSource* source)
{
    for (const auto& c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_source = source;
    if (source) {
        for (auto signal :
             {&DataSource::dataSetChanged, &DataSource::stateChanged, &DataSource::scrolled})
            m_connections << connect(source, signal, this, &TDBText::refresh);
        m_connections << connect(source, &DataSource::recordChanged, this, &TDBText::refresh);
    }
    refresh();
}

void TDBText::setDataField(const QString& fieldName)
{
    m_fieldName = fieldName;
    refresh();
}

void TDBText::refresh()
{
    const ClientDataSet* ds = m_source ? m_source->dataSet() : nullptr;
    const Field* f = ds && ds->active() && !ds->isEmpty() ? ds->findField(m_fieldName) : nullptr;
    setText(f ? f->displayText() : QString());
}

} // namespace adv
