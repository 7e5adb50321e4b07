/*
 * Picks the USB service that callers get: an atomically swapped injected pointer if set, else a
 * libusb-backed one built on first need.
 */
#include "platform/usb.h"

#include "platform/usblibusb.h"

#include <atomic>

namespace platform {
namespace {
std::atomic<IUsbBackend*> g_injected{nullptr};
}

IUsbBackend& UsbBackend()
{
    if (IUsbBackend* injected = g_injected.load()) {
        return *injected;
    }
    static LibusbBackend system;
    return system;
}

void SetUsbBackend(IUsbBackend* backend)
{
    g_injected.store(backend);
}

}  // namespace platform
