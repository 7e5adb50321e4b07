// The route table of the command line: every chip type of the shipped chip table, and every job README's
// "What each family offers" says a family honours, run as a process against a good simulated board
// (routerun.h). Each row is one board and one run; it must end with its exit status, exactly one
// outcome block, the one that status calls for, and the flash mirror or read-back file as the job
// leaves it, compared with cmp. The rows run side by side, each in a folder of its own.
#include "routerun.h"

#include "../programrun.h"
#include "common/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using routetable::Job;

// Wi-Fi chip types 4 and 5 (no image list from the command line: their rows are the jobs that burn
// nothing) and the network upgrade (99, no command-line route).
const QList<int> kWithoutBurnRoute{4, 5, 99};

std::vector<std::unique_ptr<programrun::TableRun>> Runs(const QList<QPair<int, Job>>& rows)
{
    std::vector<std::unique_ptr<programrun::TableRun>> runs;
    for (const auto& row : rows) {
        const QString name = programrun::ChipName(row.first);
        EXPECT_FALSE(name.isEmpty()) << "chip type " << row.first << " is not in the shipped table";
        runs.push_back(std::make_unique<routetable::RouteRun>(row.first, name, row.second));
    }
    return runs;
}

TEST(RouteTable, EveryChipTypeWithABurnRouteBurnsItsSimulatedBoard)
{
    const QList<programrun::ChipType> chips = programrun::ShippedChipTypes();
    ASSERT_EQ(chips.size(), 41);
    QList<QPair<int, Job>> rows;
    for (const programrun::ChipType& chip : chips) {
        if (!kWithoutBurnRoute.contains(chip.id)) {
            rows.append({chip.id, Job::Burn});
        }
    }
    ASSERT_EQ(rows.size(), 38);
    programrun::RunTable(Runs(rows), routetable::kParallelRuns);
}

// One row per job a family honours besides the burn (README, "What each family offers"), on chip types
// of the family spread over its rows, and `-onlyburn:` in every family that burns (the loader kept
// where the board needs it, a plain image named by its file name). Chip types 4 and 5 have their rows
// here.
TEST(RouteTable, EveryJobAFamilyHonoursEndsWithTheTruthOnAGoodBoard)
{
    const QList<QPair<int, Job>> rows = {
        // Wi-Fi: read-back after the burn, erase all, hash check, eFuse read, version read (chip type 7
        // with its version area configured), refused where no version area is, the burn filter.
        {3, Job::ReadBack},
        {12, Job::EraseAll},
        {13, Job::HashCheck},
        {3, Job::EfuseRead},
        {7, Job::VersionRead},
        {3, Job::VersionRefused},
        {30, Job::OnlyBurn},
        // Wi-Fi 4 and 5: read only, erase all, eFuse read without burning; no version read.
        {4, Job::ReadBack},
        {5, Job::EraseAll},
        {4, Job::EfuseRead},
        {5, Job::EfuseRead},
        {5, Job::VersionRefused},
        // Serial library: read only, erase all; the filter keeps the loader.
        {9, Job::ReadBack},
        {11, Job::EraseAll},
        {6, Job::OnlyBurn},
        // MCU: read only, erase all; the filter names the plain image.
        {28, Job::ReadBack},
        {28, Job::EraseAll},
        {28, Job::OnlyBurn},
        // USB DFU: erase all on every chip type (20, 36 and 37 send their loader first); the filter keeps
        // the loader of a chip type that sends one.
        {36, Job::OnlyBurn},
        {10, Job::EraseAll},
        {14, Job::EraseAll},
        {20, Job::EraseAll},
        {35, Job::EraseAll},
        {36, Job::EraseAll},
        {37, Job::EraseAll},
        // The families whose only job is the burn: the filter chooses among their images too.
        {41, Job::OnlyBurn},
        {23, Job::OnlyBurn},
        {8, Job::OnlyBurn},
        {21, Job::OnlyBurn},
    };
    programrun::RunTable(Runs(rows), routetable::kParallelRuns);
}

TEST(RouteTable, ChipTypesWithoutAnImageListAreRefusedInsteadOfPassingWithoutBurning)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString app = work.filePath(QStringLiteral("app"));
    const QString com = work.filePath(QStringLiteral("com"));
    QDir().mkpath(com);
    programrun::CopyShippedConfiguration(app);
    const QString firmware = work.filePath(QStringLiteral("firmware.bin"));
    {
        QFile file(firmware);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, '\x5a'));
    }
    for (const int id : {4, 5}) {
        const QString name = programrun::ChipName(id);
        const programrun::Outcome outcome = programrun::Run(
            {QStringLiteral("-chiptype:") + name, QStringLiteral("-com:7"), QStringLiteral("-bin:") + firmware},
            programrun::Environment(app, com));
        ASSERT_TRUE(outcome.finished) << name.toStdString();
        EXPECT_NE(outcome.status, 0) << name.toStdString();
        EXPECT_TRUE(outcome.out.contains("cannot be burned from the command line")) << outcome.out.toStdString();
        EXPECT_FALSE(outcome.out.contains("All images burnt successfully.")) << outcome.out.toStdString();
    }
}

}  // namespace
