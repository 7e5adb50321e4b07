#pragma once
// The line of a family whose stations burn simulated burn-library boards installed in the test
// process (the serial library, the MCU): one board per station, "station<i>" on COM<first + i>, swapped
// as an operator does (taken off, a fresh one put in, with faults of its own). What each plug-in got is
// read from the board's journal (split at each fresh board), its flash mirror, the window's counters
// and the burn records in optLog.
#include "multiburn/multipleburndlg.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QStringList>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace benchline {

// A bound that only stops a hang: a loaded machine under the sanitizer takes many times longer.
constexpr int kEventBoundMs = 60000;

// How a board's turn on the line ends, for the rows every family of these boards plays.
enum class Ending {
    Passed,            // burnt, and left in its loader or boot ROM (no reset, no start of its program)
    Refused,           // the board refuses its image: it fails, answering
    StoppedAnswering,  // the board stops answering in the middle of its image, half of it written
    Stalled,           // a library call of its burn hangs until it is given up
};

// A row of boards left in place after their turn, on a bench whose boards answer each open late.
struct LeftInPlaceCase {
    const char* name;
    Ending ending;
    int answerDelayMs;
};
std::string LeftInPlaceName(const ::testing::TestParamInfo<LeftInPlaceCase>& info);
// Answer delays of 0, 50 and 400 ms after each ending.
std::vector<LeftInPlaceCase> LeftInPlaceCases();

// For its life, a burn-library call that hangs is given up after its own wait and `marginMs` (30 s in
// the product), so a row or a run with stalled calls takes seconds, not minutes.
class ShortGiveUp {
public:
    explicit ShortGiveUp(int marginMs);
    ~ShortGiveUp();
    ShortGiveUp(const ShortGiveUp&) = delete;
    ShortGiveUp& operator=(const ShortGiveUp&) = delete;
};

class BenchLine : public ::testing::Test {
protected:
    explicit BenchLine(int firstComNumber) : firstCom(firstComNumber) {}

    // The folder that holds the boards' flash mirrors and journals (and optLog).
    virtual QString Folder() const = 0;
    // How often each plug-in of the station was taken for a burn (in order, the board in place last).
    virtual QList<int> BurnsBegun(int station) const = 0;
    // The station's board holds what the line burns.
    virtual bool HoldsBurn(int station) const = 0;
    // Presence probes the station has made of the board in its place so far.
    virtual int ProbesSoFar(int station) const = 0;
    // The station's burn records, as RecordsOf gives them, and the record of a failed board.
    virtual std::string RecordsAt(int station) const = 0;
    virtual std::string FailRecord() const = 0;

    // One board of `type` per station with the bench `values` every board shares; `faults` of a
    // station's first board.
    void InstallBench(int stations, const QString& type, const QMap<QString, QString>& values,
                      const QMap<int, QString>& faults);

    // The multi-station window the family's window has just opened: one station per board, each on
    // its board's port; "Connect all" is clicked.
    void ConnectAll(BurnDlg::MultipleBurnDlg* window, int stations);

    // The station's board is taken off the fixture (its port stays).
    void Unplug(int station);
    // A fresh board (erased, with `faults`) is put in the station's place.
    void Plug(int station, const QStringList& faults = {});

    // Takes the station's board off for `awayMs` and puts a fresh one (with `faults`) in.
    void Swap(int station, int awayMs, const QStringList& faults = {});
    // The station has taken the board in its place for a burn.
    bool WaitBegun(int station);
    // The station's board has stayed while the station probed it `count` more times.
    bool WaitProbes(int station, int count);

    // The faults that make a board's turn end as `ending` (none for a pass).
    virtual QString EndingFaults(Ending ending) const = 0;

    // ---- Rows every family of these boards plays, on a line of two stations it has opened ----
    // Station 0's board is pulled out in the middle of its burn (once its tile's bar is at `atPercent`,
    // 0: as soon as the burn has begun), a fresh one put in `gapMs` later: the pulled board fails, the
    // fresh one is burnt from the start. `gapAfterSeenGone`: the gap starts once the station shows that
    // it waits for its next board. A board pulled before anything of its flash was written is told from
    // the next only by its absence, which a loaded machine may take longer than a quick gap to see.
    void PlayAPullInTheMiddleOfABurn(int atPercent, int gapMs, bool gapAfterSeenGone = false);
    // Station 0's board has a call that stalls (`held`: one the library holds on to past the give-up):
    // given up, counted as a failure, the board watched (the tile saying that the port is held while
    // it is), then the next board burnt.
    void PlayACallGivenUp(bool held);
    // Station 0's board fails before anything is written; it is swapped within 0.1 s, which only its
    // absence tells, and the fresh board is burnt.
    void PlayTheQuickestSwapAfterAFailure();
    // Station 0's board ends its turn as `ending` and stays in place (on a bench whose boards answer
    // late, `answerDelayMs`): watched, never burnt again, its result shown; then it is swapped within
    // 0.1 s and the fresh board is burnt.
    void PlayABoardLeftInPlace(Ending ending);
    // Station 0's board has a call that the library holds on to past the give-up; the board is swapped
    // while the library still holds the port: once the library lets go, the fresh board is burnt.
    void PlayASwapWhileTheLibraryHoldsThePort();

    // The word the station's tile shows ("Pass", "Fail", "Waiting", "Doing", ...).
    QString Tile(int station) const;
    bool WaitTile(int station, const QString& word);
    // Waits until the window has counted `ended` results (passes and failures) in all.
    bool WaitCounted(int ended);
    int Passes() const;
    int Failures() const;
    // Every tile's word, the counters, and each board's last plug-ins (for a failure's message).
    QString Tiles() const;

    // The station's board's journal, one list of events per plug-in (the bench's board first).
    QList<QList<QJsonObject>> PlugIns(int station) const;
    static int Calls(const QList<QJsonObject>& plugIn, const QString& event);
    // How often each plug-in of the station got `burnEvent` (the library call a burn makes once).
    QList<int> CallsPerPlugIn(int station, const QString& burnEvent) const;
    QByteArray Flash(int station) const;
    // The last `count` plug-ins of the station's journal, one line each: the fresh board's faults and
    // its events in order, a run of one event as "Event xN", a call that failed with " =0" after it
    // (for a failure's message).
    QString JournalSummary(int station, int count) const;
    // The station's burn records in order, "pass" or "fail <code>" each (with " (incomplete)" when a
    // record lacks its times, the `package`, one of the `imageLines` of its image list, or its port),
    // joined by ", ".
    std::string RecordsOf(int station, const QString& package, const QStringList& imageLines) const;

    static QString BoardName(int station);

    BurnDlg::MultipleBurnDlg* line = nullptr;
    const int firstCom;
    int boards = 0;  // on the bench
    // How long after each open the bench's boards first answer ("present_after_ms").
    int answerDelayMs = 0;
};

}  // namespace benchline
