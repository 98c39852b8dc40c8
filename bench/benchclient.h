#pragma once
// The module's side of a benchmark's server: its connection (the server asks who calls; the
// benchmarks act as the service operator), the change log of a sale's save, and the SQLite
// database the save benchmarks write to.
#include "appserver.h"
#include "fixtures.h"
#include "salechange.h"
#include "serverclient.h"

#include <QByteArray>
#include <QDate>
#include <QString>

#include <memory>

namespace bench {

inline const QByteArray serviceToken = "bench-service-token-0123456789abcdef";

inline std::unique_ptr<adv::TNetConnection> connectTo(quint16 port)
{
    return adv::fixtures::connectTo(port, QString::fromLatin1(serviceToken));
}

// The fields of the change log a sale's save sends, as few as the server needs (the
// fixtures' own, which the server's tests send too).
inline QList<adv::FieldDesc> saleDeltaFields()
{
    return adv::fixtures::saleChangeFields();
}

// A fresh SQLite database at `path` with branch 0001 (processing date 2027-01-01) and its
// service 00010; its address for the server.
inline QString saleDatabase(const QString& path)
{
    const QString db = QStringLiteral("sqlite:") + path;
    adv::initDatabase(db);
    adv::fixtures::addBranch(db, QStringLiteral("0001"), QStringLiteral("Filial"),
                             QDate(2027, 1, 1));
    adv::fixtures::addService(db, QStringLiteral("0001"), QStringLiteral("00010"),
                              QStringLiteral("Almoço"));
    return db;
}

} // namespace bench
