#pragma once
// Fixtures of the Wi-Fi window tests: an application folder with the family's chip types and a COM
// folder of its own, a controller that records what the window asks of it, creators that put it into
// the factory, and a window subclass that opens the members the tests look at.
#include "common/test_support.h"
#include "engine/burnctrl.h"
#include "mainwindow/binfilemodel.h"
#include "platform/prompt.h"
#include "windows/wifi/wifiburndlg.h"

#include <QByteArray>
#include <QMap>
#include <QMutex>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>
#include <atomic>
#include <functional>

class QWidget;

namespace wifitest {

// The chip-type table holds wifi3 (3), wifi4 (4), wifi16 (16) and wifi31 (31) with `current` in use;
// COM ports are looked up in a folder of the test's own (empty at first).
class WifiAppDir : public testsupport::ComPortAppDir {
public:
    explicit WifiAppDir(int current = 3, const QByteArray& chipSettings = QByteArray());
};

// Runs everything queued to the controller's worker so far (messages and requests), and delivers on
// the test's thread what the worker handed back meanwhile (answers, notes): a barrier, bounded.
void DrainWorker(BurnCtrl* ctrl);

// Notes the window's calls. Busy while its state is 9; `started` is under the test's control. The
// messages it receives run on its worker thread and are noted under a lock. The calls a window's
// request makes on the worker are noted in `calls` too, in the worker's order, once they reach the
// test's thread (DrainWorker); so are the image lists.
class RecordingWifiCtrl : public BurnCtrl {
    Q_OBJECT
public:
    explicit RecordingWifiCtrl(int chipType);
    ~RecordingWifiCtrl() override;

    void SetBusy(bool busy) { SetState(busy ? 9 : 0); }
    void SetStarted(bool value) { started = value; }

    bool OpenComPort() override;
    bool OpenTcpPort() override;
    int SetComParams(int baud, int dataBits, int stopBits, int parity, int flowCtrl) override;
    void SetIpPort(const QString& ip, int port) override;
    void SetPortType(int type) override;
    void RequestStop() override;
    int StartNextFile() override;
    void BuildBurnCmdList(const QMap<int, BinFileInfo>& files) override;
    void SwitchToDfu() override;
    void SetEraseMode(int mode) override;
    void StartConnect() override;
    void InitBurnCmd() override;

    // Calls in order ("SetComParams 115200 8 0 0 0", "OpenComPort 12", ...); only the test's thread
    // touches the list.
    QStringList calls;
    // DrainWorker on this controller.
    void Drain() { DrainWorker(this); }
    // The message handlers the worker ran, in order.
    QStringList WorkerCalls() const;
    QVector<QMap<int, BinFileInfo>> fileMaps;
    // When each map came, counted over all controllers.
    QVector<int> handOverOrder;
    static int handOverCount;
    int nextFileResult = 0;
    bool openResult = true;
    bool AutoBurn() const { return autoBurn; }
    bool AutoDisconnect() const { return autoDisconnect; }
    int ConnectInterval() const { return connectIntervalMs; }
    const uint8_t* HeldImage() const { return memoryImageData; }
    bool UsesImage() const { return useMemoryImage; }
    // The connect message keeps the worker reading the lent memory image until the controller stops.
    bool readImageUntilStopped = false;
    std::atomic<bool> readingImage{false};

protected:
    // Runs `note` at once on the test's thread (the controller's own), else queues it there, in order.
    void OnTestThread(std::function<void()> note);
    void Note(const QString& call);

private:
    mutable QMutex workerCallsLock;
    QStringList workerCalls;
};

// Puts RecordingWifiCtrl into the factory for the Wi-Fi family and, when asked, for USB DFU; without
// it the DFU kind makes no controller, as in this build. Restores the real Wi-Fi controller.
class RecordingCreators {
public:
    explicit RecordingCreators(bool withDfu = false);
    ~RecordingCreators();
    RecordingCreators(const RecordingCreators&) = delete;
    RecordingCreators& operator=(const RecordingCreators&) = delete;

    RecordingWifiCtrl* main = nullptr;
    RecordingWifiCtrl* dfu = nullptr;
    QList<int> requested;  // chip types asked for, in order
};

// The window with its members open to the tests.
class Window : public BurnDlg::WifiBurnDlg {
public:
    explicit Window(int chipTypeId);
    ~Window() override;

    template <typename T>
    T* Child(const char* name) const
    {
        T* child = findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    ::BurnDlg::BinFileModel* Model() const { return binFileModel; }
    // Fills the table directly, every row checked unless said otherwise.
    void SetRows(const QVector<BinFileInfo>& rows, const QVector<bool>& checks = {});
    QVector<bool> Checks() const;
    QString LogText() const;

    using ::BurnDlg::WifiBurnDlg::actionAbout;
    using ::BurnDlg::WifiBurnDlg::actionChangeChip;
    using ::BurnDlg::WifiBurnDlg::actionImportConfig;
    using ::BurnDlg::WifiBurnDlg::actionSaveConfig;
    using ::BurnDlg::WifiBurnDlg::actionSettings;
    using ::BurnDlg::WifiBurnDlg::burnCtrl;
    using ::BurnDlg::WifiBurnDlg::chipType;
    using ::BurnDlg::WifiBurnDlg::comboBurnInterval;
    using ::BurnDlg::WifiBurnDlg::configTimer;
    using ::BurnDlg::WifiBurnDlg::eraseModeIndex;
    using ::BurnDlg::WifiBurnDlg::mainBurnCtrl;
    using ::BurnDlg::WifiBurnDlg::secondBurnCtrl;
    using ::BurnDlg::WifiBurnDlg::settingDlgMode;
    using ::BurnDlg::WifiBurnDlg::tableMenu;
    using ::BurnDlg::WifiBurnDlg::transportKind;
    using ::BurnDlg::WifiBurnDlg::memoryImage;
    using ::BurnDlg::WifiBurnDlg::useMemoryImage;
    using ::BurnDlg::WifiBurnDlg::eventFilter;
    using ::BurnDlg::BurnDlg::actionChinese;
    using ::BurnDlg::BurnDlg::actionEnglish;
};

// A scripted prompt installed for the test's lifetime.
class Prompts : public platform::ScriptedPrompt {
public:
    Prompts() : guard_(this) {}
    // "title|text" of every box, in order.
    QStringList Boxes() const;

private:
    platform::ScopedPrompt guard_;
};

// The message ids of a spy on SignalSendMsgInBurnDlg.
QList<long> MessageIds(const QSignalSpy& spy);

// One image record.
BinFileInfo Image(const QString& path, const QString& name, int size, int type = 1,
                  const QString& burnAddr = QStringLiteral("0"));

// One image of a test package: its file name, flash address, size and image type.
struct PackagePart {
    const char* name;
    uint32_t address;
    int size;
    int type;
};

// Images of random bytes (seeded by each part's address plus `seed`) written into the folder (a part
// whose name an earlier part has, as "<index>-<name>"), their rows, and the package built from them at
// `packagePath`; `built` says whether the package was built.
struct TestPackage {
    BinFileMap rows;
    QList<QByteArray> images;
    QStringList names;
    bool built = false;
};
TestPackage BuildPackage(WifiAppDir& app, const QVector<PackagePart>& parts, quint32 seed, const QString& packagePath);

}  // namespace wifitest
