/*
 * Hands out the injected HID backend when one is set, else a system one built on first need and
 * then kept.
 */
#include "platform/hid.h"

#include "platform/hidlinux.h"

#include <atomic>

namespace platform {
namespace {
std::atomic<IHidBackend*> g_injected{nullptr};
}

IHidBackend& HidBackend()
{
    if (IHidBackend* injected = g_injected.load()) {
        return *injected;
    }
    static LinuxHidBackend system;
    return system;
}

void SetHidBackend(IHidBackend* backend)
{
    g_injected.store(backend);
}

}  // namespace platform
