/*
 * Registers a creator with the controller factory under the Ulvo kind; a controller is built only
 * when that creator runs.
 */
#include "controllers/ulvo/ulvoregistration.h"

#include "controllers/ulvo/burnctrlulvo.h"
#include "engine/burnctrlfactory.h"

namespace ulvo {

void RegisterNetworkBootFamily()
{
    BurnCtrlFactory::RegisterCreator(ControllerKind::Ulvo, [](int chipType) -> BurnCtrl* {
        return new EmbervoxSpace::BurnCtrlUlvo(chipType, nullptr);
    });
}

}  // namespace ulvo
