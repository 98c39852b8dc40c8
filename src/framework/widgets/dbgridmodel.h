#pragma once
// The table model of a data-aware grid: one row per visible row of the data source's
// dataset (its filter and index applied), one column per grid column. Cells are read
// through the field's get-text event on the row drawn, without moving the cursor.

#include "advsale_widgets_export.h"

#include "datasource.h"

#include <QAbstractTableModel>
#include <QList>
#include <QPointer>

namespace adv {

class DBGridModel;

// A grid column bound to a field by name.
class ADVSALE_WIDGETS_EXPORT TDBGridColumn : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString FieldName READ fieldName)
    Q_PROPERTY(QString Title READ title WRITE setTitle)
    Q_PROPERTY(int Width READ width WRITE setWidth)
    Q_PROPERTY(ButtonStyle ButtonStyle READ buttonStyle WRITE setButtonStyle)
    Q_PROPERTY(bool ReadOnly READ isReadOnly WRITE setReadOnly)
public:
    enum class ButtonStyle { None, Ellipsis };
    Q_ENUM(ButtonStyle)

    TDBGridColumn(const QString& fieldName, int width, DBGridModel* model);

    QString fieldName() const { return m_fieldName; }
    Field* field() const; // the bound field; nullptr while the dataset lacks it
    int index() const;    // position in the grid

    QString title() const; // default: the field's display label
    void setTitle(const QString& title);
    int width() const { return m_width; } // pixels; -1 = from the field's display width
    void setWidth(int width);
    ButtonStyle buttonStyle() const { return m_buttonStyle; }
    void setButtonStyle(ButtonStyle style);
    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool on) { m_readOnly = on; }

Q_SIGNALS:
    void changed();

private:
    DBGridModel* m_model;
    QString m_fieldName;
    QString m_title;
    int m_width;
    ButtonStyle m_buttonStyle = ButtonStyle::None;
    bool m_readOnly = false;
};

class ADVSALE_WIDGETS_EXPORT DBGridModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit DBGridModel(QObject* parent = nullptr);

    void setDataSource(DataSource* source);
    DataSource* dataSource() const { return m_source; }
    ClientDataSet* dataSet() const; // nullptr without a source or dataset

    // Declared columns; without any, one column per visible field of the dataset.
    TDBGridColumn* addColumn(const QString& fieldName, int width = -1);
    const QList<TDBGridColumn*>& columns() const { return m_columns; }
    int columnOfField(QStringView fieldName) const; // -1 when no column shows it
    Field* fieldAt(int column) const;

    int currentRow() const; // the dataset's current row, -1 when none
    bool isActive() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

Q_SIGNALS:
    void columnsChanged();       // a column was added, removed or changed
    void currentRowChanged(int); // the dataset's cursor moved (or rows were redrawn)

private:
    // What a column's width, title and alignment come from.
    struct ColumnLook
    {
        const Field* field;
        QString title;
        int displayWidth;
        int type;
        bool operator==(const ColumnLook&) const = default;
    };
    QList<ColumnLook> columnLooks() const;
    void reload();
    void onState();
    void onRecord(Field* field);
    void onScroll();
    void rebuildDefaultColumns();

    QPointer<DataSource> m_source;
    QList<TDBGridColumn*> m_columns;
    bool m_declared = false;
    int m_rows = 0;
    int m_markedRow = -1; // the row whose header shows the indicator, -1 when none
    QList<QMetaObject::Connection> m_connections;
};

} // namespace adv
