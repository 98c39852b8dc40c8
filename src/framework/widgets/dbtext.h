#pragma once
// A data-aware label: shows one field of the data source's current row (its display text).

#include "advsale_widgets_export.h"

#include "datasource.h"

#include <QLabel>

namespace adv {

class ADVSALE_WIDGETS_EXPORT TDBText : public QLabel
{
    Q_OBJECT
public:
    explicit TDBText(QWidget* parent = nullptr, const QString& componentName = {});

    void setDataSource(DataSource* source);
    DataSource* dataSource() const { return m_link.source(); }
    QString dataField() const { return m_fieldName; }
    void setDataField(const QString& fieldName);

private:
    void refresh();

    DataLink m_link;
    QString m_fieldName;
};

} // namespace adv
