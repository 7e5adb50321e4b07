/*
 * Plays scripted rows of board changes against the multi-station burn window and checks what the
 * window shows, counts and records. The boards are emulated: a UsbLine gives each place its USB
 * side, and an optional serial line its loader side. InstallUsb fills the per-place lists, Connect
 * hooks the watchers and starts the stations, Run carries out one step at a time, and Check
 * compares the outcome once the steps are done. The lists of expected results, package versions
 * and refusals grow together, one entry per board put in, so the same index means the same board
 * in all of them. The window's figures start again on a reconnect while the records go on, which
 * is why earlier figures are carried in passesBefore and failuresBefore.
 */
#include "line_usbrows.h"

#include "../multiburn/pty_peer.h"
#include "common/burnrecords.h"
#include "mainwindow/diaglogserialsetting.h"
#include "foundation/chiptype.h"
#include "foundation/fwpkg_writer.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPair>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include <algorithm>

namespace usbrows {

using BurnDlg::MultipleBurnDlg;
using BurnDlg::MultipleBurnDlgForOne;
using dfuline::PlugIn;

// An empty place is asked about first, so the fault text of a board that is not there is never
// read. A text of "a b" gives the two faults "a" and "b".
QStringList Faults(const Board& board)
{
    return IsEmpty(board) ? QStringList() : QString::fromLatin1(board.faults).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Skipping empty parts matters to UsbBurnsOf: a board without serial faults must give an empty
// list, not a list holding one empty word.
QStringList SerialFaults(const Board& board)
{
    return QString::fromLatin1(board.serialFaults).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

const QString kPassed = QStringLiteral("成功");
// A failure the board itself says shows within this: well within the station's waits for a board's
// answer (30 s for an end reply), so a failure that came only as such a wait ran out is told apart.
constexpr qint64 kFailShowsWithinMs = 5000;
// Results reach the watcher as uint, so -3 has to be compared as 4294967293. It is the same -3
// that the Rearmed step hands to SetResult.
constexpr uint kWaitingResult = static_cast<uint>(-3);
constexpr uint kNoDeviceResult = 74;

int PassedRecords(const QList<recordstest::BurnRecord>& records)
{
    return static_cast<int>(std::count_if(records.cbegin(), records.cend(),
                                          [](const recordstest::BurnRecord& r) { return r.result == kPassed; }));
}

Step Results() { return Step{Step::Results}; }
// The first station is the one whose board must be left alone; the second is the one Run swaps
// meanwhile.
Step Stays(int station, int other) { return Step{Step::Stays, station, 0, kGood, other}; }
Step SwapIn(int station, int gapMs, Board next) { return Step{Step::Swap, station, gapMs, next}; }
Step PutBack(int station, int gapMs) { return Step{Step::PutBack, station, gapMs, kGood}; }
Step Pulled(int station) { return Step{Step::Pulled, station}; }
// The two times run one after the other: afterMs from the moment the USB side shows until the
// board is pulled, then gapMs with the place empty.
Step SwappedAsItsUsbSideShows(int station, int afterMs, int gapMs, Board next)
{
    return Step{Step::SwappedAsItsUsbSideShows, station, gapMs, next, 0, afterMs};
}
Step Hold() { return Step{Step::Hold}; }
Step Reconnect() { return Step{Step::Reconnect}; }
// Shares its kind with a plain Reconnect. Run tells them apart by gapMs alone, so a gap of 0 would
// leave the board in place and ignore the next one.
Step ReconnectSwapping(int station, int gapMs, Board next) { return Step{Step::Reconnect, station, gapMs, next}; }
Step PlugInto(int station, Board next) { return Step{Step::PlugIn, station, 0, next}; }
Step Unmarked() { return Step{Step::Unmarked}; }
Step Rearmed(int station) { return Step{Step::Rearmed, station}; }
Step SideBySide() { return Step{Step::SideBySide}; }
Step PackageAway() { return Step{Step::PackageAway}; }
Step PackageBack() { return Step{Step::PackageBack}; }
// Both flags touch the last part only: otherLayout makes it longer, otherAddress moves it. With
// neither, the package keeps its layout and gets new contents.
Step PackageRebuilt(bool otherLayout, bool otherAddress)
{
    Step step{Step::PackageRebuilt};
    step.otherLayout = otherLayout;
    step.otherAddress = otherAddress;
    return step;
}
// A withinMs of 0 or less makes Run use kFailShowsWithinMs instead.
Step FailsAsItsFaultStrikes(int station, int withinMs)
{
    Step step{Step::FailsAsItsFaultStrikes, station};
    step.afterMs = withinMs;
    return step;
}

Step TakenOut(int station) { return Step{Step::TakenOut, station}; }
// The odd board goes to oddStation and the next board to the other places. A station number
// outside the line gives them all the next board.
Step SwapAll(int gapMs, Board next, int oddStation, Board odd)
{
    Step step{Step::SwapAll, oddStation, gapMs, next};
    step.odd = odd;
    return step;
}
Step ArmSent(const char* commands)
{
    Step step{Step::ArmSent};
    step.commands = commands;
    return step;
}

// Needs at least two stations. The package goes away at version 0 and comes back as version 0,
// then is rebuilt as versions 1 to 4. Station 0 refuses the missing package, version 2 (longer
// last part) and version 3 (moved last part); version 1 goes to station 1, and version 4, with the
// first layout again, to station 0. Results stands before each change of the package, so no
// counted board is still burning from a file that is being replaced.
std::vector<Step> PackageAwayBackAndRebuilt(int swapMs)
{
    // Marking the board as packageRefused changes two checks: Check allows it no loader or one,
    // and CheckRecords wants one more logged reason naming the package.
    Board refused{"", false, "", false};
    refused.packageRefused = true;
    return {Results(),      PackageAway(),           SwapIn(0, swapMs, refused), Results(), PackageBack(),
            SwapIn(0, swapMs), Results(),            PackageRebuilt(),           SwapIn(1, swapMs), Results(),
            PackageRebuilt(true), SwapIn(0, swapMs, refused), Results(),          PackageRebuilt(false, true),
            SwapIn(0, swapMs, refused), Results(),   PackageRebuilt(),           SwapIn(0, swapMs), Results(),
            Hold()};
}

// GoogleTest finds this by argument-dependent lookup and prints a failing row by its name instead
// of dumping its bytes.
void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

// GoogleTest makes the test's name from this, so row names must be unique and hold only letters,
// digits and underscores.
std::string RowName(const ::testing::TestParamInfo<Row>& info)
{
    return std::string(info.param.name);
}

// A negative slowReenumerationMs means "as long as goneAfterMs": with 600 and -1 both delays are
// 600, while 600 and 0 keep the second at 0.
TimeoutTable DfuTimeouts(int searchIntervalMs, int goneAfterMs, int slowReenumerationMs)
{
    TimeoutTable t;
    const QList<QPair<const char*, int>> delays = {
        {"dfu.statusTimeout", 3000},  {"dfu.openRetry", 5},          {"dfu.reprobeWait", 20},
        {"dfu.reconnectPause", 50},   {"dfu.searchInterval", searchIntervalMs}, {"dfu.manifestRepoll", 5},
        {"dfu.appReturnCheck", 10},   {"dfu.frameStatusTimeout", 1500}, {"dfu.boardGoneAfter", goneAfterMs},
        {"dfu.slowReenumeration", slowReenumerationMs >= 0 ? slowReenumerationMs : goneAfterMs},
    };
    for (const auto& d : delays) {
        t.familyDelays.insert(QString::fromLatin1(d.first), d.second);
    }
    t.eraseMs = 1500;
    t.dfuAfterFailureDelayMs = 10;
    return t;
}

// The contents follow from address, type and version alone, so the bytes a board should hold can
// be computed again at any time without keeping the files. A part of type 1 at 0x3000 in version 2
// has the seed 3 + 1 + 74 = 78. One version further adds 37 to the seed and so shifts each byte by
// 37 * perSeed, modulo 256. The period must not be 0, as it divides.
QByteArray Package::Bytes(const Part& part, int version) const
{
    const int seed = static_cast<int>(part.address >> 12) + part.type + version * 37;
    QByteArray bytes(part.size, '\0');
    for (int i = 0; i < part.size; ++i) {
        bytes[i] = static_cast<char>((i * pattern.perByte + seed * pattern.perSeed + i / pattern.period) & 0xFF);
    }
    return bytes;
}

// Parts of type 0 are passed over, as they are not looked for in the flash. A flash that ends
// before a part does gives a shorter slice, which compares unequal.
bool Package::IsIn(const QByteArray& flash, int version) const
{
    return std::all_of(parts.cbegin(), parts.cend(), [&](const Part& part) {
        return part.type == 0 || flash.mid(static_cast<int>(part.address), part.size) == Bytes(part, version);
    });
}

QStringList Package::Names() const
{
    QStringList names;
    for (const Part& part : parts) {
        names << QString::fromLatin1(part.name);
    }
    return names;
}

// Writes the part files and then the package built from them, under the same names for each
// version, so a rebuild replaces the package at an unchanged path. There must be at least one
// part, because the first one's file is handed to CreateFwpkg.
QString Package::Write(const testsupport::TempAppDir& app, int version, bool otherLayout, bool otherAddress) const
{
    constexpr uint32_t kBlock = 0x1000;
    BinFileMap table;
    for (const Part& part : parts) {
        // Compared by address, so only the last element itself counts, even if another part looks
        // alike. The 1024 added bytes and the move by 0x1000 are unknown to Bytes and to the
        // checks, which go on using the part's own size and address.
        const bool grown = otherLayout && &part == &parts.back();
        const bool moved = otherAddress && &part == &parts.back();
        const QByteArray bytes = Bytes(part, version) + (grown ? QByteArray(1024, '\x5A') : QByteArray());
        BinFileInfo info;
        info.filePath = app.writeFile(QStringLiteral("files/") + QLatin1String(part.name), bytes);
        info.fileName = QString::fromLatin1(part.name);
        info.fileIndex = QStringLiteral("0");
        info.fileSize = QString::number(bytes.size());
        info.burnAddr = QStringLiteral("0x%1").arg(part.address + (moved ? kBlock : 0), 0, 16);
        info.burnSize = info.fileSize;
        info.fileType = part.type;
        // The running number as key keeps the parts in the order of the list: 0, 1, 2 and so on.
        table.insert(table.size(), info);
    }
    const QString path = app.path() + QStringLiteral("/files/") + QLatin1String(file);
    EXPECT_TRUE(CreateFwpkg(table, path, table.first().filePath));
    return path;
}

UsbRowLine::UsbRowLine(const Timing& timing, Package package) : package(std::move(package)), timing(timing) {}

UsbRowLine::~UsbRowLine() = default;

QString Word(const MultipleBurnDlgForOne* station)
{
    return Child<QTextEdit>(*station, "textEdit")->toPlainText();
}

// A board that fails on its serial side never shows its USB side.
UsbRowLine::UsbBurns UsbRowLine::UsbBurnsOf(const Board& board)
{
    // AtMostOnce is not chosen here. Run sets it afterwards for a board pulled while its burn may
    // or may not have begun.
    return SerialFaults(board).isEmpty() && board.usbSideFramed ? UsbBurns::Once : UsbBurns::Never;
}

// Must run before Connect, which reads startsEmpty to see which places to clear.
void UsbRowLine::InstallUsb(const Row& row, const QStringList& presentFiles)
{
    std::vector<dfuline::UsbLine::Place> places;
    std::vector<QString> serials;
    for (size_t k = 0; k < row.first.size(); ++k) {
        // An empty place is installed too, with no faults, and cleared again in Connect. UsbLine
        // therefore lists one plug-in there that the lists below know nothing of. A presentFiles
        // list that is too short gives an empty name.
        dfuline::UsbLine::Place place{Faults(row.first[k]), presentFiles.value(static_cast<int>(k))};
        // A time of 0 or less leaves the default that Place brings along.
        if (row.first[k].reenumerateMs > 0) {
            place.reenumerateMs = row.first[k].reenumerateMs;
        }
        places.push_back(place);
        serials.push_back(!IsEmpty(row.first[k]) && row.first[k].usbSerial != nullptr
                              ? QString::fromLatin1(row.first[k].usbSerial)
                              : QString());
        // A place that starts with a good board gets expected {true} and versions {0}; an empty
        // one gets empty lists, so that its first real board becomes entry 0.
        const bool empty = IsEmpty(row.first[k]);
        expected.push_back(empty ? std::vector<bool>{} : std::vector<bool>{row.first[k].good});
        usbTaken.push_back(empty ? std::vector<UsbBurns>{} : std::vector<UsbBurns>{UsbBurnsOf(row.first[k])});
        versions.push_back(empty ? std::vector<int>{} : std::vector<int>{0});
        packageRefused.push_back(empty ? std::vector<bool>{} : std::vector<bool>{row.first[k].packageRefused});
        handshakeRefused.push_back(empty ? std::vector<bool>{} : std::vector<bool>{row.first[k].handshakeRefused});
        startsEmpty.push_back(empty);
        inPlace.push_back(!empty);
    }
    usb = std::make_unique<dfuline::UsbLine>(App().path(), places, g_frameMagic, serials);
    EXPECT_TRUE(usb->IsInstalled()) << usb->Error().toStdString();
}

// The order counts: empty places are cleared before the stations start, and the per-station lists
// get their size before the watchers that index them are connected. The window must not have more
// stations than the number given, or a watcher would write past the end.
void UsbRowLine::Connect(MultipleBurnDlg* window, int stations)
{
    for (size_t k = 0; k < startsEmpty.size(); ++k) {
        if (startsEmpty[k]) {
            ASSERT_NO_FATAL_FAILURE(Unplug(static_cast<int>(k)));
        }
    }
    shown.assign(static_cast<size_t>(stations), {});
    lastResults.assign(static_cast<size_t>(stations), 0);
    for (int k = 0; k < window->Stations().size(); ++k) {
        const MultipleBurnDlgForOne* station = window->Stations().at(k);
        // Tied to the watcher object, so the connection ends with it. Notices of another kind than
        // 3 are dropped before they can change the last result.
        QObject::connect(station, &MultipleBurnDlgForOne::SignalNotifyState, &watcher, [this, k](uint kind, uint value) {
            if (kind != 3) {
                return;
            }
            // A mark turns a waiting (or device-less) station's result into 1; a board's own failure
            // with 1 (a serial side that refused every handshake) comes after its "Doing".
            // A station that stays empty is marked again, batch after batch, from its mark.
            uint& last = lastResults[static_cast<size_t>(k)];
            // The results 4294967293, 1, 1 make two marks, one for each batch the station sat
            // through empty. The last result starts at 0, so a 1 that comes first of all is not a
            // mark.
            marks += value == 1 && (last == kWaitingResult || last == kNoDeviceResult || last == 1) ? 1 : 0;
            last = value;
        });
        // Keeps the history of the tile, without blanks and without a word repeated in a row:
        // Waiting, Pass, Pass, Waiting is kept as three words. ShowsWaiting relies on the list
        // only growing.
        QObject::connect(Child<QTextEdit>(*station, "textEdit"), &QTextEdit::textChanged, &watcher, [this, k, station] {
            const QString word = Word(station);
            QStringList& words = shown[static_cast<size_t>(k)];
            if (!word.isEmpty() && (words.isEmpty() || words.last() != word)) {
                words << word;
            }
        });
    }
    if (useArm) {
        // The arm's port is a COM port of a folder of the row's own.
        armPorts = std::make_unique<testsupport::ComPortAppDir>();
        arm = std::make_unique<stationtest::PtyPeer>(armPorts->ComDir() + QStringLiteral("/COM%1").arg(kArmCom));
        ASSERT_TRUE(arm->IsValid());
        window->RoboticArmDialog()->SetUseRoboticArm(true);
        window->RoboticArmDialog()->SetComNum(kArmCom);
        window->RoboticArmDialog()->SetPassInfo(QStringLiteral("P"));
        window->RoboticArmDialog()->SetFailInfo(QStringLiteral("F"));
    }
    // Clicked last, once the watchers and the arm are in place, so that nothing the stations
    // report at their start is missed.
    Child<QPushButton>(*window, "btnConnectAll")->click();
    EXPECT_EQ(window->GetStationCount(), stations);
}

// useArm is set before the line is opened, as Connect goes by it. A step that fails fatally ends
// the row there, and Check is not reached.
void UsbRowLine::Play(const Row& row)
{
    useArm = row.arm;
    MultipleBurnDlg* window = OpenLine(row);
    ASSERT_NE(window, nullptr);
    for (const Step& step : row.steps) {
        ASSERT_NO_FATAL_FAILURE(Run(window, step));
    }
    Check(window);
}

// Counts each board ever put in, also those taken out since. A board put back counts again.
int UsbRowLine::PlugInCount() const
{
    int count = 0;
    for (const auto& outcomes : expected) {
        count += static_cast<int>(outcomes.size());
    }
    return count;
}

int UsbRowLine::ExpectedCount(bool good) const
{
    int count = 0;
    for (const auto& outcomes : expected) {
        count += static_cast<int>(std::count(outcomes.cbegin(), outcomes.cend(), good));
    }
    return count;
}

// A snapshot to hand to ShowsWaiting later, taken before the change whose effect is awaited.
QList<int> UsbRowLine::WordCounts() const
{
    QList<int> counts;
    for (const QStringList& words : shown) {
        counts << words.size();
    }
    return counts;
}

// The station of the place has shown Waiting since `before`.
bool UsbRowLine::ShowsWaiting(int place, const QList<int>& before) const
{
    // With Waiting, Pass shown before, the count is 2 and only words from index 2 on are searched,
    // so the earlier Waiting does not satisfy the wait.
    return shown[static_cast<size_t>(place)].mid(before.value(place)).contains(QStringLiteral("Waiting"));
}

bool UsbRowLine::AllResultsIn(const MultipleBurnDlg* window) const
{
    // A station writes its board's record before the result goes out to the window: a loaded machine
    // counts it on the figures a moment later.
    const int counted = Child<QLineEdit>(*window, "lineEditSuccess")->text().toInt()
                        + Child<QLineEdit>(*window, "lineEditFail")->text().toInt();
    // Records run on over a reconnect, the figures do not. With 5 boards put in, one mark, and 2
    // passes and 1 failure counted before the reconnect, this waits for 5 records and for figures
    // adding up to 5 + 1 - 3 = 3. At least that many is enough here; Check asks for the exact
    // numbers.
    return recordstest::ReadBurnRecords(App().path()).size() >= PlugInCount()
           && counted >= PlugInCount() + MarkedStations() - passesBefore - failuresBefore;
}

// Leaves out the plug-in that InstallUsb made at a place that starts empty, so that index b here
// is the same board as entry b of expected.
QList<PlugIn> UsbRowLine::UsbBoards(int place) const
{
    const QList<PlugIn> boards = usb->PlugIns(place);
    return startsEmpty[static_cast<size_t>(place)] ? boards.mid(1) : boards;
}

// Shifted in the same way as UsbBoards. Without a serial side the list is empty, so callers must
// ask for serial before they index it.
QList<int> UsbRowLine::Loaders(int place) const
{
    if (!serial) {
        return {};
    }
    const QList<int> loaders = serial->Loaders(place);
    return startsEmpty[static_cast<size_t>(place)] ? loaders.mid(1) : loaders;
}

// Looks at boards that have left as well as at those in place, on both sides: more than one loader
// taken over serial, or more than one burn over USB.
bool UsbRowLine::SomeBoardTakenTwice() const
{
    for (size_t k = 0; k < expected.size(); ++k) {
        for (const int loaders : Loaders(static_cast<int>(k))) {
            if (loaders > 1) {
                return true;
            }
        }
        for (const PlugIn& board : UsbBoards(static_cast<int>(k))) {
            if (board.Burns() > 1) {
                return true;
            }
        }
    }
    return false;
}

// Streamed into the assertions, so it is built only when one fails. It lists the USB plug-ins
// unshifted, so a place that started empty shows one more than the checks count.
std::string UsbRowLine::State(MultipleBurnDlg* window) const
{
    QStringList lines;
    for (int k = 0; k < window->Stations().size(); ++k) {
        lines << QStringLiteral("station %1: words %2; now %3")
                     .arg(k)
                     .arg(shown[static_cast<size_t>(k)].join(QLatin1Char(',')), Word(window->Stations().at(k)));
        if (serial) {
            lines << QStringLiteral("  ") + serial->Diagnostics(k);
        }
        for (const PlugIn& board : usb->PlugIns(k)) {
            lines << QStringLiteral("  ") + board.Diagnostics();
        }
    }
    const QList<recordstest::BurnRecord> records = recordstest::ReadBurnRecords(App().path());
    QStringList recordLines;
    for (const recordstest::BurnRecord& record : records) {
        recordLines << record.port + QLatin1Char(' ') + record.result;
    }
    lines << QStringLiteral("records: ") + recordLines.join(QStringLiteral(", "));
    lines << QStringLiteral("records %1 (%2 passed), figures %3/%4")
                 .arg(records.size())
                 .arg(PassedRecords(records))
                 .arg(Child<QLineEdit>(*window, "lineEditSuccess")->text(),
                      Child<QLineEdit>(*window, "lineEditFail")->text());
    return lines.join(QLatin1Char('\n')).toStdString();
}

// Leaves inPlace alone. A caller that does not plug in a new board afterwards has to clear it, or
// CheckTiles would expect a result on an empty place.
void UsbRowLine::Unplug(int station)
{
    if (serial) {
        ASSERT_TRUE(serial->Unplug(station));
    }
    ASSERT_TRUE(usb->Unplug(station)) << usb->Error().toStdString();
}

// Both sides are changed first and the lists extended last, so a failed plug-in leaves no entry
// behind. A board put back gets an entry of its own, as the station is to burn it anew.
void UsbRowLine::Plug(int station, const Board& board, bool again)
{
    // The serial side first: a board powered on by a port that is open takes the USB side of the
    // board before it off the bus (its present file goes), as the real board's would be off.
    if (serial) {
        ASSERT_TRUE(serial->Plug(station, SerialFaults(board)));
    }
    if (again) {
        // Putting back reuses the serial number of the last plug-in, so the same board returns;
        // the USB faults of the given board are not applied in this case.
        ASSERT_TRUE(usb->PutBack(station, usb->PlugIns(station).last().serial)) << usb->Error().toStdString();
    } else {
        const QString serial = board.usbSerial != nullptr ? QString::fromLatin1(board.usbSerial) : QString();
        ASSERT_TRUE(usb->PlugFresh(station, Faults(board), serial, board.reenumerateMs)) << usb->Error().toStdString();
    }
    expected[static_cast<size_t>(station)].push_back(board.good);
    usbTaken[static_cast<size_t>(station)].push_back(UsbBurnsOf(board));
    // The version is fixed when the board goes in. A row must therefore wait for the results
    // before it rebuilds the package, or the board could be checked against the wrong contents.
    versions[static_cast<size_t>(station)].push_back(packageVersion);
    packageRefused[static_cast<size_t>(station)].push_back(board.packageRefused);
    handshakeRefused[static_cast<size_t>(station)].push_back(board.handshakeRefused);
    inPlace[static_cast<size_t>(station)] = true;
}

// Each wait gives up after timing.boundMs and ends the step with the line's state in the message.
// A nested Run, Plug or Unplug needs ASSERT_NO_FATAL_FAILURE, because a fatal failure returns only
// from the function it happens in.
void UsbRowLine::Run(MultipleBurnDlg* window, const Step& step)
{
    switch (step.kind) {
    case Step::Results:
        ASSERT_TRUE(testsupport::WaitFor([&] { return AllResultsIn(window); }, timing.boundMs)) << State(window);
        break;
    case Step::Stays: {
        // The other station's board is swapped quickly; this station's board stays all along.
        const int before = UsbBoards(step.station).last().Burns();
        // The swap raises PlugInCount by one, so the wait after it lasts until the new board at
        // the other station has its result too.
        ASSERT_NO_FATAL_FAILURE(Run(window, SwapIn(step.other, timing.quickSwapMs)));
        ASSERT_TRUE(testsupport::WaitFor([&] { return AllResultsIn(window); }, timing.boundMs)) << State(window);
        EXPECT_EQ(UsbBoards(step.station).last().Burns(), before) << State(window);
        if (serial) {
            EXPECT_EQ(Loaders(step.station).last(), 1) << State(window);
        }
        break;
    }
    case Step::Swap:
    case Step::PutBack: {
        ASSERT_NO_FATAL_FAILURE(Unplug(step.station));
        const QList<int> wordsBefore = WordCounts();
        QElapsedTimer away;
        away.start();
        // A shorter gap may pass without the station taking the board for gone, so Waiting is
        // demanded only beyond goneAfterMs. The time spent on this wait is part of the gap: with a
        // gap of 800 ms and Waiting seen after 500, 300 remain; if it took 900, nothing more is
        // waited.
        if (step.gapMs > timing.goneAfterMs) {
            // An empty station does not keep the word of the board that has gone.
            ASSERT_TRUE(testsupport::WaitFor([&] { return ShowsWaiting(step.station, wordsBefore); }, timing.boundMs))
                << State(window);
        }
        // The place stays empty as long as the swap takes.
        QTest::qWait(static_cast<int>(qMax<qint64>(0, step.gapMs - away.elapsed())));
        ASSERT_NO_FATAL_FAILURE(Plug(step.station, step.next, step.kind == Step::PutBack));
        break;
    }
    // The emulated board drops its USB side by itself through its "unplug" fault, so only the
    // serial side is pulled here; Unplug would take the USB side out a second time.
    case Step::Pulled: {
        // The USB side has gone with the fault; the serial side goes with it at once.
        const auto pulled = [&] { return usb->PlugIns(step.station).last().Left(QStringLiteral("unplug")); };
        ASSERT_TRUE(testsupport::WaitFor(pulled, timing.boundMs)) << State(window);
        if (serial) {
            ASSERT_TRUE(serial->Unplug(step.station));
        }
        inPlace[static_cast<size_t>(step.station)] = false;
        break;
    }
    case Step::SwappedAsItsUsbSideShows: {
        ASSERT_TRUE(serial) << "a board without a serial side";
        ASSERT_TRUE(testsupport::WaitFor([&] { return serial->UsbSideShown(step.station); }, timing.boundMs))
            << State(window);
        QTest::qWait(step.afterMs);
        ASSERT_NO_FATAL_FAILURE(Unplug(step.station));
        inPlace[static_cast<size_t>(step.station)] = false;
        // Has to come before Plug, which appends the next board: until then the last entry is
        // still the board just pulled.
        usbTaken[static_cast<size_t>(step.station)].back() = UsbBurns::AtMostOnce;
        QTest::qWait(step.gapMs);
        ASSERT_NO_FATAL_FAILURE(Plug(step.station, step.next));
        break;
    }
    case Step::Reconnect: {
        // Every board ended so far is on the figures before they start again.
        const QLineEdit* passes = Child<QLineEdit>(*window, "lineEditSuccess");
        const QLineEdit* failures = Child<QLineEdit>(*window, "lineEditFail");
        ASSERT_TRUE(testsupport::WaitFor([&] { return AllResultsIn(window); }, timing.boundMs)) << State(window);
        // Taken over before the line starts again. Figures of 2 and 1 here mean that later checks
        // expect 3 fewer than the boards put in so far.
        passesBefore += passes->text().toInt();
        failuresBefore += failures->text().toInt();
        Child<QPushButton>(*window, "btnDisconnectAll")->click();
        // The board is swapped between disconnecting and connecting again, and the new one goes in
        // only after the station has stopped.
        if (step.gapMs > 0) {
            ASSERT_NO_FATAL_FAILURE(Unplug(step.station));
            const MultipleBurnDlgForOne* station = window->Stations().at(step.station);
            ASSERT_TRUE(testsupport::WaitFor([&] { return !station->IsStarted(); }, timing.boundMs))
                << "station " << step.station << " still runs after its board left\n" << State(window);
            QTest::qWait(step.gapMs);
            ASSERT_NO_FATAL_FAILURE(Plug(step.station, step.next));
        }
        QPushButton* connectAll = Child<QPushButton>(*window, "btnConnectAll");
        // A click on a disabled button does nothing, so the button must be enabled first or the
        // line would stay disconnected.
        ASSERT_TRUE(testsupport::WaitFor([&] { return connectAll->isEnabled(); }, timing.boundMs)) << State(window);
        connectAll->click();
        EXPECT_EQ(window->GetStationCount(), window->Stations().size());
        break;
    }
    case Step::PlugIn:
        ASSERT_NO_FATAL_FAILURE(Plug(step.station, step.next));
        break;
    case Step::Unmarked:
        // Every result is in and the line stands still: the failures counted are the failed boards.
        ASSERT_TRUE(testsupport::WaitFor([&] { return AllResultsIn(window); }, timing.boundMs)) << State(window);
        // With no marks, the failure figure must equal the boards expected to fail since the
        // figures last started, and nothing else.
        EXPECT_EQ(MarkedStations(), 0) << State(window);
        EXPECT_EQ(Child<QLineEdit>(*window, "lineEditFail")->text().toInt(), ExpectedCount(false) - failuresBefore)
            << State(window);
        break;
    case Step::Rearmed: {
        MultipleBurnDlgForOne* station = window->Stations().at(step.station);
        // The station shows its board's result (its record is written just before).
        const QString word = expected[static_cast<size_t>(step.station)].back() ? QStringLiteral("Pass")
                                                                                : QStringLiteral("Fail");
        ASSERT_TRUE(testsupport::WaitFor([&] { return Word(station) == word; }, timing.boundMs)) << State(window);
        station->SetResult(-3);  // hidden by the station, as Waiting is
        station->ShowResult();   // the batch's start shows every station's word again
        // Passes by running out: the word has to stay for the whole of holdMs, and a change ends
        // the wait early and fails.
        EXPECT_FALSE(testsupport::WaitFor([&] { return Word(station) != word; }, timing.holdMs))
            << "the tile of place " << step.station << " left \"" << word.toStdString() << "\"\n" << State(window);
        break;
    }
    case Step::SideBySide: {
        ASSERT_TRUE(testsupport::WaitFor([&] { return AllResultsIn(window); }, timing.boundMs)) << State(window);
        QList<QPair<qint64, qint64>> spans;  // per place, its last board's first and last frame
        for (size_t k = 0; k < expected.size(); ++k) {
            const dfuline::PlugIn board = usb->PlugIns(static_cast<int>(k)).last();
            const QPair<qint64, qint64> span = board.FrameSpan();
            ASSERT_GE(span.first, 0) << "place " << k << " took no frame\n" << State(window);
            spans << span;
        }
        // Two burns overlap when each starts before the other ends, hence both orders of a pair.
        // Spans of 100 to 400 and 300 to 700 pass, as 100 < 700 and 300 < 400; with 450 to 700 as
        // the second, 450 < 400 fails.
        for (int a = 0; a < spans.size(); ++a) {
            for (int b = 0; b < spans.size(); ++b) {
                if (a != b) {
                    EXPECT_LT(spans[a].first, spans[b].second)
                        << "place " << a << " waited for the burn at place " << b << " to end\n" << State(window);
                }
            }
        }
        break;
    }
    case Step::PackageAway:
        // Renamed rather than deleted, so PackageBack restores the same contents and
        // packageVersion needs no change.
        ASSERT_TRUE(QFile::rename(packagePath, packagePath + QStringLiteral(".away")));
        break;
    case Step::PackageBack:
        ASSERT_TRUE(QFile::rename(packagePath + QStringLiteral(".away"), packagePath));
        break;
    case Step::PackageRebuilt:
        // Raised before writing, so the file and the boards plugged in from now on carry the same
        // number. The path must come out unchanged, since the stations and the record checks go by
        // it.
        ++packageVersion;
        ASSERT_EQ(package.Write(App(), packageVersion, step.otherLayout, step.otherAddress), packagePath);
        break;
    case Step::FailsAsItsFaultStrikes: {
        ASSERT_TRUE(serial) << "a board without a serial side";
        ASSERT_TRUE(testsupport::WaitFor([&] { return serial->FaultStruck(step.station); }, timing.boundMs))
            << State(window);
        // The clock starts when the wait notices the fault, so the time the board took to get that
        // far is not held against the station.
        QElapsedTimer since;
        since.start();
        const MultipleBurnDlgForOne* station = window->Stations().at(step.station);
        ASSERT_TRUE(testsupport::WaitFor([&] { return Word(station) == QStringLiteral("Fail"); }, timing.boundMs))
            << State(window);
        EXPECT_LT(since.elapsed(), step.afterMs > 0 ? step.afterMs : kFailShowsWithinMs)
            << "place " << step.station << " showed its board's failure " << since.elapsed() << " ms after the board said it\n"
            << State(window);
        break;
    }
    case Step::TakenOut: {
        // Counted before the board leaves, so a Waiting shown at any moment after that is found.
        const QList<int> wordsBefore = WordCounts();
        ASSERT_NO_FATAL_FAILURE(Unplug(step.station));
        inPlace[static_cast<size_t>(step.station)] = false;
        ASSERT_TRUE(testsupport::WaitFor([&] { return ShowsWaiting(step.station, wordsBefore); }, timing.boundMs))
            << State(window);
        break;
    }
    case Step::SwapAll: {
        // All boards leave before the gap and return after it, so the whole line is empty at once.
        // Places that are empty already are not unplugged again, but they do get a board
        // afterwards.
        for (size_t k = 0; k < inPlace.size(); ++k) {
            if (inPlace[k]) {
                ASSERT_NO_FATAL_FAILURE(Unplug(static_cast<int>(k)));
                inPlace[k] = false;
            }
        }
        QTest::qWait(step.gapMs);
        for (size_t k = 0; k < inPlace.size(); ++k) {
            ASSERT_NO_FATAL_FAILURE(Plug(static_cast<int>(k), static_cast<int>(k) == step.station ? step.odd : step.next));
        }
        break;
    }
    case Step::ArmSent: {
        ASSERT_TRUE(arm) << "a row without an arm";
        // This is everything the arm has received since the line opened, not just since the last
        // step. For "PF" the wait ends at two bytes; a third one, or another order, then fails the
        // exact comparison.
        const QByteArray commands(step.commands);
        // A command that should not have come could still be on its way: the steps before have waited
        // for the results the batch ends with.
        ASSERT_TRUE(testsupport::WaitFor([&] { return arm->Received().size() >= commands.size(); }, timing.boundMs))
            << arm->Received().constData() << "\n" << State(window);
        EXPECT_EQ(arm->Received(), commands) << State(window);
        break;
    }
    case Step::Hold:
        // The line stands still: a board that were taken again would be so within this time.
        EXPECT_FALSE(testsupport::WaitFor([&] { return SomeBoardTakenTwice(); }, timing.holdMs)) << State(window);
        break;
    }
}

void UsbRowLine::Check(MultipleBurnDlg* window)
{
    for (size_t k = 0; k < expected.size(); ++k) {
        const int place = static_cast<int>(k);
        const QList<PlugIn> usbBoards = UsbBoards(place);
        // Fatal on a mismatch, because the board's index is used below in lists of both kinds.
        ASSERT_EQ(usbBoards.size(), static_cast<int>(expected[k].size())) << State(window);
        const QList<int> loaders = Loaders(place);
        if (serial) {
            ASSERT_GE(loaders.size(), usbBoards.size()) << State(window);
        }
        for (int b = 0; b < usbBoards.size(); ++b) {
            SCOPED_TRACE(usbBoards[b].Diagnostics().toStdString());
            if (serial && packageRefused[k][static_cast<size_t>(b)]) {
                // A refused package may be noticed before or after the loader is taken, so none or
                // one is right, but not a second attempt.
                EXPECT_LE(loaders[b], 1) << "station " << k << " board " << b << "\n" << State(window);
            } else if (serial && handshakeRefused[k][static_cast<size_t>(b)]) {
                EXPECT_EQ(loaders[b], 0) << "station " << k << " board " << b << "\n" << State(window);
            } else if (serial) {
                EXPECT_EQ(loaders[b], 1) << "station " << k << " board " << b << "\n" << State(window);
            }
            const int burns = usbBoards[b].Burns();
            switch (usbTaken[k][static_cast<size_t>(b)]) {
            case UsbBurns::Once: EXPECT_EQ(burns, 1) << "station " << k << " board " << b; break;
            case UsbBurns::Never: EXPECT_EQ(burns, 0) << "station " << k << " board " << b; break;
            case UsbBurns::AtMostOnce: EXPECT_LE(burns, 1) << "station " << k << " board " << b; break;
            }
            if (!serial && usbBoards[b].Burns() > 0) {
                // Each board's burn starts from the start: its loader first (it powers on in its ROM).
                EXPECT_TRUE(usbBoards[b].Frames().first().startsWith(QStringLiteral("0x1EE1@")))
                    << "station " << k << " board " << b << " burnt without its loader\n" << State(window);
            }
            // A board expected to fail may hold part of the package or none of it, so its flash is
            // not compared.
            if (!expected[k][static_cast<size_t>(b)]) {
                continue;
            }
            const QByteArray& flash = usbBoards[b].flash;
            // Each board is held to the version it was plugged in with, not the latest, since the
            // package may have been rebuilt after its burn.
            const int version = versions[k][static_cast<size_t>(b)];
            for (const Part& part : package.parts) {
                if (part.type != 0) {
                    EXPECT_EQ(flash.mid(static_cast<int>(part.address), part.size), package.Bytes(part, version))
                        << part.name << " of the package's version " << version;
                }
            }
        }
    }
    CheckRecords(window);
    CheckTiles(window);
    EXPECT_EQ(Child<QLineEdit>(*window, "lineEditSuccess")->text().toInt(), ExpectedCount(true) - passesBefore)
        << State(window);
    // The failures counted: every failed board once, and every station the window marked as never
    // started in a batch that ended while it was empty (since the figures last started).
    EXPECT_EQ(Child<QLineEdit>(*window, "lineEditFail")->text().toInt(),
              ExpectedCount(false) + MarkedStations() - failuresBefore)
        << State(window);
}

// The records are never cleared between batches, so they are compared with all boards put in,
// without the passesBefore and failuresBefore that the figures need.
void UsbRowLine::CheckRecords(MultipleBurnDlg* window) const
{
    const QList<recordstest::BurnRecord> records = recordstest::ReadBurnRecords(App().path());
    EXPECT_EQ(records.size(), PlugInCount()) << State(window);
    EXPECT_EQ(PassedRecords(records), ExpectedCount(true)) << State(window);
    for (const recordstest::BurnRecord& record : records) {
        EXPECT_EQ(record.file, packagePath) << "the record names the package";
    }
    // Each board put in while the package could not be taken has a record that says why, naming it.
    int refused = 0;
    for (const auto& boards : packageRefused) {
        refused += static_cast<int>(std::count(boards.cbegin(), boards.cend(), true));
    }
    QString texts;
    // Reads the files directly in optLog, not those in folders below it. Their order does not
    // matter, as only matching lines are counted.
    QDirIterator logs(App().path() + QStringLiteral("/optLog"), QDir::Files);
    while (logs.hasNext()) {
        texts += QString::fromUtf8(testsupport::ReadAll(logs.next()));
    }
    const QString reason = QStringLiteral("失败原因：");
    int reasons = 0;
    for (const QString& line : texts.split(QLatin1Char('\n'))) {
        // The path is compared with the platform's own separators, and the line must begin with
        // the reason, so a mention of the package elsewhere in a log does not count.
        reasons += line.startsWith(reason) && line.contains(QDir::toNativeSeparators(packagePath)) ? 1 : 0;
    }
    EXPECT_EQ(reasons, refused) << texts.toStdString();
    // Each place's boards are recorded at that place, with their own results.
    for (size_t k = 0; k < expected.size(); ++k) {
        const QString place = RecordPlace(static_cast<int>(k));
        // Totals alone would not notice two places with their results exchanged. Within a place
        // the numbers are compared, not the order of the results.
        QList<bool> passed;
        for (const recordstest::BurnRecord& record : records) {
            if (record.port == place) {
                passed << (record.result == kPassed);
            }
        }
        const int good = static_cast<int>(std::count(expected[k].cbegin(), expected[k].cend(), true));
        EXPECT_EQ(passed.size(), static_cast<int>(expected[k].size())) << "records at " << place.toStdString() << "\n"
                                                                       << State(window);
        EXPECT_EQ(passed.count(true), good) << "passes recorded at " << place.toStdString() << "\n" << State(window);
    }
}

// A tile stands for the last board of its place only. An emptied place is not held to a result,
// but a tile that still says Pass must have a full bar either way.
void UsbRowLine::CheckTiles(MultipleBurnDlg* window) const
{
    for (size_t k = 0; k < expected.size(); ++k) {
        const MultipleBurnDlgForOne* station = window->Stations().at(static_cast<int>(k));
        const QString word = Word(station);
        if (inPlace[k] && !expected[k].empty()) {
            EXPECT_EQ(word.toStdString(), expected[k].back() ? "Pass" : "Fail")
                << "the tile of place " << k << "\n" << State(window);
        }
        if (word == QStringLiteral("Pass")) {
            const QProgressBar* bar = Child<QProgressBar>(*station, "progressBar");
            EXPECT_EQ(bar->value(), bar->maximum()) << "place " << k << " says Pass with its bar at " << bar->value();
        }
    }
}

}  // namespace usbrows
