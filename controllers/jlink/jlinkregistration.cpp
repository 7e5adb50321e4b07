/*
 * Gives the controller factory a creator for the J-Link kind; the objects it makes have no Qt
 * parent.
 */
#include "controllers/jlink/jlinkregistration.h"

#include "controllers/jlink/burnctrljlink.h"
#include "engine/burnctrlfactory.h"

namespace BurnCtrlJLinkClass {

void RegisterJLinkFamily()
{
    BurnCtrlFactory::RegisterCreator(ControllerKind::JLink,
                                     [](int chipType) -> BurnCtrl* { return new BurnCtrlJLink(chipType, nullptr); });
}

}  // namespace BurnCtrlJLinkClass
