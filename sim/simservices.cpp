#include "sim/simservices.h"

#include "sim/simbenchhid.h"
#include "sim/simbenchkeys.h"
#include "sim/simburnkinds.h"
#include "sim/simburnlib.h"
#include "sim/simdfubench.h"
#include "sim/simsledongle.h"

#include <QSet>

#include <functional>
#include <memory>

namespace platform::sim {
namespace {

// One simulator of the bench: the board types it serves, how it installs its service for them and
// how it removes it again. Each simulated service adds its row here.
struct SimulatorRow {
    QStringList types;
    std::function<bool(const Bench& bench, QString& error)> install;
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

std::unique_ptr<Bench>& Active()
{
    static std::unique_ptr<Bench> bench;
    return bench;
}

}  // namespace

bool InstallSimulatedServices(const Bench& bench, QString& error)
{
    RemoveSimulatedServices();
    const QList<SimulatorRow> simulators = Simulators();
    QSet<QString> served;
    for (const SimulatorRow& row : simulators) {
        for (const QString& type : row.types) {
            served.insert(type);
        }
    }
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
            RemoveSimulatedServices();
            return false;
        }
    }
    return true;
}

bool InstallSimulatedServicesFromEnvironment(QString& error)
{
    const QString file = qEnvironmentVariable("EMBERVOX_SIM");
    if (file.isEmpty()) {
        return true;
    }
    Bench bench;
    if (!LoadBench(file, bench, error)) {
        return false;
    }
    return InstallSimulatedServices(bench, error);
}

void RemoveSimulatedServices()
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

const Bench* ActiveBench()
{
    return Active().get();
}

}  // namespace platform::sim
