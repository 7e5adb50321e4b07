/*
 * Returns the fixed list when one is set, otherwise filters the addresses Qt reports down to the
 * IPv4 ones.
 */
#include "platform/hostaddresses.h"

#include <QHostAddress>
#include <QNetworkInterface>

#include <atomic>

namespace platform {
namespace {
std::atomic<const QStringList*> g_fixed{nullptr};
}  // namespace

QStringList HostIPv4Addresses()
{
    if (const QStringList* fixed = g_fixed.load()) {
        return *fixed;
    }
    QStringList texts;
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            texts.append(address.toString());
        }
    }
    return texts;
}

void SetHostIPv4Addresses(const QStringList* fixed)
{
    // Only the pointer is kept, so the list must outlive its use here.
    g_fixed.store(fixed);
}

}  // namespace platform
