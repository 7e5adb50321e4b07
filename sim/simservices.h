#pragma once
// One switch for every simulated device service: when EMBERVOX_SIM names a bench file, the burn
// library, the USB bus and the HID devices are replaced by simulated ones holding the bench's boards,
// for the command line and the windows alike. Unset, the real services stay in force.
#include "sim/simbench.h"

#include <QString>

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

}  // namespace platform::sim
