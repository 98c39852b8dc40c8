#pragma once
// A read query with one SQL text per database kind, run by the application server: the
// server knows the statement by its text (SQL), runs its own copy for its database with
// the parameters (":P_NAME") bound, never written into the text, and keeps the rows to
// the operator's branches. The result fills an inner client dataset, so data sources,
// grids and pick lists work on it like on any other dataset.

#include "advsale_context_export.h"

#include <QObject>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

namespace adv {

class ClientDataSet;
class Field;

class TParam
{
public:
    explicit TParam(QString name) : m_name(std::move(name)) {}
    QString name() const { return m_name; }
    QVariant value() const { return m_value; }
    void setValue(const QVariant& value) { m_value = value; }
    QString asString() const { return m_value.toString(); }
    void setAsString(const QString& value) { m_value = value; }

private:
    QString m_name;
    QVariant m_value;
};

// The query's string field: a field of the inner dataset, declared through the query.
using TADOIBStringField = Field;

class ADVSALE_CONTEXT_EXPORT TADOIBQuery : public QObject
{
    Q_OBJECT
public:
    explicit TADOIBQuery(QObject* parent, const QString& componentName);
    ~TADOIBQuery() override;

    // One line per item. SQL serves SQLite and PostgreSQL; the other two their kinds.
    QStringList SQL;
    QStringList SQL_ORACLE;
    QStringList SQL_MSSQL;

    // Declares a string field of the result (component name: query name + field name).
    TADOIBStringField* AddStringField(const QString& name, int size);

    // The parameter `name` of the text that the connection will run; throws adv::Error
    // for an unknown name.
    TParam* ParamByName(const QString& name);
    // Names of the parameters of `text`, in order of first appearance.
    static QStringList parameterNames(const QString& text);

    void Open();
    void Close();
    bool Active() const;
    bool IsEmpty() const;
    ClientDataSet* Query() const { return m_query; }

    // The text sent to the server, by which it knows the statement: SQL joined by
    // newlines (the server runs the form for its own database).
    QString activeText() const;

private:
    void syncParams();

    ClientDataSet* m_query;
    std::vector<std::unique_ptr<TParam>> m_params;
    QString m_paramsText;
};

} // namespace adv
