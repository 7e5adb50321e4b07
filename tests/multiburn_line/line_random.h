#pragma once
// The production line under random sequences. A seeded generator writes each station's visits: the
// boards an operator or a fixture puts in its place (good ones and faulty ones), how long each ended
// board stays, how long the place stays empty before the next. The driver plays every station's visits
// side by side on the real multi-station window, each station on its own clock, as a line runs: quick
// and slow swaps, boards held in place while other stations swap many times, boards pulled out in the
// middle of their burn. A family's bench (its boards, their faults and journals) sits behind
// LinePlaces.
//
// The oracle judges from the boards' journals and flash, the tiles, the window's counters and the burn
// records in optLog:
//  - every plug-in is taken once (its burn begins once), by the station at its place;
//  - a fresh board at a place begins its burn within the family's pace, and no tile says "Doing" for
//    longer than the family's bound;
//  - a good board that stays through its burn passes and its flash holds the images; any other fails;
//  - each board has one record, naming its place, the package, the images and both times, with its
//    own result;
//  - the window counts the boards' passes and failures, plus one failure per station it marked as
//    never started; a tile that says "Pass" shows a full bar;
//  - with a robotic arm (UseArm), the arm gets one command per completed batch, PASS only when every
//    station of the batch passed. A batch takes each station's next outcome in turn: its board's result,
//    or its mark as never started.
//
// A failure names the seed and prints the plan. EMBERVOX_LINE_SEED=<n> replays one seed instead of the
// fixed ones; EMBERVOX_LINE_PLUGINS=<n> sets how many boards a run plugs in (the soak's long runs).
#include "common/burnrecords.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>
#include <string>
#include <vector>

namespace BurnDlg {
class MultipleBurnDlg;
}
namespace stationtest {
class PtyPeer;
}

namespace linerandom {

// What a board put in a place does.
enum class Board {
    Good,     // burns and passes
    Refused,  // the board refuses a step of its burn (its loader, an image, a command)
    Silent,   // the board stops answering in the middle of its burn
    Pulled,   // the board is taken out in the middle of its burn; the next goes in after the gap
    Stalled,  // a library call of its burn stalls and is given up
};
const char* Name(Board board);

// One board's turn at a place.
struct Visit {
    Board board = Board::Good;
    // After its result, the board stays in place this long before it is taken out (a pulled board
    // stays not at all: it is taken out in the middle of its burn).
    int stayMs = 0;
    // Then the place stays empty this long before the next visit's board goes in.
    int gapMs = 0;
};

// A run: per station, its visits in order. The first visit's board is in place when "Connect all" is
// clicked; the last visit's board stays in place to the end.
struct Plan {
    quint32 seed = 0;
    std::vector<std::vector<Visit>> visits;

    int Stations() const { return static_cast<int>(visits.size()); }
    int PlugIns() const;
    // How many boards of each kind, "good 8, refused 2, ...".
    std::string Kinds() const;
    std::string Describe() const;
};

// What a family's line offers the generator and how fast its stations must be.
struct Pace {
    std::vector<Board> faults;  // the failing boards its benches can play
    int minStations = 2;
    int maxStations = 4;
    // A fresh board at its place begins its burn within this (from its plug-in).
    int beginBoundMs = 20000;
    // No tile says "Doing" longer than this.
    int doingBoundMs = 120000;
    // The bound of a run of up to 20 boards, as much again for every 20 more (a soak's long run, which
    // may put nearly every board on one station); it only stops a hang.
    int runBoundMs = 900000;
    // The operator waits for a pulled board's failure to show before the next board goes in (a family
    // that tells the next board from the pulled one only by probing after the failure).
    bool nextAfterPulledEnds = false;
};

// A seeded plan of `plugIns` boards over 2-4 stations (within the pace's range). About four boards in
// ten are faulty; the boards are spread over the stations unevenly, so one station's board may stay
// while another's are swapped again and again; a board stays after its result from none to 20 s; a
// place stays empty 0.1-0.5 s (a quick swap) or 3-10 s (a slow one).
Plan MakePlan(quint32 seed, const Pace& pace, int plugIns);

// A family's line as the driver sees it: the places (station i at place i), their boards and what the
// boards' journals and flash tell.
class LinePlaces {
public:
    virtual ~LinePlaces() = default;

    // The bench with the plan's first boards in place, the window opened from the family's window with
    // one station per place; "Connect all" is not clicked yet.
    virtual BurnDlg::MultipleBurnDlg* Open(const Plan& plan) = 0;
    // The place's board is taken out; a fresh board (erased) that plays `board` goes in.
    virtual bool Unplug(int place) = 0;
    virtual bool Plug(int place, Board board) = 0;
    // The board in place, plugged as Board::Pulled, is taken out in the middle of its burn; called once
    // its burn has begun. A board whose bench takes it out by itself is waited for until it has gone.
    virtual bool Pull(int place) = 0;
    // How often each plug-in of the place was taken (its burn begun), in order, the board in place last.
    virtual QList<int> Takes(int place) const = 0;
    // The board in place holds the package's images in its flash.
    virtual bool HoldsImages(int place) const = 0;
    // How a record names the place ("COM7", "1-3").
    virtual QString PlaceText(int place) const = 0;
    // What every record names: the package file and the images (as the record lists them).
    virtual QString Package() const = 0;
    virtual QStringList Images() const = 0;
    // The folder holding optLog.
    virtual QString AppFolder() const = 0;
    // The place's journal and state, for a failure's message.
    virtual QString Diagnostics(int place) const = 0;
};

// Plays plans against a family's line and judges them.
class RandomLine : public QObject {
public:
    RandomLine(LinePlaces& places, const Pace& pace);
    ~RandomLine() override;

    // A robotic arm on COM<com> of the test's COM folder (EMBERVOX_COM_DIR), a pseudo-terminal the
    // window reports its batches to ("P" for a batch that passed, "F" otherwise). Before Play.
    void UseArm(int com);

    // Opens the line, plays the plan and checks the outcome (gtest failures; the caller scopes the seed).
    void Play(const Plan& plan);
    // What the run counted, source by source, in one line.
    std::string Agreement() const { return agreement; }

private:
    // Pulling: the last board was pulled, its record is awaited.
    enum class Phase { Burning, Pulling, Ended, Empty, Done };
    struct Station {
        int visit = 0;  // the visit whose board is in place, or the next one while the place is empty
        Phase phase = Phase::Burning;
        QElapsedTimer clock;           // since the phase began
        bool began = false;            // the board in place has begun its burn
        QStringList words;             // the words the tile showed, in order
        QElapsedTimer doing;           // since the tile last began to say "Doing"
        uint lastResult = 0;           // the station's last kind-3 result
        QList<int> results;            // its kind-3 results, in order (for a failure's message)
        int marks = 0;                 // times the window marked it as never started
        std::vector<bool> expected;    // per plug-in: passes
        std::vector<bool> goodFlash;   // per good plug-in: its flash held the images when it left
        std::vector<bool> outcomes;    // in order: each ended board's result and each mark (a failure)
    };

    void Watch(BurnDlg::MultipleBurnDlg* window);
    // One look at every station; false after a gtest failure that ends the run.
    bool Step(int k);
    int RecordsAt(int k) const;
    bool AllEnded() const;
    bool SomeBoardTakenTwice() const;
    void Judge(BurnDlg::MultipleBurnDlg* window);
    // The arm's commands the stations' outcomes call for, one per completed batch.
    QByteArray ExpectedArmCommands() const;
    void JudgeArm(BurnDlg::MultipleBurnDlg* window);
    std::string State(BurnDlg::MultipleBurnDlg* window) const;
    static QString Word(BurnDlg::MultipleBurnDlg* window, int k);

    LinePlaces& places;
    const Pace pace;
    const Plan* plan = nullptr;
    BurnDlg::MultipleBurnDlg* line = nullptr;
    std::vector<Station> stations;
    QList<recordstest::BurnRecord> records;  // read at each look
    std::string agreement;
    int armCom = 0;
    std::unique_ptr<stationtest::PtyPeer> arm;
};

// The seeds a test runs: `fixed`, or the one of EMBERVOX_LINE_SEED.
QList<quint32> Seeds(const QList<quint32>& fixed);
// The boards a run plugs in: `fallback`, or EMBERVOX_LINE_PLUGINS.
int PlugInCount(int fallback);

// Plays the seed's plan of PlugInCount(14) boards on `places` (with the arm on COM`armCom` when it is
// above 0), and prints its agreement line as "`line`, seed N: ...`suffix`". A failure names the seed
// to replay.
void PlaySeed(LinePlaces& places, const Pace& pace, quint32 seed, const std::string& line, int armCom = 0,
              const std::string& suffix = {});

}  // namespace linerandom
