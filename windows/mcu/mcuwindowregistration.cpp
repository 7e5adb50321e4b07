/*
 * Registers a creator with the window factory that builds a parentless BurnDlgMcu for the given
 * chip type.
 */
#include "windows/mcu/mcuwindowregistration.h"

#include "mainwindow/burndlgfactory.h"
#include "windows/mcu/burndlgmcu.h"

namespace BurnDlg {

void RegisterMcuWindow()
{
    BurnDlgFactory::RegisterCreator(WindowKind::Mcu,
                                    [](int chipType) -> BurnDlg* { return new BurnDlgMcu(chipType, nullptr); });
}

}  // namespace BurnDlg
