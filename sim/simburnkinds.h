#pragma once
// The board kinds of the simulated burn library, by bench "type". Each kind lives in a file of its own
// (a SimBurnBoard subclass) and adds one row to SimBurnBoardKinds() in simburnkinds.cpp.
#include "sim/simbench.h"
#include "sim/simburnboard.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace platform::sim {

struct SimBurnBoardKind {
    QString type;  // lower-case bench type
    std::function<std::unique_ptr<SimBurnBoard>(const BenchBoard& bench)> make;
};

QList<SimBurnBoardKind> SimBurnBoardKinds();
QStringList SimBurnBoardTypes();
// A ready board for a bench section (Init done); null with a reason when the type is not a
// burn-library kind or the section's keys are wrong.
std::unique_ptr<SimBurnBoard> MakeSimBurnBoard(const BenchBoard& bench, QString& error);

}  // namespace platform::sim
