/*
 * Answers instance-id queries and hub-port cycles from a list of weakly held boards, and logs each
 * cycle and removal request for a test to read back. The two methods that question the boards copy
 * the live ones out under the mutex and talk to them after releasing it, so a board is not called
 * with this lock held.
 */
#include "sim/simusbservices.h"

#include <algorithm>

namespace platform::sim {

void SimUsbDeviceServices::AddBoard(const std::shared_ptr<SimDfuBoard>& board)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Boards swapped out are gone once nothing holds them.
    boards_.erase(std::remove_if(boards_.begin(), boards_.end(), [](const auto& weak) { return weak.expired(); }),
                  boards_.end());
    boards_.push_back(board);
}

QStringList SimUsbDeviceServices::Cycles() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return cycles_;
}

QStringList SimUsbDeviceServices::Removals() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return removals_;
}

QString SimUsbDeviceServices::PortPathOfLocation(const QString& location)
{
    return PortPathOfLocationText(location);
}

QStringList SimUsbDeviceServices::DeviceInstanceIds()
{
    std::vector<std::shared_ptr<SimDfuBoard>> boards;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& weak : boards_) {
            if (auto b = weak.lock()) {
                boards.push_back(b);
            }
        }
    }
    QStringList ids;
    for (const auto& b : boards) {
        const QString id = b->InstanceId();
        if (!id.isEmpty()) {
            ids.append(id);
        }
    }
    return ids;
}

bool SimUsbDeviceServices::CycleHubPort(const QString& instanceId)
{
    std::vector<std::shared_ptr<SimDfuBoard>> boards;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Logged before the search, so a request that matches no board and returns false is
        // recorded too.
        cycles_.append(instanceId);
        for (const auto& weak : boards_) {
            if (auto b = weak.lock()) {
                boards.push_back(b);
            }
        }
    }
    for (const auto& b : boards) {
        // A board can report an empty id, which DeviceInstanceIds leaves out; without this check
        // an empty request would cycle the first such board.
        if (!instanceId.isEmpty() && b->InstanceId() == instanceId) {
            b->PowerCycle();
            return true;
        }
    }
    return false;
}

bool SimUsbDeviceServices::RemoveDevice(const QString& instanceId)
{
    std::lock_guard<std::mutex> lock(mutex_);
    removals_.append(instanceId);
    return true;
}

}  // namespace platform::sim
