#include "app/mainwindowchoice.h"

#include "app/upgrade/upgradedlg.h"

#include <QCoreApplication>

namespace startup {

std::unique_ptr<QWidget> CreateMainWindow(int chipType)
{
    if (chipType == kUpgradeChipType) {
        return std::make_unique<UpgradeDlgClass::UpgradeDlg>(nullptr);
    }
    // The SLE window (21, 34) and the family windows of the window factory are not in this build.
    return nullptr;
}

QString MainWindowTitle(int chipType)
{
    if (chipType == kUpgradeChipType) {
        return QCoreApplication::translate("QObject", "Upgrade");
    }
    return QCoreApplication::translate("QObject", "Embervox");
}

}  // namespace startup
