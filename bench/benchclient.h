#pragma once
// The module's side of a benchmark's server: its connection (the server asks who calls; the
// benchmarks act as the service operator) and the change log of a sale's save.
#include "netconnection.h"
#include "packet.h"

#include <QByteArray>

#include <memory>

namespace bench {

inline const QByteArray serviceToken = "bench-service-token-0123456789abcdef";

inline std::unique_ptr<adv::TNetConnection> connectTo(quint16 port)
{
    auto n = std::make_unique<adv::TNetConnection>();
    n->ServerName = QStringLiteral("ZEL04200.rdmCtrlVendaAnt");
    n->Host = QStringLiteral("127.0.0.1");
    n->Port = port;
    n->setToken(QString::fromLatin1(serviceToken));
    n->setConnected(true);
    return n;
}

// The fields of the change log a sale's save sends, as few as the server needs.
inline QList<adv::FieldDesc> saleDeltaFields()
{
    using adv::FieldType;
    return {{QStringLiteral("CDFILIAL"), FieldType::String, 4},
            {QStringLiteral("CDCLIENTE"), FieldType::String, 21},
            {QStringLiteral("CDSERVFILI"), FieldType::String, 5},
            {QStringLiteral("DTVENDA"), FieldType::DateTime, 0},
            {QStringLiteral("QTREFEICAO"), FieldType::Float, 0},
            {QStringLiteral("NRNOTAFISCAL"), FieldType::String, 20},
            {QStringLiteral("NRAPURACFAT"), FieldType::String, 10}};
}

} // namespace bench
