#include "Cli_ZEL04220.h"

namespace adv {

namespace Cli_ZEL04220 {
TfrmFiltroVendaAnt *frmFiltroVendaAnt = nullptr;
bool boConfirma = false;

void Initialization() {
  frmFiltroVendaAnt = nullptr;
  boConfirma = false;
}
} // namespace Cli_ZEL04220

bool CriaFiltro() { return Cli_ZEL04220::boConfirma; }

} // namespace adv
