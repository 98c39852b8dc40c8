#pragma once
// The names of the application server's operations, as the screens call them and the
// server dispatches them.

#include <QString>

namespace adv::contract::ops {

// The remote data module the operations belong to: the second part of every call's path.
inline const QString Module = QStringLiteral("ZEL04200.rdmCtrlVendaAnt");

inline const QString GetFiltroCliente = QStringLiteral("GetFiltroCliente");
inline const QString GetCtrlVendaAntec = QStringLiteral("GetCtrlVendaAntec");
inline const QString GetFiltroServ = QStringLiteral("GetFiltroServ");
inline const QString GetVdServico = QStringLiteral("GetVdServico");
inline const QString SetVendaAntec = QStringLiteral("SetVendaAntec");
inline const QString GeraNF = QStringLiteral("GeraNF");
inline const QString CancelaNF = QStringLiteral("CancelaNF");

} // namespace adv::contract::ops
