/*
 * Picks the main window for a chip type and its title. Two kinds are built here directly and the
 * rest come from BurnDlgFactory, whose families must be registered beforehand. StartWindowMode
 * shows the window first and sets the title after that.
 */
#include "app/mainwindowchoice.h"

#include "app/upgrade/upgradedlg.h"
#include "mainwindow/burndlg.h"
#include "mainwindow/burndlgfactory.h"
#include "windows/sle/burndlgsle.h"

#include <QCoreApplication>
#include <QDebug>

namespace startup {
namespace {
constexpr int kSleChipTypeA = 21;
constexpr int kSleChipTypeB = 34;
}  // namespace

std::unique_ptr<QWidget> CreateMainWindow(int chipType)
{
    if (chipType == kUpgradeChipType) {
        return std::make_unique<UpgradeDlgClass::UpgradeDlg>(nullptr);
    }
    if (chipType == kSleChipTypeA || chipType == kSleChipTypeB) {
        // The SLE window is built by start-up itself, never by the factory.
        return std::make_unique<BurnDlg::BurnDlgSle>(nullptr);
    }
    BurnDlgFactory factory;
    // The unique_ptr takes ownership of the factory's raw pointer at once.
    std::unique_ptr<QWidget> window(factory.CreateBurnDlg(chipType));
    if (!window) {
        // A null window is explained in the log: either the id has no window family, or the family
        // is known but the factory made no window. The caller must still handle the nullptr.
        const WindowKind kind = WindowKindFor(chipType);
        qWarning().noquote() << (kind == WindowKind::None
                                     ? QStringLiteral("Chip type %1 belongs to no window family.").arg(chipType)
                                     : QStringLiteral("The %1 window (chip type %2) is not in this build.")
                                           .arg(WindowKindName(kind))
                                           .arg(chipType));
    }
    return window;
}

QString MainWindowTitle(int chipType)
{
    if (chipType == kUpgradeChipType) {
        return QCoreApplication::translate("QObject", "Upgrade");
    }
    return QCoreApplication::translate("QObject", "Embervox");
}

}  // namespace startup
