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

// The installed bench's bus and boards (tests).
SimUsbBus* BenchUsbBus();
std::shared_ptr<SimDfuBoard> BenchDfuBoard(const QString& name);

}  // namespace platform::sim
