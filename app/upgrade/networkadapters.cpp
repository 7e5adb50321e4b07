/*
 * Turns the host's network interfaces into the short list from which the upgrade window picks its
 * sending address. Displaying and selecting both go through CurrentAdapters(), so an entry's
 * position and the index later given to SelectNetworkAdapter() count in the same order, up to
 * kMaxAdapters. A replaceable source, guarded by a mutex, can stand in for the host query.
 */
#include "app/upgrade/networkadapters.h"

#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAddressEntry>
#include <QNetworkInterface>

namespace UpgradeDlgClass {
namespace {

QMutex g_sourceMutex;
AdapterSource g_source;

QString FirstIpv4Address(const QNetworkInterface& adapter)
{
    for (const QNetworkAddressEntry& entry : adapter.addressEntries()) {
        if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol) {
            return entry.ip().toString();
        }
    }
    // This text doubles as the marker for "no IPv4 address" that QueryNetworkAdapters() compares
    // against, so the two must change together.
    return QStringLiteral("0.0.0.0");
}

}  // namespace

QList<NetworkAdapter> QueryNetworkAdapters()
{
    QList<NetworkAdapter> adapters;
    for (const QNetworkInterface& adapter : QNetworkInterface::allInterfaces()) {
        const auto flags = adapter.flags();
        if (flags.testFlag(QNetworkInterface::IsLoopBack) || !flags.testFlag(QNetworkInterface::IsUp)) {
            continue;
        }
        const QString address = FirstIpv4Address(adapter);
        if (address == QLatin1String("0.0.0.0")) {
            continue;
        }
        adapters.append({adapter.humanReadableName(), address});
    }
    return adapters;
}

void SetAdapterSource(AdapterSource source)
{
    QMutexLocker lock(&g_sourceMutex);
    g_source = std::move(source);
}

QList<NetworkAdapter> CurrentAdapters()
{
    AdapterSource source;
    {
        // Only the copy is made under the lock. The source runs after the release, so a slow query
        // holds up no other caller and a source that itself calls SetAdapterSource() cannot
        // deadlock on this non-recursive mutex.
        QMutexLocker lock(&g_sourceMutex);
        source = g_source;
    }
    return source ? source() : QueryNetworkAdapters();
}

QString FormatAdapterEntry(const NetworkAdapter& adapter)
{
    return adapter.description.left(kAdapterDescriptionLength) + QStringLiteral("...IP:") + adapter.ipv4Address;
}

void FormatAdapterEntries(UpgradeState& state, const QList<NetworkAdapter>& adapters)
{
    state.adapterEntries.clear();
    for (int i = 0; i < adapters.size() && i < kMaxAdapters; ++i) {
        state.adapterEntries.append(FormatAdapterEntry(adapters.at(i)));
    }
}

int ListNetworkAdapters(UpgradeState& state)
{
    FormatAdapterEntries(state, CurrentAdapters());
    return 0;
}

int SelectNetworkAdapter(int index, QString& adapterAddress)
{
    adapterAddress.clear();
    const QList<NetworkAdapter> adapters = CurrentAdapters();
    if (index >= 0 && index < adapters.size() && index < kMaxAdapters) {
        adapterAddress = adapters.at(index).ipv4Address;
    }
    return 0;
}

}  // namespace UpgradeDlgClass
