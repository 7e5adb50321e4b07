/*
 * Creates one shared simulated HID bus on first request, installs it as the HID backend, and later
 * uninstalls and frees it, both under one mutex.
 */
#include "sim/simbenchhid.h"

#include <memory>
#include <mutex>

namespace platform::sim {
namespace {

std::mutex& Mutex()
{
    static std::mutex m;
    return m;
}

std::unique_ptr<SimHidBackend>& Bus()
{
    static std::unique_ptr<SimHidBackend> bus;
    return bus;
}

}  // namespace

// The reference stays valid until ReleaseBenchHidBackend frees the bus.
SimHidBackend& BenchHidBackend()
{
    std::lock_guard<std::mutex> lock(Mutex());
    if (!Bus()) {
        Bus() = std::make_unique<SimHidBackend>();
        SetHidBackend(Bus().get());
    }
    return *Bus();
}

void ReleaseBenchHidBackend()
{
    std::lock_guard<std::mutex> lock(Mutex());
    if (Bus()) {
        // Uninstalled before the bus dies, so the service keeps no dangling pointer.
        SetHidBackend(nullptr);
        Bus().reset();
    }
}

}  // namespace platform::sim
