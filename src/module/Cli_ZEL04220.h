#pragma once
// The filter dialog's unit: its instance global, its confirmation flag and
// CriaFiltro. The dialog itself comes with the filter step; until then
// CriaFiltro confirms nothing.

namespace adv {

class TfrmFiltroVendaAnt;

namespace Cli_ZEL04220 {
extern TfrmFiltroVendaAnt *frmFiltroVendaAnt;
extern bool boConfirma;
void Initialization();
} // namespace Cli_ZEL04220

// Creates the filter dialog on first use, shows it modally and returns
// boConfirma.
bool CriaFiltro();

} // namespace adv
