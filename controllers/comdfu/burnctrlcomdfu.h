#pragma once
// The controller of chip types 41 and 42, burned in two stages: the loader goes over the serial port
// with the default family's protocol, then the board is switched into USB DFU mode and the other
// images go over USB DFU. It owns one complete controller per stage, hands each its settings when the
// stage starts, moves from the serial stage to the DFU stage when the serial stage asks for it (and,
// on a station, back for the next board once the DFU stage has seen the board leave its USB place),
// and reports the active stage's results as its own. It opens no link itself. A station's board that
// failed before the DFU stage took its USB side is held by the serial stage, which watches it through
// its port until it has left.
//
// The board's images are taken once as its burn begins and handed to both stages, so that the loader
// and the images come from one package and nothing is read from the files again: as the stages start
// on the command line and in the window, and on a station as its serial stage says the board has
// answered (that stage's thread, before it sends the board anything), so a package rebuilt between
// boards is burnt as it is then. Images that cannot be taken fail the board before it is written to.
//
// Threads: the composite's message handlers run on its own dispatcher; the stages' switch and result
// signals arrive queued in the thread that made the composite. Both paths take the stage lock, so a
// reset and a switch never interleave. A stage's dispatcher takes messages only from the composite
// (the window and the command-line driver talk to the composite), and the composite ignores a switch
// it did not expect: one from a stage that is not active, one that arrives after a reset, or one for a
// board whose images it could not take (the serial stage may ask for it before that failure reaches it).
#include "engine/burnctrl.h"
#include "foundation/burnsources.h"

#include <QMutex>
#include <QRecursiveMutex>

#include <atomic>
#include <memory>

namespace BurnCtrlComDfuClass {

class BurnCtrlComDfu : public BurnCtrl {
    Q_OBJECT
public:
    static constexpr int kSerialStage = 0;
    static constexpr int kDfuStage = 1;

    // Without a USB DFU family in this build the DFU stage is missing: the burn then fails in its
    // second stage with the "not supported" text.
    explicit BurnCtrlComDfu(int chipType, QObject* parent = nullptr);
    ~BurnCtrlComDfu() override;
    // Loaders go to RAM by the serial stage; the DFU stage's rule says what the board does with the rest.
    BurnListRule GetBurnListRule() const override;

    void ResetUIAndFSM() override;
    // Reaches the DFU stage only, whichever stage is active: the serial stage stops through its reset.
    void RequestStop() override;
    // Opens nothing: each stage opens its own link when it starts.
    bool OpenComPort() override;
    void SetCancelFlag(int flag) override;
    // Divides the images between the stages (loaders to the serial stage).
    void BuildBurnCmdList(const QMap<int, BinFileInfo>& files) override;
    // Only the DFU stage erases.
    void SetEraseMode(int mode) override;
    void KillAllTimer() override;
    void SetMultipleBurn(bool multiple) override;
    // Configures and starts the active stage. On a station whose active stage runs already (it burns
    // a board, waits for one or watches the board it has ended) the stage goes on as it is: the
    // window's batch calls restart a station this way.
    void StartConnect() override;
    // A station's reset for its next try leaves the stages as they are (see StartConnect).
    void ResetBurnState() override;
    // A station's window may set Waiting at a batch's start; a board in place (being burnt, or ended
    // and not yet gone) keeps its word.
    void SlotSetResult(WPARAM code) override;
    bool IsBusy() override;
    // Raises both stages' stop and cancel flags (flags only: never waits for a stage).
    void CancelBurn() override;

    BurnCtrl* SerialStage() const { return serialStage.get(); }
    BurnCtrl* DfuStage() const { return dfuStage.get(); }
    int ActiveStageIndex() const { return activeStage; }

private:
    BurnCtrl* ActiveStage() const;
    BurnCtrl* StageAt(int index) const;
    // Hands the stage the composite's settings, starts its worker and, once its link is open, sends it
    // start (1303) and build (1302).
    void StartStage(BurnCtrl* stage);
    static void PostToStage(BurnCtrl* stage, long msgId);
    // Ends the stage's worker and resets it (a station's stop).
    static void StopStage(BurnCtrl* stage);
    void OnSwitchDfu(BurnCtrl* sender);
    void OnSwitchCom(BurnCtrl* sender);
    // The active stage's result becomes the composite's, shown and reported, without a second burn
    // record: the stage wrote one.
    void OnStageResult(BurnCtrl* sender, uint code);

    // ---- The board's images ----
    // Reads the sources of every image of the burn (nothing with a decrypted package in memory).
    bool TakeBoardSources(std::shared_ptr<const BurnSources>& taken, QString& error) const;
    // Before the serial stage starts: its board's images, or on a station a stand-in until its board
    // answers. False when a run that begins here cannot take them: it has failed.
    bool HandSerialStageItsSources();
    // Each result the serial stage sets, on its own thread: a station's board has answered.
    void OnSerialStageSaid(int code);
    // What the DFU stage reads: the board's images as taken.
    std::shared_ptr<const BurnSources> SourcesForStage() const;
    QString BoardSourcesError() const;
    // The board's images have been taken for the board the serial stage burns (or the package is in
    // memory), and that board has not been failed for them: only then may the DFU stage take it on.
    bool BoardSourcesTaken() const;
    // A run whose images cannot be taken as it begins fails before a stage starts.
    void FailBeforeStart(const QString& error);
    // A station's board has answered and its images cannot be taken: it fails here, before its loader
    // goes, and the serial stage (started afresh) holds it until it has left. What the stopped stage
    // still reports of that board is ignored.
    void FailBoardWithoutSources(const QString& error);
    // The window and the command line show what the stages say: the composite's own words about the
    // run go out as the serial stage's (a station's to the log file only, as every station's text).
    void SayAsTheRun(const QString& text);

    std::unique_ptr<BurnCtrl> serialStage;
    std::unique_ptr<BurnCtrl> dfuStage;
    std::atomic<int> activeStage{kSerialStage};
    // A stage has said "Doing" for the station's board and no result has followed yet.
    std::atomic<bool> boardUnderway{false};
    // The DFU stage has taken the board's USB side (it then holds the board until that side has left).
    std::atomic<bool> usbSideTaken{false};
    // The station's board is in place: from its Doing until a stage has seen it leave.
    std::atomic<bool> boardInPlace{false};
    QRecursiveMutex stageLock;
    // The board's images (null with a decrypted package in memory), and why they could not be taken.
    mutable QMutex sourcesLock;
    std::shared_ptr<const BurnSources> boardSources;
    QString boardSourcesError;
    // The sources the serial stage held before it was handed the board's, kept while it may use them.
    std::shared_ptr<const BurnSources> retiredSources;
    std::atomic<int> serialStageSaid{0};  // the serial stage's last result (its own thread)
    bool failedWithoutSources = false;     // until the serial stage's next board (composite's thread)
};

}  // namespace BurnCtrlComDfuClass
