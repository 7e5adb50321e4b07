/*
 * Registers a creator with the window factory that makes a new, parentless BurnDlgUlvo for the
 * requested chip type.
 */
#include "windows/ulvo/ulvowindowregistration.h"

#include "mainwindow/burndlgfactory.h"
#include "windows/ulvo/burndlgulvo.h"

namespace BurnDlg {

void RegisterNetworkBootWindow()
{
    BurnDlgFactory::RegisterCreator(WindowKind::Ulvo,
                                    [](int chipType) -> BurnDlg* { return new BurnDlgUlvo(chipType, nullptr); });
}

}  // namespace BurnDlg
