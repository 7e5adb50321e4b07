#include "app/registrations.h"

#include "controllers/jlink/jlinkregistration.h"
#include "controllers/seriallib/seriallibregistration.h"
#include "multiburn/multiburnregistration.h"

namespace startup {

void RegisterUpperLayers()
{
    BurnCtrlJLinkClass::RegisterJLinkFamily();
    seriallib::RegisterSerialLibFamily();
    BurnDlg::RegisterMultipleBurnDlg();
}

}  // namespace startup
