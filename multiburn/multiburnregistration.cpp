/*
 * Registers a creator that hands each caller a new MultipleBurnDlg of its own.
 */
#include "multiburn/multiburnregistration.h"

#include "multiburn/multipleburndlg.h"

namespace BurnDlg {

void RegisterMultipleBurnDlg()
{
    RegisterMultipleBurnDlgCreator(
        []() -> std::unique_ptr<MultipleBurnDlgInterface> { return std::make_unique<MultipleBurnDlg>(); });
}

}  // namespace BurnDlg
