#pragma once
// The J-Link family's controller (chip types 8, 15 and 33). The system never talks to the probe
// itself: it cuts each image into the J-Link work folder, then runs the J-Link commander for the
// configured erase runs and once per image, and judges each run by what the commander printed.
// A failed image starts the whole run again, up to six times; Stop ends the running commander with
// everything it started and prevents further attempts.
//
// Threads: 1303 (start) and 1313 (stop) run on the controller's message worker; the phases run on
// the J-Link worker's own thread; their results come back queued to the thread that made the
// controller, which also starts the retries.
#include "engine/burnctrl.h"
#include "foundation/runscratch.h"

#include <QMutex>

#include <memory>

class QSettings;

namespace BurnCtrlJlinkWorkerClass {
class BurnCtrlJlinkWorker;
struct JLinkRunSetup;
}  // namespace BurnCtrlJlinkWorkerClass

namespace BurnCtrlJLinkClass {

class BurnCtrlJLink : public BurnCtrl {
    Q_OBJECT
public:
    // Attempts after the first one before a failed image fails the run.
    static constexpr int kMaxRetries = 6;
    // Exit codes of a failed run in command-line mode.
    static constexpr int kBurnFailedCode = 15;
    static constexpr int kEraseFailedCode = 16;
    static constexpr int kNothingToBurnCode = 51;
    // Names of the waits in the timeout table (tests shrink them), also settings keys under
    // "JLinkTimeout/" in the chip's config.ini.
    static const QString kEraseStartWait;
    static const QString kEraseEndWait;
    static const QString kBurnStartWait;
    static const QString kBurnEndWait;

    explicit BurnCtrlJLink(int chipType, QObject* parent = nullptr);
    ~BurnCtrlJLink() override;

    // The folder beside the program, "tempFileJlink", that holds the runs' work folders.
    static QString WorkFolder();
    // The folder of this controller's run in WorkFolder() (foundation/runscratch.h): the images are
    // cut to it and the command file is written there. A failed run removes it, and so does a pass on
    // the command line; after a pass in a window it stays for a start of the same images until the
    // window removes it (RemoveRunFolder) or prepares the next run. Empty while there is none.
    QString RunFolder() const;
    // The run's work folder goes (and "tempFileJlink" with it when no other run has one there).
    void RemoveRunFolder();
    // The commander program in a J-Link folder.
    static QString CommanderPath(const QString& jlinkFolder);

    // Cuts the images into the work folder (in the caller's thread, before a run) from their sources
    // read once and checked: the run burns the package as it was here, whatever happens to the file
    // later. A package whose images live in a decrypted memory image (SetUseMemoryImage) is refused:
    // the commander reads files, and decrypted firmware never goes to disk. A source that is gone,
    // unreadable, short or no longer the package listed is refused too, naming the file; the refusal
    // is reported (and recorded) when the run starts. Nothing changes while a run is in progress.
    void BuildBurnCmdList(const QMap<int, BinFileInfo>& files) override;
    // Chip type 8 writes every image into flash, its loaders too; 15 and 33 leave loaders out.
    BurnListRule GetBurnListRule() const override;
    // A fresh run: erase phase, then burn phase; retries start again from here.
    void StartConnect() override;
    // True from a start until the run has finished or failed.
    bool IsBusy() override;

    int GetRetryCount() const;
    // Why the last preparation refused the images; empty when they were all copied.
    QString GetPreparationError() const;
    BurnCtrlJlinkWorkerClass::BurnCtrlJlinkWorker* GetJLinkWorker() const { return jlinkWorker.get(); }

signals:
    void SignalEraseFlash();
    void SignalBurnFlash();

public slots:
    // Stop: no further attempt, then the running commander is ended with everything it started.
    void SlotCloseJlink() override;
    void SlotEraseFlashSuccess(const QString& text);
    void SlotEraseFlashFaild();
    void SlotBurnFlashSuccess();
    void SlotBurnFlashStr(const QString& text);
    void SlotBurnFlashFaild();

private:
    // Hands the images and the run's settings to the worker and starts the erase phase. Called with
    // runMutex held.
    void BeginAttempt();
    BurnCtrlJlinkWorkerClass::JLinkRunSetup MakeRunSetup() const;
    // A wait of the run: the timeout table's, else the chip's setting, else the default.
    int WaitMs(const QSettings& settings, const QString& name, int defaultMs) const;
    // The end of a run that did not pass: the work folder goes, the command line ends with `code`.
    void EndFailedRun(int code);
    void EndCommandLine(int code);

    // Both live as long as the controller; the worker is deleted only after its thread has ended.
    std::unique_ptr<MyThreadClass::MyThread> jlinkThread;
    std::unique_ptr<BurnCtrlJlinkWorkerClass::BurnCtrlJlinkWorker> jlinkWorker;
    mutable QMutex runMutex;  // guards the members below and the prepared image map
    int retryCount = 0;
    bool running = false;
    QString preparationError;
    // Other runs of the program may burn from the same program folder: each cuts its images into a
    // folder of its own.
    std::unique_ptr<RunScratch> runFolder;
};

}  // namespace BurnCtrlJLinkClass
