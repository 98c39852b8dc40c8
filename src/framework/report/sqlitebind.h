#pragma once
// A Qt value bound to a SQLite statement's parameter, the one way the server's statements
// and the reports' rows bind them: null, a real, an integer, else its text as UTF-8.
// Header-only: each user links SQLite itself.

#include <QByteArray>
#include <QVariant>

#include <sqlite3.h>

namespace adv {

inline int bindSqliteValue(sqlite3_stmt* st, int i, const QVariant& v)
{
    if (v.isNull())
        return sqlite3_bind_null(st, i);
    switch (v.typeId()) {
    case QMetaType::Double:
        return sqlite3_bind_double(st, i, v.toDouble());
    case QMetaType::Int:
    case QMetaType::LongLong:
        return sqlite3_bind_int64(st, i, v.toLongLong());
    default: {
        const QByteArray u = v.toString().toUtf8();
        return sqlite3_bind_text(st, i, u.constData(), int(u.size()), SQLITE_TRANSIENT);
    }
    }
}

} // namespace adv
