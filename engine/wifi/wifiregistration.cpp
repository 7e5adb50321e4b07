/*
 * Answers the Wi-Fi kind with a creator whose controllers have no Qt parent, so their receiver
 * owns them.
 */
#include "engine/wifi/wifiregistration.h"

#include "engine/wifi/wifiburnctrl.h"

BurnCtrlFactory::Creator EngineCreatorFor(ControllerKind kind)
{
    if (kind == ControllerKind::Wifi) {
        return [](int chipType) -> BurnCtrl* { return new WifiBurnCtrl(chipType, nullptr); };
    }
    return BurnCtrlFactory::Creator();
}
