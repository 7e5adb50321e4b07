#pragma once
// Which main window the program opens for a chip type. The window families register nothing yet: the
// window factory takes the place of the general branch once it exists.
#include <QString>
#include <QWidget>
#include <memory>

namespace startup {

constexpr int kUpgradeChipType = 99;

// A new top-level window for the chip type, neither shown nor titled; nullptr when this build has no
// window for it.
std::unique_ptr<QWidget> CreateMainWindow(int chipType);
// The translated title the window gets once shown: "Upgrade" for the network upgrade, else "Embervox".
QString MainWindowTitle(int chipType);

}  // namespace startup
