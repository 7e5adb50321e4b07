#pragma once
// A COM-then-DFU controller (chip type 41) against two simulated halves of one board: the board
// simulator on a pseudo-terminal plays the serial side, and a simulated USB DFU board on an in-process
// bus appears when the simulator receives the switch to DFU (the simulator creates the board's
// present file). A fake window sends the messages a window sends; a recorder keeps what the
// composite and its stages reported, in arrival order.
#include "controllers/comdfu/burnctrlcomdfu.h"
#include "common/test_support.h"
#include "dfu_fixture.h"

#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <functional>
#include <memory>

namespace comdfutest {

// What a window hands its controller: the message signal its dispatcher listens to.
class FakeWindow : public QObject {
    Q_OBJECT
public:
    void Send(long msgId) { emit SignalSendMsgInBurnDlg(msgId, 0, 0); }
signals:
    void SignalSendMsgInBurnDlg(long msgId, WPARAM wParam, LPARAM lParam);
};

// Results of the composite (its own notifications) and progress and texts of the stages.
class Recorder {
public:
    Recorder(BurnCtrlComDfuClass::BurnCtrlComDfu* composite);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    QList<int> Results() const;  // final results only (not "doing" or "waiting")
    QList<int> Progress() const;
    QString StageText(int stage) const;
    int ResultCount() const;

private:
    QList<QMetaObject::Connection> connections_;
    mutable QMutex mutex_;
    QList<int> results_;
    QList<int> progress_;
    QString texts_[2];
};

struct Image {
    const char* name;
    uint32_t address;
    int size;
    int type;  // 0 the loader
};

class ComDfuFixture : public ::testing::Test {
protected:
    static constexpr int kCom = 7;
    static constexpr int kChip = 41;

    void SetUp() override;
    void TearDown() override;

    // The board simulator on COM7 with its journal, RAM folder and the USB DFU board's present file.
    void StartSerialBoard(const QStringList& extra = {}, bool bridgeToUsb = true);
    // The USB DFU board, absent until the simulator creates its present file.
    std::shared_ptr<platform::sim::SimDfuBoard> AddUsbBoard(
        const QList<QString>& faults = {},
        const std::function<void(platform::sim::SimDfuBoardConfig&)>& adjust = nullptr);
    // Image files and their rows (loader, then two images); rows keep their contents.
    QMap<int, BinFileInfo> WriteImages(const QList<Image>& images);
    // The composite with short waits in both stages, its dispatcher on a thread of its own like a
    // window's, the fake window as owner, and a recorder.
    void MakeComposite(bool multipleBurn = false);
    // The window's Connect: 1303 and 1302 to the composite.
    void Start();
    // The window's Disconnect: 1301 and 1297, then the stop request.
    void Stop();
    // The first final result of the composite; -100 when none came in time.
    int WaitResult(int count = 1, int timeoutMs = 20000);
    QList<QJsonObject> Journal(const QString& event = QString()) const;
    QByteArray UsbFlash() const;
    int BurnRecordCount() const;
    // The stage writes its record on its own thread after it has reported the result: waits for
    // `count` records, then checks that no further one follows.
    void ExpectBurnRecords(int count);
    QString Path(const QString& name) const { return work.filePath(name); }

    testsupport::TempAppDir app;
    QTemporaryDir work;
    QProcess serialBoard;
    std::unique_ptr<dfutest::SimBench> usb;
    std::shared_ptr<platform::sim::SimDfuBoard> usbBoard;
    QByteArray usbFlashBefore;  // the old bytes the USB board's flash holds before the run (a used board)
    std::unique_ptr<FakeWindow> window;
    std::unique_ptr<BurnCtrlComDfuClass::BurnCtrlComDfu> ctrl;
    std::unique_ptr<Recorder> recorder;
    QMap<int, BinFileInfo> rows;
    QList<QByteArray> contents;
    QList<Image> images;
};

extern const QList<Image> kDefaultImages;

}  // namespace comdfutest
