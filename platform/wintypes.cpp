/*
 * Registers the message parameter types with Qt by name, so that queued connections can copy them
 * between threads.
 */
#include "platform/wintypes.h"

namespace platform {

void RegisterWinMetaTypes()
{
    // The static initialiser runs once, even with concurrent callers.
    static const bool done = [] {
        qRegisterMetaType<WPARAM>("WPARAM");
        qRegisterMetaType<LPARAM>("LPARAM");
        qRegisterMetaType<LPVOID>("LPVOID");
        qRegisterMetaType<long>("long int");
        qRegisterMetaType<long>("long");
        return true;
    }();
    (void)done;
}

}  // namespace platform
