#include "line_random.h"

#include "multiburn/multipleburndlg.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace linerandom {
namespace {

// The package moves draw from a generator of their own, seeded from the plan's seed.
constexpr quint32 kSeedFactor = 2654435761u;
constexpr quint32 kSeedOffset = 0x9ac3u;
// A board refused for its package has left its place this long before the next goes in: its tile has
// had time to say "Waiting" (a quicker swap may go unseen by a station that probes its ended board).
constexpr int kWaitingSeenAfterGapMs = 3000;

// A file made unreadable stops a read only for a user other than root.
bool ModeStopsReading()
{
    QTemporaryFile probe;
    if (!probe.open()) {
        return false;
    }
    probe.write("x");
    probe.close();
    QFile file(probe.fileName());
    file.setPermissions(QFileDevice::Permissions());
    const bool readable = file.open(QIODevice::ReadOnly);
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return !readable;
}

}  // namespace

const char* Name(PackageMove::Kind kind)
{
    switch (kind) {
    case PackageMove::Kind::Away: return "away";
    case PackageMove::Kind::Rebuilt: return "rebuilt";
    case PackageMove::Kind::OtherLayout: return "rebuilt with another layout";
    }
    return "?";
}

std::vector<PackageMove> MakePackageMoves(quint32 seed, const Pace& pace, int plugIns, int stations,
                                          const std::vector<WindowMove>& windowMoves)
{
    std::vector<PackageMove> moves;
    QRandomGenerator rng(seed * kSeedFactor + kSeedOffset);
    if (!pace.packageMoves || rng.bounded(3) != 0 || plugIns < stations + 3) {
        return moves;
    }
    PackageMove move;
    const int kind = rng.bounded(100);
    move.kind = kind < 45 ? PackageMove::Kind::Away : kind < 75 ? PackageMove::Kind::Rebuilt : PackageMove::Kind::OtherLayout;
    move.unreadable = rng.bounded(2) == 0;
    move.whileBurning = rng.bounded(3) == 0;
    // After every station's first board, and with a board to go in once it is back.
    move.afterPlugIns = rng.bounded(stations, plugIns - 2);
    move.backAfter = move.kind == PackageMove::Kind::Rebuilt ? move.afterPlugIns
                                                             : std::min(move.afterPlugIns + rng.bounded(1, 5), plugIns - 1);
    // A span ends before a window move or begins after it: "Connect all" reads the rows again.
    for (const WindowMove& window : windowMoves) {
        if (move.afterPlugIns <= window.afterPlugIns && move.backAfter > window.afterPlugIns) {
            if (move.afterPlugIns < window.afterPlugIns) {
                move.backAfter = window.afterPlugIns;
            } else if (window.afterPlugIns + 1 < plugIns - 1) {
                move.afterPlugIns = window.afterPlugIns + 1;
                move.backAfter = std::max(move.backAfter, move.afterPlugIns + 1);
            } else {
                return moves;
            }
        }
    }
    moves.push_back(move);
    return moves;
}

bool RandomLine::PackageMovePending() const
{
    if (nextPackageMove >= plan->packageMoves.size()) {
        return false;
    }
    const PackageMove& move = plan->packageMoves[nextPackageMove];
    const int due = packageAway || packageOtherLayout ? move.backAfter : move.afterPlugIns;
    return !move.whileBurning && plugIns >= due;
}

bool RandomLine::MovePackageWhenDue()
{
    if (nextPackageMove >= plan->packageMoves.size()) {
        return true;
    }
    const PackageMove& move = plan->packageMoves[nextPackageMove];
    const bool back = packageAway || packageOtherLayout;
    if (plugIns < (back ? move.backAfter : move.afterPlugIns) || (!move.whileBurning && !Quiet())) {
        return true;
    }
    PackagePlaces* package = places.PackageFiles();
    if (package == nullptr) {
        ADD_FAILURE() << "the family's line has no package to move";
        return false;
    }
    const QString file = package->PackageFile();
    bool done = true;
    int version = packageVersion;
    if (back && packageAway) {
        done = packageAwayPath.isEmpty() ? QFile(file).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
                                         : QFile::rename(packageAwayPath, file);
    } else if (back) {
        version = packageVersion + 1;
        done = package->RebuildPackage(version, false);
    } else if (move.kind == PackageMove::Kind::Away) {
        packageAwayPath.clear();
        if (move.unreadable && ModeStopsReading()) {
            done = QFile(file).setPermissions(QFileDevice::Permissions());
        } else {
            packageAwayPath = file + QStringLiteral(".away");
            done = QFile::rename(file, packageAwayPath);
        }
    } else {
        version = packageVersion + 1;
        done = package->RebuildPackage(version, move.kind == PackageMove::Kind::OtherLayout);
    }
    if (!done) {
        ADD_FAILURE() << "the package " << file.toStdString() << " could not be moved (" << Name(move.kind) << ")";
        return false;
    }
    const bool refusedNow = back ? false : move.kind != PackageMove::Kind::Rebuilt;
    // A board in place whose burn has not begun may take the package as it was or as it is now; one
    // whose burn has begun took it before (and keeps it), unless its station may burn it again.
    for (int k = 0; k < static_cast<int>(stations.size()); ++k) {
        Station& s = stations[static_cast<size_t>(k)];
        if (s.phase != Phase::Burning && s.phase != Phase::BounceIn && s.phase != Phase::BounceOut) {
            continue;
        }
        Owed& o = s.owed[static_cast<size_t>(s.visit)];
        const QList<int> takes = places.Takes(k);
        const int last = o.firstContact + o.contacts - 1;
        const bool begun = last < takes.size() && takes[last] >= 1;
        if (begun && !pace.packageReadAfterTake && !o.bounce && !o.putBackHeld && o.maxRecords == 1) {
            continue;
        }
        o.package.unsure = true;
        o.package.otherVersion = version;
        o.package.otherRefused = refusedNow;
        if (refusedNow) {
            package->MayBeRefused(k);
        }
    }
    packageVersion = version;
    if (back) {
        packageAway = false;
        packageOtherLayout = false;
        ++nextPackageMove;
    } else if (move.kind == PackageMove::Kind::Rebuilt) {
        ++nextPackageMove;
    } else {
        packageAway = move.kind == PackageMove::Kind::Away;
        packageOtherLayout = move.kind == PackageMove::Kind::OtherLayout;
    }
    return true;
}

void RandomLine::PackageAtPlugIn(int k, Owed& o)
{
    o.package.version = packageVersion;
    o.package.refused = !o.endsBeforePackage && (packageAway || packageOtherLayout);
    o.package.wordsAtPlugIn = stations[static_cast<size_t>(k)].words.size();
}

void RandomLine::PackageAtReconnect(Owed& o) const
{
    if (o.endsBeforePackage) {
        return;  // refused again before the package is read
    }
    // Held, it keeps what it has; burnt again, it takes the package as it is now.
    if (o.package.unsure && o.package.otherVersion != packageVersion) {
        // Already two: the later one stands for the one before.
        o.package.version = o.package.otherVersion;
        o.package.refused = o.package.otherRefused;
    }
    o.package.unsure = true;
    o.package.otherVersion = packageVersion;
    o.package.otherRefused = packageAway || packageOtherLayout;
}

bool RandomLine::RefusedForPackage(const QString& reason) const
{
    const PackagePlaces* package = const_cast<LinePlaces&>(places).PackageFiles();
    if (package == nullptr) {
        return false;
    }
    const QString file = QDir::toNativeSeparators(package->PackageFile());
    return reason.startsWith(QStringLiteral("Cannot open %1: ").arg(file))
           || (reason.startsWith(file + QLatin1Char(' ')) && reason.contains(package->OtherLayoutReason()));
}

bool RandomLine::StepRefusedByPackage(int k, bool& handled)
{
    Station& s = stations[static_cast<size_t>(k)];
    const Owed& o = s.owed[static_cast<size_t>(s.visit)];
    const bool mustRefuse = o.package.refused && (!o.package.unsure || o.package.otherRefused);
    const bool refusedFirst = !o.records.isEmpty() && !o.records.first() && RefusedForPackage(o.reasons.first());
    handled = mustRefuse || refusedFirst;
    if (!handled) {
        return true;
    }
    if (o.records.size() >= std::max(1, o.minRecords) || (o.records.size() >= o.minRecords && o.putBackHeld)) {
        if (Settled(k)) {
            s.endSeenAt = Now();
            const bool last = s.visit + 1 == static_cast<int>(plan->visits[static_cast<size_t>(k)].size());
            s.phase = last ? Phase::Done : Phase::Ended;
            s.clock.start();
        }
        return true;
    }
    if (s.clock.elapsed() > pace.beginBoundMs + pace.doingBoundMs) {
        ADD_FAILURE() << "the board of visit " << s.visit << " at place " << k
                      << ", put in while the package could not be taken, has no record after " << s.clock.elapsed()
                      << " ms\n"
                      << State(line);
        return false;
    }
    return true;
}

bool RandomLine::CheckIdleDoing(int k, const QString& word)
{
    Station& s = stations[static_cast<size_t>(k)];
    if (!word.startsWith(QStringLiteral("Doing"))) {
        s.idleDoing.invalidate();
        return true;
    }
    // A board is being burnt at the place: the board in place has begun a burn, or a board that began
    // one still owes its record (pulled out, or its call held while the next board went in).
    const QList<int> takes = places.Takes(k);
    bool burning = false;
    for (const Owed& o : s.owed) {
        int taken = 0;
        for (int c = o.firstContact; c < o.firstContact + o.contacts && c < takes.size(); ++c) {
            taken += takes[c];
        }
        burning = burning || (taken >= 1 && o.records.size() < o.minRecords);
    }
    burning = burning || (s.inPlace && s.contacts - 1 < takes.size() && takes[s.contacts - 1] >= 1);
    if (burning) {
        s.idleDoing.invalidate();
        return true;
    }
    if (!s.idleDoing.isValid()) {
        s.idleDoing.start();
        return true;
    }
    if (s.idleDoing.elapsed() <= pace.idleDoingBoundMs) {
        return true;
    }
    ADD_FAILURE() << "place " << k << " says \"Doing\" for " << s.idleDoing.elapsed() << " ms while "
                  << (s.inPlace ? "its board has not begun its burn" : "it is empty") << "\n"
                  << State(line);
    return false;
}

bool RandomLine::HoldsOwn(int k, const Owed& o) const
{
    PackagePlaces* package = const_cast<LinePlaces&>(places).PackageFiles();
    if (package == nullptr) {
        return places.HoldsImages(k);
    }
    return (!o.package.refused && package->HoldsVersion(k, o.package.version))
           || (o.package.unsure && !o.package.otherRefused && package->HoldsVersion(k, o.package.otherVersion));
}

bool RandomLine::JudgePackageVisit(int k, int v, const QList<int>& takes, const std::string& which, int& held)
{
    const Station& s = stations[static_cast<size_t>(k)];
    const Owed& o = s.owed[static_cast<size_t>(v)];
    const bool mustRefuse = o.package.refused && (!o.package.unsure || o.package.otherRefused);
    const bool refusedFirst = !o.records.isEmpty() && !o.records.first() && RefusedForPackage(o.reasons.first());
    if (!mustRefuse && !refusedFirst) {
        return false;
    }
    const int have = o.records.size();
    // Its own turn: refused, untouched (a bounce or a put-back may be seen once more, or not at all; a
    // burn a bounce cut short fails without a word on the package); then what "Connect all" burnt again,
    // with the package as it was then.
    int refusals = 0;
    int passes = 0;
    for (int r = 0; r < have; ++r) {
        refusals += !o.records[r] && RefusedForPackage(o.reasons[r]) ? 1 : 0;
        passes += o.records[r] ? 1 : 0;
    }
    const int others = have - refusals;
    EXPECT_GE(have, o.minRecords) << which;
    if (have >= 1 && !o.bounce) {
        EXPECT_TRUE(RefusedForPackage(o.reasons.first()))
            << which << ": its record's reason \"" << o.reasons.first().toStdString()
            << "\" does not say that the package could not be taken";
    }
    EXPECT_LE(others, o.reconnects + (o.bounce ? 1 : 0)) << which << ": records other than its refusal";
    EXPECT_LE(passes, o.reconnects) << which << ": passed while the package could not be taken";
    packageRefusals += refusals;
    held += have == 0 ? 1 : 0;
    const int maxBegun = pace.packageReadAfterTake ? 1 : 0;
    int taken = 0;
    for (int c = o.firstContact; c < o.firstContact + o.contacts && c < takes.size(); ++c) {
        taken += takes[c];
    }
    EXPECT_LE(taken, maxBegun * o.contacts + o.reconnects) << which << ": its burn began";
    // Its tile: "Fail" once it was refused, then "Waiting" once it had left (after a slow swap).
    const std::vector<Visit>& visits = plan->visits[static_cast<size_t>(k)];
    const int wordsEnd = v + 1 < static_cast<int>(s.owed.size()) ? s.owed[static_cast<size_t>(v) + 1].package.wordsAtPlugIn
                                                                   : s.words.size();
    const QStringList words = s.words.mid(o.package.wordsAtPlugIn, wordsEnd - o.package.wordsAtPlugIn);
    const int failed = words.indexOf(QStringLiteral("Fail"));
    if (have >= 1) {
        EXPECT_GE(failed, 0) << which << ": its tile showed " << words.join(QLatin1Char(',')).toStdString();
    }
    if (have >= 1 && v + 1 < static_cast<int>(visits.size()) && o.reconnects == 0
        && visits[static_cast<size_t>(v)].gapMs >= kWaitingSeenAfterGapMs) {
        EXPECT_GE(words.indexOf(QStringLiteral("Waiting"), std::max(0, failed)), 0)
            << which << ": its tile, once it had left, showed " << words.join(QLatin1Char(',')).toStdString();
    }
    return true;
}

std::string RandomLine::PackageState() const
{
    std::ostringstream out;
    out << "package: version " << packageVersion << (packageAway ? ", away" : "")
        << (packageOtherLayout ? ", with another layout" : "") << ", moves made " << nextPackageMove << " of "
        << plan->packageMoves.size();
    for (size_t k = 0; k < stations.size(); ++k) {
        out << "\n  place " << k << ":";
        for (const Owed& o : stations[k].owed) {
            out << " v" << o.package.version << (o.package.refused ? "R" : "");
            if (o.package.unsure) {
                out << "|v" << o.package.otherVersion << (o.package.otherRefused ? "R" : "");
            }
            for (const QString& reason : o.reasons) {
                if (!reason.isEmpty()) {
                    out << " (" << reason.toStdString() << ")";
                }
            }
        }
    }
    return out.str();
}

}  // namespace linerandom
