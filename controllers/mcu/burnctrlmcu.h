#pragma once
// The MCU's burn controller (chip type 28). The burn library owns the link to the chip (a serial
// port, USB in four modes, or a JTAG/SWD debugger); the controller opens it, checks the chip id,
// burns images (erase, download, read-back comparison, optional start), reads ranges back into files,
// erases ranges and reads and writes the parameter and info areas, and turns the library's results
// into log lines, message boxes, signals and result codes.
//
// Threads: every message (1301, 1303, 1314-1320) runs on the worker and blocks in the library until
// done. The setters, BuildBurnCmdList, SetLoaderInfo and CancelBurn come from the window's thread;
// the setters of this class store under a lock and each job takes a snapshot when it starts. The
// library's callbacks arrive on any thread through BurnLibRouter and only emit signals.
//
// For the windows and stations: IsStarted() holds from a connect (1303) until 1301; the connection
// state follows SignalSetConnectStatus. Log lines come as SignalSetLog(text, false, colour) (red
// failures, green successes, black notes), message boxes as SignalSetTips(title, text). A station
// follows the line rule (burnctrlmcu_station.cpp): it burns each board once, watches it until the
// library reports no board there, then waits for the next one without a time-out.
#include "controllers/mcu/mcuimagesend.h"
#include "engine/burnctrl.h"
#include "engine/library/endedboardwatch.h"
#include "engine/library/heldlinknotice.h"
#include "engine/library/librarydevice.h"
#include "engine/library/portclaim.h"
#include "foundation/runscratch.h"
#include "platform/burnlib.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QPair>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QTemporaryDir;
class QTimer;

namespace EmbervoxSpace {

class BurnCtrlMcu : public BurnCtrl {
    Q_OBJECT
public:
    static constexpr int kChipType = 28;
    // Chip codes that change the flow.
    static constexpr int kAllInOneChip = 0x30001;
    static constexpr int kAutoRecognitionChip = 0x40000;
    static constexpr int kRollbackChip = 0x40005;
    static bool IsLoaderChip(int chipCode) { return chipCode >= 0x40001 && chipCode <= 0x40003; }
    // Connection types (the window's transfer methods).
    enum ConnectType { kUart = 0, kUsb = 1, kJtag = 2, kSwd = 3, kSpi = 4, kI2c = 5, kCan = 6 };
    // Results.
    static constexpr int kResultWaiting = -3;
    static constexpr int kResultDoing = -2;
    static constexpr int kResultPass = 0;
    static constexpr int kResultFail = -16;

    explicit BurnCtrlMcu(int chipType, QObject* parent = nullptr);
    ~BurnCtrlMcu() override;

    // ---- Overrides of the base ----
    void ResetUIAndFSM() override;   // 1301: closes the device; IsStarted() becomes false
    void StartConnect() override;    // 1303
    void McuReopen() override;       // 1317
    int StartBurn() override;        // 1318
    void EraseAll() override;        // 1315 (command line): erases the main area
    void CancelBurn() override;      // any thread
    void SetResult(int code) override;
    void BuildBurnCmdList(const QMap<int, BinFileInfo>& files) override;
    void SetLoaderInfo(const QString& path, int address) override;
    void InitBurnCmd() override;     // command line: reads the run's chip description
    bool OpenComPort() override { return true; }  // the library opens the link itself
    // Every file type goes to flash at its burn address (a loader entry too, but over a debugger); the
    // boot ROM's download is erased for first, from its address, rounded up to the erase unit; nothing
    // is erased for an image in SRAM (mcuimagesend.h). Read from the settings the controller holds now.
    BurnListRule GetBurnListRule() const override;
    // An image whose erase reaches into a protect area, or a list whose every image lies inside the
    // first one.
    QString FamilyListProblem(const BinFileMap& images, bool mustWrite) const override;
    void SlotExport(WPARAM request) override;      // 1314
    void SlotEraseMemory(WPARAM request) override;  // 1316
    void SlotGetParameter(WPARAM request, LPARAM tag) override;  // 1319
    void SlotSetParameter() override;               // 1320

    // The parameter dialog's setters (window thread).
    void SetTotalDigits(int bits) override;
    void SetParamStartAddress(ulong address) override;  // 32 bits kept
    void SetProtectionPara(const ParameterInfo& info) override;
    void SetChipModeName(const QString& name) override;
    void SetIsInfoPart(bool infoPart) override;
    void SetInfoArea(int area) override;
    void SetParameterInfoList(const QList<ParameterInfo>& parameters, const QList<ParameterInfo>& unlockEntries,
                              const QList<ParameterBuff>& buffers) override;
    void SetParameterSaveInfo(const QString& path, ulong eraseBase) override;
    void SetIsParameterReset(bool reset) override;

    // Chip ids the connected chip must have (the model of the command line or of a station's line);
    // empty: any (the single-board window picks the model from the id itself).
    void SetExpectedChipIds(const QList<uint32_t>& ids) override;
    // What an erase of everything (1315) erases; empty: the whole main area.
    void SetEraseAllRanges(const QList<AddrRange>& ranges);
    // The images as the burn file lists them, where the rows of the burn are pieces of them (an image
    // cut around a protect area): the file is checked against these as a burn begins. Empty: the rows.
    void SetSourceImages(const QMap<int, BinFileInfo>& images);
    // Why the command line's chip description could not be used; empty when it could.
    QString HeadlessError() const;
    // The rows a burn takes, as the controller holds them now: on the command line, the file's rows as
    // InitBurnCmd made them (the model's target address, a HEX file's image, the pieces around the
    // protect area).
    QMap<int, BinFileInfo> BurnRows() const { return FileMap(); }

    // Read-back files ("uploadFileTemp.bin", "Readback.bin", a station's probe): in a folder of this
    // controller's own in config_mcu/temp (foundation/runscratch.h), so no other controller, window or
    // run of the program from the same folder ever reads its bytes; removed with the controller and at
    // the end of a command-line run. Worker thread. Empty when the folder cannot be made.
    QString ScratchFile(const QString& baseName);
    // A file of this controller's own (ScratchFile) the user reads under `userPath` as well: written
    // there as a burn begins, once the run holds its link (RunScratch::PublishCopy).
    void SetUserCopy(const QString& file, const QString& userPath);
    // MCU devices open in this process (the library's log reaches a window only while one is).
    static int OpenDeviceCount();

    // The library's callbacks for this controller's device (routed by BurnLibRouter).
    void OnBurnLibLog(const char* info, const char* debug);
    void OnBurnLibProgress(int percent);

private:
    // One image as the burn hands it to the library.
    struct Image {
        QString path;         // the whole file, or a copy of the entry's bytes
        QByteArray libPath;   // GBK
        uint32_t address = 0;
        qint64 length = 0;
        int fileType = 1;
        bool skipped = false;  // a loader entry over the debugger
    };
    // What the progress callback reads, written by the worker.
    struct ProgressState {
        bool station = false;
        bool cmdLine = false;
        bool verify = false;
        bool listHasLoader = false;
        bool loaderChip = false;
        QList<uint32_t> sizes;
        int lastPercent = -1;
    };
    // The parameter dialog's settings.
    struct ParameterSettings {
        int totalDigits = 0;
        uint32_t startAddress = 0;
        ParameterInfo protection;
        QString chipModelName;
        bool isInfoPart = false;
        int infoArea = 0;
        QList<ParameterInfo> parameters;
        QList<ParameterInfo> unlockEntries;
        QList<ParameterBuff> buffers;
        QString savePath;
        bool resetAfterWrite = false;
    };

    // ---- Connection (burnctrlmcu_connect.cpp) ----
    // Connects for a job; false when it failed (it has reported).
    bool Connect();
    // The chip id check of a connect on the open device; false (reported, device closed, -16) on failure.
    bool CheckConnectedChip();
    bool OpenDevice();
    // The library's open for the connection type, without texts or results; null when none answered.
    // Over UART the port is claimed first (engine/library/portclaim.h): a port another run holds is not
    // opened, and `portRefusal` says why.
    platform::BurnHandle OpenLink();
    // Lets go of the claimed port, unless a station holds it until it is stopped.
    void ReleasePortUnlessStation();
    platform::BurnHandle OpenJtagDevice();
    bool FinishOpen(int chipCode);
    bool ReadChipId(uint32_t& id);
    void CloseDevice(bool status);
    void CloseAndFail();
    // The board's failure: its result and the failed signal.
    void ReportFailure();
    // A station holds back the failure of a board whose call was given up until it sees its place
    // again (EndedBoardWatch).
    bool HoldsBackFailure() const;
    bool SendResetCommand();
    bool BurnLoader(const QString& path, uint32_t address);
    // BurnLoader with the loader the settings name.
    bool BurnConfiguredLoader();
    void PrintSerialOpenHelp();
    // Remembers the open device and routes its callbacks here.
    void AttachDevice(platform::BurnHandle handle);
    platform::BurnHandle Device();

    // ---- The station's line (burnctrlmcu_station.cpp) ----
    bool IsStation() const { return multipleBurn && !IsCmdLine(); }
    // 1303 of a station: Waiting, then the search for its board.
    void StartStation();
    // Opens the link when a board answers (no time-out: an open that finds none is tried again), then
    // burns it once and watches it.
    void SearchBoard();
    // A board's turn has ended as `ending`: watch it until it has left; `showEnd` shows its result
    // (EndedBoardWatch says when).
    void AwaitBoardLeaving(EndedBoardWatch::Ending ending, std::function<void()> showEnd);
    void ProbeBoard();
    int ProbeWaitMs() const;
    // True while the board answers the probe (the chip id, on a link kept open for it).
    bool BoardAnswersProbe();
    // The chip on the open link answers its id (a debugger reads it from memory) within `waitMs`.
    bool ChipAnswers(int waitMs);
    // A pause between two calls of a burn. A station's board is asked through it as an ended board is
    // watched: false (reported) once it has gone, or on a cancel.
    bool PauseInTurn(int ms);
    // The burn has written the first `written` bytes of `image`. The probe reads back the first 16-byte
    // piece of them that is not blank (0xFF): the ended board holds it where a fresh, erased board reads
    // blank. Where everything the burn has written so far is blank, it reads back the whole of that
    // first image's written range: a board that reads blank there holds what the burn gave the ended
    // one, whichever board it is.
    void NoteProbeBytes(const Image& image, qint64 written);
    bool WroteProbeArea() const { return !probeWritten.isEmpty(); }
    // The board on the open link reads there what the ended board's burn wrote.
    bool ReadsAsTheEndedBoard();
    // Reads `length` bytes at `address` on the open link (into `bytes` when given); false when no
    // board answered or the read was refused.
    bool ProbeRead(uint32_t address, uint32_t length, QByteArray* bytes);
    bool StationStopped() const;
    int StationDelay(const char* name, int defaultMs) const;
    void ScheduleStationStep(int ms, void (BurnCtrlMcu::*step)());

    // ---- Burn (burnctrlmcu_burn.cpp) ----
    bool ResolveImages(const QMap<int, BinFileInfo>& files, QList<Image>& images);
    bool BurnFile(const Image& image);
    // Sends the image the way `plan` says; false (reported) when it was not written.
    bool SendImage(const Image& image, const mcu::ImageSendPlan& plan);
    bool VerifyImage(const Image& image);
    bool ReadBackAndCompare(const Image& image);
    bool RunAfterBurn(uint32_t address);
    void FinishBurn(bool passed);

    // ---- Flash access (burnctrlmcu_flash.cpp) ----
    int ReadFlashRange(uint32_t address, uint32_t length, const QString& path);
    bool McuEraseRange(uint32_t start, qint64 length);
    bool ExportTargetAllowed(const QString& target, QString& reason);

    // ---- Parameters (burnctrlmcu_param.cpp) ----
    bool UnprotectParameterArea(const ParameterSettings& p);
    bool WriteParameterArea(const ParameterSettings& p, QByteArray& packed);
    bool SendUnprotectCommand(const ParameterSettings& p);
    void ReadMainParameters(const ParameterSettings& p);
    void ReadInfoAreaParameters(uint32_t address, const QString& area, uint32_t bits);
    ParameterSettings ParameterSnapshot() const;

    // ---- Shared (burnctrlmcu.cpp) ----
    // The worker starts a job: the cancel query of this thread answers this controller's flag.
    void BeginJob();
    // Sleeps the table's delay; false when a cancel or a shutdown cut it short.
    bool Pause(const char* name, int defaultMs);
    bool PauseMs(int ms);
    bool CancelRequested() const;
    void Log(const QString& text, const QColor& colour);
    void Tip(const QString& title, const QString& text);
    // Converts a path for the library; false (with a red line) when GBK cannot represent it.
    bool LibraryPath(const QString& path, QByteArray& bytes);
    // 8 missing, 4 unreadable, 0 read.
    static int ReadFileBytes(const QString& path, QByteArray& out);
    bool ReportFileReadError(int code, const QString& path);
    // Command line: ends the program with the result.
    void EndCommandLine();
    bool ConnectTypeIsDebugger() const { return mcuConnectType == kJtag || mcuConnectType == kSwd; }
    // How images are sent with the settings held now (the list's loader not counted).
    mcu::SendSettings SendSettingsNow() const;
    QMap<int, BinFileInfo> FileMap() const;
    // What the burn file lists for `rows` (SetSourceImages).
    QMap<int, BinFileInfo> SourceImages(const QMap<int, BinFileInfo>& rows) const;
    // The burn record's start: the link (the COM port on UART) and the images of the file map.
    void BeginMcuBurnRecord();
    static void WriteStdout(const QString& text);
    // The family's count behind OpenDeviceCount().
    static std::atomic<int>& OpenDevices();

    QMutex settingsMutex;  // the setters' members below and the file map
    QMap<int, BinFileInfo> fileMap;
    QString loaderPath;
    uint32_t loaderAddress = 0;
    ParameterSettings parameters;
    QList<uint32_t> expectedChipIds;
    QList<AddrRange> eraseAllRanges;
    QMap<int, BinFileInfo> sourceImages;
    QString headlessError;
    QList<QPair<QString, QString>> userCopies;  // file, the user's path

    LibraryDevice device{this};
    std::atomic<bool> mcuCancelFlag{false};
    std::atomic<bool> destroying{false};
    std::atomic<int> fileCounter{0};
    bool burnHasLoader = false;  // worker only: the running burn's list has a loader entry
    mcu::SendSettings burnSend;  // worker only: how the running burn sends its images
    mutable QMutex progressMutex;
    ProgressState progress;
    std::unique_ptr<RunScratch> scratch;        // worker only: this controller's files
    std::unique_ptr<QTemporaryDir> stagingDir;  // copies of package entries during a burn, in `scratch`
    PortClaim portClaim;                        // worker only
    QString portRefusal;                        // worker only: why the last open was refused
    bool portRefusalShown = false;              // worker only: a station's tile says it
    QTimer* stationTimer = nullptr;
    HeldLinkNotice heldNotice;  // worker only
    EndedBoardWatch watch;      // worker only: the board whose turn has ended
    // Worker only, while a station burns its board: the link stays open for the watch of the board
    // (closed only where a call was given up, or on a Stop), and whether a call was given up.
    bool stationBurn = false;
    bool stationBurnHung = false;
    // Worker only: another board answers the burn's link (the board in place does not hold what the
    // turn wrote), so the watch of the ended board opens a fresh link, which tells the boards apart.
    bool stationBoardSwapped = false;
    // Worker only: where the probe reads the ended board's flash and what its burn wrote there (null:
    // nothing).
    uint32_t probeAddress = 0;
    QByteArray probeWritten;
    // Worker only: what the probe reads back is blank, all the burn has written so far.
    bool probeBlankOnly = false;
    std::atomic<int> downloadPercent{0};  // the most the running download has reported
    // A probe's open waits for the board until then (steady clock ms; 0: no such bound). The library's
    // cancel query ends the wait.
    std::atomic<qint64> probeOpenDeadlineMs{0};
};

}  // namespace EmbervoxSpace
