#pragma once
// Which main window the program opens for a chip type: the network upgrade window for 99, the SLE
// window for 21 and 34 (not in this build yet), and for every other id the window factory's window.
#include <QString>
#include <QWidget>
#include <memory>

namespace startup {

constexpr int kUpgradeChipType = 99;

// A new top-level window for the chip type, neither shown nor titled; nullptr when this build has no
// window for it (the reason goes to the log).
std::unique_ptr<QWidget> CreateMainWindow(int chipType);
// The translated title the window gets once shown: "Upgrade" for the network upgrade, else "Embervox".
QString MainWindowTitle(int chipType);

}  // namespace startup
