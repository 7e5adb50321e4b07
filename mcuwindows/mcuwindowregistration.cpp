/*
 * Registers a creator with BurnDlgFactory, so that the Mcu window kind yields a new, parentless
 * BurnDlgMcu.
 */
#include "mcuwindows/mcuwindowregistration.h"

#include "mainwindow/burndlgfactory.h"
#include "mcuwindows/burndlgmcu.h"

namespace BurnDlg {

void RegisterMcuWindow()
{
    BurnDlgFactory::RegisterCreator(WindowKind::Mcu,
                                    [](int chipType) -> BurnDlg* { return new BurnDlgMcu(chipType, nullptr); });
}

}  // namespace BurnDlg
