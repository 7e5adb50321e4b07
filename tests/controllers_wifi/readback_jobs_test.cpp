// Read-back against the board simulator: every block size and a size not a multiple of it, block-0
// sizes the host must refuse, an existing file that the user keeps or replaces, the command line's
// export after a burn, the version area of chip 7, and read-back-and-compare of every burnt image.
#include "boardsim_fixture.h"
#include "foundation/chiptype.h"
#include "platform/processexit.h"
#include "platform/prompt.h"

#include <QDir>
#include <QFileInfo>
#include <atomic>
#include <gtest/gtest.h>

namespace {

using testsupport::WaitFor;
using wifitest::Link;

class ReadBack : public wifitest::BoardFixture {
protected:
    // Reads [address, address + size) into `target`; true once the file is in place.
    bool ReadInto(const QString& target, uint32_t address, int size)
    {
        ctrl->ReadFlashToFile(target, static_cast<int>(address), size);
        return WaitFor([&] { return reports->AllText().contains(QStringLiteral("Upload end.")); }, 10000) &&
               WaitFor([&] { return ctrl->GetState() == 7 && QFileInfo::exists(target); });
    }
};

class ReadBackBlocks : public ReadBack, public ::testing::WithParamInterface<const char*> {};

TEST_P(ReadBackBlocks, WriteExactlyTheRange)
{
    ASSERT_TRUE(ConnectIdle({QStringLiteral("--rb-block"), QString::fromLatin1(GetParam())}));
    const QString target = Path(QStringLiteral("read.bin"));
    ASSERT_TRUE(ReadInto(target, 0x3000, 10000)) << reports->AllText().toStdString();
    EXPECT_EQ(testsupport::ReadAll(target), flashContent.mid(0x3000, 10000));
    EXPECT_TRUE(Events(QStringLiteral("error")).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Sizes, ReadBackBlocks, ::testing::Values("128", "1024", "8192"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string("Block") + info.param;
                         });

TEST_F(ReadBack, OverTcpToo)
{
    ASSERT_TRUE(ConnectIdle({}, Link::Tcp));
    const QString target = Path(QStringLiteral("read.bin"));
    ASSERT_TRUE(ReadInto(target, 0x100, 1000));  // one 1024-byte block carries 1000 bytes
    EXPECT_EQ(testsupport::ReadAll(target), flashContent.mid(0x100, 1000));
}

class ReadBackSizes : public ReadBack, public ::testing::WithParamInterface<const char*> {};

TEST_P(ReadBackSizes, OfZeroOrAboveTheRequestFail)
{
    ASSERT_TRUE(ConnectIdle({QStringLiteral("--rb-size-text"), QString::fromLatin1(GetParam())}));
    const QString target = Path(QStringLiteral("read.bin"));
    ctrl->ReadFlashToFile(target, 0, 10000);
    EXPECT_EQ(ResultAfterBurn(), 15);
    EXPECT_FALSE(QFileInfo::exists(target));
}

INSTANTIATE_TEST_SUITE_P(Announced, ReadBackSizes, ::testing::Values("0", "20000", "junk"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string("Size_") + info.param;
                         });

TEST_F(ReadBack, AnExistingFileIsKeptOnNoAndReplacedOnYes)
{
    platform::ScriptedPrompt prompt;
    platform::ScopedPrompt scope(&prompt);
    ASSERT_TRUE(ConnectIdle());
    const QString target = WriteFile(QStringLiteral("keep.bin"), "mine");
    prompt.buttonAnswers = {1};  // "no"
    ctrl->ReadFlashToFile(target, 0, 64);
    ASSERT_EQ(prompt.messages.size(), 1);
    EXPECT_EQ(prompt.messages[0].title, QStringLiteral("Information"));
    EXPECT_EQ(prompt.messages[0].text, QStringLiteral("Overwrite existing file."));
    EXPECT_EQ(testsupport::ReadAll(target), QByteArray("mine"));
    EXPECT_TRUE(Events(QStringLiteral("readback")).isEmpty()) << "nothing was asked of the board";

    prompt.buttonAnswers = {0};  // "yes"
    ctrl->ReadFlashToFile(target, 0, 64);
    ASSERT_TRUE(WaitFor([&] { return testsupport::ReadAll(target) == flashContent.left(64); }, 10000));
}

TEST_F(ReadBack, AnUnwritableTargetFailsBeforeTheBoardIsAsked)
{
    ASSERT_TRUE(ConnectIdle());
    const QString target = Path(QStringLiteral("no/such/folder/read.bin"));
    ctrl->ReadFlashToFile(target, 0, 64);
    EXPECT_EQ(ResultAfterBurn(), 16);
    EXPECT_TRUE(Events(QStringLiteral("readback")).isEmpty());
    // The text names the target, so the user knows which folder to mend.
    EXPECT_TRUE(WaitFor([&] { return reports->AllText().contains(QStringLiteral("Failed to open the %1 file.").arg(target)); }))
        << reports->AllText().toStdString();
}

// The command line burns, then exports a range: the program ends with 0 and the file holds the range.
TEST_F(ReadBack, TheCommandLineExportsAfterTheBurn)
{
    std::atomic<int> exitCode{-100};  // set by the hook on the worker
    platform::SetExitHook([&](int code) {
        exitCode = code;
        return true;
    });
    const wifitest::Package package = MakePackage({{"loader.bin", 0x0, 2000, 0}, {"app.bin", 0x40000, 7000, 1}});
    const QString target = Path(QStringLiteral("export.bin"));
    WriteFile(QStringLiteral("export.bin"), "old");
    ctrl->SetCmdLineMode(1);
    ctrl->SetAutoBurn(true);
    ctrl->SetIsExport(true);
    ctrl->SetExportTarget(target);
    ctrl->SetExportAddr(QStringLiteral("0x40000"));
    ctrl->SetExportSize(QStringLiteral("7000"));
    ctrl->BuildBurnCmdList(package.Map());
    ASSERT_TRUE(Open(Link::Pty));
    Connect();
    ASSERT_TRUE(WaitFor([&] { return exitCode != -100; }, 20000)) << reports->AllText().toStdString();
    platform::SetExitHook(nullptr);
    EXPECT_EQ(exitCode.load(), 0);
    EXPECT_EQ(testsupport::ReadAll(target), package.contents.at(1));
    EXPECT_TRUE(reports->AllText().contains(QStringLiteral("Start export.")));
}

// Chip 7 decodes the version area: pointers (16-bit, low byte first) to the version, date and time.
TEST_F(ReadBack, TheVersionAreaIsDecoded)
{
    wifitest::UseChip(app, 7);
    app.writeFile(QStringLiteral("configure/config_/config_setting.ini"),
                  "[show_version]\nStartAddr=0x1000\nStartSize=0x80\nVerLen=0x2\nIsVerByteReverse=true\nVerOffset=0x4\n");
    ctrl.reset();  // before its receiver: the worker may still be reporting
    reports.reset();
    ctrl = std::make_unique<wifitest::TestWifiCtrl>(7);
    ctrl->forwardWrites = true;
    ctrl->UseShortDelays(shortWaitMs);
    reports = std::make_unique<wifitest::Reports>(ctrl.get());
    ASSERT_TRUE(ctrl->StartWorkerThread(true));

    QByteArray flash = wifitest::PatternBytes(1 << 20, 5);
    QByteArray area(0x80, '\0');
    const auto pointer = [&](int at, int target) {
        area[at] = static_cast<char>(target & 0xFF);
        area[at + 1] = static_cast<char>(target >> 8);
    };
    pointer(0x4, 0x1040);
    pointer(0x10, 0x1050);
    pointer(0x14, 0x1060);
    area.replace(0x40, 5, "V1.2\0", 5);
    area.replace(0x50, 11, "2024-01-02\0", 11);
    area.replace(0x60, 9, "12:34:56\0", 9);
    flash.replace(0x1000, area.size(), area);
    WriteFile(QStringLiteral("flash.bin"), flash);
    ctrl->SetAutoBurn(true);
    ctrl->SetShowVersion(true);
    ctrl->BuildBurnCmdList({});
    ASSERT_TRUE(Open(Link::Pty));
    Connect();
    EXPECT_TRUE(WaitFor([&] { return reports->AllText().contains(QStringLiteral("Version: V1.2  Date: 2024-01-02 12:34:56\n")); },
                        10000))
        << reports->AllText().toStdString();
    EXPECT_TRUE(reports->AllText().contains(QStringLiteral("Start show version.")));
}

// Read-back-and-compare: every image's range comes back into the folder and is compared with its
// image; one that differs fails the run with 15.
TEST_F(ReadBack, UploadModeComparesEveryImage)
{
    const wifitest::Package package =
        MakePackage({{"app.bin", 0x10000, 5000, 1}, {"nv.bin", 0x30000, 3000, 1}, {"tail.bin", 0x50000, 4096, 1}});
    QByteArray flash = wifitest::PatternBytes(1 << 20, 3);
    for (int i = 0; i < 3; ++i) {
        const uint32_t address = i == 0 ? 0x10000 : i == 1 ? 0x30000 : 0x50000;
        QByteArray image = package.contents.at(i);
        if (i == 1) {
            image[100] = static_cast<char>(image[100] ^ 0x01);  // the board holds a damaged copy
        }
        flash.replace(static_cast<int>(address), image.size(), image);
    }
    WriteFile(QStringLiteral("flash.bin"), flash);
    QDir().mkpath(Path(QStringLiteral("upload")));
    ctrl->SetAutoBurn(true);
    ctrl->SetUploadMode(true);
    ctrl->SetUploadDir(Path(QStringLiteral("upload")));
    ctrl->BuildBurnCmdList(package.Map());
    ASSERT_TRUE(Open(Link::Pty));
    Connect();
    EXPECT_EQ(ResultAfterBurn(), 15) << reports->AllText().toStdString();
    const QString log = reports->AllText();
    EXPECT_TRUE(log.contains(QStringLiteral("compare app.bin success")));
    EXPECT_TRUE(log.contains(QStringLiteral("compare nv.bin failed")));
    EXPECT_TRUE(log.contains(QStringLiteral("compare failed file: nv.bin")));
    EXPECT_EQ(testsupport::ReadAll(Path(QStringLiteral("upload/tail.bin"))), package.contents.at(2));
}

}  // namespace
