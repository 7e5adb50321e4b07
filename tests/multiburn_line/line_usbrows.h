#pragma once
// What the lines of USB DFU boards share (the USB DFU line and the COM-then-DFU line): rows of boards
// in place and steps that wait for the results, keep boards, swap them and hold the line still; the
// package whose images a good board's flash must hold; and the fixture that plays a row against the
// real multi-station window and the USB bench, then checks from each board's journal and flash, the
// window's figures and the burn records that every plug-in was burnt, counted and recorded once. A
// line adds how its window opens and, for boards that have one, their serial side.
#include "line_usb.h"

#include "common/test_support.h"
#include "engine/timeouttable.h"
#include "multiburn/multipleburndlg.h"
#include "multiburn/multipleburndlgforone.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace stationtest {
class PtyPeer;
}

namespace usbrows {

// ---- The rows ---------------------------------------------------------------------------------------------

// A board: the bench faults of its USB side (space-separated), whether it passes, the faults of its
// serial side (boards that have one; a swapped-in board only), and whether its USB side is burnt at all. As a row's first board, kEmpty leaves
// the place empty until a board is plugged in.
struct Board {
    const char* faults;
    bool good;
    const char* serialFaults = "";
    bool usbSideFramed = true;  // its USB side takes a frame (false: it is pulled out before its first)
    const char* usbSerial = nullptr;  // its USB serial, shared with its twins; null: one of its own
    int reenumerateMs = 0;            // how long its USB side is away when it reboots; 0: the line's
    // It is put in while the package cannot be taken: it fails before anything reaches its USB side
    // (its serial side may have been asked for the loader, which it never gets whole).
    bool packageRefused = false;
    // Its serial side refuses every handshake: it is sent no loader and fails (a swapped-in board only).
    bool handshakeRefused = false;
};
constexpr Board kGood{"", true};
constexpr Board kEmpty{nullptr, false};

QStringList Faults(const Board& board);
QStringList SerialFaults(const Board& board);
inline bool IsEmpty(const Board& board) { return board.faults == nullptr; }

struct Step {
    enum Kind {
        Results,  // every board in place has its one result
        Stays,    // the station keeps its board while another station gets a fresh one (a quick swap)
        Swap,     // the board is taken out, the place stays empty for gapMs, the next board goes in
        PutBack,  // as Swap, but the same board (same serial) goes back in, powered on again
        Pulled,   // the board pulled out during its burn (by its USB side's fault) is out on all its sides
        // The board is pulled out (all its sides) afterMs after its USB side came on the bus, as its serial
        // side's journal tells it; the next board goes in gapMs later.
        SwappedAsItsUsbSideShows,
        // "Disconnect all", then "Connect all" once it can be clicked; with gapMs, the station's board is
        // swapped meanwhile (taken out, gapMs later the next one in). The figures start again.
        Reconnect,
        Hold,     // nothing changes for a while: no board in place is taken again
        PlugIn,   // a board goes into the empty place
        Unmarked, // no station has been marked "never started": the failures counted are the boards'
        // The window puts the station back to Waiting and shows its word again, as the start of its
        // next batch does for a station it has marked "never started" on a look taken just before the
        // station took its board: a station whose board is in place keeps that board's word.
        Rearmed,
        // Every board in place has its result, and the last boards of the places were burnt side by
        // side: each one's first frame came before every other one's last.
        SideBySide,
        // The package file is moved away (a share gone, a file being replaced), or back.
        PackageAway,
        PackageBack,
        // The package is rebuilt in place: its images get new bytes (the boards burnt from now on must
        // hold them), with the layout it was loaded with or (otherLayout) another one, or (otherAddress)
        // with its last image for another address, every image keeping its name, place and size.
        PackageRebuilt,
        // The board in place fails by a fault of its serial side that the board answers (a refusal):
        // once its journal shows the fault struck, the tile says "Fail" at once, with no wait of the
        // station run out first; or, with afterMs, within afterMs (a board that refuses every handshake
        // is given the command line's connect time-out).
        FailsAsItsFaultStrikes,
        // The board is taken out (all its sides) and its place left empty: the station says it waits.
        TakenOut,
        // Every board in place is taken out; gapMs later the next boards go in together (the board of
        // station `station`, when one is named, is `odd`).
        SwapAll,
        // The robotic arm (a row with `arm`) has received exactly `commands` so far ("P" for a batch that
        // passed, "F" otherwise).
        ArmSent,
    };
    Kind kind;
    int station = 0;
    int gapMs = 0;
    Board next = kGood;
    int other = 0;  // Stays: the station that gets the fresh board
    int afterMs = 0;
    bool otherLayout = false;   // PackageRebuilt
    bool otherAddress = false;  // PackageRebuilt
    Board odd = kGood;          // SwapAll
    const char* commands = "";  // ArmSent
};
Step Results();
Step Stays(int station, int other);
Step SwapIn(int station, int gapMs, Board next = kGood);
// The board in place (or the one pulled out last) is put back after gapMs: a plug-in of its own, burnt
// from the start.
Step PutBack(int station, int gapMs);
Step Pulled(int station);
Step SwappedAsItsUsbSideShows(int station, int afterMs, int gapMs, Board next = kGood);
Step Reconnect();
Step ReconnectSwapping(int station, int gapMs, Board next = kGood);
Step Hold();
Step PlugInto(int station, Board next = kGood);
Step Unmarked();
Step Rearmed(int station);
Step SideBySide();
Step PackageAway();
Step PackageBack();
Step PackageRebuilt(bool otherLayout = false, bool otherAddress = false);
Step FailsAsItsFaultStrikes(int station, int withinMs = 0);
Step TakenOut(int station);
Step SwapAll(int gapMs, Board next, int oddStation = -1, Board odd = kGood);
Step ArmSent(const char* commands);

// A line whose first two boards pass, then: the package is moved away and a board put in fails without
// being written to; back, the next board passes; rebuilt in place with its layout, the next board gets
// its new bytes; rebuilt with another layout, the next board is refused; so is the next after it is
// rebuilt with its last image for another address; rebuilt with its own again, the next board passes.
// Each swap leaves the place empty for `swapMs`.
std::vector<Step> PackageAwayBackAndRebuilt(int swapMs);

struct Row {
    const char* name;
    int chip;
    std::vector<Board> first;
    std::vector<Step> steps;
    bool reopen = false;  // "Reopen com everytime", for stations that open a port
    // A robotic arm in use on COM5, a pseudo-terminal read by the row: PASS "P", FAIL "F".
    bool arm = false;
};

// Rows print by name in gtest's messages and name their tests.
void PrintTo(const Row& row, std::ostream* out);
std::string RowName(const ::testing::TestParamInfo<Row>& info);

// A line's times. A quick swap is shorter than the time a board needs to count as gone; a slow one is
// longer, so the station shows that it waits before the next board comes.
struct Timing {
    int goneAfterMs;
    int quickSwapMs;
    int holdMs;   // how long a Hold step watches the line stand still
    int boundMs;  // only stops a hang
    // How long a board the station sent away to re-enumerate may take to come back; -1: goneAfterMs.
    int slowReenumerationMs = -1;
};

// The timeouts of a line's USB DFU controller: short delays, so rows stay short, the line's time after
// which a board that has gone counts as gone, and the time a board sent away to re-enumerate may take
// to come back (-1: the same). A block's status wait is twice the longest poll time the rows' busy
// boards ask for: a wait that the poll time fills to the millisecond polls early on a loaded machine,
// and the board, still busy, refuses the request.
TimeoutTable DfuTimeouts(int searchIntervalMs, int goneAfterMs, int slowReenumerationMs = -1);

// ---- The package ------------------------------------------------------------------------------------------

struct Part {
    const char* name;
    int type;  // 0 the loader
    uint32_t address;
    int size;
};

// Byte i of a part is i * perByte + seed * perSeed + i / period, the seed taken from the part's address
// and type, so no two parts (and no two lines' parts) are alike.
struct Pattern {
    int perByte;
    int perSeed;
    int period;
};

struct Package {
    const char* file;  // in the application folder's "files" folder, with the parts
    Pattern pattern;
    std::vector<Part> parts;

    // `version`: the package rebuilt that many times, each time with other bytes.
    QByteArray Bytes(const Part& part, int version = 0) const;
    // The flash holds every image of the package's `version` (the loader runs from RAM and is not
    // written).
    bool IsIn(const QByteArray& flash, int version = 0) const;
    // The parts' names, as a burn record lists them.
    QStringList Names() const;
    // Writes the parts and the package made of them; returns the package's path. `otherLayout`: its last
    // part grown by a block; `otherAddress`: its last part for the address a block above its own.
    QString Write(const testsupport::TempAppDir& app, int version = 0, bool otherLayout = false,
                  bool otherAddress = false) const;
};

// ---- The window -------------------------------------------------------------------------------------------

template <typename T>
T* Child(const QObject& parent, const char* name)
{
    return parent.findChild<T*>(QString::fromLatin1(name));
}

// The word the station's tile shows ("Pass", "Fail", "Waiting", ...).
QString Word(const BurnDlg::MultipleBurnDlgForOne* station);

// ---- The fixture ------------------------------------------------------------------------------------------

// The serial side of each board place, for boards that have one besides their USB side.
class SerialSides {
public:
    virtual ~SerialSides() = default;
    virtual bool Unplug(int place) = 0;
    virtual bool Plug(int place, const QStringList& faults) = 0;
    // Per plug-in of the place's serial side, the board in place last: how often it was given the loader.
    virtual QList<int> Loaders(int place) const = 0;
    // The board in place last has switched to USB DFU mode, which puts its USB side on the bus.
    virtual bool UsbSideShown(int place) const = 0;
    // A fault of the board in place last has struck.
    virtual bool FaultStruck(int place) const = 0;
    virtual QString Diagnostics(int place) const = 0;
};

class UsbRowLine : public ::testing::TestWithParam<Row> {
protected:
    UsbRowLine(const Timing& timing, Package package);
    ~UsbRowLine() override;

    // The family's application folder.
    virtual const testsupport::TempAppDir& App() const = 0;
    // The row's first boards in place, the window opened from the family's window with one station per
    // place, and Connect() called.
    virtual BurnDlg::MultipleBurnDlg* OpenLine(const Row& row) = 0;

    // How a burn record names the place of a station.
    virtual QString RecordPlace(int place) const { return dfuline::UsbLine::Location(place); }

    // The USB bench with the row's first boards, a place's USB side on the bus only while its present
    // file (if any) exists.
    void InstallUsb(const Row& row, const QStringList& presentFiles = {});
    // Takes the boards out of the places the row starts empty, watches the stations' words and marks,
    // then clicks "Connect all".
    void Connect(BurnDlg::MultipleBurnDlg* window, int stations);

    // Opens the line, takes the row's steps and checks the outcome.
    void Play(const Row& row);

    // The robotic arm's port, for a row with `arm`.
    static constexpr int kArmCom = 5;

    std::unique_ptr<dfuline::UsbLine> usb;
    std::unique_ptr<SerialSides> serial;  // none for boards with a USB side only
    const Package package;
    QString packagePath;  // the package file the window burns, which every record names

private:
    void Run(BurnDlg::MultipleBurnDlg* window, const Step& step);
    void Check(BurnDlg::MultipleBurnDlg* window);
    void Unplug(int station);
    // A fresh board, or with `again` the place's last board put back.
    void Plug(int station, const Board& board, bool again = false);
    // The boards plugged into the place (USB side), and per board the loaders its serial side took.
    QList<dfuline::PlugIn> UsbBoards(int place) const;
    QList<int> Loaders(int place) const;
    // The tile of each place whose last board is in place shows that board's word, a "Pass" with a
    // full bar.
    void CheckTiles(BurnDlg::MultipleBurnDlg* window) const;
    void CheckRecords(BurnDlg::MultipleBurnDlg* window) const;

    int PlugInCount() const;
    int ExpectedCount(bool good) const;
    QList<int> WordCounts() const;
    bool ShowsWaiting(int place, const QList<int>& before) const;
    // The window's marks of empty stations as never started: each station reports it as its result 1
    // in place of its Waiting (or its 74), where a board's own failure with 1 follows its "Doing".
    int MarkedStations() const { return marks; }
    // Every board plugged in so far has its record, and the window has counted it.
    bool AllResultsIn(const BurnDlg::MultipleBurnDlg* window) const;
    bool SomeBoardTakenTwice() const;
    std::string State(BurnDlg::MultipleBurnDlg* window) const;

    const Timing timing;
    bool useArm = false;
    std::unique_ptr<testsupport::ComPortAppDir> armPorts;
    std::unique_ptr<stationtest::PtyPeer> arm;
    std::vector<std::vector<bool>> expected;  // per station, per plug-in: a good board
    // How often a plug-in's USB side is burnt: once, never (it fails before), or at most once (it is
    // pulled out by time, and the first frame may or may not have gone out before).
    enum class UsbBurns { Once, Never, AtMostOnce };
    std::vector<std::vector<UsbBurns>> usbTaken;  // per station, per plug-in
    std::vector<std::vector<bool>> packageRefused;  // per station, per plug-in
    std::vector<std::vector<bool>> handshakeRefused;  // per station, per plug-in
    static UsbBurns UsbBurnsOf(const Board& board);
    std::vector<std::vector<int>> versions;   // per station, per plug-in: the package's version it finds
    int packageVersion = 0;
    std::vector<bool> startsEmpty;            // per station: its place was empty at the start
    std::vector<bool> inPlace;                // per station: its last board is in its place
    int marks = 0;
    std::vector<uint> lastResults;  // per station, its last kind-3 result
    // What the window's figures counted before a "Disconnect all" started them again: passes, failures.
    int passesBefore = 0;
    int failuresBefore = 0;
    std::vector<QStringList> shown;  // per station, the words it showed, in order
    QObject watcher;
};

}  // namespace usbrows
