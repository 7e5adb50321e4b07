/*
 * Forwards the DfuHost calls to one BurnCtrlDfu and holds no state of its own beyond the reference
 * to it.
 */
#pragma once
// The controller as the DFU engine sees it: its options, texts, results, messages and waits.
#include "controllers/dfu/burnctrldfu.h"
#include "controllers/dfu/dfuhost.h"

namespace BurnCtrlDfuClass {

class BurnCtrlDfu::Host final : public DfuHost {
public:
    explicit Host(BurnCtrlDfu& ctrl) : c(ctrl) {}

    // Builds a fresh copy at each call, so a copy kept across a change of the controller's options
    // goes stale. The lost-device limit is worked out here: a command line run with a connect
    // timeout of -1 gets 0.
    DfuSettings Settings() const override
    {
        DfuSettings s;
        s.chipType = c.chipType;
        s.dfuMode = c.dfuMode;
        s.cmdLine = c.IsCmdLine();
        s.multipleBurn = c.multipleBurn;
        s.autoBurn = c.autoBurn;
        s.connectTimeoutMs = c.connectTimeoutMs;
        s.lostDeviceLimitMs = c.LostDeviceLimitMs();
        s.eraseTimeoutMs = c.EraseTimeoutMs();
        return s;
    }
    // Both are references into the controller: a write through them changes its own fields, and
    // BeginConnection blanks the saved one for each burn.
    UsbDeviceInfo& Target() override { return c.usbDeviceInfo; }
    UsbDeviceInfo& Saved() override { return c.savedUsbDeviceInfo; }
    int Delay(const DfuDelay::Delay& delay) const override { return DfuDelay::Of(c.timeouts, delay); }
    QString WorkerName() const override { return c.workerName; }

    void PrintLine(const QString& text) override { c.PrintLine(text); }
    void SetResult(int code) override { c.SetResult(code); }
    // Goes further than SetResult: a station with a board underway fails that board's job, and a
    // command line run ends the program.
    void Fail(int code) override { c.FailConnection(code); }
    void Post(long msgId) override { c.PostSelf(msgId); }
    void SetConnected(bool connected) override { c.connected = connected; }
    void AddProgress(int bytes) override { c.AddProgress(bytes, 0); }

    // False means the wait was cut short, and the caller must give up its step.
    bool Pause(int ms) override { return c.SleepSliced(ms, true); }
    bool StopRequested() const override { return c.stopRequested || c.cancelFlag != 0; }

private:
    BurnCtrlDfu& c;
};

}  // namespace BurnCtrlDfuClass
