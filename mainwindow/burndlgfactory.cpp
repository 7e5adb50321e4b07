/*
 * Maps a chip-type id to a window family and has that family's registered creator build the
 * window. WindowKindFor tests the id against the families in a fixed order, then CreateBurnDlg
 * looks the creator up and runs it. The creators sit in one process-wide map guarded by one mutex,
 * so a family must be registered before its window is asked for; until then the result is null.
 */
#include "mainwindow/burndlgfactory.h"

#include "foundation/chiptype.h"

#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <climits>

namespace {

constexpr int kMcuChipType = 28;

QMutex g_registryMutex;

// The map is built on first use, so it exists however early a creator is registered. Callers must
// hold g_registryMutex for as long as they use the reference.
QMap<WindowKind, BurnDlgFactory::Creator>& Registry()
{
    static QMap<WindowKind, BurnDlgFactory::Creator> registry;
    return registry;
}

// Returns a copy taken under the lock, so the creator later runs unlocked and may use the registry
// itself without deadlocking. An unknown kind gives an empty function.
BurnDlgFactory::Creator CreatorFor(WindowKind kind)
{
    QMutexLocker lock(&g_registryMutex);
    return Registry().value(kind);
}

}  // namespace

WindowKind WindowKindFor(int chipType)
{
    // Negative ids are kept from the unsigned cast, which would turn -1 into 4294967295.
    if (chipType >= 0 && BurnDlgFactory::IsWifiBurnDlgChipType(static_cast<unsigned>(chipType))) {
        return WindowKind::Wifi;
    }
    if (chipType == 6 || chipType == 9 || chipType == 11) {
        return WindowKind::Z9;
    }
    if (chipType == 8 || chipType == 15 || chipType == 33) {
        return WindowKind::JLink;
    }
    if (IsComDfuChipType(chipType)) {
        return WindowKind::ComDfu;
    }
    if (IsDfuChipType(chipType)) {
        return WindowKind::Dfu;
    }
    if (chipType == kMcuChipType) {
        return WindowKind::Mcu;
    }
    if (IsUlvoChipType(chipType)) {
        return WindowKind::Ulvo;
    }
    return WindowKind::None;
}

QString WindowKindName(WindowKind kind)
{
    switch (kind) {
    case WindowKind::None: return QString();
    case WindowKind::Wifi: return QStringLiteral("Wi-Fi");
    case WindowKind::Z9: return QStringLiteral("serial library");
    case WindowKind::JLink: return QStringLiteral("J-Link");
    case WindowKind::ComDfu: return QStringLiteral("COM-then-DFU");
    case WindowKind::Dfu: return QStringLiteral("USB DFU");
    case WindowKind::Mcu: return QStringLiteral("MCU");
    case WindowKind::Ulvo: return QStringLiteral("network boot");
    }
    // Reached by a value outside the enumerators. The switch has no default, so compilers can warn
    // when a new kind has no name.
    return QString();
}

BurnDlg::BurnDlg* BurnDlgFactory::CreateBurnDlg(int chipType)
{
    const WindowKind kind = WindowKindFor(chipType);
    if (kind == WindowKind::None) {
        return nullptr;
    }
    const Creator creator = CreatorFor(kind);
    return creator ? creator(chipType) : nullptr;
}

bool BurnDlgFactory::IsWifiBurnDlgChipType(unsigned chipType)
{
    // Ids above INT_MAX are refused before the cast; 4294967295 would otherwise be tested as -1.
    return chipType <= static_cast<unsigned>(INT_MAX) && IsWifiChipType(static_cast<int>(chipType));
}

void BurnDlgFactory::RegisterCreator(WindowKind kind, Creator creator)
{
    QMutexLocker lock(&g_registryMutex);
    Registry().insert(kind, std::move(creator));
}

void BurnDlgFactory::UnregisterCreator(WindowKind kind)
{
    QMutexLocker lock(&g_registryMutex);
    Registry().remove(kind);
}

bool BurnDlgFactory::IsRegistered(WindowKind kind)
{
    // A missing creator and an empty one both convert to false.
    return kind != WindowKind::None && static_cast<bool>(CreatorFor(kind));
}
