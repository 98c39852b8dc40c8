#include "clientdataset.h"

#include <QCoreApplication>

#include "datasetcursor.h"
#include "datasetview.h"
#include "datasource.h"
#include "errors.h"
#include "filterexpr.h"
#include "recordstore.h"

#include <algorithm>
#include <exception>

namespace adv {
namespace Internal {

// The front's own state; the rows, their order and the cursor live in the parts.
struct DataSetPrivate
{
    QList<Field*> fields;
    bool dynamicFields = false; // fields made from the packet, remade by the next load
    bool hasData = false;
    DataSetState state = DataSetState::Inactive;
    RecordStore records;
    DataSetView view{records};
    DataSetCursor cursor{records, view};
    QList<QPointer<DataSource>> sources;
    int controlsDisabled = 0; // nesting count of disableControls
    bool noticeHeld = false;  // a notice was held back while disabled
    DataSetState disabledState =
        DataSetState::Inactive; // the state when controls were first disabled

    bool editing() const { return state == DataSetState::Edit || state == DataSetState::Insert; }
    bool inserting() const { return state == DataSetState::Insert; }

    void clearRows()
    {
        records.clear();
        view.clear();
        cursor.clear();
    }
};

} // namespace Internal

namespace {

void call(const std::function<void(ClientDataSet&)>& handler, ClientDataSet& ds)
{
    if (handler) {
        const auto h = handler; // a handler may replace itself
        h(ds);
    }
}

template <typename Fn> void eachSource(const QList<QPointer<DataSource>>& sources, Fn fn)
{
    const auto copy = sources;
    for (const auto& s : copy)
        if (s)
            fn(*s);
}

// The notices to data sources, held back while controls are disabled.
template <typename Fn> void notifySources(Internal::DataSetPrivate& d, Fn fn)
{
    if (d.controlsDisabled > 0) {
        d.noticeHeld = true;
        return;
    }
    eachSource(d.sources, fn);
}

} // namespace

ClientDataSet::ClientDataSet(QObject* parent, const QString& componentName)
    : QObject(parent), d(std::make_unique<Internal::DataSetPrivate>())
{
    setObjectName(componentName);
}

ClientDataSet::~ClientDataSet()
{
    for (const auto& s : d->sources)
        if (s)
            s->m_dataSet = nullptr;
}

Field* ClientDataSet::addField(const QString& name, FieldType type, int size,
                               const QString& componentName)
{
    if (d->dynamicFields) {
        qDeleteAll(d->fields);
        d->fields.clear();
        d->dynamicFields = false;
    }
    auto* f = new Field(this, name, type, size,
                        componentName.isEmpty() ? objectName() + name : componentName);
    if (d->hasData) {
        f->m_col = store().fieldIndex(name);
        if (f->m_col >= 0)
            f->m_colType = store().fields()[f->m_col].type;
    }
    d->fields.append(f);
    return f;
}

Field* ClientDataSet::fieldByName(QStringView name) const
{
    if (Field* f = findField(name))
        return f;
    throw Error(
        QCoreApplication::translate("clientdataset", "Campo '%1' não encontrado.").arg(name));
}

Field* ClientDataSet::findField(QStringView name) const
{
    for (Field* f : d->fields)
        if (f->fieldName().compare(name, Qt::CaseInsensitive) == 0)
            return f;
    return nullptr;
}

const QList<Field*>& ClientDataSet::fields() const
{
    return d->fields;
}

void ClientDataSet::setData(const Packet& packet)
{
    close();
    d->records.setPacket(packet);
    d->hasData = true;
    open();
}

Packet ClientDataSet::data() const
{
    if (!active())
        return Packet(store().fields());
    return d->records.liveRows();
}

void ClientDataSet::open()
{
    if (active())
        return;
    if (!d->hasData) {
        // Opening without a packet makes an empty dataset of the declared fields.
        if (d->fields.isEmpty() || d->dynamicFields)
            throw Error(QCoreApplication::translate(
                "clientdataset", "Não há dados para abrir o conjunto de dados."));
        QList<FieldDesc> descs;
        for (Field* f : d->fields)
            descs.append(f->desc());
        d->records.setPacket(Packet(descs));
        d->hasData = true;
    }
    call(beforeOpen, *this);

    const QList<FieldDesc>& cols = store().fields();
    // Bind first, commit after: a failed open leaves the dataset closed and unchanged.
    std::vector<int> bind;
    if (!d->fields.isEmpty() && !d->dynamicFields) {
        for (Field* f : d->fields) {
            const int c = store().fieldIndex(f->fieldName());
            if (c < 0)
                throw Error(
                    QCoreApplication::translate("clientdataset", "Campo '%1' não encontrado.")
                        .arg(f->fieldName()));
            bind.push_back(c);
        }
    }
    FilterExpr bound = d->view.parsedFilter();
    if (d->view.filtered())
        bound.bind(cols);
    std::vector<int> indexCols = d->view.resolveIndex(d->view.indexName());

    if (d->fields.isEmpty() || d->dynamicFields) {
        // Fields made from the packet; those of the same name and type are kept, so that
        // listeners holding them survive a reload.
        QList<Field*> old = d->fields;
        QList<Field*> made;
        for (int c = 0; c < cols.size(); ++c) {
            Field* f = nullptr;
            for (Field* o : old)
                if (o && o->fieldName().compare(cols[c].name, Qt::CaseInsensitive) == 0 &&
                    o->dataType() == cols[c].type) {
                    f = o;
                    old.removeOne(o);
                    break;
                }
            if (!f)
                f = new Field(this, cols[c].name, cols[c].type, cols[c].size,
                              objectName() + cols[c].name);
            f->m_size = cols[c].size;
            made.append(f);
            bind.push_back(c);
        }
        qDeleteAll(old);
        d->fields = made;
        d->dynamicFields = true;
    }
    for (int i = 0; i < d->fields.size(); ++i) {
        d->fields[i]->m_col = bind[size_t(i)];
        d->fields[i]->m_colType = cols[bind[size_t(i)]].type;
    }
    d->view.setBoundFilter(bound);
    d->view.setIndexColumns(std::move(indexCols));

    d->clearRows();
    d->records.load();
    d->view.rebuild();
    d->cursor.toFirst();
    d->state = DataSetState::Browse;
    notifyRows(true, false);
    call(afterOpen, *this);
    call(afterScroll, *this);
}

void ClientDataSet::close()
{
    if (!active())
        return;
    call(beforeClose, *this);
    d->clearRows();
    d->records.setPacket(Packet());
    d->hasData = false;
    for (Field* f : d->fields)
        f->m_col = -1;
    d->view.setBoundFilter(FilterExpr());
    d->view.setIndexColumns({});
    d->state = DataSetState::Inactive;
    notifyRows(true, false);
    call(afterClose, *this);
}

bool ClientDataSet::active() const
{
    return d->state != DataSetState::Inactive;
}

namespace {
void requireActive(const ClientDataSet& ds)
{
    if (!ds.active())
        throw Error(QCoreApplication::translate(
            "clientdataset", "Operação não permitida: o conjunto de dados está fechado."));
}
} // namespace

void ClientDataSet::emptyDataSet()
{
    requireActive(*this);
    const bool wasEditing = d->editing();
    d->cursor.discard(d->inserting());
    d->clearRows();
    d->records.setPacket(Packet(store().fields()));
    d->state = DataSetState::Browse;
    notifyRows(wasEditing, false);
}

DataSetState ClientDataSet::state() const
{
    return d->state;
}

// The notice after the rows changed: the state first when it changed, then a full redraw,
// then the move when the cursor may stand elsewhere.
void ClientDataSet::notifyRows(bool stateChanged, bool scrolled)
{
    notifySources(*d, [=](DataSource& s) {
        if (stateChanged)
            s.notifyState();
        s.notifyDataSet();
        if (scrolled)
            s.notifyScroll();
    });
}

void ClientDataSet::disableControls()
{
    if (d->controlsDisabled++ == 0) {
        d->noticeHeld = false;
        d->disabledState = d->state;
    }
}

void ClientDataSet::enableControls()
{
    if (d->controlsDisabled == 0 || --d->controlsDisabled > 0 || !d->noticeHeld)
        return;
    d->noticeHeld = false;
    // One notice for all that happened: the state when it differs, then a full redraw,
    // which puts each control on the current row too.
    const bool stateChanged = d->state != d->disabledState;
    eachSource(d->sources, [=](DataSource& s) {
        if (stateChanged)
            s.notifyState();
        s.notifyDataSet();
    });
}

bool ClientDataSet::controlsDisabled() const
{
    return d->controlsDisabled > 0;
}

ClientDataSet::ControlsDisabled::ControlsDisabled(ClientDataSet& dataSet)
    : m_dataSet(dataSet), m_exceptions(std::uncaught_exceptions())
{
    dataSet.disableControls();
}

ClientDataSet::ControlsDisabled::~ControlsDisabled() noexcept(false)
{
    if (std::uncaught_exceptions() == m_exceptions) {
        m_dataSet.enableControls(); // a control's refusal reaches the caller
        return;
    }
    // Left by an exception: the controls come back and the first error is the one raised.
    try {
        m_dataSet.enableControls();
    } catch (...) {
    }
}

bool ClientDataSet::modified() const
{
    return d->editing() && d->cursor.modified();
}

// Controls write what is still pending in them (a grid's open cell editor); false when no
// insert or edit is open, before or after.
bool ClientDataSet::writePendingEntries()
{
    if (!d->editing())
        return false;
    eachSource(d->sources, [](DataSource& s) { s.notifyUpdateRecord(); });
    return d->editing();
}

// Leaving a pending insert or edit: posted when something was entered, else cancelled.
// Controls write what they still hold first, so that a typed but unwritten entry counts.
void ClientDataSet::checkBrowseMode()
{
    if (!writePendingEntries())
        return;
    if (d->cursor.modified())
        post();
    else
        cancel();
}

void ClientDataSet::first()
{
    requireActive(*this);
    checkBrowseMode();
    call(beforeScroll, *this);
    d->cursor.toFirst();
    notifySources(*d, [](DataSource& s) { s.notifyScroll(); });
    call(afterScroll, *this);
}

void ClientDataSet::last()
{
    requireActive(*this);
    checkBrowseMode();
    call(beforeScroll, *this);
    d->cursor.toLast();
    notifySources(*d, [](DataSource& s) { s.notifyScroll(); });
    call(afterScroll, *this);
}

void ClientDataSet::next()
{
    moveBy(1);
}
void ClientDataSet::prior()
{
    moveBy(-1);
}

int ClientDataSet::moveBy(int n)
{
    requireActive(*this);
    checkBrowseMode();
    call(beforeScroll, *this);
    if (!d->cursor.canMove(n))
        return 0;
    const int moved = d->cursor.moveBy(n);
    if (moved)
        notifySources(*d, [](DataSource& s) { s.notifyScroll(); });
    call(afterScroll, *this);
    return moved;
}

int ClientDataSet::recNo() const
{
    return active() && d->cursor.position() >= 0 ? d->cursor.position() + 1 : 0;
}

void ClientDataSet::setRecNo(int recNo)
{
    requireActive(*this);
    if (d->view.empty())
        return;
    recNo = std::clamp(recNo, 1, d->view.size());
    if (recNo != this->recNo())
        moveBy(recNo - this->recNo());
}

int ClientDataSet::recordCount() const
{
    return active() ? d->view.size() : 0;
}
bool ClientDataSet::bof() const
{
    return !active() || d->cursor.bof();
}
bool ClientDataSet::eof() const
{
    return !active() || d->cursor.eof();
}
bool ClientDataSet::isEmpty() const
{
    return !active() || d->view.empty();
}

bool ClientDataSet::locate(const QString& field, const QVariant& value)
{
    requireActive(*this);
    const int col = store().fieldIndex(field);
    if (col < 0)
        throw Error(
            QCoreApplication::translate("clientdataset", "Campo '%1' não encontrado.").arg(field));
    checkBrowseMode();
    QVariant v;
    try {
        v = convertToField(value, store().fields()[col]);
    } catch (const CodecError&) {
        return false; // a value of another kind matches no row
    }
    const int pos = d->view.find(col, v);
    if (pos < 0)
        return false;
    call(beforeScroll, *this);
    d->cursor.moveTo(pos);
    notifySources(*d, [](DataSource& s) { s.notifyScroll(); });
    call(afterScroll, *this);
    return true;
}

void ClientDataSet::insert()
{
    beginInsert(false);
}
void ClientDataSet::append()
{
    beginInsert(true);
}

void ClientDataSet::beginInsert(bool atEnd)
{
    requireActive(*this);
    checkBrowseMode();
    call(beforeInsert, *this);
    call(beforeScroll, *this);
    d->cursor.startInsert(atEnd);
    d->state = DataSetState::Insert;
    notifySources(*d, [](DataSource& s) { s.notifyState(); });
    try {
        call(onNewRecord, *this);
    } catch (...) {
        // A failed new-record handler leaves no row behind.
        d->cursor.discard(d->inserting());
        d->state = DataSetState::Browse;
        notifyRows(true, false);
        throw;
    }
    d->cursor.setModified(false); // defaults alone do not make the row worth posting
    notifyRows(false, false);
    call(afterInsert, *this);
    call(afterScroll, *this);
}

void ClientDataSet::edit()
{
    requireActive(*this);
    if (d->editing())
        return;
    if (d->view.empty()) {
        insert(); // classic: editing an empty dataset starts a new row
        return;
    }
    call(beforeEdit, *this);
    d->cursor.startEdit();
    d->state = DataSetState::Edit;
    notifySources(*d, [](DataSource& s) { s.notifyState(); });
    call(afterEdit, *this);
}

void ClientDataSet::post()
{
    if (!writePendingEntries())
        return;
    call(beforePost, *this);
    for (Field* f : d->fields)
        if (f->isRequired() && f->isBound() && f->isNull())
            throw Error(QStringLiteral("O campo '%1' deve ser informado.").arg(f->displayLabel()));
    d->cursor.post(d->inserting());
    d->state = DataSetState::Browse;
    notifyRows(true, false);
    call(afterPost, *this);
}

void ClientDataSet::cancel()
{
    if (!d->editing())
        return;
    call(beforeCancel, *this);
    d->cursor.discard(d->inserting());
    d->cursor.leaveEnds();
    d->state = DataSetState::Browse;
    notifyRows(true, false);
    call(afterCancel, *this);
}

void ClientDataSet::deleteRecord()
{
    requireActive(*this);
    if (d->state == DataSetState::Insert) {
        cancel();
        return;
    }
    if (d->view.empty())
        throw Error(QCoreApplication::translate(
            "clientdataset", "Operação não permitida: o conjunto de dados está vazio."));
    call(beforeDelete, *this);
    call(beforeScroll, *this);
    const bool wasEditing = d->editing();
    d->cursor.discard(d->inserting());
    d->state = DataSetState::Browse;
    d->cursor.deleteCurrent();
    notifyRows(wasEditing, true);
    call(afterDelete, *this);
    call(afterScroll, *this);
}

int ClientDataSet::changeCount() const
{
    return d->records.changeCount();
}

Delta ClientDataSet::delta() const
{
    return d->records.delta();
}

void ClientDataSet::mergeChangeLog()
{
    if (d->records.merge())
        d->view.dropDead();
}

void ClientDataSet::cancelUpdates()
{
    if (!active())
        return;
    const bool wasEditing = d->editing();
    d->cursor.discard(d->inserting());
    d->state = DataSetState::Browse;
    const int currentId = d->cursor.currentId();
    const int at = d->cursor.position();
    Internal::DataSetView& view = d->view;
    d->records.revert(
        [&view](int id, int oldRow, int newRow) { view.recordMoved(id, oldRow, newRow); });
    d->view.dropDead();
    d->view.rebuild();
    d->cursor.place(currentId, at);
    d->cursor.leaveEnds();
    notifyRows(wasEditing, true);
}

void ClientDataSet::showFilteredView()
{
    d->view.rebuild();
    d->cursor.toFirst();
    notifyRows(false, true);
    call(afterScroll, *this);
}

QString ClientDataSet::filter() const
{
    return d->view.filterText();
}
bool ClientDataSet::filtered() const
{
    return d->view.filtered();
}

void ClientDataSet::setFilter(const QString& text)
{
    FilterExpr parsed = FilterExpr::parse(text); // a syntax error keeps the old filter
    if (!active() || !d->view.filtered()) {
        d->view.setFilter(text, parsed);
        return;
    }
    FilterExpr bound = parsed;
    bound.bind(store().fields());
    checkBrowseMode();
    call(beforeScroll, *this);
    d->view.setFilter(text, parsed);
    d->view.setBoundFilter(bound);
    showFilteredView();
}

void ClientDataSet::setFiltered(bool on)
{
    if (on == d->view.filtered())
        return;
    if (!active()) {
        d->view.setFiltered(on);
        return;
    }
    FilterExpr bound = d->view.parsedFilter();
    if (on)
        bound.bind(store().fields());
    checkBrowseMode();
    call(beforeScroll, *this);
    d->view.setFiltered(on);
    d->view.setBoundFilter(on ? bound : FilterExpr());
    showFilteredView();
}

void ClientDataSet::addIndexDef(const QString& name, const QString& fields)
{
    d->view.addIndexDef(name, fields);
}

QString ClientDataSet::indexName() const
{
    return d->view.indexName();
}

void ClientDataSet::setIndexName(const QString& name)
{
    if (name == d->view.indexName())
        return;
    if (!active()) {
        if (!name.isEmpty() && !d->view.hasIndexDef(name))
            throw Error(QCoreApplication::translate("clientdataset", "Índice '%1' não encontrado.")
                            .arg(name));
        d->view.setIndexName(name);
        return;
    }
    std::vector<int> cols = d->view.resolveIndex(name);
    checkBrowseMode();
    const int id = d->cursor.currentId();
    d->view.setIndexName(name);
    d->view.setIndexColumns(std::move(cols));
    d->view.rebuild();
    d->cursor.follow(id);
    notifyRows(false, false);
}

ClientDataSet::DisplayRow::DisplayRow(ClientDataSet& dataSet, int row)
    : m_dataSet(dataSet), m_saved(dataSet.d->cursor.displayRow())
{
    dataSet.d->cursor.setDisplayRow(row);
}

ClientDataSet::DisplayRow::~DisplayRow()
{
    m_dataSet.d->cursor.setDisplayRow(m_saved);
}

int ClientDataSet::currentStoreRow() const
{
    return active() ? d->cursor.storeRow(d->editing()) : -1;
}

const Packet& ClientDataSet::store() const
{
    return d->records.packet();
}

void ClientDataSet::checkFieldWritable(const Field& field) const
{
    if (!d->editing())
        throw Error(QCoreApplication::translate(
            "clientdataset", "Conjunto de dados não está em modo de edição ou inserção."));
    if (field.isReadOnly())
        throw Error(
            QCoreApplication::translate("clientdataset", "O campo '%1' não pode ser modificado.")
                .arg(field.displayLabel()));
    if (!field.isBound())
        throw Error(QCoreApplication::translate("clientdataset", "Campo '%1' não encontrado.")
                        .arg(field.fieldName()));
}

void ClientDataSet::writeField(Field& field, const QVariant& value)
{
    checkFieldWritable(field);
    d->cursor.setValue(field.column(), value);
    notifySources(*d, [&field](DataSource& s) { s.notifyRecord(&field); });
}

void ClientDataSet::attachSource(DataSource* source)
{
    if (!d->sources.contains(source))
        d->sources.append(source);
}

void ClientDataSet::detachSource(DataSource* source)
{
    d->sources.removeAll(source);
}

void declareFields(ClientDataSet& ds, std::initializer_list<FieldRow> rows)
{
    for (const FieldRow& row : rows) {
        Field* f = ds.addField(row.name, row.type, row.size);
        f->setVisible(row.visible);
        if (!row.label.isEmpty())
            f->setDisplayLabel(row.label);
        f->setDisplayWidth(row.displayWidth);
        *row.member = f;
    }
}

} // namespace adv
