#pragma once
// The IPv4 addresses of this computer's interfaces (loopback included), in the order the system gives
// them, as dotted texts. Tests put a fixed list in place.
#include <QStringList>

namespace platform {

QStringList HostIPv4Addresses();
// A fixed list instead of the system's; nullptr restores the system's. The caller keeps ownership.
void SetHostIPv4Addresses(const QStringList* fixed);

}  // namespace platform
