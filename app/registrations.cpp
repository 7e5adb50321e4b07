/*
 * Registers the controller families and the windows with the layers below through explicit calls,
 * one per family or window, so the moment of registration is fixed by start-up rather than by
 * static initialisation.
 */
#include "app/registrations.h"

#include "controllers/comdfu/comdfuregistration.h"
#include "controllers/dfu/dfuregistration.h"
#include "controllers/jlink/jlinkregistration.h"
#include "controllers/mcu/mcuregistration.h"
#include "controllers/seriallib/seriallibregistration.h"
#include "controllers/ulvo/ulvoregistration.h"
#include "controllers/wifi/wifiregistration.h"
#include "multiburn/multiburnregistration.h"
#include "windows/comdfu/comdfuwindowregistration.h"
#include "windows/dfu/dfuwindowregistration.h"
#include "windows/jlink/jlinkwindowregistration.h"
#include "windows/mcu/mcuwindowregistration.h"
#include "windows/ulvo/ulvowindowregistration.h"
#include "windows/wifi/wifiwindowregistration.h"
#include "windows/seriallib/seriallibwindow.h"

namespace startup {

// RunEmbervox calls this before it loads the chip configuration and before it chooses between
// command line and window, so both modes start with the same registrations. A new family or window
// needs its call added here.
void RegisterUpperLayers()
{
    wifi::RegisterWifiFamily();
    BurnDlg::RegisterWifiWindow();
    BurnCtrlDfuClass::RegisterDfuFamily();
    BurnCtrlComDfuClass::RegisterComDfuFamily();
    BurnCtrlJLinkClass::RegisterJLinkFamily();
    seriallib::RegisterSerialLibFamily();
    ulvo::RegisterNetworkBootFamily();
    seriallib::RegisterSerialLibWindow();
    mcu::RegisterMcuFamily();
    BurnDlg::RegisterMultipleBurnDlg();
    BurnDlg::RegisterJLinkWindow();
    BurnDlg::RegisterNetworkBootWindow();
    BurnDlg::RegisterComDfuWindow();
    BurnDlg::RegisterDfuWindow();
    BurnDlg::RegisterMcuWindow();
}

}  // namespace startup
