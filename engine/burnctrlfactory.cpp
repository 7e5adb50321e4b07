/*
 * Turns a chip-type id into a controller through a process-wide table of creators, one per
 * controller kind. The id picks a kind, the kind picks the registered creator, and that creator
 * receives the id itself, so one family can serve several chip types. A single mutex guards the
 * table, and a family must be registered before its first controller is asked for.
 */
#include "engine/burnctrlfactory.h"

#include "foundation/chiptype.h"

#include <QMap>
#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex g_registryMutex;
// Built on the first call, so a creator registered from another file's static initializer finds a
// constructed map. Hold g_registryMutex for as long as the returned reference is used.
QMap<ControllerKind, BurnCtrlFactory::Creator>& Registry()
{
    static QMap<ControllerKind, BurnCtrlFactory::Creator> registry;
    return registry;
}
}  // namespace

ControllerKind ControllerKindFor(int chipType)
{
    if (IsWifiChipType(chipType)) {
        return ControllerKind::Wifi;
    }
    if (IsZ9ChipType(chipType)) {
        return ControllerKind::Z9;
    }
    // 33 has the J-Link window too: a Wi-Fi controller there would wait for a serial board that the
    // J-Link window never connects.
    if (chipType == 8 || chipType == 15 || chipType == 33) {
        return ControllerKind::JLink;
    }
    if (IsComDfuChipType(chipType)) {
        return ControllerKind::ComDfu;
    }
    if (IsDfuChipType(chipType) || chipType == 100) {
        return ControllerKind::Dfu;
    }
    if (chipType == 28) {
        return ControllerKind::Mcu;
    }
    if (IsUlvoChipType(chipType)) {
        return ControllerKind::Ulvo;
    }
    return ControllerKind::Wifi;
}

QString ControllerKindName(ControllerKind kind)
{
    switch (kind) {
    case ControllerKind::Wifi: return QStringLiteral("Wi-Fi");
    case ControllerKind::Z9: return QStringLiteral("serial library");
    case ControllerKind::JLink: return QStringLiteral("J-Link");
    case ControllerKind::ComDfu: return QStringLiteral("COM-then-DFU");
    case ControllerKind::Dfu: return QStringLiteral("USB DFU");
    case ControllerKind::Mcu: return QStringLiteral("MCU");
    case ControllerKind::Ulvo: return QStringLiteral("network boot");
    }
    // Reached only by a value outside the enumerators. Without a default label the compiler can
    // warn when a new kind lacks a name.
    return QString();
}

BurnCtrl* BurnCtrlFactory::CreateBurnCtrl(int chipType)
{
    return CreateBurnCtrlOfKind(ControllerKindFor(chipType), chipType);
}

BurnCtrl* BurnCtrlFactory::CreateBurnCtrlOfKind(ControllerKind kind, int chipType)
{
    // Copied under the lock but called after it is released: the mutex is not recursive, so a
    // creator that itself uses the factory would otherwise deadlock.
    Creator creator;
    {
        QMutexLocker lock(&g_registryMutex);
        creator = Registry().value(kind);
    }
    return creator ? creator(chipType) : nullptr;
}

void BurnCtrlFactory::RegisterCreator(ControllerKind kind, Creator creator)
{
    QMutexLocker lock(&g_registryMutex);
    Registry().insert(kind, std::move(creator));
}

bool BurnCtrlFactory::IsRegistered(ControllerKind kind)
{
    QMutexLocker lock(&g_registryMutex);
    // A missing kind yields an empty function, so a kind registered with an empty creator also
    // counts as unregistered.
    return static_cast<bool>(Registry().value(kind));
}

QString UnsupportedChipTypeText(int chipType)
{
    return QStringLiteral("Chip type %1 (%2) is not supported by this build.")
        .arg(chipType)
        .arg(ChipIdToName(chipType));
}

void IgnoreLibraryProgress(void*, int) {}
