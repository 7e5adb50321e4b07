#pragma once
// The HID interface of a simulated DFU board on the simulated HID bus: every report written to it
// goes to the board, which answers through the device's input reports.
#include "sim/simhid.h"

#include <memory>

namespace platform::sim {

class SimDfuBoard;

class SimDfuBoardHid : public SimHidDevice {
public:
    SimDfuBoardHid(const QByteArray& path, uint16_t vid, uint16_t pid, uint16_t usagePage, uint16_t usage,
                   const QString& product, std::weak_ptr<SimDfuBoard> board);

protected:
    bool OutputReportArrives(const QByteArray& report) override;
    void OnOutputReport(const QByteArray& report) override;

private:
    std::weak_ptr<SimDfuBoard> board_;
};

}  // namespace platform::sim
