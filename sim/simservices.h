#pragma once
// One switch for every simulated device service: when EMBERVOX_SIM names a bench file, the burn
// library, the USB bus and the HID devices are replaced by simulated ones holding the bench's boards,
// for the command line and the windows alike. Unset, the real services stay in force.
#include "sim/simbench.h"

#include <QMap>
#include <QString>
#include <QStringList>

namespace platform::sim {

// Reads EMBERVOX_SIM and installs the simulated services once. True when it is unset or the bench was
// installed; false with a reason when the bench cannot be read or names a type no simulator serves.
bool InstallSimulatedServicesFromEnvironment(QString& error);
// Installs the services for a bench read already (tests use it directly).
bool InstallSimulatedServices(const Bench& bench, QString& error);
// Restores the real services and frees the simulated ones (tests; the program keeps them to the end).
void RemoveSimulatedServices();
// The bench in force, or null when none is.
const Bench* ActiveBench();

// A board swap on the bench in force, as an operator or a fixture does on a line. False with a
// reason when no bench is installed or it has no such board.
//
// Burn library boards (serlib, mcu, uboot): unplugged, the board answers nothing (an open's handshake
// waits in vain, a running call fails as the "leave" fault makes it) while its COM port stays offered
// and opens (the adapter stays on the fixture). USB DFU boards leave the USB and HID buses (open
// handles fail). SLE dongles and boards cannot be swapped.
bool UnplugBoard(const QString& board, QString& error);
// A fresh board in the place of `board`: flash erased (mirror rewritten), `faults` (bench fault texts)
// replace the old ones and fault counts start again; a USB board gets `serial` as its new USB serial
// (empty: a new one derived from the old, never equal to any serial it had before). A board still in
// place is unplugged first. Burn library boards power on in their boot ROM and answer the next
// handshake; USB DFU boards enumerate at their port in their bench "start" mode.
bool PlugBoard(const QString& board, const QStringList& faults, QString& error, const QString& serial = QString());

// How PlugBoard puts a board in, beyond its faults.
struct PlugOptions {
    QString serial;  // a USB board's serial, as above
    // The board taken out goes back as it was: its flash is kept (with `serial`, a USB board is the
    // same board again). Journalled with "kept_flash".
    bool keepFlash = false;
    // A fresh USB board that carries `serial` although a board of the bench had it (fresh boards often
    // share one serial): its flash is erased, as any fresh board's.
    bool twin = false;
    // Keys of this board's own that differ from its bench section (a USB DFU board's timings, such as
    // "reenumerate_ms" or "busy_ms"), checked as the bench's are; burn library boards take none (their
    // answer delay is the "late" fault).
    QMap<QString, QString> values;
};
bool PlugBoard(const QString& board, const QStringList& faults, QString& error, const PlugOptions& options);

}  // namespace platform::sim
