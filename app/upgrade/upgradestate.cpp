/*
 * Keeps the one upgrade state of the process behind an accessor, puts its fields back to their
 * starting values, and reads partition names out of fixed 20-byte fields.
 */
#include "app/upgrade/upgradestate.h"

#include <cstring>

namespace UpgradeDlgClass {

QByteArray PartitionRecord::Name() const
{
    const void* zero = std::memchr(name, 0, sizeof(name));
    const int length = zero != nullptr ? static_cast<int>(static_cast<const char*>(zero) - name)
                                       : static_cast<int>(sizeof(name));
    return QByteArray(name, length);
}

// runGeneration keeps its value, so numbers already given to sender threads do not come round
// again.
void UpgradeState::Reset()
{
    job = UpgradeJob();
    adapterEntries.clear();
    upgradePolicy = kPolicyUnchecked;
    stopWord = kRunSendingCode;
    sending = 0;
    sendResult = 0;
    packetNumber = 0;
    passCount = 0;
    imageSize = 0;
    fileCrc = 0;
}

UpgradeState& GetUpgradeState()
{
    static UpgradeState state;
    return state;
}

}  // namespace UpgradeDlgClass
