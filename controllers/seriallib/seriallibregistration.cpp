/*
 * Gives the controller factory a creator that builds a new, parentless BurnCtrlZ9 for the chip
 * type it is passed.
 */
#include "controllers/seriallib/seriallibregistration.h"

#include "controllers/seriallib/burnctrlz9.h"
#include "engine/burnctrlfactory.h"

namespace seriallib {

void RegisterSerialLibFamily()
{
    BurnCtrlFactory::RegisterCreator(ControllerKind::Z9, [](int chipType) -> BurnCtrl* {
        return new BurnCtrlZ9Class::BurnCtrlZ9(chipType, nullptr);
    });
}

}  // namespace seriallib
