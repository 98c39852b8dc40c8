#pragma once
// An in-memory dataset over a data packet: cursor, edit states, change log, filter and
// index orders. Rows stay in the packet's compact columns; a record is only an index into
// them, so a 200,000-row period costs little more than its packet.
// This class is the front: fields, events and the notices to data sources. The rows and
// their change log are a RecordStore, their order a DataSetView, the current row and its
// edit buffer a DataSetCursor.

#include "advsale_data_export.h"

#include "field.h"
#include "packet.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

namespace adv {

enum class DataSetState {
    Inactive,
    Browse,
    Edit,
    Insert,
    SetKey,
    CalcFields,
    Filter,
    NewValue,
    OldValue,
    CurValue,
    Opening
};

class DataSource;
namespace Internal {
struct DataSetPrivate;
}

class ADVSALE_DATA_EXPORT ClientDataSet : public QObject
{
    Q_OBJECT
public:
    explicit ClientDataSet(QObject* parent = nullptr, const QString& componentName = {});
    ~ClientDataSet() override;

    // Declared (persistent) field; the component name defaults to objectName() + name.
    Field* addField(const QString& name, FieldType type, int size = 0,
                    const QString& componentName = {});
    Field* fieldByName(QStringView name) const; // throws Error("Campo 'X' não encontrado.")
    Field* findField(QStringView name) const;   // nullptr when absent
    const QList<Field*>& fields() const;

    // Closes, loads the packet, opens. Declared fields bind to columns by name; a declared
    // field missing from the packet -> Error naming it and the dataset stays closed.
    void setData(const Packet& packet);
    Packet data() const; // current rows, in the dataset's base order

    void open();
    void close();
    bool active() const;
    void emptyDataSet(); // drops every row (and the change log), stays open
    DataSetState state() const;
    // Whether the pending insert or edit holds an entry (defaults of new-record excluded).
    bool modified() const;
    // Controls write what is still pending in them (a grid's open cell editor); false when
    // no insert or edit is open, before or after.
    bool writePendingEntries();

    void first();
    void next();
    void prior();
    void last();
    int moveBy(int n); // returns the rows actually moved
    int recNo() const; // 1-based in the current view; 0 when empty or inactive
    void setRecNo(int recNo);
    int recordCount() const; // rows in the current view
    bool bof() const;
    bool eof() const;
    bool isEmpty() const;

    // While controls are disabled (the calls nest), the data sources and the controls bound
    // to them get no notices; the dataset's own events still run, and controls are still
    // asked to write a pending entry. The last enableControls sends one notice that brings
    // every control up to date: the state when it changed, then a full redraw. Use
    // ControlsDisabled, so that an exception cannot leave them disabled.
    void disableControls();
    void enableControls();
    bool controlsDisabled() const;

    class ControlsDisabled
    {
    public:
        explicit ControlsDisabled(ClientDataSet& dataSet);
        ~ControlsDisabled() noexcept(false);
        ControlsDisabled(const ControlsDisabled&) = delete;
        ControlsDisabled& operator=(const ControlsDisabled&) = delete;

    private:
        ClientDataSet& m_dataSet;
        int m_exceptions;
    };

    // Exact, case-sensitive match on one field in the current view; moves there (with
    // scroll events) when found.
    bool locate(const QString& field, const QVariant& value);

    void insert();
    void append();
    void edit();
    void post();
    void cancel();
    void deleteRecord();

    int changeCount() const; // rows changed since the last merge
    Delta delta() const;
    void mergeChangeLog();
    void cancelUpdates();

    QString filter() const;
    void setFilter(const QString& text); // Error on a syntax error; the old filter stays
    bool filtered() const;
    void setFiltered(bool on);

    void addIndexDef(const QString& name, const QString& fields); // fields separated by ';'
    QString indexName() const;
    void setIndexName(const QString& name); // "" = packet order

    // While a DisplayRow scope is alive, field reads see view row `row` (0-based in the
    // current view) without moving the cursor or firing events. Grids draw with it.
    class DisplayRow
    {
    public:
        DisplayRow(ClientDataSet& dataSet, int row);
        ~DisplayRow();
        DisplayRow(const DisplayRow&) = delete;
        DisplayRow& operator=(const DisplayRow&) = delete;

    private:
        ClientDataSet& m_dataSet;
        int m_saved;
    };

    std::function<void(Field&)> focusHook; // set by a grid; Field::focusControl calls it

    // An exception thrown by a before-handler (Abort included) stops the operation and
    // leaves the dataset exactly as it was.
    std::function<void(ClientDataSet&)> beforeOpen, afterOpen, beforeClose, afterClose,
        beforeInsert, onNewRecord, afterInsert, beforeEdit, afterEdit, beforePost, afterPost,
        beforeCancel, afterCancel, beforeDelete, afterDelete, beforeScroll, afterScroll;

    // For field reads: the packet row the fields currently see (-1 when none).
    int currentStoreRow() const;
    const Packet& store() const;

private:
    void beginInsert(bool atEnd);
    void checkBrowseMode();
    void notifyRows(bool stateChanged, bool scrolled);
    void showFilteredView(); // after a filter change: the view anew, from its first row
    void checkFieldWritable(const Field& field) const;
    void writeField(Field& field, const QVariant& value); // value of the column's type or null
    void attachSource(DataSource* source);
    void detachSource(DataSource* source);

    friend class Field;
    friend class DataSource;
    friend class DisplayRow;
    std::unique_ptr<Internal::DataSetPrivate> d;
};

// One row of a screen's table of declared fields: where the screen keeps the field, its
// name, type and size, whether grids show it, its label (empty: the name) and its width in
// characters (0: from its size and type).
struct FieldRow
{
    Field** member;
    QString name;
    FieldType type;
    int size;
    bool visible;
    QString label = {};
    int displayWidth = 0;
};

// Declares the table's fields on `ds`, in the table's order, so that a screen's fields read
// as one table.
ADVSALE_DATA_EXPORT void declareFields(ClientDataSet& ds, std::initializer_list<FieldRow> rows);

} // namespace adv
