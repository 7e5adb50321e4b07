/*
 * Passes the output reports of a simulated HID interface on to its board through a weak pointer,
 * so the interface does not own the board.
 */
#include "sim/simdfuboardhid.h"

#include "sim/simdfuboard.h"

namespace platform::sim {

SimDfuBoardHid::SimDfuBoardHid(const QByteArray& path, uint16_t vid, uint16_t pid, uint16_t usagePage, uint16_t usage,
                               const QString& product, std::weak_ptr<SimDfuBoard> board)
    : SimHidDevice(path, vid, pid, usagePage, usage, product), board_(std::move(board))
{
}

bool SimDfuBoardHid::OutputReportArrives(const QByteArray& report)
{
    auto board = board_.lock();
    // With the board gone the write still completes and its report goes nowhere.
    return !board || board->HidReportArrives(report);
}

void SimDfuBoardHid::OnOutputReport(const QByteArray& report)
{
    if (auto board = board_.lock()) {
        board->OnHidReport(report);
    }
}

}  // namespace platform::sim
