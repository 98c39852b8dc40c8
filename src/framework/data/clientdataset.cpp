#include "clientdataset.h"

#include "errors.h"

namespace adv {
namespace Internal {
struct DataSetPrivate
{
    QList<Field*> fields;
    Packet store;
};
} // namespace Internal

ClientDataSet::ClientDataSet(QObject* parent, const QString& componentName)
    : QObject(parent), d(std::make_unique<Internal::DataSetPrivate>())
{
    setObjectName(componentName);
}
ClientDataSet::~ClientDataSet() = default;
Field* ClientDataSet::addField(const QString& name, FieldType type, int size,
                               const QString& componentName)
{
    auto* f = new Field(this, name, type, size,
                        componentName.isEmpty() ? objectName() + name : componentName);
    d->fields.append(f);
    return f;
}
Field* ClientDataSet::fieldByName(QStringView name) const
{
    if (Field* f = findField(name))
        return f;
    throw Error(QStringLiteral("Campo '%1' não encontrado.").arg(name));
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
void ClientDataSet::setData(const Packet&) {}
Packet ClientDataSet::data() const
{
    return {};
}
void ClientDataSet::open() {}
void ClientDataSet::close() {}
bool ClientDataSet::active() const
{
    return false;
}
void ClientDataSet::emptyDataSet() {}
DataSetState ClientDataSet::state() const
{
    return DataSetState::Inactive;
}
void ClientDataSet::first() {}
void ClientDataSet::next() {}
void ClientDataSet::prior() {}
void ClientDataSet::last() {}
int ClientDataSet::moveBy(int)
{
    return 0;
}
int ClientDataSet::recNo() const
{
    return 0;
}
void ClientDataSet::setRecNo(int) {}
int ClientDataSet::recordCount() const
{
    return 0;
}
bool ClientDataSet::bof() const
{
    return true;
}
bool ClientDataSet::eof() const
{
    return true;
}
bool ClientDataSet::isEmpty() const
{
    return true;
}
bool ClientDataSet::locate(const QString&, const QVariant&)
{
    return false;
}
void ClientDataSet::insert() {}
void ClientDataSet::append() {}
void ClientDataSet::edit() {}
void ClientDataSet::post() {}
void ClientDataSet::cancel() {}
void ClientDataSet::deleteRecord() {}
int ClientDataSet::changeCount() const
{
    return 0;
}
Delta ClientDataSet::delta() const
{
    return {};
}
void ClientDataSet::mergeChangeLog() {}
void ClientDataSet::cancelUpdates() {}
QString ClientDataSet::filter() const
{
    return {};
}
void ClientDataSet::setFilter(const QString&) {}
bool ClientDataSet::filtered() const
{
    return false;
}
void ClientDataSet::setFiltered(bool) {}
void ClientDataSet::addIndexDef(const QString&, const QString&) {}
QString ClientDataSet::indexName() const
{
    return {};
}
void ClientDataSet::setIndexName(const QString&) {}
ClientDataSet::DisplayRow::DisplayRow(ClientDataSet& dataSet, int) : m_dataSet(dataSet), m_saved(-1)
{
}
ClientDataSet::DisplayRow::~DisplayRow() = default;
int ClientDataSet::currentStoreRow() const
{
    return -1;
}
const Packet& ClientDataSet::store() const
{
    return d->store;
}

} // namespace adv
