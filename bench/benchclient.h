#pragma once
// The module's side of a benchmark's server: its connection (the server asks who calls; the
// benchmarks act as the service operator) and the change log of a sale's save.
#include "salechange.h"
#include "serverclient.h"

#include <QByteArray>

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

} // namespace bench
