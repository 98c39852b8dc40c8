#pragma once
// The host's general data module: its one database connection, opened from the context's
// database setting under a fixed connection name, on the user-interface thread.

#include <QSqlDatabase>
#include <QString>

namespace adv {

class TdtmDBGeral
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

// The one general data module of the process.
TdtmDBGeral& dtmDBGeral();

} // namespace adv
