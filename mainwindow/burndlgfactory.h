#pragma once
// Turns a chip-type id into the main window that serves its family. Every family's window (Wi-Fi,
// serial library, J-Link, COM-then-DFU, USB DFU, MCU and network boot) is above this layer and
// registers its creator at start-up. A family whose window is not registered gives no
// window, exactly like an id outside every family: never another family's window.
#include <QString>
#include <functional>

namespace BurnDlg {
class BurnDlg;
}

// The window families in the order the chip-type id is tested; the first match wins, so 41 and 42 get
// the COM-then-DFU window although the USB DFU set also holds them.
enum class WindowKind { None, Wifi, Z9, JLink, ComDfu, Dfu, Mcu, Ulvo };

WindowKind WindowKindFor(int chipType);
// "Wi-Fi", "serial library", ... for messages; empty for None.
QString WindowKindName(WindowKind kind);

class BurnDlgFactory {
public:
    // Builds a complete window (its controller and the controller's worker included) for the id, with
    // no parent; the caller owns it. May return null when the window cannot be built.
    using Creator = std::function<BurnDlg::BurnDlg*(int chipType)>;

    BurnDlgFactory() = default;
    ~BurnDlgFactory() = default;

    // A new window for the id, neither shown nor titled, owned by the caller; null when the id belongs
    // to no family or its family's window is not in this build.
    BurnDlg::BurnDlg* CreateBurnDlg(int chipType);
    // Membership of the Wi-Fi window's set: 3, 4, 5, 7, 12, 13, 16 to 19, 29 to 32, 38 to 40.
    static bool IsWifiBurnDlgChipType(unsigned chipType);

    // A registered creator replaces the one registered before (tests register recording ones); an
    // empty creator, or none, means the kind has no window.
    static void RegisterCreator(WindowKind kind, Creator creator);
    static void UnregisterCreator(WindowKind kind);
    static bool IsRegistered(WindowKind kind);
};
