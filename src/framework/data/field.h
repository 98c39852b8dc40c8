#pragma once
// A field of a client dataset: a typed view on one column of the dataset's current row
// (or of the row a DisplayRow scope selects). Fields are declared by a screen (persistent
// fields, with labels and events) or created from the packet when none are declared.

#include "advsale_data_export.h"

#include "packet.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace adv {

class ClientDataSet;

class ADVSALE_DATA_EXPORT Field : public QObject
{
    Q_OBJECT
public:
    // objectName is the component name, e.g. "cdsServicoDTVENDA".
    Field(ClientDataSet* dataSet, const QString& fieldName, FieldType type, int size,
          const QString& componentName);
    ~Field() override;

    QString fieldName() const { return m_name; }
    FieldType dataType() const { return m_type; }
    int size() const { return m_size; }
    FieldDesc desc() const { return FieldDesc{m_name, m_type, m_size}; }

    QString displayLabel() const; // empty -> fieldName
    void setDisplayLabel(const QString& label) { m_label = label; }
    bool isVisible() const { return m_visible; }
    void setVisible(bool v) { m_visible = v; }
    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool v) { m_readOnly = v; }
    bool isRequired() const { return m_required; }
    void setRequired(bool v) { m_required = v; }
    int displayWidth() const; // characters; 0 -> derived from size and type
    void setDisplayWidth(int w) { m_displayWidth = w; }
    QString editMask() const { return m_editMask; }
    void setEditMask(const QString& mask) { m_editMask = mask; }
    // Optional number format for display: "0.00", "#,##0.00" (Brazilian separators).
    QString displayFormat() const { return m_displayFormat; }
    void setDisplayFormat(const QString& f) { m_displayFormat = f; }

    // Reads: null reads as "", 0, 0 and an invalid date-time.
    bool isNull() const;
    QVariant value() const; // invalid QVariant for null
    QString asString() const;
    double asFloat() const;
    qint64 asInteger() const;
    QDateTime asDateTime() const;

    // Writes: only in edit or insert state; converted to the field's type (Error if not
    // possible). onChange runs after every assignment.
    void setValue(const QVariant& v);
    void setAsString(const QString& s);
    void setAsFloat(double v);
    void setAsDateTime(const QDateTime& dt);
    void clear();

    QString displayText() const; // onGetText(field, text, true) if set, else default formatting
    QString text() const;        // edit text: onGetText(field, text, false) if set, else default
    void setText(const QString& text); // onSetText if set, else setAsString

    void focusControl(); // asks the dataset's focus hook (a grid answers it)
    ClientDataSet* dataSet() const { return m_dataSet; }

    bool isBound() const { return m_col >= 0; } // bound to a packet column
    int column() const { return m_col; }        // packet column, -1 when unbound

    std::function<void(Field&)> onChange;
    std::function<void(Field&, QString& text, bool displayText)> onGetText;
    std::function<void(Field&, const QString& text)> onSetText;

    // Default texts without events (used by displayText/text and by grids).
    QString defaultDisplayText() const;
    QString defaultEditText() const;

private:
    friend class ClientDataSet;
    void assign(const QVariant& converted);    // converted value or invalid for null
    QVariant fromText(const QString& s) const; // text -> field type; Error when invalid

    ClientDataSet* m_dataSet;
    QString m_name;
    FieldType m_type;
    int m_size;
    QString m_label;
    QString m_editMask;
    QString m_displayFormat;
    int m_displayWidth = 0;
    bool m_visible = true;
    bool m_readOnly = false;
    bool m_required = false;
    int m_col = -1;
    FieldType m_colType = FieldType::String; // the bound column's type
};

// Brazilian number text without grouping: "12,5", "10", "-0,75".
ADVSALE_DATA_EXPORT QString formatFloatBr(double v);
// Reads "12,5", "1.234,56", "12.5", "1,5E3" (with a ',' present, '.' groups digits;
// without one, '.' is the decimal point). nullopt for anything else.
ADVSALE_DATA_EXPORT std::optional<double> parseFloatBr(const QString& text);
// "18/12/2026", or "18/12/2026 10:20:30" when there is a time; "" for invalid.
ADVSALE_DATA_EXPORT QString formatDateTimeBr(const QDateTime& dt);
// Reads "d/M/yyyy", "d/M/yyyy h:mm[:ss]" or ISO 8601; a naive date-time or nullopt.
ADVSALE_DATA_EXPORT std::optional<QDateTime> parseDateTimeBr(const QString& text);

} // namespace adv
