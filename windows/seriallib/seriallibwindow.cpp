/*
 * Registers a creator for the Z9 window with the window factory, but only if the Z9 controller is
 * already registered, so that registration must come first.
 */
#include "windows/seriallib/seriallibwindow.h"

#include "engine/burnctrlfactory.h"
#include "mainwindow/burndlgfactory.h"
#include "windows/seriallib/burndlgz9.h"

namespace seriallib {

void RegisterSerialLibWindow()
{
    if (!BurnCtrlFactory::IsRegistered(ControllerKind::Z9)) {
        return;
    }
    BurnDlgFactory::RegisterCreator(WindowKind::Z9, [](int chipType) -> BurnDlg::BurnDlg* {
        return new BurnDlg::BurnDlgZ9(chipType, nullptr);
    });
}

}  // namespace seriallib
