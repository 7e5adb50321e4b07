#pragma once
// Fixtures of the multi-station tests: a controller that records, in order, what a station does to it,
// creators that put it into the factory for every family, and a station or window with its children
// open to the tests.
#include "../windows_wifi/wifi_fixtures.h"

#include "engine/burnctrl.h"
#include "multiburn/multipleburndlgforone.h"

#include <QList>
#include <QMutex>
#include <QPair>
#include <QPointer>
#include <QStringList>
#include <atomic>
#include <functional>

namespace stationtest {

// Records a station's dealings with its controller as one timeline. The virtual operations and the
// station's messages are noted as they come ("BuildBurnCmdList 0=a.bin", "send 1303 0 0"); an image
// list built on the worker is noted among the worker's calls instead, in the worker's order; the plain
// setters, which a subclass cannot see, are noted by the value they changed ("SetAutoBurn 1"), all
// that changed since the previous entry, in the order of the controller's settings. A value is seen
// only when it differs from the one before: the recorder starts from values no test pushes.
class RecordingStationCtrl : public BurnCtrl {
    Q_OBJECT
public:
    // With stages, it owns a serial and a DFU stage that record too (the COM-then-DFU family).
    RecordingStationCtrl(int chipType, bool withStages);
    ~RecordingStationCtrl() override;

    // The timeline so far, with what changed since the last entry.
    QStringList Timeline();
    void ClearTimeline();
    // Notes what changed, then the entry.
    void Note(const QString& entry);
    RecordingStationCtrl* Stage(int index) const { return static_cast<RecordingStationCtrl*>(stageCtrls[index]); }

    int SetComParams(int baud, int dataBits, int stopBits, int parity, int flowCtrl) override;
    void BuildBurnCmdList(const QMap<int, BinFileInfo>& files) override;
    void SetBootMode(int mode) override;
    void SetEraseMode(int mode) override;
    void SetMultipleBurn(bool multiple) override;
    void SetLoaderInfo(const QString& path, int address) override;
    void SetParameterSaveInfo(const QString& path, ulong value) override;
    bool OpenComPort() override;
    void SetCancelFlag(int flag) override;
    void CancelBurn() override;
    void RequestStop() override;
    // On the worker: a connect marks the controller started; the messages it handled are kept apart.
    void StartConnect() override;
    void InitBurnCmd() override;
    void ResetUIAndFSM() override;
    QStringList WorkerCalls() const;

    // Whether OpenComPort succeeds; a failure reports as the base class does in station mode.
    bool openResult = true;
    // A family that keeps watching the board it has ended through "Disconnect all" (while started).
    std::atomic<bool> holdsEndedBoard{false};
    bool ParkEndedBoard() override;
    bool ResumeParkedBoard() override;
    bool IsParked() const override { return parked; }
    // A family that is not "started" between two boards.
    void SetStarted(bool value) { started = value; }
    bool IsMultipleBurn() const { return multipleBurn; }
    McuConnectParam McuParam() const { return mcuTransferSettings; }
    ChipIdAddrInfo ChipIdAddr() const { return chipIdAddrInfo; }
    MainAreaInfo MainFlash() const { return mainFlashInfo; }
    SramAddrInfo Sram() const { return sramAddrInfo; }
    UsbDeviceInfo UsbInfo() const { return usbDeviceInfo; }
    QMap<int, BinFileInfo> LastFiles() const
    {
        QMutexLocker lock(&workerLock);
        return lastFiles;
    }
    const uint8_t* ImageData() const { return memoryImageData; }
    int ImageSize() const { return memoryImageSize; }
    bool UsesImage() const { return useMemoryImage; }
    int ConnectTimeout() const { return connectTimeoutMs; }

    // Emits from the controller as its worker would.
    using BurnCtrl::EmitInsertPlainText;
    void EmitOpenComFail() { emit SignalOpenComFail(); }

private:
    QList<QPair<QString, QString>> Values() const;
    void StartFromUnusedValues();

    std::atomic<bool> parked{false};
    QList<QPair<QString, QString>> lastValues;
    QStringList timeline;
    mutable QMutex workerLock;
    QMap<int, BinFileInfo> lastFiles;  // under workerLock
    QStringList workerCalls;
};

// Puts RecordingStationCtrl into the factory for every family (stages for COM-then-DFU); the
// Wi-Fi family gets its engine controller back afterwards, the others none.
class StationCreators {
public:
    StationCreators();
    ~StationCreators();
    StationCreators(const StationCreators&) = delete;
    StationCreators& operator=(const StationCreators&) = delete;

    QList<QPointer<RecordingStationCtrl>> made;
    RecordingStationCtrl* Last() const { return made.isEmpty() ? nullptr : made.last().data(); }
};

// "send <id> <wParam as signed> <lParam>" for each message the station sends, into the controller's
// timeline; "update list" for each SignalUpdateList.
void RecordStation(BurnDlg::MultipleBurnDlgForOne& station, RecordingStationCtrl& ctrl);

// The station's child named `name`.
template <typename T>
T* Child(const QObject& parent, const char* name)
{
    T* child = parent.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// A station set up as the window sets every station up, with values the recorder can tell apart.
void FillStation(BurnDlg::MultipleBurnDlgForOne& station, int chipType, const QString& file, uint8_t* image);

}  // namespace stationtest
