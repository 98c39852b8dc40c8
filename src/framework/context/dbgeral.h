#pragma once
// The host's general data module: its one database connection, opened from the context's
// database setting under a fixed connection name, on the user-interface thread.

#include "advsale_context_export.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

namespace adv {

class ADVSALE_CONTEXT_EXPORT TdtmDBGeral
{
public:
    static constexpr const char* connectionName = "adcGeral";

    // Opens "sqlite:PATH" or "postgresql://user[:pass]@host[:port]/db" (a previous
    // connection is closed first). Throws adv::Error with a Portuguese cause; the error
    // text never carries the password.
    void open(const QString& target);
    void close();
    bool isOpen() const;
    // The open connection; throws adv::Error when none is open.
    QSqlDatabase database() const;
    QString driverName() const;

    TdtmDBGeral() = default;
    TdtmDBGeral(const TdtmDBGeral&) = delete;
    TdtmDBGeral& operator=(const TdtmDBGeral&) = delete;
    // Nothing is closed at exit: by then Qt Sql has already dropped its connections.
    ~TdtmDBGeral() = default;
};

// A database named as the host's options name it: "sqlite:PATH" and "postgresql://..." as
// they are, anything else as a SQLite file path.
ADVSALE_CONTEXT_EXPORT QString databaseTarget(const QString& name);

// A stored date or date-time as a naive date-time: a DATE/TIMESTAMP column (PostgreSQL) or
// ISO text, "YYYY-MM-DD" or "YYYY-MM-DD HH:MM:SS" (SQLite); invalid for null or other text.
ADVSALE_CONTEXT_EXPORT QDateTime storedDateTime(const QVariant& value);

// The one general data module of the process.
ADVSALE_CONTEXT_EXPORT TdtmDBGeral& dtmDBGeral();

} // namespace adv
