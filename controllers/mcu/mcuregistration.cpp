/*
 * Gives the controller factory a creator for the MCU kind, which makes a new BurnCtrlMcu for the
 * requested chip type.
 */
#include "controllers/mcu/mcuregistration.h"

#include "controllers/mcu/burnctrlmcu.h"
#include "engine/burnctrlfactory.h"

namespace mcu {

void RegisterMcuFamily()
{
    BurnCtrlFactory::RegisterCreator(ControllerKind::Mcu, [](int chipType) -> BurnCtrl* {
        return new EmbervoxSpace::BurnCtrlMcu(chipType, nullptr);
    });
}

}  // namespace mcu
