#pragma once
// The USB device services of the simulated bench: the instance ids of the boards on the simulated bus,
// a hub-port power cycle that reboots the board, and removals that are only recorded.
#include "platform/usbdevices.h"
#include "sim/simdfuboard.h"

#include <QStringList>

#include <memory>
#include <mutex>
#include <vector>

namespace platform::sim {

class SimUsbDeviceServices : public IUsbDeviceServices {
public:
    void AddBoard(const std::shared_ptr<SimDfuBoard>& board);

    QStringList Cycles() const;    // instance ids cycled, in order
    QStringList Removals() const;  // instance ids removed, in order

    QString PortPathOfLocation(const QString& location) override;
    QStringList DeviceInstanceIds() override;
    bool CycleHubPort(const QString& instanceId) override;
    bool RemoveDevice(const QString& instanceId) override;

private:
    mutable std::mutex mutex_;
    std::vector<std::weak_ptr<SimDfuBoard>> boards_;
    QStringList cycles_;
    QStringList removals_;
};

}  // namespace platform::sim
