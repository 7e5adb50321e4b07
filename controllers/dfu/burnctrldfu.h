#pragma once
// The USB DFU family's controller (chip types 10, 14, 20, 35, 36, 37, and 100, the default family's DFU
// transport), also the USB stage of the COM-then-DFU controller. It finds the board in one of three
// modes (plain DFU with the HID switch report, automatic DFU, HID DFU), walks the job list - a command
// frame per job, then the image, a reconnection after a loader - and ends with a result, a reset and,
// on the command line, the exit code.
//
// Threads: the burn runs on the worker thread, one step per message (1303 connect, 1309 search again,
// 1310 next job, 1311 reconnect). Setters, BuildBurnCmdList, StartNextFile, SetCancelFlag and
// RequestStop come from the window's thread. StopThread and the destructor stop the worker first and
// only then give the USB device back.
//
// As a stage (sub-controller with stage index 0 or 1) it reports results through SignalSetResult,
// counts progress from the stage's burned-size base against the stage's total, and in multiple-burn
// mode hands the station back with SignalSwitchCom once its board has left.
//
// On a station (multiple burn, not the command line) each board is burnt once: the board is taken
// ("Doing") when its device is claimed, ends with one result, pass or failure, and is then held as
// ended - by its USB serial and port path, process-wide - until it has left its place: its serial is
// gone from there for a while (a board that re-enumerates keeps its serial) or another board sits
// there. Only then does the station report the board gone (Waiting), give up its claim and search for
// its next board, without a time-out; the board, should it come back, is a new one. A board that leaves
// in the middle of its burn ends its run there with a failure: gone longer than a re-enumeration, or
// back in its ROM while the station waits for its loader (put back, or it lost its power). The window's
// batch calls (a result change, a stop and the connect after it) never let go of an ended board; the
// station's disconnect does, unless "Disconnect all" parked the station with it (ParkEndedBoard).
#include "controllers/dfu/dfuboard.h"
#include "controllers/dfu/dfujoblist.h"
#include "engine/burnctrl.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QString>

#include <atomic>
#include <memory>

class DfuEngine;
class QIODevice;

namespace BurnCtrlDfuClass {

class BurnCtrlDfu : public BurnCtrl {
    Q_OBJECT
public:
    static constexpr int kProgressFull = 0x7fff;
    static constexpr int kMaxReplyRetries = 10;
    // Results of a burn besides 0 and the load codes.
    static constexpr int kResultDoing = -2;
    static constexpr int kResultWaiting = -3;
    static constexpr int kResultUsbFailed = 74;
    static constexpr int kResultBoardLeft = 75;  // chip type 20 in a window: the board left during the last frame
    static constexpr int kStopped = 3215;
    static constexpr int kEmptyImage = 51;
    static constexpr int kImageUnreadable = 66;  // an image's file cannot be opened, or it changed
    static constexpr int kExportRefused = -16;

    explicit BurnCtrlDfu(int chipType, QObject* parent = nullptr);
    ~BurnCtrlDfu() override;
    // The board erases an image's burn size before it writes it.
    // What the board does with each image: the frames the job list would send, with their erase
    // fields (an image's burn size rounded up to 4 KiB, or the whole chip).
    BurnListRule GetBurnListRule() const override;


    // ---- BurnCtrl ----------------------------------------------------------------------------------
    void ResetUIAndFSM() override;
    bool OpenComPort() override;
    // Sends one command frame (HID report in HID DFU).
    int SendData(const char* data, quint64 length) override;
    // Downloads the current job's image: 0 or a result code.
    int StartBurn() override;
    // Prints "Start burning " and posts the current job to the worker (any thread).
    int StartNextFile() override;
    void BuildBurnCmdList(const QMap<int, BinFileInfo>& files) override;
    void SetEraseMode(int mode) override;
    void SetOnlyEraseAll(bool only) override;
    void ResetDevice() override;
    void InitProgress() override;
    void StopThread() override;
    void StartConnect() override;
    bool IsBusy() override;
    // The erase-all job of the list (only-erase-all) starts like a burn.
    void EraseAll() override;
    void CommonAction1() override;
    void CommonAction2() override;
    void CommonAction3() override;
    // Reading flash back is not possible over USB DFU: refused.
    void SlotExport(WPARAM request) override;
    // A station's window may set Waiting at a batch's start; a board being burnt keeps its Doing.
    void SlotSetResult(WPARAM code) override;
    // A station watching the board it ended goes on watching it through "Disconnect all" (it knows the
    // board by its USB serial at its port path), so the next "Connect all" holds it instead of burning
    // it again; should the board leave meanwhile, the station stops there.
    bool ParkEndedBoard() override;
    bool ResumeParkedBoard() override;
    bool IsParked() const override { return parked; }

    // ---- Progress --------------------------------------------------------------------------------------
    // Counts `bytes` against `total` (0: the sizes of every image row; a stage: its own total) and shows
    // the value on the 0 to 0x7fff scale.
    void AddProgress(int bytes, qint64 total);

    // ---- Settings of the chip's config_setting.ini ------------------------------------------------------
    // erase_config/eraseTimeout: how long a command frame may keep the board busy (50000 when absent).
    int ReadEraseTimeout() const;
    // remove_dfu/isRemoveDFU: remove the board's device instance after the burn.
    bool ReadRemoveDfuSetting() const;
    void SetRemoveDfuAfterBurn(bool remove) { removeDfuAfterBurn = remove; }

    // ---- Queries (the worker is idle, or from the worker) ----------------------------------------------
    QString ClaimedSerial() const;
    int TransferSize() const;
    bool IgnoresStatusErrorAfterCompletion() const;
    const UsbDeviceInfo& SavedUsbDeviceInfo() const { return savedUsbDeviceInfo; }
    int CurrentJobIndex() const { return currentImageIndex; }
    const QStringList& Jobs() const { return commandList; }
    // What the image name "-" reads (tests); by default the process's standard input.
    void SetStandardInput(QIODevice* input);

private:
    class Host;
    enum class HidWait { GoOn, Done, Failed };

    DfuJobOptions JobOptions() const;
    QVector<ImageFlashWork> PlanImages(const QVector<BinFileInfo>& images) const;

    // ---- Stations (burnctrldfu_station.cpp) ----
    // A station, or a station's DFU stage.
    bool IsStation() const { return multipleBurn && !IsCmdLine(); }
    bool IsStandaloneStation() const { return IsStation() && !isSubCtrl; }
    // A station's connect: the search for its next board, or the watch of the board it has ended.
    void ResumeStation();
    // A stage's connect while its board is being burnt (nothing to do) or watched (the watch goes on);
    // also a parked station's.
    void ResumeStage();
    // The station's periodic step on the worker: one search pass or one look at the ended board.
    void StationPass();
    void StationSearchPass();
    void WatchEndedBoard();
    // One look at a board's place: true once the board has left it (another board sits there, or its
    // serial has been away longer than `awayMs`). `absent` times the board's absence; `seenAt` gets
    // where the board was seen (bus << 8 | address), 0 when it was not there.
    bool HasLeftItsPlace(const DfuBoardIdentity& board, QElapsedTimer& absent, int awayMs, quint32* seenAt = nullptr);
    // How long a board may be away before it counts as gone: one the station sent away to re-enumerate
    // may take a slow hub's time, any other a re-enumeration's.
    int AwayBoundMs(bool rebooting) const;
    // The board being burnt has left its place in the middle of its burn (it did not come back from a
    // re-enumeration, or came back in its ROM, powered on again): its run ends with a failure and the
    // station goes on to its next board, which may be the same board put back, burnt from the start.
    bool UnderwayBoardHasLeft();
    // With `mayComeBack` (it was away longer than the station waits for it) a station holds it as ended:
    // a slow board may still come back running the loader it was sent away with, which is the board
    // that has just failed, not a new one; one back in its ROM, or another board, is taken at once.
    void EndBoardThatLeft(bool mayComeBack);
    // The ROM's release of a board sent away to start its loader: the release it showed as it took the
    // loader, unless a loader of the line has come back under that one (it ran a loader already); -1
    // then.
    int RomReleaseTellingRomApart(int release) const;
    // The board the station waits for shows its ROM's release again instead of its loader's.
    int BoardCameBackInRom();
    // A search pass found the board that failed on its way to its loader back in that loader after it
    // had counted as gone (lateLoaderBoard): it is held as ended again, with no second run or result.
    bool HoldsLateLoaderBoard();
    void StartStationPasses();
    void StopStationPasses();
    // The board the station has taken is burnt from now on: "Doing".
    void BeginBoard();
    void ReportDoing();
    // Before the final result goes out: the claimed board is held as ended.
    void HoldEndedBoard();
    // After the final result and the reset: the ended board is watched (a stage without one hands the
    // station back at once).
    void AfterBoardEnded();
    void BoardLeft();
    // The parked station's board has left: the station stops, as "Disconnect all" would have stopped it.
    bool EndParkedStation();
    void ForgetEndedBoard();
    // A stop cut the burn of the taken board short, before its result: the board is let go.
    void AbandonBoard();
    // After the reset that follows a board's result, its tile keeps the bar of that board: full for a
    // pass, where the burn stopped for a failure.
    void KeepEndedBoardProgress(bool passed);
    // The start of every connection: what the last one found is forgotten.
    void BeginConnection();
    // The longest a device lost after a reset is searched for; 0: until the burn is stopped.
    int LostDeviceLimitMs() const;
    // The reset of the run, which keeps a station's ended board (ResetUIAndFSM lets it go).
    void EndRun();

    // ---- Connection (burnctrldfu_connect.cpp) ----
    int ConnectDfuDevice();
    HidWait WaitForHidDevice();
    void PrintDfuBanner();
    int SearchIntervalMs() const;
    // A station's stage: how long the USB side of the board its serial stage switched may take to show.
    int UsbSideShowsWithinMs() const;
    // A connection step failed: the result is set and the command line ends with it.
    void FailConnection(int code);

    // ---- Jobs (burnctrldfu_jobs.cpp) ----
    void ContinueJob();
    void AfterImageDownload(int result);
    // A resend of the job after the board's HID reply did not hold the image's CRC: ten times, then one
    // reconnection, then the burn fails.
    void RetryAfterCrcMismatch();
    void FinishDfuBurn();
    void PrintDfuSummary();
    // A job failed: result, failure signal, controller reset and, on the command line, the end.
    void FailJob(int result);
    // The failure's result and word, the failure signal, the reset and the bar the board leaves.
    void ReportFailure(int code);
    int FailureCode(int result) const;
    void RefuseExport();
    qint64 SumOfFileSizes() const;
    bool AlwaysSendsFrames() const;
    // An image job comes after the current one.
    bool ImageJobFollows() const;
    int EraseTimeoutMs() const;
    // Where the board is, for its burn record: the station's USB location, else the USB port (or HID
    // interface) of the device found, else the ids searched for.
    QString RecordLocation() const;
    // The burn's images are taken from their files as the board's burn begins: from then on nothing is
    // read from them again. Rows read from standard input ("-") are read at their load. False, with a
    // user text naming the file and why, when a file cannot be taken.
    bool TakeImageSources(QString& error);
    // Where the loader reads the current job's image: the taken source of `path` (or the decrypted
    // package in memory). False when the burn holds no bytes of it.
    bool PointLoaderAtSource(const QString& path);

    std::unique_ptr<Host> host;
    std::unique_ptr<DfuEngine> engine;  // after host: it holds a reference to it
    int replyRetryCount = 0;
    int resumeJobIndex = -1;  // the job that follows a loader sent again between images
    bool crcReconnected = false;
    bool removeDfuAfterBurn = false;
    bool lastFrameNoReply = false;
    bool lastFrameFailed = false;  // the current job's frame was sent, needed an answer and failed
    QString workerName;
    // Stations (worker thread).
    QTimer* stationTimer = nullptr;
    DfuBoardIdentity endedBoard;
    QElapsedTimer endedBoardAbsent;  // valid while the ended board is away from its place
    QElapsedTimer underwayAbsent;    // valid while the board being burnt is away from its place
    // The device release the board showed when it took its loader (its ROM's), while the station waits
    // for the loader to come back; -1 otherwise. A board that shows it again is not running its loader.
    int romRelease = -1;
    // The serial of the board whose last run ended when it came back in its ROM after its loader; a
    // second time in a row means its loader does not start.
    QString romComeback;
    // The board being burnt came back running its loader under another release than its ROM's: the
    // ROM's, which tells the board powered anew from it; -1 otherwise.
    int boardRomRelease = -1;
    // The current job's frame went through and sends the board away to re-enumerate (a reset, a switch).
    bool lastFrameReboots = false;
    // The ended board was sent away to re-enumerate by its last frame and has not been seen back since:
    // neither after an absence nor at another address than the one it had.
    bool endedBoardRebooting = false;
    quint32 endedBoardAddress = 0;  // where the ended board's device was at its end
    // The release the ended board showed as it took the loader it never came back from: its ROM's,
    // which tells it put back (unless a loader of the line has come back under it); -1 otherwise.
    int endedBoardLoaderFrom = -1;
    // The ended board failed on its way to its loader and has not been seen back since.
    bool endedBoardAwaitingLoader = false;
    // Such a board that counted as gone before it came back (its serial, its place, its ROM's release):
    // found at its place under another release, however late, it is back in that loader. Forgotten
    // once the station takes a board.
    DfuBoardIdentity lateLoaderBoard;
    bool boardUnderway = false;      // a board has been taken and has no result yet
    bool searchCut = false;          // the last search for the board ended on a stop request
    int shownProgress = -1;          // the bar's value for the current board; -1 before it has one
    // Read by the window's thread for a park: the worker holds an ended board (endedBoard is known).
    std::atomic<bool> holdingEndedBoard{false};
    std::atomic<bool> parked{false};
    QMutex parkLock;  // a park and the ended board's leave are taken one after the other
};

}  // namespace BurnCtrlDfuClass
