// The simulated DFU board's HID side: the switch-to-DFU report in run-time mode and HID DFU.
#include "sim/simdfuboard.h"

#include "sim/simdfuboard_internal.h"
#include "sim/simdfuboardhid.h"

#include <QJsonObject>

namespace platform::sim {

using namespace dfuboard;

// ---- HID -------------------------------------------------------------------------------------------------

QByteArray SimDfuBoard::HidReplyLocked(uint16_t crc, uint8_t status) const
{
    QByteArray reply(kHidReplySize, '\0');
    reply[1] = static_cast<char>(crc & 0xFF);
    reply[2] = static_cast<char>(crc >> 8);
    reply[3] = static_cast<char>(status);
    return reply;
}

bool SimDfuBoard::HidReportArrives(const QByteArray& report)
{
    Moves moves;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (mode_ != Mode::HidDfu || report.size() != kHidReportSize || report[0] != '\0') {
            return true;
        }
        // A report carries an image piece while the job waits for its bytes, else a command frame.
        const QString where = loader_.ExpectsData() ? QStringLiteral("block") : QStringLiteral("frame");
        if (!FaultHitsLocked(QStringLiteral("unplug"), where)) {
            return true;
        }
        // Pulled out while the report was on its way: off both buses for good, the write fails.
        GoToLocked(Mode::Absent, 0, moves, QStringLiteral("unplug"));
    }
    Apply(moves);
    return false;
}

void SimDfuBoard::OnHidReport(const QByteArray& report)
{
    Moves moves;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (mode_ == Mode::Runtime) {
            SimFrame frame;
            const bool valid = report.size() >= 13 && static_cast<uint8_t>(report[0]) == 0x08
                               && DecodeSimFrame(report.mid(1, 12), frame) == SimFrameCheck::Ok
                               && frame.length == 12 && frame.command == 0xE11E && frame.magic == config_.loader.magic;
            QJsonObject fields;
            fields.insert(QStringLiteral("bytes"), QString::fromLatin1(report.toHex(' ')));
            fields.insert(QStringLiteral("accepted"), valid);
            JournalLocked(QStringLiteral("switch report"), fields);
            if (valid) {
                RebootLocked(Mode::Dfu, moves, QStringLiteral("switch"));
            }
        } else if (mode_ == Mode::HidDfu) {
            HidDfuReportLocked(report, moves);
        }
    }
    Apply(moves);
}

void SimDfuBoard::HidDfuReportLocked(const QByteArray& report, Moves& moves)
{
    ++hidReports_;
    if (report.size() != kHidReportSize || report[0] != '\0') {
        JournalLocked(QStringLiteral("bad report"), QJsonObject{{QStringLiteral("size"), report.size()}});
        return;
    }
    const QByteArray payload = report.mid(1);
    uint16_t crc = 0;
    uint8_t status = DfuStatus::kOk;
    SimLoaderEvent event = SimLoaderEvent::None;
    if (loader_.ExpectsData()) {
        const int n = static_cast<int>(qMin<qint64>(kHidPieceSize, loader_.Remaining()));
        status = loader_.Data(payload.left(n));
        QString argument;
        if (FaultHitsLocked(QStringLiteral("status"), QStringLiteral("block"), &argument)) {
            const int code = DfuStatus::FromText(argument.isEmpty() ? QStringLiteral("errWRITE") : argument);
            status = static_cast<uint8_t>(code < 0 ? DfuStatus::kErrWrite : code);
        }
        if (!loader_.ExpectsData()) {
            const uint8_t done = loader_.Complete();
            status = status != DfuStatus::kOk ? status : done;
            const SimLoaderJob job = loader_.Jobs().last();
            crc = job.crc;
            if (FaultHitsLocked(QStringLiteral("badcrc"), QString())) {
                crc ^= 0x5A5A;
            }
            QJsonObject fields;
            fields.insert(QStringLiteral("command"), Hex(job.command));
            fields.insert(QStringLiteral("address"), Hex(job.address, 8));
            fields.insert(QStringLiteral("bytes"), job.received);
            fields.insert(QStringLiteral("crc"), Hex(job.crc));
            fields.insert(QStringLiteral("status"), status);
            JournalLocked(QStringLiteral("image"), fields);
            event = loader_.TakeEvent();
        }
    } else {
        status = loader_.Command(payload);
        const SimLoaderJob job = loader_.Jobs().isEmpty() ? SimLoaderJob() : loader_.Jobs().last();
        JournalLocked(QStringLiteral("frame"), FrameFields(job, status));
        event = loader_.TakeEvent();
    }
    if (!FaultHitsLocked(QStringLiteral("noreply"), QString())) {
        moves.hidReply = HidReplyLocked(crc, status);
        moves.extraHidReply = FaultHitsLocked(QStringLiteral("extrareply"), QString());
    }
    if (event != SimLoaderEvent::None) {
        // The reply goes out before the board reboots.
        Moves reboot;
        AfterLoaderEventLocked(event, reboot);
        moves.leaveUsb = reboot.leaveUsb;
        moves.returnUsbMs = reboot.returnUsbMs;
        moves.hideHid = false;
        moves.showHidMs = reboot.showHidMs < 0 ? -1 : qMax(reboot.showHidMs, 2 * kHidVanishDelayMs);
        if (reboot.hideHid) {
            // Gone once the host had a moment to read the reply.
            std::weak_ptr<SimDfuBoard> self = weak_from_this();
            scheduler_.After(kHidVanishDelayMs, [self] {
                if (auto board = self.lock()) {
                    std::shared_ptr<SimDfuBoardHid> device;
                    {
                        std::lock_guard<std::mutex> lock(board->mutex_);
                        device = board->hidDevice_;
                    }
                    if (device) {
                        device->Vanish();
                    }
                }
            });
        }
    }
}

}  // namespace platform::sim
