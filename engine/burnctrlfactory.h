#pragma once
// Chooses the controller class for a chip-type id. Every family, the default (Wi-Fi) one included,
// registers its creator at start-up; a family that is not in this build gives no controller, never
// another family's.
#include <QString>
#include <functional>

class BurnCtrl;

enum class ControllerKind { Wifi, Z9, JLink, ComDfu, Dfu, Mcu, Ulvo };

// The first-match table: Wi-Fi set, 6/9/11, 8/15/33, 41/42, DFU set, 100, 28, 22-27, anything else Wi-Fi.
ControllerKind ControllerKindFor(int chipType);
QString ControllerKindName(ControllerKind kind);

class BurnCtrlFactory {
public:
    using Creator = std::function<BurnCtrl*(int chipType)>;

    BurnCtrlFactory() = default;
    ~BurnCtrlFactory() = default;

    // A new controller without parent, owned by the caller; nullptr when the family is not in this build.
    BurnCtrl* CreateBurnCtrl(int chipType);
    // The same for a family chosen by kind rather than by the chip type's table entry: a family made
    // of stages (the COM-then-DFU family) builds its USB DFU stage for its own chip type this way,
    // without linking that family.
    BurnCtrl* CreateBurnCtrlOfKind(ControllerKind kind, int chipType);

    static void RegisterCreator(ControllerKind kind, Creator creator);
    static bool IsRegistered(ControllerKind kind);
};

// The text shown when CreateBurnCtrl gives nothing: "Chip type N (name) is not supported by this build."
QString UnsupportedChipTypeText(int chipType);

// Progress callback of the burn library that reports nothing (the network boot family uses it).
void IgnoreLibraryProgress(void* deviceHandle, int percent);
