#pragma once
// The database address as the host, the server and their command lines write it:
// "sqlite:PATH" or "postgresql://user[:password]@host[:port]/database" ("postgres://" too).
// One reading for everyone, so an address the host opens is never refused by the server.

#include "advsale_data_export.h"

#include <QString>

namespace adv {

struct ADVSALE_DATA_EXPORT DbTarget
{
    enum class Kind { SQLite, PostgreSQL };
    Kind kind = Kind::SQLite;
    QString path;  // SQLite file
    QString host;  // "localhost" when the address names none
    int port = -1; // -1: the driver's default
    QString user;
    QString password;
    QString name;
};

// Throws adv::Error with a message that shows the accepted forms.
ADVSALE_DATA_EXPORT DbTarget parseDbTarget(const QString& text);

} // namespace adv
