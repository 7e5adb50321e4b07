#pragma once
// The host's network adapters as the upgrade window lists them: "<description cut to 45>...IP:<IPv4>".
#include "app/upgrade/upgradestate.h"

#include <QList>
#include <QString>
#include <functional>

namespace UpgradeDlgClass {

constexpr int kAdapterDescriptionLength = 45;

struct NetworkAdapter {
    QString description;
    QString ipv4Address;  // the adapter's first IPv4 address, dotted; "0.0.0.0" when it has none
};

// The adapters in host order: IPv4-capable, up, loopback skipped (from QNetworkInterface).
QList<NetworkAdapter> QueryNetworkAdapters();

// Where the adapter list comes from; tests install a fixed list. An empty function restores the host's.
using AdapterSource = std::function<QList<NetworkAdapter>()>;
void SetAdapterSource(AdapterSource source);
QList<NetworkAdapter> CurrentAdapters();

QString FormatAdapterEntry(const NetworkAdapter& adapter);
// Writes the entries of the first ten adapters into the state.
void FormatAdapterEntries(UpgradeState& state, const QList<NetworkAdapter>& adapters);
// Rebuilds the state's adapter entries; always 0 (the query itself cannot fail here).
int ListNetworkAdapters(UpgradeState& state);
// The address of the index-th of the first ten adapters, or empty text for an index with no adapter.
int SelectNetworkAdapter(int index, QString& adapterAddress);

}  // namespace UpgradeDlgClass
