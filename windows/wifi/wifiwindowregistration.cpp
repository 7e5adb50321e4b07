/*
 * Registers a creator that makes a new WifiBurnDlg on each call, passing on the requested chip
 * type.
 */
#include "windows/wifi/wifiwindowregistration.h"

#include "mainwindow/burndlgfactory.h"
#include "windows/wifi/wifiburndlg.h"

namespace BurnDlg {

void RegisterWifiWindow()
{
    BurnDlgFactory::RegisterCreator(WindowKind::Wifi,
                                    [](int chipType) -> BurnDlg* { return new WifiBurnDlg(chipType, nullptr); });
}

}  // namespace BurnDlg
