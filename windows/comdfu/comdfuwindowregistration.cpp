/*
 * Adds the COM-then-DFU window to the window factory, provided its controller kind is already
 * registered, so controller registration has to run first.
 */
#include "windows/comdfu/comdfuwindowregistration.h"

#include "engine/burnctrlfactory.h"
#include "mainwindow/burndlgfactory.h"
#include "windows/comdfu/burndlgcomdfu.h"

namespace BurnDlg {

void RegisterComDfuWindow()
{
    if (!BurnCtrlFactory::IsRegistered(ControllerKind::ComDfu)) {
        return;
    }
    BurnDlgFactory::RegisterCreator(WindowKind::ComDfu,
                                    [](int chipType) -> BurnDlg* { return new BurnDlgComDfu(chipType, nullptr); });
}

}  // namespace BurnDlg
