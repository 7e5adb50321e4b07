// Each fault of the board simulator ends with its result code: the waits of the burn, refused and
// missing replies, the switch of the line settings after the loader, read-back, hash, eFuse and reset.
// Among them the cases that would otherwise hang (no block 0 of a read-back, no answer to 0xA55A) or
// pass (a doubled read-back block written twice, a wrong hash).
#include "boardsim_fixture.h"
#include "foundation/chiptype.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

using testsupport::WaitFor;
using wifitest::Link;

constexpr uint32_t kReadAddress = 0x12340;
constexpr int kReadSize = 5000;

enum class Scenario { Burn, BurnSwitch, ReadBack, Hash, Efuse, Reset };

struct FaultCase {
    const char* name;
    Scenario scenario;
    const char* fault;  // empty: no fault
    int result;         // 0 for a pass
};

class Faults : public wifitest::BoardFixture, public ::testing::WithParamInterface<FaultCase> {
protected:
    Faults() { shortWaitMs = 800; }

    // Loader and one image (ROM boot), with the hash job when asked.
    void BurnJobs(bool hashJob)
    {
        const wifitest::Package package =
            MakePackage({{"loader.bin", 0x0, 3000, 0}, {"app.bin", 0x20000, 9000, 1}});
        ctrl->SetAutoBurn(true);
        ctrl->SetBinFileList(package.entries);
        ctrl->SetCheckHash(hashJob);
        ctrl->SetCheckHashList({QStringLiteral("app.bin")});
        ctrl->BuildBurnCmdList(package.Map(true));
    }
};

TEST_P(Faults, EndWithTheirResult)
{
    const FaultCase c = GetParam();
    QStringList arguments{QStringLiteral("--c-interval"), QStringLiteral("100")};
    if (*c.fault != '\0') {
        arguments << QStringLiteral("--fault") << QString::fromLatin1(c.fault);
    }
    switch (c.scenario) {
    case Scenario::Burn:
    case Scenario::BurnSwitch:
    case Scenario::Hash:
        BurnJobs(c.scenario == Scenario::Hash);
        ctrl->SetSwitchBaudRateAfterLoader(c.scenario == Scenario::BurnSwitch);
        ASSERT_TRUE(Open(Link::Pty, arguments));
        Connect();
        EXPECT_EQ(ResultAfterBurn(), c.result) << reports->AllText().toStdString();
        break;
    case Scenario::ReadBack: {
        ASSERT_TRUE(ConnectIdle(arguments)) << sim.Errors().constData();
        const QString target = Path(QStringLiteral("out/read.bin"));
        QDir().mkpath(Path(QStringLiteral("out")));
        ctrl->ReadFlashToFile(target, kReadAddress, kReadSize);
        if (c.result == 0) {
            ASSERT_TRUE(WaitFor([&] { return reports->AllText().contains(QStringLiteral("Upload end.")); }, 10000))
                << reports->AllText().toStdString();
            ASSERT_TRUE(WaitForState(7));
            ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(target); }));
            EXPECT_EQ(testsupport::ReadAll(target), flashContent.mid(kReadAddress, kReadSize));
            EXPECT_TRUE(reports->results.isEmpty());
        } else {
            EXPECT_EQ(ResultAfterBurn(), c.result) << reports->AllText().toStdString();
            EXPECT_FALSE(QFileInfo::exists(target)) << "a failed read-back leaves no file";
            EXPECT_EQ(QDir(Path(QStringLiteral("out"))).entryList(QDir::Files).size(), 0) << "nor a temporary";
        }
        break;
    }
    case Scenario::Efuse:
    case Scenario::Reset:
        ASSERT_TRUE(ConnectIdle(arguments)) << sim.Errors().constData();
        if (c.scenario == Scenario::Efuse) {
            ctrl->ReadEfuse(8, 16);
        } else {
            ctrl->ResetDevice();
        }
        if (c.result == 0) {
            const uint waitState = c.scenario == Scenario::Efuse ? 23 : 25;
            ASSERT_TRUE(WaitFor([&] { return reports->states.contains(waitState) && reports->states.last() == 7; }))
                << reports->AllText().toStdString();
            if (c.scenario == Scenario::Efuse) {
                EXPECT_TRUE(WaitFor([&] {
                    return reports->AllText().contains(QStringLiteral("Start bit 0x8\r\n0x00000038\r\n0x0000005D\r\n"));
                })) << reports->AllText().toStdString();
            } else {
                EXPECT_TRUE(WaitFor([&] { return !Events(QStringLiteral("reset")).isEmpty(); }));
            }
            EXPECT_TRUE(reports->results.isEmpty());
        } else {
            EXPECT_EQ(ResultAfterBurn(), c.result) << reports->AllText().toStdString();
        }
        break;
    }
    EXPECT_TRUE(WaitForState(7)) << ctrl->GetState();
}

INSTANTIATE_TEST_SUITE_P(
    Simulator, Faults,
    ::testing::Values(
        // The image command: no reply within the erase time-out, a reply too late, a refusal.
        FaultCase{"CommandSilent", Scenario::Burn, "silent@cmd", 14},
        FaultCase{"CommandTooSlow", Scenario::Burn, "slow@cmd:3000", 14},
        FaultCase{"CommandRefused", Scenario::Burn, "refuse@cmd:4", 15},
        // The end reply of a transfer: missing, refused, status 0.
        FaultCase{"EndSilent", Scenario::Burn, "silent@end", 15}, FaultCase{"EndRefused", Scenario::Burn, "refuse@end", 15},
        FaultCase{"EndStatusZero", Scenario::Burn, "status0@end", 15},
        // Text that looks like a receiver's 'C' after EOT is not one.
        FaultCase{"TextBeforeTheEotAnswer", Scenario::Burn, "garbage@eot:BOOT ABC\\r\\n", 0},
        FaultCase{"CutDuringTheData", Scenario::Burn, "disconnect@blk2", 6},
        // The switch of the line settings after the loader: no reply ends the run, a refusal too.
        FaultCase{"SwitchPasses", Scenario::BurnSwitch, "", 0}, FaultCase{"SwitchSilent", Scenario::BurnSwitch, "silent@a55a", 15},
        FaultCase{"SwitchRefused", Scenario::BurnSwitch, "refuse@a55a", 15},
        // Read-back.
        FaultCase{"ReadBackPasses", Scenario::ReadBack, "", 0},
        FaultCase{"ReadBackCommandSilent", Scenario::ReadBack, "silent@rb", 12},
        FaultCase{"ReadBackRefused", Scenario::ReadBack, "refuse@rb", 15},
        FaultCase{"ReadBackNoBlockZero", Scenario::ReadBack, "silent@rb-blk0", 12},
        FaultCase{"ReadBackStalls", Scenario::ReadBack, "stall@rb-blk3", 16},
        FaultCase{"ReadBackNoFinalBlock", Scenario::ReadBack, "silent@rb-final", 12},
        FaultCase{"ReadBackNoEndReply", Scenario::ReadBack, "silent@rb-end", 12},
        FaultCase{"ReadBackEndRefused", Scenario::ReadBack, "refuse@rb-end", 15},
        FaultCase{"ReadBackDoubledBlock", Scenario::ReadBack, "dup@rb-blk2", 0},
        FaultCase{"ReadBackDamagedBlockResent", Scenario::ReadBack, "badcrc@rb-blk2", 0},
        // Hash check after the burn.
        FaultCase{"HashMatches", Scenario::Hash, "", 0}, FaultCase{"HashDiffers", Scenario::Hash, "wronghash", 15},
        FaultCase{"HashSilent", Scenario::Hash, "silent@hash", 16}, FaultCase{"HashRefused", Scenario::Hash, "refuse@hash", 15},
        // eFuse and reset from the window.
        FaultCase{"EfusePasses", Scenario::Efuse, "", 0}, FaultCase{"EfuseSilent", Scenario::Efuse, "silent@efuse", 14},
        FaultCase{"EfuseRefused", Scenario::Efuse, "refuse@efuse", 15}, FaultCase{"ResetPasses", Scenario::Reset, "", 0},
        FaultCase{"ResetSilent", Scenario::Reset, "silent@reset", 14},
        FaultCase{"ResetRefused", Scenario::Reset, "refuse@reset", 15}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

}  // namespace
