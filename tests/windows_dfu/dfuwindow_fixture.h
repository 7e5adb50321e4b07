#pragma once
// Fixtures of the USB DFU window tests: an application folder with the family's chip types, a
// simulated HID bus, scripted boxes, and a controller that records what the window asks of it.
#include "common/test_support.h"
#include "engine/burnctrl.h"
#include "platform/prompt.h"
#include "sim/simhid.h"
#include "windows/dfu/burndlgdfu.h"

#include <QMutex>
#include <QStringList>
#include <memory>

namespace dfuwindowtest {

// Notes the window's calls from the GUI thread ("SetEraseMode 1", "RequestStop", ...) and the rows it
// is handed (built on the worker, noted once they reach the test's thread: Drain). `started` and the
// busy state are the test's to set.
class RecordingDfuCtrl : public BurnCtrl {
    Q_OBJECT
public:
    explicit RecordingDfuCtrl(int chipType);
    ~RecordingDfuCtrl() override;

    void SetStarted(bool value) { started = value; }
    void SetConnected(bool value) { busy = value; }
    bool IsBusy() override { return busy; }
    int SetComParams(int baud, int dataBits, int stopBits, int parity, int flowCtrl) override;
    void SetPortType(int type) override;
    void RequestStop() override;
    void BuildBurnCmdList(const QMap<int, BinFileInfo>& files) override;
    void SetEraseMode(int mode) override;
    void StartConnect() override;
    void InitBurnCmd() override;
    int CancelFlag() const { return cancelFlag; }
    // Runs what the window queued to the worker so far and takes in what the worker noted meanwhile.
    void Drain();

    QStringList calls;
    QVector<QMap<int, BinFileInfo>> fileMaps;
    // The message handlers the worker ran, in order.
    QStringList WorkerCalls() const;

private:
    bool busy = false;
    mutable QMutex workerLock;
    QStringList workerCalls;
};

class DfuWindowTest : public ::testing::Test {
protected:
    DfuWindowTest();
    ~DfuWindowTest() override;

    // Makes the window for the chip type (which becomes the current one); `chipSettings` is its
    // config_setting.ini.
    void Open(int chipType, const QByteArray& chipSettings = QByteArray());
    template <typename T>
    T* Child(const char* name) const
    {
        T* child = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    QString Log() const;
    QStringList Items(const char* comboName) const;
    // A HID interface on the simulated bus.
    std::shared_ptr<platform::SimHidDevice> AddHid(const QByteArray& path, uint16_t vid, uint16_t pid,
                                                   const QString& product);
    // A package of `count` images of the given types in the application folder.
    QString Package(const QString& name, const QList<int>& types);
    // "title|text" of each box shown so far.
    QStringList Boxes() const;
    QString ConfigPath() const;

    testsupport::TempAppDir app;
    platform::SimHidBackend hid;
    platform::ScopedHidBackend hidGuard{&hid};
    platform::ScriptedPrompt prompts;
    platform::ScopedPrompt promptGuard{&prompts};
    std::unique_ptr<BurnDlg::BurnDlgDfu> window;
    RecordingDfuCtrl* ctrl = nullptr;  // owned by the window
    int chip = 10;
};

}  // namespace dfuwindowtest
