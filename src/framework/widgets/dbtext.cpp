/*
 * Shows the display text of one field of the current row, read again whenever the source or field
 * name is set or the link calls refresh().
 */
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
    m_link.link(source, this, &TDBText::refresh, true);
    refresh();
}

void TDBText::setDataField(const QString& fieldName)
{
    m_fieldName = fieldName;
    refresh();
}

void TDBText::refresh()
{
    const ClientDataSet* ds = m_link.dataSet();
    // A closed or empty dataset blanks the label.
    const Field* f = ds && ds->active() && !ds->isEmpty() ? ds->findField(m_fieldName) : nullptr;
    setText(f ? f->displayText() : QString());
}

} // namespace adv
