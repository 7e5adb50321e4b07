/*
 * Registers a creator for WindowKind::JLink; it must run before the factory is asked for that
 * window.
 */
#include "windows/jlink/jlinkwindowregistration.h"

#include "mainwindow/burndlgfactory.h"
#include "windows/jlink/burndlgjlink.h"

namespace BurnDlg {

void RegisterJLinkWindow()
{
    BurnDlgFactory::RegisterCreator(WindowKind::JLink,
                                    [](int chipType) -> BurnDlg* { return new BurnDlgJLink(chipType, nullptr); });
}

}  // namespace BurnDlg
