#pragma once
// A data-aware label: shows one field of the data source's current row (its display text).

#include <QLabel>
#include <QPointer>

namespace adv {

class DataSource;

class TDBText : public QLabel
{
    Q_OBJECT
public:
    explicit TDBText(QWidget* parent = nullptr, const QString& componentName = {});

    void setDataSource(DataSource* source);
    DataSource* dataSource() const { return m_source; }
    QString dataField() const { return m_fieldName; }
    void setDataField(const QString& fieldName);

private:
    void refresh();

    QPointer<DataSource> m_source;
    QString m_fieldName;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace adv
