/*
 * Tells whether the process runs with root rights, by its effective user id unless an override of
 * 0 or more is stored.
 */
#include "platform/admin.h"

#include <atomic>
#include <unistd.h>

namespace platform {
namespace {
std::atomic<int> g_override{-1};
}

bool IsElevated()
{
    // Loaded once, so the test and the answer use the same value even if the override changes in
    // between.
    const int o = g_override.load();
    if (o >= 0) {
        return o == 1;
    }
    return geteuid() == 0;
}

void SetElevatedOverride(int value)
{
    g_override.store(value);
}

}  // namespace platform
