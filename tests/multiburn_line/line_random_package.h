#pragma once
// The package file under the random line (line_random.h): in some plans, once a number of boards have
// gone in, the package goes away (renamed away, or made unreadable where that stops a read) for a span
// of plug-ins and comes back, or it is rebuilt in place with other bytes (the same layout, or another
// layout that its own layout with new bytes replaces a span later). A move comes at a moment no board
// burns, or at once while boards burn.
//
// The oracle, per board put in:
//  - while the package cannot be read (or has another layout), the board fails at once, untouched
//    (its burn never begins), with one record whose reason names the file and says why; its tile shows
//    "Fail", and "Waiting" once it has left (judged after a slow swap);
//  - once the package can be read again, a good board is burnt once, passes and holds the package's
//    bytes as they were when it went in;
//  - a board whose burn had begun before a move keeps what it took (the stations read the package once,
//    as a burn begins); one in place but not begun may have taken the package before or after it.
// Every tile besides: none says "Doing" while its place has no board being burnt (empty, or a board
// whose burn has not begun) for longer than the family's pace allows.
#include <QString>
#include <QtGlobal>

#include <string>
#include <vector>

namespace linerandom {

struct Pace;
struct WindowMove;

struct PackageMove {
    enum class Kind {
        Away,         // cannot be read from afterPlugIns to backAfter
        Rebuilt,      // rewritten in place with new bytes, the same layout
        OtherLayout,  // rewritten with another layout; at backAfter with its own layout and new bytes
    };
    Kind kind = Kind::Away;
    int afterPlugIns = 0;   // once this many boards have gone in
    int backAfter = 0;      // Away, OtherLayout: readable as loaded again once this many have gone in
    bool unreadable = false;  // Away: made unreadable (renamed where the tests' user reads it anyway)
    bool whileBurning = false;  // at once; else at the next moment no board burns (the next plug-ins wait)
};
const char* Name(PackageMove::Kind kind);

// The package moves of the seed's plan, from a generator of their own (the plan's other draws stay as
// they are): about a third of the plans of a family whose pace plays them have one, the others none.
// A move's span ends before the plan's window moves or begins after them.
std::vector<PackageMove> MakePackageMoves(quint32 seed, const Pace& pace, int plugIns, int stations,
                                          const std::vector<WindowMove>& windowMoves);

// What a board put in finds of the package: as it went in, and, when a move came before its burn had
// begun (or at a "Connect all" that may burn it again), as it was after that: its burn took one of them.
struct PackageSeen {
    int version = 0;          // the package's bytes a burn of it holds
    bool refused = false;     // the package could not be taken: it fails at once, untouched
    bool unsure = false;      // or as after the move:
    int otherVersion = 0;
    bool otherRefused = false;
    int wordsAtPlugIn = 0;    // its tile's words from here on are its own
};

// The package as a family's line has it.
class PackagePlaces {
public:
    virtual ~PackagePlaces() = default;
    // The file the line burns, as the window lists it.
    virtual QString PackageFile() const = 0;
    // Rewrites it in place with the bytes of `version` (1, 2, ...), its own layout or another one.
    virtual bool RebuildPackage(int version, bool otherLayout) = 0;
    // The board in place (or the one just taken out) holds the images of the package's `version`.
    virtual bool HoldsVersion(int place, int version) const = 0;
    // What the reason of a board refused for another layout says (after the file's name).
    virtual QString OtherLayoutReason() const = 0;
    // The board about to go in may be refused for its package: the operator waits for its station to
    // show that its place is free before the board after it goes in (a family that holds such a board
    // by a side that cannot tell it from the next).
    virtual void MayBeRefused(int /*place*/) {}
};

}  // namespace linerandom
