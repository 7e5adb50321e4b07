/*
 * Puts a bench of simulated boards in force, takes it out again and swaps single boards on it. A
 * table of rows ties board types to install and remove functions; installation checks the bench's
 * boards against that table before it runs a row, and one failing row undoes the whole
 * installation. The bench in force is one shared copy, and a swap looks its board up there under
 * the same mutex that installation and removal take. From there a swap goes to the DFU bench or to
 * the burn library, depending on the board's type.
 */
#include "sim/simservices.h"

#include "sim/simbenchhid.h"
#include "sim/simbenchkeys.h"
#include "sim/simburnkinds.h"
#include "sim/simburnlib.h"
#include "sim/simcontrol.h"
#include "sim/simdfubench.h"
#include "sim/simsledongle.h"

#include <QSet>

#include <functional>
#include <memory>
#include <mutex>

namespace platform::sim {
namespace {

// One simulator of the bench: the board types it serves, how it installs its service for them and
// how it removes it again. Each simulated service adds its row here.
struct SimulatorRow {
    QStringList types;
    std::function<bool(const Bench& bench, QString& error)> install;
    // May be left empty, since removal tests it first; `install` is called untested and must be
    // set.
    std::function<void()> remove;
};

QList<SimulatorRow> Simulators()
{
    return {
        {SimBurnBoardTypes(), InstallSimBurnLibrary, RemoveSimBurnLibrary},
        {{QStringLiteral("usbdfu")}, InstallDfuBench, RemoveDfuBench},
        {{QStringLiteral("sle_dongle"), QStringLiteral("sle_board")}, InstallSleSimulators, RemoveSleSimulators},
    };
}

// Non-null marks a bench as in force. The rows get a reference to this copy, so it must outlive
// their services.
std::unique_ptr<Bench>& Active()
{
    static std::unique_ptr<Bench> bench;
    return bench;
}

// Swaps come from tests, the control channel and the program's own threads: one at a time, and never
// while the services are installed or removed.
std::mutex& SwapMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The caller holds SwapMutex(), which is not recursive, so this must not lock it again. Without an
// active bench it does nothing, which makes a repeated removal harmless. The bench is freed last
// because the rows were installed with a reference to it.
void RemoveLocked()
{
    if (!Active()) {
        return;
    }
    for (const SimulatorRow& row : Simulators()) {
        if (row.remove) {
            row.remove();
        }
    }
    ReleaseBenchHidBackend();
    Active().reset();
}

}  // namespace

bool InstallSimulatedServices(const Bench& bench, QString& error)
{
    StopControlChannel();  // before the lock: a swap it is doing may wait for it
    std::lock_guard<std::mutex> lock(SwapMutex());
    // The old bench goes before the new one is checked, so a rejected bench leaves none in force.
    RemoveLocked();
    const QList<SimulatorRow> simulators = Simulators();
    QSet<QString> served;
    for (const SimulatorRow& row : simulators) {
        for (const QString& type : row.types) {
            served.insert(type);
        }
    }
    // All boards are checked before the first row installs, so a bad one needs no rollback.
    for (const BenchBoard& board : bench.boards) {
        if (!served.contains(board.type)) {
            error = QStringLiteral("%1: board [%2] has type \"%3\", which no simulator serves")
                        .arg(bench.file, board.name, board.type);
            return false;
        }
        QString why;
        if (!CheckBenchBoard(board, why)) {
            error = bench.file + QStringLiteral(": ") + why;
            return false;
        }
    }
    Active() = std::make_unique<Bench>(bench);
    for (const SimulatorRow& row : simulators) {
        if (!row.install(*Active(), error)) {
            // Runs the remove function of every row, also of those whose install was not reached,
            // so each must cope with that.
            RemoveLocked();
            return false;
        }
    }
    return true;
}

bool InstallSimulatedServicesFromEnvironment(QString& error)
{
    const QString file = qEnvironmentVariable("EMBERVOX_SIM");
    const QString control = qEnvironmentVariable("EMBERVOX_SIM_CONTROL");
    if (file.isEmpty()) {
        // A control channel without a bench is an error, while neither variable set counts as
        // success.
        if (!control.isEmpty()) {
            error = QStringLiteral("EMBERVOX_SIM_CONTROL swaps the boards of a bench: EMBERVOX_SIM names none");
            return false;
        }
        return true;
    }
    Bench bench;
    if (!LoadBench(file, bench, error) || !InstallSimulatedServices(bench, error)) {
        return false;
    }
    // Started last, because its swaps need a bench in force. If it fails, the services just
    // installed are removed again.
    if (!control.isEmpty() && !StartControlChannel(control, error)) {
        RemoveSimulatedServices();
        return false;
    }
    return true;
}

void RemoveSimulatedServices()
{
    StopControlChannel();  // before the lock: a swap it is doing may wait for it
    std::lock_guard<std::mutex> lock(SwapMutex());
    RemoveLocked();
}

// Takes no lock: the pointer holds until the next installation or removal.
const Bench* ActiveBench()
{
    return Active().get();
}

namespace {

enum class Swappable { BurnLibrary, UsbDfu, No };

Swappable KindOf(const BenchBoard& board)
{
    if (SimBurnBoardTypes().contains(board.type)) {
        return Swappable::BurnLibrary;
    }
    if (board.type == QLatin1String("usbdfu")) {
        return Swappable::UsbDfu;
    }
    return Swappable::No;
}

// The bench section of `name`, checked to be swappable. Null with a reason.
const BenchBoard* SwappableSection(const QString& name, QString& error)
{
    // Read without locking, because both callers hold SwapMutex(). The section returned points
    // into the active bench and must not be used after the lock is released.
    const Bench* bench = Active().get();
    if (bench == nullptr) {
        error = QStringLiteral("no simulated bench is installed");
        return nullptr;
    }
    for (const BenchBoard& board : bench->boards) {
        if (board.name.compare(name, Qt::CaseInsensitive) != 0) {
            continue;
        }
        if (KindOf(board) == Swappable::No) {
            error = QStringLiteral("board [%1] is a %2 board, which cannot be swapped").arg(board.name, board.type);
            return nullptr;
        }
        return &board;
    }
    error = QStringLiteral("the bench has no board [%1]").arg(name);
    return nullptr;
}

// A missing library and an unknown board give the same reason.
SimBurnBoard* BurnBoard(const QString& name, QString& error)
{
    SimBurnLibrary* library = ActiveSimBurnLibrary();
    SimBurnBoard* board = library != nullptr ? library->Board(name) : nullptr;
    if (board == nullptr) {
        error = QStringLiteral("the simulated burn library has no board [%1]").arg(name);
    }
    return board;
}

}  // namespace

bool UnplugBoard(const QString& name, QString& error)
{
    std::lock_guard<std::mutex> lock(SwapMutex());
    const BenchBoard* section = SwappableSection(name, error);
    if (section == nullptr) {
        return false;
    }
    if (KindOf(*section) == Swappable::UsbDfu) {
        return UnplugDfuBoard(section->name, error);
    }
    // Passes on the bench's own spelling of the name, since the section was found ignoring case.
    SimBurnBoard* board = BurnBoard(section->name, error);
    if (board == nullptr) {
        return false;
    }
    if (!board->TakeAway()) {
        error = QStringLiteral("board [%1] is unplugged already").arg(section->name);
        return false;
    }
    return true;
}

bool PlugBoard(const QString& name, const QStringList& faults, QString& error, const QString& serial)
{
    PlugOptions options;
    options.serial = serial;
    return PlugBoard(name, faults, error, options);
}

bool PlugBoard(const QString& name, const QStringList& faults, QString& error, const PlugOptions& options)
{
    const QString& serial = options.serial;
    std::lock_guard<std::mutex> lock(SwapMutex());
    const BenchBoard* section = SwappableSection(name, error);
    if (section == nullptr) {
        return false;
    }
    // The fresh board's section: the bench's, with its own faults, checked as the bench was.
    BenchBoard fresh = *section;
    // Dropped first, so that an empty `faults` list gives a board without faults and not the
    // bench's old ones. The texts " stuck ", "" and "silent" become "stuck,silent".
    fresh.values.remove(QStringLiteral("fault"));
    QStringList texts;
    for (const QString& fault : faults) {
        if (!fault.trimmed().isEmpty()) {
            texts.append(fault.trimmed());
        }
    }
    if (!texts.isEmpty()) {
        fresh.values.insert(QStringLiteral("fault"), texts.join(QLatin1Char(',')));
    }
    // PutFresh below receives just faults and the flash choice, so other keys would be lost
    // without a word.
    if (!options.values.isEmpty() && KindOf(*section) != Swappable::UsbDfu) {
        error = QStringLiteral("board [%1] is a %2 board: it takes no keys of its own at a plug").arg(section->name, section->type);
        return false;
    }
    for (auto it = options.values.cbegin(); it != options.values.cend(); ++it) {
        fresh.values.insert(it.key().toLower(), it.value());
    }
    QString why;
    // Checks the edited copy before either kind of board is touched, so a refused plug leaves the
    // present board as it is.
    if (!CheckBenchBoard(fresh, why)) {
        error = why;
        return false;
    }
    if (KindOf(*section) == Swappable::UsbDfu) {
        return PlugDfuBoard(fresh, serial, error, options.keepFlash, options.twin);
    }
    if (!serial.isEmpty()) {
        error = QStringLiteral("board [%1] is a %2 board: it has no USB serial").arg(section->name, section->type);
        return false;
    }
    SimBurnBoard* board = BurnBoard(section->name, error);
    if (board == nullptr) {
        return false;
    }
    // The faults come from the copy; the bench's section stays unchanged, and the next plug starts
    // from it again.
    board->PutFresh(fresh.Faults(), options.keepFlash);
    return true;
}

}  // namespace platform::sim
