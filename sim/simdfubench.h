#pragma once
// The bench rows of the simulated USB DFU boards (type "usbdfu"): a simulated USB bus with the boards,
// their HID devices on the bench's HID bus, and the USB device services that go with them. The keys
// and faults are described in README.md beside this file.
#include "sim/simbench.h"
#include "sim/simdfuboard.h"
#include "sim/simusbbus.h"

#include <memory>

namespace platform::sim {

// Reads one "usbdfu" section. False with a reason naming the section and key.
bool DfuBoardConfigFromBench(const BenchBoard& board, SimDfuBoardConfig& config, QString& error);

// Installs the bus, the boards and the device services for the bench's "usbdfu" boards (nothing when
// it has none).
bool InstallDfuBench(const Bench& bench, QString& error);
void RemoveDfuBench();

// The installed bench's bus and boards (tests). A board swapped in is a new object: ask again after a
// swap.
SimUsbBus* BenchUsbBus();
std::shared_ptr<SimDfuBoard> BenchDfuBoard(const QString& name);

// A swap of the installed "usbdfu" board `name` (UnplugBoard and PlugBoard of simservices.h).
// Unplugged, it leaves both buses until a board is plugged in its place; false when it is away already
// or no such board is installed.
bool UnplugDfuBoard(const QString& name, QString& error);
// A fresh board in the place of `section`'s board (the section holds the faults it comes with): flash
// erased (kept with `keepFlash`: the board taken out put back as it was), at its port in its start
// mode, with `serial` as its USB serial; an empty `serial` gets one derived from the bench's, unlike
// any serial a board of the bench had so far.
bool PlugDfuBoard(const BenchBoard& section, const QString& serial, QString& error, bool keepFlash = false,
                  bool twin = false);

}  // namespace platform::sim
