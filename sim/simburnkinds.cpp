/*
 * Maps a bench section's type text to the class that simulates it: one table of types and
 * factories serves both the list of known types and the making of a board.
 */
#include "sim/simburnkinds.h"

#include "sim/simmcuboard.h"
#include "sim/simserialboard.h"
#include "sim/simubootboard.h"

namespace platform::sim {

QList<SimBurnBoardKind> SimBurnBoardKinds()
{
    return {
        {QStringLiteral("serlib"), [](const BenchBoard& b) { return std::make_unique<SimSerialLibBoard>(b); }},
        {QStringLiteral("uboot"), [](const BenchBoard& b) { return std::make_unique<SimUbootBoard>(b); }},
        {QStringLiteral("mcu"), [](const BenchBoard& b) { return std::make_unique<SimMcuBoard>(b); }},
    };
}

QStringList SimBurnBoardTypes()
{
    QStringList types;
    for (const SimBurnBoardKind& kind : SimBurnBoardKinds()) {
        types.append(kind.type);
    }
    return types;
}

// Types compare exactly, so "uboot" finds its row and "UBOOT" ends in the error below. When Init
// refuses the keys, its reason stays in `error` and the half-made board is destroyed here.
std::unique_ptr<SimBurnBoard> MakeSimBurnBoard(const BenchBoard& bench, QString& error)
{
    for (const SimBurnBoardKind& kind : SimBurnBoardKinds()) {
        if (kind.type != bench.type) {
            continue;
        }
        std::unique_ptr<SimBurnBoard> board = kind.make(bench);
        if (!board->Init(error)) {
            return nullptr;
        }
        return board;
    }
    error = QStringLiteral("board [%1]: \"%2\" is not a burn-library board type").arg(bench.name, bench.type);
    return nullptr;
}

}  // namespace platform::sim
