#pragma once
// The serial library family's controller (chip types 6, 9, 11). The burn library owns the link: it
// opens the COM port, waits for the board, sends loader and images and calls back with log text and
// progress. The controller copies the images into a work folder with SHA-256 side files, drives the
// library synchronously inside one message handler on its worker thread, and turns library results
// into result codes, texts and signals. As a station it follows the line rule: after a board's pass or
// failure it burns nothing until the library reports no board there, says so (ReportBoardLeft), then
// waits for the next board without a time-out (burnctrlz9_station.cpp).
//
// Threads: StartConnect, EraseAll, SlotExport and InitBurnCmd run on the worker. BuildBurnCmdList,
// SetCancelFlag and CancelBurn come from the window's thread; the library's callbacks from any thread
// (through BurnLibRouter) and only read a snapshot of the progress state and emit signals.
#include "engine/burnctrl.h"
#include "engine/library/endedboardwatch.h"
#include "engine/library/heldlinknotice.h"
#include "engine/library/librarydevice.h"
#include "engine/library/portclaim.h"
#include "foundation/runscratch.h"
#include "platform/burnlib.h"

#include <QMap>
#include <QMutex>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class ImageStaging;

namespace BurnCtrlZ9Class {

class BurnCtrlZ9 : public BurnCtrl {
    Q_OBJECT
public:
    static constexpr int kLibChipCode = 0x30002;
    static constexpr int kProgressMax = 32767;
    static constexpr int kEraseBaudRate = 115200;
    static constexpr int kLoaderPacketSize = 4096;

    explicit BurnCtrlZ9(int chipType, QObject* parent = nullptr);
    ~BurnCtrlZ9() override;

    void BuildBurnCmdList(const QMap<int, BinFileInfo>& files) override;
    // Only the flash images are written; loaders, pre-loaders and companions run from RAM.
    BurnListRule GetBurnListRule() const override;
    void InitBurnCmd() override;
    void StartConnect() override;
    void EraseAll() override;
    void CancelBurn() override;
    void SetResult(int code) override;
    void PrintMessage(const QString& text) override;
    void ResetUIAndFSM() override;
    bool OpenComPort() override;
    bool IsBusy() override;
    void SlotSetResult(WPARAM code) override;
    void SlotExport(WPARAM request) override;
    void ReportBoardLeft() override;

    // The library's callbacks for this controller's device (routed by BurnLibRouter).
    void OnBurnLibLog(const char* info, const char* debug);
    void OnBurnLibProgress(int percent);

    // The folder of this run's copies, a folder of its own in "tempFile_<COM>" beside the program
    // (foundation/runscratch.h); empty while the run has none. Worker thread.
    QString WorkFolder() const;

private:
    // kProbeMode: a station's presence probe, whose callbacks show nothing.
    enum Mode { kBurnMode = 0, kExportMode = 1, kEraseMode = 2, kProbeMode = 3 };
    enum class Prepared { Ready, Cancelled, Failed };

    // What the callbacks read, written by the worker under stateMutex.
    struct ProgressState {
        int mode = kBurnMode;
        QString name;
        qint64 imageSize = 0;
        qint64 bytesDone = 0;
        qint64 totalSize = 0;
        double lastValue = 0;  // the bar never moves back within a run (the pre-loader reports as the loader)
        int imagePercent = 0;  // the most the running image has reported
        bool startTextShown = false;
    };

    // ---- The burn (burnctrlz9_burn.cpp) ----
    void RunBurnCycle();
    bool BurnAllImages();
    int DownloadLoader(int position);
    int BurnImage(int position);
    void OnBurnFinished();
    void OnBurnFailed();
    // Every later position holds nothing the board still has to take.
    bool IsLastSentImage(int position);
    // The handshake bound of a station's board once its first call has answered: short, so a board
    // that left fails at once and the burn never reaches the board put in its place.
    int BoardHandshakeMs() const;

    // ---- The station's line (burnctrlz9_station.cpp) ----
    bool IsStation() const { return multipleBurn && !IsCmdLine(); }
    // A board's turn has ended as `ending`: watch it until it has left; `showEnd` shows its result
    // (EndedBoardWatch says when).
    void AwaitBoardLeaving(EndedBoardWatch::Ending ending, std::function<void()> showEnd);
    // The position in `list` of the image the probe reads back (the first flash image); -1: none.
    static int ProbePosition(QMap<int, BinFileInfo>& list);
    // The images could not be prepared (their package gone, unreadable, changed): the failure is a
    // board's, with `reason` in its record. A station fails the board in place and watches it like any
    // failed board; where none has answered yet, it waits for the next board to answer first, so a
    // place without a board never fails.
    void FailUnprepared(const QString& reason);
    // The burn has written (some of) the probe's image: the ended board holds its first bytes where the
    // probe reads, where a fresh, erased board reads blank, however quickly it was put in.
    void NoteProbeBytes(const BinFileInfo& image);
    static bool IsBlank(const QByteArray& bytes);  // erased flash
    // The burn wrote where the probe reads: a fresh board reads otherwise there.
    bool WroteProbeArea() const;
    int ProbeWaitMs() const;
    void ProbeBoard();
    // True while the ended board answers the probe (a small read-back on the device kept open for it,
    // reading what it read the first time).
    bool BoardAnswersProbe();
    // The probe's read-back on the open device; false when no board answered.
    bool ReadProbeBytes(QByteArray& bytes);
    // The library reports no board: Waiting, then the next board.
    void OnBoardLeft();
    void SearchNextBoard();
    // A station looking for its next board could not open its port: it tries again a little later.
    void RetrySearch();
    void ScheduleStationStep(int ms, void (BurnCtrlZ9::*step)());
    void StopStationTimer();
    bool StationStopped() const;
    int StationDelay(const char* name, int defaultMs) const;

    // ---- Shared steps (burnctrlz9.cpp) ----
    // Copies the last list into the work folder as the burn list, from the sources as they are now;
    // Failed prints its reason and gives it in `reason`.
    Prepared PrepareImages(QString& reason);
    // Encodes the spec of every burn-list position (flash images, loaders, the pre-loader).
    bool EncodeSpecs(QString& error);
    platform::BurnHandle OpenDevice(int baud);
    // The library still holds the station's port after a call given up on it.
    bool PortHeldByLibrary() const;
    void AttachDevice(platform::BurnHandle handle, int mode);
    // Destroys the open device (if any) and removes its routing entry, under the device mutex.
    void DestroyDevice();
    platform::BurnHandle Device();
    // The run's folder in "tempFile_<COM>", for the port the controller has now.
    RunScratch& Scratch();
    void RemoveWorkFolder();
    // Claims the port for the job about to begin (engine/library/portclaim.h). False when another run
    // holds it: the refusal is said (a station's tile says it too) and the job has ended as for a port
    // that cannot be opened.
    bool ClaimPort();
    // A window's or the command line's job has ended: the port is free for other runs. A station
    // keeps it until it is stopped.
    void ReleasePortAfterJob();
    // Sets the result; in command-line mode the program then ends with it.
    void Finish(int code);
    // The job's outcome between two rules in a window; a plain line on the command line.
    void PrintSeparated(const QString& text);
    void SetImage(const QString& name, qint64 size);
    void AddBytesDone(qint64 size);
    void ClearStartText();
    void WriteStdout(const QString& text) const;
    QMap<int, BinFileInfo> LastList() const;

    // ---- Jobs (burnctrlz9_jobs.cpp) ----
    bool ExportTargetAllowed(const QString& target, QString& reason) const;
    // A window acts on a job's end signal at once (a click on Erase all right after an export ends):
    // the job no longer counts as busy when the signal goes out.
    template <typename Signal>
    void EndJob(Signal signal)
    {
        busy = false;
        emit(this->*signal)();
    }

    LibraryDevice device{this};
    mutable QMutex stateMutex;
    ProgressState progress;
    QMutex resultMutex;
    mutable QMutex listMutex;  // guards libBinFileMap (set from the window's thread)
    QMap<int, QByteArray> specs;  // by burn-list position; the pre-loader's under -1
    std::atomic<bool> busy{false};
    QTimer* stationTimer = nullptr;
    // Worker only: the station is looking for its next board (an unopened port is no failure then).
    bool searching = false;
    // Worker only: the station's board has answered on the link this burn runs on.
    bool boardAnswered = false;
    HeldLinkNotice heldNotice;  // worker only
    EndedBoardWatch watch;      // worker only: the board whose turn has ended
    uint32_t probeAddress = 0;  // a flash address of the ended board's images, read by the probe
    QByteArray probeFingerprint;  // what the first probe of the ended board read there
    QByteArray probeWritten;  // what the burn has written there (null: nothing)
    std::unique_ptr<RunScratch> scratch;  // worker only
    PortClaim portClaim;                  // worker only
};

}  // namespace BurnCtrlZ9Class
