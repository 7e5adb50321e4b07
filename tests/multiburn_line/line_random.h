#pragma once
// The production line under random sequences. A seeded generator writes each station's visits: the
// boards an operator or a fixture puts in its place (good ones and faulty ones, each with its own
// answer delay), how long each ended board stays, how long the place stays empty before the next. The
// driver plays every station's visits side by side on the real multi-station window, each station on
// its own clock, as a line runs: quick and slow swaps, boards held in place while other stations swap
// many times or fail, boards pulled out in the middle of their burn (after a time, or at the edge of a
// stage as the board's journal shows it), the same board put back after a while, boards that bounce in
// their contacts, boards swapped while a library call holds the port, and the operator's "Disconnect
// all" / "Connect all" or the window closed and opened again with boards in place. A family's bench
// (its boards, their faults and journals) sits behind LinePlaces.
//
// The oracle judges from the boards' journals and flash, the tiles, the window's counters and the burn
// records in optLog:
//  - every plug-in is taken once (its burn begins once), by the station at its place; a board put back
//    after its station could see it gone is a new plug-in, burnt from the start; one put back (or
//    bouncing) quicker than its family can see (Pace::seenAwayMs) may be held instead, unburnt;
//  - a fresh board at a place begins its burn within the family's pace, and no tile says "Doing" for
//    longer than the family's bound;
//  - a good board that stays through its burn passes and its flash holds the images; any other fails;
//    a chip of another model fails each time with the command line's reason, which names its id;
//  - each burn has one record, naming its place, the package, the images and both times, with its own
//    result;
//  - the window counts the records' passes and failures since the last "Connect all", plus one failure
//    per station it marked as never started; a tile that says "Pass" shows a full bar, the tile of an
//    empty station that says "Waiting" an empty one;
//  - with a robotic arm (UseArm), every batch the window ends is judged against the boards in front of
//    the stations as it ends: no station burns a board, every station has a board of the batch (its
//    newest board's result since the batch before ended, or its mark as never started; a board held
//    from before "Connect all" is of no batch), and the arm's word is PASS only when every one of them
//    passed. The arm gets one command per batch that ended with the arm in use (its settings change
//    while the line runs, line_random_arm.h), none for the others; once the line stands still, no batch
//    is left open that every station has a board of. When the arm's link is lost and back
//    (line_random_arm.h), a batch's command either reaches the arm or the window names the batch as not
//    sent, never both, never neither.
//
// A failure names the seed and prints the plan. EMBERVOX_LINE_SEED=<n> replays one seed instead of the
// fixed ones; EMBERVOX_LINE_PLUGINS=<n> sets how many boards a run plugs in (the soak's long runs);
// EMBERVOX_LINE_DESCRIBE=1 prints each seed's plan instead of playing it, EMBERVOX_LINE_DESCRIBE=A-B
// the plans of seeds A to B (to choose seeds);
// EMBERVOX_LINE_KEEP=<folder> keeps a failed run's folder (journals, flash mirrors, records) there.
#include "line_random_package.h"

#include "common/burnrecords.h"
#include "line_random_arm.h"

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
    Held,     // a library call of its burn is held past the give-up; the board is swapped during the hold
    WrongChip,  // its chip answers with an id the chosen model does not have: refused before anything
                // is written, with the reason the command line gives (families whose stations check it)
    // It refuses every handshake: it is sent nothing, and its station fails it once, with its record,
    // within the family's bound (Pace::refusalBoundMs); drawn apart (Pace::refusedHandshakes).
    HandshakeRefused,
};
const char* Name(Board board);

// Where a pulled board is taken out: after a while in its burn, or at the edge of a stage, as soon as
// its journal shows the stage reached.
enum class Edge {
    Timed,          // the family's own pull in the middle of the burn
    AfterLoader,    // right after the loader went in (the loader frame, the loader call)
    Reenumerating,  // while the board re-enumerates to run its loader (USB)
    UsbAppears,     // as the board's USB side appears after its switch (COM-then-DFU)
    FirstDfuFrame,  // at the first DFU frame of its USB side (COM-then-DFU)
    BetweenCalls,   // between two library calls of its burn
    // The stages after the download, which a station's turn still holds (the verify, the run command,
    // the end of the family's protocol):
    AfterImages,    // as every image is in (the last image's call or frame answered)
    AfterReadBack,  // as the read-back of the verify has answered (the comparison and the run follow)
};
const char* Name(Edge edge);

// One board's turn at a place.
struct Visit {
    Board board = Board::Good;
    // After its result, the board stays in place this long before it is taken out (a pulled board
    // stays not at all: it is taken out in the middle of its burn; a held one is swapped during the hold).
    int stayMs = 0;
    // Then the place stays empty this long before the next visit's board goes in.
    int gapMs = 0;
    // The board's own timing: it answers this long after each open or power-on (the family maps it to
    // its notion of it).
    int answerMs = 0;
    // A pulled board: where it is taken out, and how long after its journal shows the edge reached.
    Edge edge = Edge::Timed;
    int edgeDelayMs = 0;
    // The board is the one the visit before took out, put back as it was (its flash, its serial); it
    // plays a good board.
    bool putBack = false;
    // Contact bounce: the board goes in, out again after bounceMs, back after bounceAwayMs (0: none).
    int bounceMs = 0;
    int bounceAwayMs = 0;
    // USB boards (line_random_usb.h): how long the board is away when it re-enumerates (0: the
    // family's own time), and whether it carries the USB serial its twins at other places carry.
    int reenumerateMs = 0;
    bool sharedSerial = false;
};

// The operator stops the line with boards in place and starts it again.
struct WindowMove {
    enum class Kind { Reconnect, Reopen };  // "Disconnect all" then "Connect all"; the window closed and opened again
    Kind kind = Kind::Reconnect;
    int afterPlugIns = 0;  // once this many boards have gone in, at the next moment no board burns
    int pauseMs = 0;       // between the stop and the start
};

// A run: per station, its visits in order. The first visit's board is in place when "Connect all" is
// clicked; the last visit's board stays in place to the end.
struct Plan {
    quint32 seed = 0;
    std::vector<std::vector<Visit>> visits;
    std::vector<WindowMove> moves;  // in order of afterPlugIns
    std::vector<PackageMove> packageMoves;  // in order of afterPlugIns (line_random_package.h)
    int holder = -1;                // the station whose first board stays while the others' first boards fail
    std::vector<ArmOutage> armOutages;  // the arm's link lost and back (with Pace::armLinkLost)
    std::vector<ArmSettingsMove> armSettings;  // the arm's settings changed (with Pace::armLinkLost)

    int Stations() const { return static_cast<int>(visits.size()); }
    int PlugIns() const;
    // How many boards of each kind and how many of each move, "good 8, refused 2, ...; put back 2, ...".
    std::string Kinds() const;
    std::string Describe() const;
};

// What a station does, at "Connect all", with the board it has ended still in its place.
enum class AtConnectAll {
    Either,      // README does not say: it may hold it or burn it again
    Held,        // it holds it until it leaves
    BurntAgain,  // it starts afresh and burns it again
};

// What a family's line offers the generator and how fast its stations must be.
struct Pace {
    std::vector<Board> faults;  // the failing boards its benches can play
    std::vector<Edge> edges;    // the stage edges its pulls can be placed at (besides Timed)
    // The edges of the stages after the download (AfterImages, AfterReadBack). A third of the pulled
    // boards are moved there, drawn from a stream of their own: a seed's boards and moves stay as they
    // were drawn before these edges were played.
    std::vector<Edge> laterEdges;
    // A pull at an edge comes at once or up to this long after it (three times as long as the USB side
    // appears): short enough to land in the stage that follows.
    int edgeDelayMaxMs = 50;
    int minStations = 2;
    int maxStations = 4;
    // A fresh board at its place begins its burn within this (from its plug-in).
    int beginBoundMs = 20000;
    // No tile says "Doing" longer than this.
    int doingBoundMs = 120000;
    // No tile says "Doing" longer than this while its place has no board being burnt (empty, or a board
    // whose burn has not begun): a station's start of a burn and its tile's lag behind its board.
    int idleDoingBoundMs = 5000;
    // The package may go away and come back, or be rebuilt in place (line_random_package.h).
    bool packageMoves = false;
    // A burn may begin (its take) before it reads the package: a board refused for its package may have
    // begun once (nothing written), and one begun when the package moved may take it as it is after.
    bool packageReadAfterTake = false;
    // The bound of a run of up to 20 boards, as much again for every 20 more (a soak's long run, which
    // may put nearly every board on one station); it only stops a hang.
    int runBoundMs = 900000;
    // The operator waits for a pulled board's failure to show before the next board goes in (a family
    // that tells the next board from the pulled one only by probing after the failure).
    bool nextAfterPulledEnds = false;
    // A board away from its place for at least this long after its turn ended (the line's README: the
    // family's own limit, with the line's shortened waits) is seen gone: put back, it is burnt again. One
    // back sooner may be held as the board that ended.
    int seenAwayMs = 1000;
    // How long after a board's turn ended its station may still wait for that board before it sees its
    // place free, however soon the board left (USB boards: a passed board whose USB side is still away
    // from its last frame is awaited up to the family's re-enumeration bound). A board put back
    // meanwhile is taken from the start once the station has seen its place free: it is not judged held
    // before then.
    int endedWaitMs = 0;
    // Held boards: their call returns this long after it began (0: the family has none).
    int heldCallMs = 0;
    // The words of a tile whose port a held call keeps.
    QString heldText;
    // The line may be stopped and started again, and its window closed and opened again.
    bool windowMoves = true;
    // A passed board that stays in place keeps its station from saying "Waiting" (not so where a
    // passed board runs its program and answers no more).
    bool passedBoardSeen = true;
    // "Connect all" with ended boards in place, after "Disconnect all" and after the window was closed
    // and opened again. Every family's line leaves it Either: the fixed rows pin what README says per
    // family (held by Wi-Fi and USB DFU stations after "Disconnect all").
    AtConnectAll afterReconnect = AtConnectAll::Either;
    AtConnectAll afterReopen = AtConnectAll::Either;
    // Burn-library boards: a board that hung before its first image was written and answers an open
    // later than this may be taken for a new board and burnt again (0: none does).
    int hungAnswerBoundMs = 0;
    // Burn-library boards: a board that hung or was pulled out after its first image was written is
    // waited for this long; put back meanwhile, it may be taken for itself (0: not waited for).
    int hungBoardWatchMs = 0;
    // The line's robotic arm may lose its link (its adapter hung up) and get it back, and the operator
    // changes its settings while the line runs: a line that plays an arm draws such losses and changes.
    bool armLinkLost = false;
    // The stations count on their own (the serial library and MCU windows): a batch takes each
    // station's next outcome from "Connect all" on, with no wait for every station to say it waits.
    bool independentBatches = false;
    // USB boards (line_random_usb.h): each re-enumerates in its own time, up to a slow hub's 8 s; boards
    // share one USB serial with boards at other places. A twin begins its burn within twinBeginBoundMs
    // (0: beginBoundMs), never waiting for its twins' burns.
    bool reenumerationTimes = false;
    bool sharedSerials = false;
    int twinBeginBoundMs = 0;
    // USB boards: how long a board the station sent away to re-enumerate may take to come back (the
    // family's own bound). Above 0, a few boards take longer, up to 25 s: each fails once and is held.
    int slowBoundMs = 0;
    // Now and then a good board refuses every handshake instead (Board::HandshakeRefused), drawn by a
    // generator of its own so the rest of every plan stays as it was; its station fails it within
    // refusalBoundMs of its plug-in. With refusalReadsPackage, its station takes the package as the board
    // first refuses: put in while the package cannot be taken, it is refused for the package.
    bool refusedHandshakes = false;
    int refusalBoundMs = 0;
    bool refusalReadsPackage = false;
};

// A seeded plan of `plugIns` boards over 2-4 stations (within the pace's range). About four boards in
// ten are faulty; the boards are spread over the stations unevenly, so one station's board may stay
// while another's are swapped again and again (and in some plans one station's first board stays
// while the others' first boards fail); a board stays after its result from none to 20 s; a place
// stays empty 0.1-0.5 s (a quick swap) or 3-10 s (a slow one). Half the boards answer at once, the
// others after up to 0.5 s; pulls are timed or placed at one of the family's edges; now and then the
// board taken out goes back in after 0.1-10 s, or a board bounces in its contacts; a third of the plans
// stop and start the line (or close and open its window) once. In half the plans one place stands
// empty for 12-25 s (once more for every 14 boards of a soak's long run), so the other stations burn
// several boards meanwhile; drawn apart, so the rest of every plan stays as it was. USB boards' own
// moves (their times away and their shared serials) are drawn apart (line_random_usb.h).
Plan MakePlan(quint32 seed, const Pace& pace, int plugIns);

// A family's line as the driver sees it: the places (station i at place i), their boards and what the
// boards' journals and flash tell.
class LinePlaces {
public:
    virtual ~LinePlaces() = default;

    // The bench with the plan's first boards in place, the window opened from the family's window with
    // one station per place; "Connect all" is not clicked yet.
    virtual BurnDlg::MultipleBurnDlg* Open(const Plan& plan) = 0;
    // The window closed (already) is opened again from the family's window, one station per place;
    // "Connect all" is not clicked yet. Null when it did not open.
    virtual BurnDlg::MultipleBurnDlg* Reopen(const Plan& plan) = 0;
    // The place's board is taken out; a fresh board (erased) that plays `visit` goes in; the board the
    // place had last goes back in as it was, playing a good board with `visit`'s timing.
    virtual bool Unplug(int place) = 0;
    virtual bool Plug(int place, const Visit& visit) = 0;
    virtual bool PutBack(int place, const Visit& visit) = 0;
    // The board in place, plugged as Board::Pulled with Edge::Timed, is taken out in the middle of its
    // burn; called once its burn has begun and PullDue says so.
    virtual bool Pull(int place) = 0;
    // The board in place, plugged as Board::Pulled with Edge::Timed and begun, is to be taken out now:
    // one whose bench takes it out by itself has gone (Pull then takes out what is left), one whose
    // pull waits for a slow stage has reached it. Asked at each look, so the driver never waits for
    // one place while the boards of the others go on.
    virtual bool PullDue(int /*place*/) const { return true; }
    // The operator puts the place's next board in now that its gap has passed (a family whose station
    // must first show the place free after some boards says no until it does; asked at each look, up to
    // kReadyBoundMs).
    virtual bool ReadyForNextBoard(int /*place*/) const { return true; }
    // The board in place, plugged as Board::Pulled with Edge::Timed, leaves by a fault of its own bench
    // (Pull only waits for it and takes out what is left): its station may end its burn before the
    // driver's pull comes round.
    virtual bool LeavesByItself(int /*place*/) const { return false; }
    // The board in place has reached `edge` (its journal shows it).
    virtual bool AtEdge(int place, Edge edge) const = 0;
    // The board in place (or the one just taken out) holds the first bytes of the burn's first image
    // (what a burn-library station reads back to tell a hung board from a fresh one).
    virtual bool WroteFirstImage(int /*place*/) const { return false; }
    // The board in place (or the one just taken out) can be told from a fresh twin (a board with its
    // serial) put in its place at once (USB DFU: it ran its loader, whose release differs from its
    // ROM's). Where it cannot, the operator leaves the place empty until the station can see it so.
    virtual bool ToldFromTwin(int /*place*/) const { return true; }
    // How often each plug-in of the place was taken (its burn begun from the start), in order, the
    // board in place last.
    virtual QList<int> Takes(int place) const = 0;
    // The board in place (or the one just taken out) holds the package's images in its flash. For one
    // taken out: its flash as it left, read once it was off (a pull that lands late, after the burn
    // has ended an image, is judged by what the board took, not by where the pull was meant to land).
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
    // The package as the line has it, for the package moves (none: the family plays none).
    virtual PackagePlaces* PackageFiles() { return nullptr; }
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
    // BounceIn / BounceOut: the visit's board bounces in its contacts. Burning: the visit's board is in
    // place, its result due. Pulling: the board was pulled, its record is awaited. Holding: a held
    // board's call keeps the port, the board is swapped once the tile says so. Ended: the board stays
    // after its result. Empty: the place waits for the next board.
    enum class Phase { BounceIn, BounceOut, Burning, Pulling, Holding, Ended, Empty, Done };
    // What a visit is owed: its records, as attributed while the line runs.
    struct Owed {
        int firstContact = 0;  // its first plug-in at the place (journal order)
        int contacts = 1;
        int minRecords = 1;
        int maxRecords = 1;
        bool good = true;          // a burn of the board from the start passes
        bool putBackHeld = false;  // put back (or bouncing) quicker than the family sees: may be held
        qint64 heldNotBefore = 0;  // put back: not judged held before this run time (Pace::endedWaitMs)
        bool bounce = false;
        bool pullMissed = false;   // a pulled board whose burn ended before its pull came
        bool pulledWhole = false;  // a pulled (or bouncing) board that held every image as it left
        bool hungWritten = false;  // a pulled, silent or stalled board that left with its first image written
        bool endsBeforePackage = false;  // its station refuses it before it reads the package (its chip)
        int ownRecords = 1;        // what its own burn owes (maxRecords before any "Connect all")
        int reconnects = 0;        // "Connect all" clicked with the board in place, ended
        QList<bool> records;       // its records' results, in order
        QStringList reasons;       // and the reasons they give for a failure
        bool closed = false;       // the driver has moved past it
        PackageSeen package;       // what it found of the package
    };
    struct Station {
        int visit = 0;  // the visit whose board is in place, or the next one while the place is empty
        Phase phase = Phase::Burning;
        QElapsedTimer clock;           // since the phase began
        bool began = false;            // the board in place has begun its burn
        int takesAtSettle = 0;         // the last plug-in's takes when the quiet wait began
        QElapsedTimer quiet;           // since the station last showed activity for an optional burn
        bool barChecked = false;       // the empty place's bar was judged
        bool waitingChecked = false;   // a passed board's station was caught saying "Waiting"
        bool inPlace = true;           // a board is in the place
        qint64 extraBeginMs = 0;       // the next board may begin this much later (a held call's rest)
        QElapsedTimer heldSince;       // when a held call began
        QElapsedTimer atEdge;          // since its pulled board's journal showed the edge
        QElapsedTimer notReady;        // since its gap passed with the place not ready for the next board
        qint64 endSeenAt = -1;         // run time its last board's turn was seen ended
        qint64 outAt = -1;             // run time its last board was taken out
        QStringList words;             // the words the tile showed, in order
        QElapsedTimer doing;           // since the tile last began to say "Doing"
        QElapsedTimer idleDoing;       // since the tile says "Doing" with no board being burnt in place
        uint lastResult = 0;           // the station's last kind-3 result
        // This session, as the arm's batches see it: its last report (none, waiting, burning, ended: a
        // result told again, or a USB station's "no device" while it burns nothing, changes nothing);
        // whether it has said it waits (or begun a board); and what it has in the batch under way: its
        // newest board's result, or its mark as never started.
        enum class Report { None, Waiting, Burning, Ended } report = Report::None;
        bool ready = false;
        enum class InBatch { None, Pass, Fail } inBatch = InBatch::None;
        QList<int> results;            // its kind-3 results, in order (for a failure's message)
        int marks = 0;                 // times the window marked it as never started (this session)
        int contacts = 0;              // plug-ins at the place so far
        std::vector<Owed> owed;        // per visit begun
        std::vector<bool> goodFlash;   // per good plug-in: its flash held the images when it left
        std::vector<bool> outcomes;    // this session: each record's result and each mark (a failure)
        int recordsSeen = 0;           // records at the place attributed so far
    };

    void Watch(BurnDlg::MultipleBurnDlg* window);
    // A kind-3 report of station k (`mark`: its mark as never started), after the window's: what the
    // station has in the batch under way; a batch the window ended with it is judged against the
    // boards of that batch.
    void FollowBatches(int k, uint value, bool mark);
    // Every station has a board of the batch under way and none burns: the batch should have ended.
    bool BatchLeftOpen() const;
    // One look at every station; false after a gtest failure that ends the run.
    bool Step(int k);
    bool StepBurning(int k);
    // A pulled board is taken out once its pull is due (its burn begun, or its edge reached).
    bool PullWhenDue(int k);
    // What the visit's board owes (before it goes in), and the board goes in (or its put-back, or
    // its bounce).
    Owed OwedFor(int k, const Visit& visit) const;
    bool PlugVisit(int k);
    // New records at the place are attributed to the visits that owe them.
    bool Attribute(int k);
    // The station is settled for its visit: every record it owes is in, and an optional burn either
    // came or the station has stayed quiet.
    bool Settled(int k);
    // A station whose passed board stays in place does not say "Waiting".
    void CheckPassedBoardShown(int k, const QString& word);
    int RecordsAt(int k) const;
    bool AllEnded() const;
    bool SomeBoardTakenTwice() const;
    // A window move is due and no board burns: stop the line and start it again.
    bool MoveWindowWhenQuiet();
    bool Quiet() const;
    bool CheckSession(const char* when);
    // ---- The package moves and the idle "Doing" (line_random_package.cpp) ----
    // A package move is due: it is made (a quiet one once no board burns); false after a failure.
    bool MovePackageWhenDue();
    // A package move waits for a moment no board burns: no board goes in meanwhile.
    bool PackageMovePending() const;
    // What the board about to go in at place k finds of the package, and what it owes for it.
    void PackageAtPlugIn(int k, Owed& o);
    // A board in place when "Connect all" comes again may be burnt with the package as it is then.
    void PackageAtReconnect(Owed& o) const;
    // A board refused (or that may be refused) for its package: once its record says so (or while it
    // must), its record is awaited, then it stays as any ended board (`handled`); false after a failure.
    bool StepRefusedByPackage(int k, bool& handled);
    // The tile does not say "Doing" for long while no board is being burnt at the place.
    bool CheckIdleDoing(int k, const QString& word);
    // The board in place (or just out) holds the images of the package as the visit found it.
    bool HoldsOwn(int k, const Owed& o) const;
    // Judges visit v of place k when it was (or may have been) refused for its package; false: the
    // shared judgement applies.
    bool JudgePackageVisit(int k, int v, const QList<int>& takes, const std::string& which, int& held);
    // A record's reason refuses the package: it names the file and says why.
    bool RefusedForPackage(const QString& reason) const;
    std::string PackageState() const;
    void Judge(BurnDlg::MultipleBurnDlg* window);
    // The batches of this session as they ended: each one's word from its boards, and the arm's
    // settings then.
    const std::vector<ArmBatch>& ExpectedArmBatches() const { return armBatches; }
    void JudgeArm(BurnDlg::MultipleBurnDlg* window);
    std::string State(BurnDlg::MultipleBurnDlg* window) const;
    static QString Word(BurnDlg::MultipleBurnDlg* window, int k);
    void SetUpArm();
    qint64 Now() const { return run.elapsed(); }

    LinePlaces& places;
    const Pace pace;
    const Plan* plan = nullptr;
    BurnDlg::MultipleBurnDlg* line = nullptr;
    std::vector<Station> stations;
    QList<recordstest::BurnRecord> records;  // read at each look
    std::string agreement;
    int armCom = 0;
    std::unique_ptr<stationtest::PtyPeer> arm;
    std::unique_ptr<stationtest::PtyPeer> armOther;  // the arm's other port (COM armCom + 1)
    // Plays the losses of the arm's link and its settings changes, and judges its batches.
    std::unique_ptr<RandomArm> armPlay;
    std::string armExpected;  // the commands of the sessions before this one
    std::vector<ArmBatch> armBatches;  // this session's
    int batchesSeen = 0;               // this session's batches the window has ended so far
    QElapsedTimer run;
    size_t nextMove = 0;
    int plugIns = 0;  // boards put in so far (the plan's visits begun)
    int sessions = 1;
    // The package: its moves made so far, its version (rebuilds so far), away (renamed to awayPath, or
    // made unreadable) or with another layout.
    size_t nextPackageMove = 0;
    int packageVersion = 0;
    bool packageAway = false;
    bool packageOtherLayout = false;
    QString packageAwayPath;
    int packageRefusals = 0;  // boards the judgement found refused for their package
};

// The seeds a test runs: `fixed`, or the one of EMBERVOX_LINE_SEED. `soak` holds the family's longer fixed seeds, left out of the test run to keep it short: they are
// played too when EMBERVOX_LINE_ALL_SEEDS=1 (bench/line/line_soak_all --fixed).
QList<quint32> Seeds(const QList<quint32>& fixed, const QList<quint32>& soak = {});
// The boards a run plugs in: `fallback`, or EMBERVOX_LINE_PLUGINS.
int PlugInCount(int fallback);

// Plays the seed's plan of PlugInCount(14) boards on `places` (with the arm on COM`armCom` when it is
// above 0), and prints its agreement line as "`line`, seed N: ...`suffix`". A failure names the seed
// to replay.
void PlaySeed(LinePlaces& places, const Pace& pace, quint32 seed, const std::string& line, int armCom = 0,
              const std::string& suffix = {});

}  // namespace linerandom
