/*
 * Hands the factory a creator that builds a new BurnCtrlDfu for the chip type asked; it must run
 * before such a controller is requested.
 */
#include "controllers/dfu/dfuregistration.h"

#include "controllers/dfu/burnctrldfu.h"
#include "engine/burnctrlfactory.h"

namespace BurnCtrlDfuClass {

void RegisterDfuFamily()
{
    BurnCtrlFactory::RegisterCreator(ControllerKind::Dfu,
                                     [](int chipType) -> BurnCtrl* { return new BurnCtrlDfu(chipType, nullptr); });
}

}  // namespace BurnCtrlDfuClass
