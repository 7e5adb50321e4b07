/*
 * Hands BurnCtrlFactory a creator for ControllerKind::Wifi that makes a new WifiBurnCtrl on the
 * heap for each call.
 */
#include "controllers/wifi/wifiregistration.h"

#include "controllers/wifi/wifiburnctrl.h"
#include "engine/burnctrlfactory.h"

namespace wifi {

void RegisterWifiFamily()
{
    BurnCtrlFactory::RegisterCreator(ControllerKind::Wifi,
                                     [](int chipType) -> BurnCtrl* { return new WifiBurnCtrl(chipType, nullptr); });
}

}  // namespace wifi
