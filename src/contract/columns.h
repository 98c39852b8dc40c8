#pragma once
// The sizes of the text columns the screens and the server exchange: the server declares
// its packets and checks its arguments with them, the screens declare their fields.

namespace adv::contract::columns {

inline constexpr int branch = 4;        // CDFILIAL
inline constexpr int client = 21;       // CDCLIENTE
inline constexpr int service = 5;       // CDSERVFILI
inline constexpr int run = 10;          // NRAPURACFAT, the billing run
inline constexpr int invoice = 20;      // NRNOTAFISCAL
inline constexpr int registration = 20; // NRINSJURCLIE
inline constexpr int clientName = 50;   // NMRAZSOCCLIE
inline constexpr int tradeName = 50;    // NMFANTCLIE
inline constexpr int serviceName = 40;  // NMSERVICO
inline constexpr int flag = 1;          // IDMARCADO, IDTPIJURCLIE and the date rules' flags
inline constexpr int branchClient = branch + client; // CDFILICLI, the branch and client codes

} // namespace adv::contract::columns
