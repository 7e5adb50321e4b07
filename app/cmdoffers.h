#pragma once
// Which family of chip types takes which command-line option. Every route of the command line consults
// this one table before anything reaches a board: an option the run's family has no use for is refused
// with the reason and the parameter-error block, never dropped. A production line reads the exit status
// only; a request that was silently left out would pass for one that was done.
#include "app/cmdoptions.h"

#include <QString>
#include <QStringList>

// The families of the command line. None: a chip type that has no command-line route at all.
enum class CmdFamily { None, Wifi, SerialLibrary, NetworkBoot, Mcu, UsbDfu, ComDfu, JLink, Sle };

CmdFamily CmdFamilyOf(int chipType);
// The family's name as the texts use it ("COM-then-DFU").
QString CmdFamilyName(CmdFamily family);

// What the check needs to know of the run besides its options.
struct CmdRun {
    CmdRun(int chip, bool sle) : chipType(chip), sleRoute(sle) {}

    int chipType;
    // The over-the-air upgrade of the SLE chip type configured at start (then `chipType`): a chip option
    // naming another one would not be used.
    bool sleRoute;
    // The version area's settings the chip's settings file lacks, and that file (for "-version").
    QStringList missingVersionSettings;
    QString chipSettingsFile;
};

// One line per option of the run that its family does not take, saying why; empty when every option
// given is taken. The lines name the option as the table writes it.
QStringList RefusedOptions(const CmdOptions& options, const CmdRun& run);

// "-flashboot:" and "-romboot" ask for the boot the board is reached in. The families that know boot
// modes (Wi-Fi and the serial stage of COM-then-DFU) take it from the images: ROM boot when a loader is
// among the images the run sends, flash boot when there is none. Why the option asked for the other
// one; empty when it matches or none was given.
QString BootOptionRefusal(const CmdOptions& options, bool loaderAmongImages);
