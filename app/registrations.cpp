#include "app/registrations.h"

#include "controllers/jlink/jlinkregistration.h"
#include "multiburn/multiburnregistration.h"

namespace startup {

void RegisterUpperLayers()
{
    BurnCtrlJLinkClass::RegisterJLinkFamily();
    BurnDlg::RegisterMultipleBurnDlg();
}

}  // namespace startup
