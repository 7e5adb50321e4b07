#pragma once
// The fixture of the USB DFU line's fixed rows (chip types 36 and 20): the boards in place, the window
// opened from the USB DFU window with one station per place, and "Connect all" clicked. A row file adds
// its rows.
#include "dfu_line_window.h"
#include "line_usbrows.h"

namespace dfuline {

class DfuRowLine : public usbrows::UsbRowLine {
protected:
    explicit DfuRowLine(const usbrows::Timing& timing);

    void TearDown() override;
    const testsupport::TempAppDir& App() const override { return window.App(); }
    BurnDlg::MultipleBurnDlg* OpenLine(const usbrows::Row& row) override;

    DfuWindowLine window;
};

}  // namespace dfuline
