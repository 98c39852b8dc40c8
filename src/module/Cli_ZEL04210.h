#pragma once
// The report parameter screen's unit: its instance global, its create-once flag and
// CriaRelVendaAnt. The screen itself comes with the report step.

namespace adv {

class TfrmRelCtrlVendaAnt;

namespace Cli_ZEL04210 {
extern TfrmRelCtrlVendaAnt* frmRelCtrlVendaAnt;
extern bool boIdCriado;
void Initialization();
} // namespace Cli_ZEL04210

// Creates the report screen if needed, shows it modally and returns when it closes.
void CriaRelVendaAnt();

} // namespace adv
