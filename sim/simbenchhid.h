#pragma once
// The one simulated HID bus of a bench: every simulator whose boards have HID devices (USB DFU boards,
// SLE dongles) puts them here, so one bench can hold them all. Made and installed as the HID service on
// first use; released when the bench's simulated services are removed.
#include "sim/simhid.h"

namespace platform::sim {

SimHidBackend& BenchHidBackend();
// Restores the real HID service and frees the bus (after every board using it has gone).
void ReleaseBenchHidBackend();

}  // namespace platform::sim
