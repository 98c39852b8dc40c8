#pragma once
// The host framework's data module on the server (path /rpc/Framework.dtmDBGeral/): the
// statements the desktops' queries name, the host routines that read branches and rights,
// and the report runs. A desktop holds no database connection of its own: what it reads
// goes through these operations, on the signed-in operator's session and rights.
//
// Only statements the server knows run. A query is recognised by the exact text the
// framework's query component sends; the server runs its own copy of it with the values
// bound, never text as sent, and keeps every row to the caller's branches.

#include "database.h"
#include "identity.h"
#include "packet.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace adv::Internal {

// The remote data module name of the framework's operations, and its request path.
inline const QString frameworkModule = QStringLiteral("Framework.dtmDBGeral");

// The operation a request path names under one of the server's modules; false when the
// path is under none. A name registered with the other module comes back prefixed with
// "?", which no operation is called.
bool rpcOperationOf(std::string_view path, std::string& operation);

using FrameworkHandler = std::function<QVariant(Connection&, QVariantList&, const Caller&)>;
// The framework module's operations by name (every one a read).
const std::map<QString, FrameworkHandler>& frameworkHandlers();

// "T" for every branch, "_0001_0002_" for a list, "" for none: the branch selection the
// host routines and report definitions use for the caller's rights.
QString branchSelection(const Rights& rights);

// Rows read from the database as a packet: each column's type is the one its values have
// (text, integral or other numbers, dates), text where they differ.
Packet packetOfRows(const QStringList& names, const std::vector<QVariantList>& rows);

// Name/value pairs that follow the fixed arguments of a call (from `first` on): names are
// texts, values texts, numbers or null. Throws CallError(400).
std::vector<std::pair<QString, QVariant>> namedValues(const QString& op, const QVariantList& args,
                                                      int first);

} // namespace adv::Internal
