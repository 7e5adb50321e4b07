#include "controllers/comdfu/comdfuregistration.h"

#include "controllers/comdfu/burnctrlcomdfu.h"
#include "engine/burnctrlfactory.h"

namespace BurnCtrlComDfuClass {

void RegisterComDfuFamily()
{
    BurnCtrlFactory::RegisterCreator(ControllerKind::ComDfu, [](int chipType) -> BurnCtrl* {
        // Both stages or none: without the USB DFU family the burn could never finish.
        if (!BurnCtrlFactory::IsRegistered(ControllerKind::Dfu)) {
            return nullptr;
        }
        return new BurnCtrlComDfu(chipType, nullptr);
    });
}

}  // namespace BurnCtrlComDfuClass
