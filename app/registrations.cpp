#include "app/registrations.h"

#include "multiburn/multiburnregistration.h"

namespace startup {

void RegisterUpperLayers()
{
    BurnDlg::RegisterMultipleBurnDlg();
}

}  // namespace startup
