#pragma once
// The J-Link worker: lives on a thread of its own and runs the two phases of a J-Link burn there. It
// writes the command files, builds the commander's option lists from the chip's config.ini, runs the
// commander once per erase run and once per image, and judges each run by what it printed.
#include "controllers/jlink/jlinkcommander.h"
#include "foundation/records.h"

#include <QMutex>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QStringList>

namespace BurnCtrlJlinkWorkerClass {

// Where a run finds its files and how long it waits for the commander; the controller fills it at
// every start.
struct JLinkRunSetup {
    QString settingsPath;    // the chip's config.ini
    QString workFolder;      // the images, the command file
    QString scriptFolder;    // the chip's J-Link script files
    QString commanderPath;   // the commander program
    int eraseStartMs = 30000;
    int eraseEndMs = 30000;
    int burnStartMs = 120000;
    int burnEndMs = 120000;
};

class BurnCtrlJlinkWorker : public QObject {
    Q_OBJECT
public:
    explicit BurnCtrlJlinkWorker(QObject* parent = nullptr);
    ~BurnCtrlJlinkWorker() override;

    // Both take copies; set before each phase, from any thread.
    void SetBurnFileMap(const BinFileMap& images);
    void SetRunSetup(const JLinkRunSetup& setup);

    // Ends the running commander and everything it started; any thread. Nothing when none runs.
    void KillJLinkProcess();
    // For teardown: the running commander is ended and none is started any more, so a phase in
    // progress returns at once.
    void Abort();

    // The erase command file from "JLinkEraseScripts/scripts"; false when it cannot be written.
    static bool WriteJLinkEraseScript(const QSettings& settings, const QString& workFolder,
                                      const QString& commandFile);
    // The burn command file of one image; false when it cannot be written.
    static bool WriteJLinkBurnScript(const QString& commandFile, const BinFileInfo& image,
                                     const QSettings& settings);
    // The option list of a burn run, the command file last.
    static void BuildJLinkBurnArgs(QStringList& args, const QString& scriptFolder, const QSettings& settings,
                                   const QString& commandFile);
    static bool IsAllowedJLinkParam(const QString& name, const QString& value);

signals:
    void SignalEraseFlashSuccess(const QString& text);
    void SignalEraseFlashFaild();
    void SignalBurnFlashSuccess();
    void SignalBurnFlashStr(const QString& text);
    void SignalBurnFlashFaild();
    void SignalSetProgressValue(int value);
    // Why a commander run gave nothing to judge (it did not start, or was ended at its time-out).
    void SignalCommanderNote(const QString& text);

public slots:
    void SlotEraseFlash();
    void SlotBurnFlash();

private:
    void Snapshot(BinFileMap& images, JLinkRunSetup& setup);
    jlink::CommanderOutcome RunCommander(const JLinkRunSetup& setup, const QStringList& args, int startMs,
                                         int endMs);

    jlink::CommanderRun commander;
    QMutex dataMutex;
    BinFileMap imageMap;
    JLinkRunSetup runSetup;
};

}  // namespace BurnCtrlJlinkWorkerClass
