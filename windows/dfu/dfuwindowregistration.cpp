/*
 * Registers a creator for WindowKind::Dfu; it must run before the factory is asked for that
 * window.
 */
#include "windows/dfu/dfuwindowregistration.h"

#include "mainwindow/burndlgfactory.h"
#include "windows/dfu/burndlgdfu.h"

namespace BurnDlg {

void RegisterDfuWindow()
{
    BurnDlgFactory::RegisterCreator(WindowKind::Dfu,
                                    [](int chipType) -> BurnDlg* { return new BurnDlgDfu(chipType, nullptr); });
}

}  // namespace BurnDlg
