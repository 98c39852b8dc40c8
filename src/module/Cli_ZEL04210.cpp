#include "Cli_ZEL04210.h"

namespace adv {

namespace Cli_ZEL04210 {
TfrmRelCtrlVendaAnt* frmRelCtrlVendaAnt = nullptr;
bool boIdCriado = false;

void Initialization()
{
    frmRelCtrlVendaAnt = nullptr;
    boIdCriado = false;
}
} // namespace Cli_ZEL04210

void CriaRelVendaAnt() {}

} // namespace adv
