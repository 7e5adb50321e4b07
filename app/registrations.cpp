#include "app/registrations.h"

#include "controllers/dfu/dfuregistration.h"
#include "controllers/jlink/jlinkregistration.h"
#include "controllers/seriallib/seriallibregistration.h"
#include "controllers/ulvo/ulvoregistration.h"
#include "multiburn/multiburnregistration.h"

namespace startup {

void RegisterUpperLayers()
{
    BurnCtrlDfuClass::RegisterDfuFamily();
    BurnCtrlJLinkClass::RegisterJLinkFamily();
    seriallib::RegisterSerialLibFamily();
    ulvo::RegisterNetworkBootFamily();
    BurnDlg::RegisterMultipleBurnDlg();
}

}  // namespace startup
