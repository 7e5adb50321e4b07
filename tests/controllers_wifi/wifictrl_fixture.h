#pragma once
// A Wi-Fi controller with its writes recorded and the device's bytes fed in by hand, on its own worker
// thread, with shortened waits.
#include "controllers/wifi/wififrames.h"
#include "foundation/chiptype.h"
#include "wifi_test_support.h"

#include <gtest/gtest.h>
#include <memory>

namespace wifitest {

class CtrlFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        wifitest::UseChip(app, 3);
        Make(3);
    }

    void Make(int chipType)
    {
        ctrl.reset();  // before its receiver: the worker may still be reporting
        reports.reset();
        ctrl = std::make_unique<TestWifiCtrl>(chipType);
        ctrl->UseShortDelays();
        reports = std::make_unique<Reports>(ctrl.get());
        ASSERT_TRUE(ctrl->StartWorkerThread(true));
    }

    QByteArray Reply(uint8_t status, uint8_t code = 0) const { return wifitest::ReferenceReply(g_frameMagic, status, code); }

    void SetState(int s)
    {
        ctrl->OnWorker([&] { ctrl->SetState(s); });
    }
    void Connected()
    {
        ctrl->OnWorker([&] {
            ctrl->started = true;  // a connect began it
            ctrl->connected = true;
            ctrl->SetState(7);
        });
    }
    void Tick(int n = 1)
    {
        ctrl->OnWorker([&] {
            for (int i = 0; i < n; ++i) {
                ctrl->StartConnectTimerOut();
            }
        });
    }
    int StartNext()
    {
        int r = -1;
        ctrl->OnWorker([&] { r = ctrl->StartNextFile(); });
        return r;
    }
    QString WriteImage(const QString& name, const QByteArray& bytes) { return app.writeFile(name, bytes); }
    bool WaitForState(int s, int ms = 3000)
    {
        return testsupport::WaitFor([&] { return ctrl->GetState() == s; }, ms);
    }
    QByteArray TakeSent()
    {
        const QByteArray sent = ctrl->Sent();
        ctrl->ClearSent();
        return sent;
    }
    QByteArray ConfiguredFrame(uint16_t command) const
    {
        return WifiFrames::SettingsFrameWithCommand(g_baudSwitchFrames[1], command);
    }

    testsupport::TempAppDir app;
    // Declared before the controller, so the controller and its worker go first.
    std::unique_ptr<Reports> reports;
    std::unique_ptr<TestWifiCtrl> ctrl;
};

}  // namespace wifitest
