#include "field.h"

#include "clientdataset.h"
#include "errors.h"

namespace adv {

Field::Field(ClientDataSet* dataSet, const QString& fieldName, FieldType type, int size,
             const QString& componentName)
    : QObject(dataSet), m_dataSet(dataSet), m_name(fieldName), m_type(type), m_size(size)
{
    setObjectName(componentName);
}

Field::~Field() = default;

QString Field::displayLabel() const
{
    return m_label.isEmpty() ? m_name : m_label;
}
int Field::displayWidth() const
{
    return m_displayWidth > 0 ? m_displayWidth : 10;
}
bool Field::isNull() const
{
    return true;
}
QVariant Field::value() const
{
    return {};
}
QString Field::asString() const
{
    return {};
}
double Field::asFloat() const
{
    return 0;
}
qint64 Field::asInteger() const
{
    return 0;
}
QDateTime Field::asDateTime() const
{
    return {};
}
void Field::setValue(const QVariant&) {}
void Field::setAsString(const QString&) {}
void Field::setAsFloat(double) {}
void Field::setAsInteger(qint64) {}
void Field::setAsDateTime(const QDateTime&) {}
void Field::clear() {}
QString Field::displayText() const
{
    return {};
}
QString Field::text() const
{
    return {};
}
void Field::setText(const QString&) {}
void Field::focusControl() {}
QString Field::defaultDisplayText() const
{
    return {};
}
QString Field::defaultEditText() const
{
    return {};
}
void Field::assign(const QVariant&) {}
QString formatFloatBr(double)
{
    return {};
}
std::optional<double> parseFloatBr(const QString&)
{
    return std::nullopt;
}

} // namespace adv
