// What the dongle sends back: frames found in the received bytes, dispatched by their id, and the list
// of SLE devices that its search reports.
#include "controllers/sle/burnctrlsle.h"

#include <QTimer>

#include <algorithm>
#include <cstring>

namespace BurnCtrlSleClass {

namespace {

constexpr uint16_t FrameId(uint8_t group, uint8_t code)
{
    return static_cast<uint16_t>(group | (code << 8));
}

constexpr uint16_t kEnableReply = FrameId(1, 1);
constexpr uint16_t kSearchReport = FrameId(1, 12);
constexpr uint16_t kStartSearchReply = FrameId(1, 13);
constexpr uint16_t kConnectReply = FrameId(2, 1);
constexpr uint16_t kDisconnectReply = FrameId(2, 2);
constexpr uint16_t kRemoteData = FrameId(3, 7);
constexpr uint8_t kReportAddressType = 2;
constexpr uint8_t kReportAddress = 3;

}  // namespace

void BurnCtrlSle::SlotReadData(uint8_t* data, uint32_t length)
{
    const std::unique_ptr<uint8_t[]> block(data);
    if (data == nullptr || shutDown_ || runEnded_) {
        return;
    }
    AppendReceived(data, length);
    ScanReceived();
}

void BurnCtrlSle::AppendReceived(const uint8_t* data, uint32_t length)
{
    const uint32_t take = std::min(length, kReceiveBufferSize);
    const size_t fill = rx_.size();
    if (fill + take > kReceiveBufferSize) {
        // Full: the oldest bytes make room.
        rx_.erase(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(fill + take - kReceiveBufferSize));
    }
    rx_.insert(rx_.end(), data, data + take);
}

void BurnCtrlSle::ScanReceived()
{
    size_t pos = 0;
    while (pos < rx_.size() && !runEnded_ && !shutDown_) {
        if (rx_[pos] != SleMsgCodec::kReportId) {
            ++pos;
            continue;
        }
        // What lies before a frame start is never part of a frame.
        rx_.erase(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(pos));
        pos = 0;
        codec_.ParseResponse(rx_.data(), static_cast<uint32_t>(rx_.size()));
        const uint32_t frameLength = codec_.GetResponseLength();
        if (frameLength == 0) {
            // Not all here yet. A frame that can still fit the limit waits for the next block (a
            // reply may arrive cut across two blocks); one declaring more is no frame: skip its start.
            if (rx_.size() < SleMsgCodec::kFrameItemsOffset) {
                return;
            }
            const uint32_t declared = static_cast<uint32_t>(rx_[SleMsgCodec::kFrameItemsLengthOffset] |
                                                            (rx_[SleMsgCodec::kFrameItemsLengthOffset + 1] << 8)) +
                                      SleMsgCodec::kFrameOverhead;
            if (declared <= kMaxFrameLength) {
                return;
            }
            ++pos;
            continue;
        }
        if (frameLength > kMaxFrameLength) {
            ++pos;
            continue;
        }
        // Every complete frame is taken out once, whatever its handler makes of it: a refused reply
        // left in place would be handled again with the next block.
        const uint16_t id = codec_.GetResponseId();
        std::vector<uint8_t> items(codec_.GetBody(), codec_.GetBody() + codec_.GetBodyLength());
        rx_.erase(rx_.begin(), rx_.begin() + frameLength);
        const std::vector<SleTlvItem> parsed =
            codec_.ParseItems(items.empty() ? nullptr : items.data(), static_cast<uint16_t>(items.size()));
        HandleDongleReply(id, parsed);
    }
    // Nothing left here can start a frame: a later block would drop it anyway.
    if (pos >= rx_.size()) {
        rx_.clear();
    }
}

bool BurnCtrlSle::IsStatusOk(const std::vector<SleTlvItem>& items)
{
    return items.size() == 1 && items[0].type == SleMsgCodec::kStatusItemType && items[0].length == 1 &&
           items[0].value != nullptr && items[0].value[0] == 0;
}

BurnCtrlSle::Reply BurnCtrlSle::HandleDongleReply(uint16_t id, const std::vector<SleTlvItem>& items)
{
    // On the command line the chain moves on only from the step it waits for: a repeated or late reply
    // must not connect or start the upgrade twice.
    const bool chained = cmdMode_;
    switch (id) {
    case kEnableReply:
        if (chained && awaited_ != DongleStep::Enable) {
            return Reply::Handled;
        }
        AwaitDongle(DongleStep::None);
        if (IsStatusOk(items)) {
            StartSearch();
            return Reply::Handled;
        }
        InsertPlainText(tr("Enable Sle unsuccessfully!\n"));
        EndRun(kExitOpenFailed);
        return Reply::Refused;
    case kStartSearchReply:
        if (chained && awaited_ != DongleStep::Search) {
            return Reply::Handled;
        }
        AwaitDongle(DongleStep::None);
        if (IsStatusOk(items)) {
            if (chained) {
                SleDeviceInfo target;
                {
                    QMutexLocker lock(&settingsMutex_);
                    target = targetDevice_;
                }
                SendLinkCommand(1, &target, SleDeviceInfo::kRecordBytes);
                AwaitDongle(DongleStep::Connect);
            }
            return Reply::Handled;
        }
        InsertPlainText(tr("Search device unsuccessfully!\n"));
        EndRun(kExitSearchFailed);
        return Reply::Refused;
    case kSearchReport:
        HandleSearchReport(items);
        return Reply::Handled;
    case kConnectReply:
        if (chained && awaited_ != DongleStep::Connect) {
            return Reply::Handled;
        }
        AwaitDongle(DongleStep::None);
        if (IsStatusOk(items)) {
            InsertPlainText(tr("Device connected successfully!\n"));
            emit SignalConnectResult(true);
            if (chained) {
                StartUpgradeNow();
            }
            return Reply::Handled;
        }
        InsertPlainText(tr("Device connected unsuccessfully!\n"));
        emit SignalConnectResult(false);
        EndRun(kExitConnectFailed);
        return Reply::Refused;
    case kDisconnectReply:
        if (IsStatusOk(items)) {
            InsertPlainText(tr("Device disconnected successfully!\n"));
            emit SignalConnectResult(false);
            return Reply::Handled;
        }
        InsertPlainText(tr("Device disconnected unsuccessfully!\n"));
        emit SignalConnectResult(true);
        return Reply::Refused;
    case kRemoteData:
        return HandleRemoteData(items);
    default:
        return Reply::Handled;
    }
}

void BurnCtrlSle::HandleSearchReport(const std::vector<SleTlvItem>& items)
{
    SleDeviceInfo device;
    for (const SleTlvItem& item : items) {
        if (item.type == kReportAddressType && item.length == 1 && item.value != nullptr) {
            device.addressType = item.value[0];
        } else if (item.type == kReportAddress && item.length == SleDeviceInfo::kAddressBytes &&
                   item.value != nullptr) {
            std::memcpy(device.address, item.value, SleDeviceInfo::kAddressBytes);
        }
    }
    AddSleDevice(device);
}

void BurnCtrlSle::AddSleDevice(const SleDeviceInfo& device)
{
    for (const SleDeviceInfo& listed : qAsConst(deviceList_)) {
        if (listed.SameAddress(device)) {
            return;
        }
    }
    deviceList_.append(device);
    emit SignalSetAddress(deviceList_);
}

}  // namespace BurnCtrlSleClass
