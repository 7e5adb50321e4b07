// The device commands against the board simulator: the eFuse job and the die id kept in the burn
// record, the hash of a plain image with decimal texts, erasing the whole flash as the end job and
// from the window, reset with the automatic disconnect, the hand-over to USB DFU, and the AT reset of
// a board that still runs its application.
#include "boardsim_fixture.h"
#include "common/signal_record.h"
#include "foundation/chiptype.h"
#include "platform/processexit.h"

#include <QDir>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>

namespace {

using testsupport::WaitFor;
using wifitest::Link;

class DeviceTools : public wifitest::BoardFixture {
protected:
    // The burn records this controller wrote (the record folder of the test's application folder).
    QString Records() const
    {
        QString all;
        const QDir dir(app.path() + QStringLiteral("/optLog"));
        for (const QString& name : dir.entryList(QDir::Files)) {
            all += QString::fromUtf8(testsupport::ReadAll(dir.filePath(name)));
        }
        return all;
    }
    void WriteChipSettings(const QByteArray& ini)
    {
        app.writeFile(QStringLiteral("configure/config_/config_setting.ini"), ini);
    }
    // A loader and one image, with the end job; ROM boot.
    wifitest::Package LoaderAndImage()
    {
        const wifitest::Package package = MakePackage({{"loader.bin", 0x0, 2000, 0}, {"app.bin", 0x8000, 3000, 1}});
        ctrl->SetAutoBurn(true);
        ctrl->BuildBurnCmdList(package.Map());
        return package;
    }
};

// With die ids kept, the eFuse bits are read after the first job and the record names the chip; the
// next burn starts without it, so a failed read never leaves the previous chip's id in a record.
TEST_F(DeviceTools, TheDieIdIsReadAfterTheFirstJobAndNeverCarriedOver)
{
    WriteChipSettings("[save_log_config]\nSAVE_DIEID=1\nSTART_BIT=0\nBIT_WIDTH=32\n");
    LoaderAndImage();
    ASSERT_TRUE(Open(Link::Pty, {QStringLiteral("--fault"), QStringLiteral("refuse@efuse#2")}));
    Connect();
    ASSERT_EQ(ResultAfterBurn(), 0) << reports->AllText().toStdString();
    // DefaultEfuse: byte i is (i * 0x25 + 0x13) & 0xFF; the die id is the last two digits per byte.
    EXPECT_TRUE(WaitFor([&] { return reports->AllText().contains(QStringLiteral("dieId: 0x13385D82\n")); }));
    EXPECT_TRUE(Records().contains(QStringLiteral("dieId：0x13385D82"))) << Records().toStdString();
    EXPECT_EQ(Events(QStringLiteral("efuse")).size(), 1);

    reports->results.clear();
    // The records as they are when the result is reported, on the worker, before anyone reads it. The
    // result itself can be seen before its signal goes out, so the test waits for the look to be taken;
    // what the look fills is shared, never a local the worker could outlive.
    struct Look {
        std::mutex lock;
        QString records;
        bool taken = false;
    };
    const auto seen = std::make_shared<Look>();
    const QMetaObject::Connection look = QObject::connect(
        ctrl.get(), &BurnCtrl::SignalNotifyState, ctrl.get(),
        [this, seen](uint kind, uint code) {
            if (kind == 3 && code == 15) {
                const QString now = Records();
                std::lock_guard<std::mutex> lock(seen->lock);
                seen->records = now;
                seen->taken = true;
            }
        },
        Qt::DirectConnection);
    Connect();  // the next board: its die-id read is refused
    EXPECT_EQ(ResultAfterBurn(), 15) << reports->AllText().toStdString();
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> lock(seen->lock);
        return seen->taken;
    }));
    QObject::disconnect(look);
    std::lock_guard<std::mutex> lock(seen->lock);
    const QString records = seen->records;
    EXPECT_EQ(records.count(QStringLiteral("dieId：0x13385D82")), 1) << records.toStdString();
    EXPECT_TRUE(records.contains(QStringLiteral("dieId：\n"))) << records.toStdString();
}

// The command line's eFuse job prints the bits and goes on with the next job.
TEST_F(DeviceTools, TheEfuseJobPrintsTheBitsAndTheRunGoesOn)
{
    ctrl->SetReadEfuse(true);
    ctrl->SetEfuseStartBit(QStringLiteral("8"));
    ctrl->SetEfuseBitWidth(QStringLiteral("0x10"));
    LoaderAndImage();
    ASSERT_TRUE(Open(Link::Pty));
    Connect();
    EXPECT_EQ(ResultAfterBurn(), 0) << reports->AllText().toStdString();
    EXPECT_TRUE(reports->AllText().contains(QStringLiteral("Start bit 0x8\r\n0x00000038\r\n0x0000005D\r\n")))
        << reports->AllText().toStdString() << testsupport::ReadAll(Path(QStringLiteral("journal.jsonl"))).constData();
}

// A plain image carries decimal texts ("5000" is not 0x5000): the hash covers exactly its bytes.
TEST_F(DeviceTools, TheHashOfAPlainImageUsesItsDecimalTexts)
{
    const QByteArray image = wifitest::PatternBytes(5000, 9);
    BinFileInfo record = wifitest::ImageRecord(WriteFile(QStringLiteral("plain.bin"), image), QStringLiteral("plain.bin"),
                                               0, image.size(), 1);
    record.burnAddr = QStringLiteral("8192");
    BinFileMap map;
    map.insert(0, record);
    ctrl->SetAutoBurn(true);
    ctrl->SetCheckHash(true);
    ctrl->SetCheckHashList({QStringLiteral("plain.bin")});
    ctrl->SetBinFileList({record});
    ctrl->BuildBurnCmdList(map);
    ASSERT_TRUE(Open(Link::Pty));
    Connect();
    EXPECT_EQ(ResultAfterBurn(), 0) << reports->AllText().toStdString();
    EXPECT_TRUE(reports->AllText().contains(QStringLiteral("check hash successful.")));
    const QList<QJsonObject> hashes = Events(QStringLiteral("hash"));
    ASSERT_EQ(hashes.size(), 1);
    EXPECT_EQ(hashes[0].value(QStringLiteral("size")).toInt(), 5000);
    EXPECT_EQ(hashes[0].value(QStringLiteral("addr")).toString(), QStringLiteral("0x00002000"));
    EXPECT_EQ(Flash().mid(8192, 5000), image);
}

// Erasing everything is the end job: the run passes only on the loader's reply after the erase.
TEST_F(DeviceTools, EraseAllAsTheEndJobWaitsForTheErase)
{
    WriteFile(QStringLiteral("flash.bin"), wifitest::PatternBytes(1 << 20, 4));
    ctrl->SetAutoBurn(true);
    ctrl->SetOnlyEraseAll(true);
    ctrl->BuildBurnCmdList({});
    ASSERT_TRUE(Open(Link::Pty, {QStringLiteral("--erase-ms-per-64k"), QStringLiteral("40")}));
    Connect();
    ASSERT_TRUE(WaitFor([&] { return ctrl->GetState() == 26; }));
    EXPECT_TRUE(reports->results.isEmpty()) << "no result while the board erases";
    EXPECT_EQ(ResultAfterBurn(), 0) << reports->AllText().toStdString();
    EXPECT_EQ(Flash(), QByteArray(1 << 20, '\xFF'));
    EXPECT_TRUE(reports->AllText().contains(QStringLiteral("All images burnt successfully.")));
}

// The board answers every handshake with the bytes of the erase reply. However late the answers to
// the handshakes still under way come (here the board takes 100 ms over the first and half a second
// over the second, keeping what arrives meanwhile), none is taken for the reply of an erase the board
// never answers.
class SilentErase : public DeviceTools, public ::testing::WithParamInterface<QStringList> {};

TEST_P(SilentErase, EraseAllAsTheEndJobFailsWhenTheBoardNeverAnswers)
{
    ctrl->SetAutoBurn(true);
    ctrl->SetOnlyEraseAll(true);
    ctrl->BuildBurnCmdList({});
    ASSERT_TRUE(Open(Link::Pty, QStringList{QStringLiteral("--fault"), QStringLiteral("silent@cmd")} + GetParam()));
    Connect();
    EXPECT_EQ(ResultAfterBurn(), 14);
}

INSTANTIATE_TEST_SUITE_P(Handshakes, SilentErase,
                         ::testing::Values(QStringList{},
                                           QStringList{QStringLiteral("--fault"), QStringLiteral("late@hs#1:100"),
                                                       QStringLiteral("--fault"), QStringLiteral("late@hs#2:500")}),
                         [](const ::testing::TestParamInfo<QStringList>& info) {
                             return std::string(info.param.isEmpty() ? "AnsweredAtOnce" : "AnsweredLate");
                         });

TEST_F(DeviceTools, TheWindowErasesEverything)
{
    ASSERT_TRUE(ConnectIdle());
    ctrl->SendEraseAll();
    ASSERT_TRUE(WaitFor([&] { return reports->states.contains(26) && reports->states.last() == 7; }));
    EXPECT_TRUE(reports->results.isEmpty());
    EXPECT_TRUE(WaitFor([&] { return Flash() == QByteArray(1 << 20, '\xFF'); }));
}

// The window's tools on the family's chip types that talk differently: another frame magic (4) and a
// board that echoes every byte (29). Each tool ends with its line after what the board printed, and a
// burn, an erase and a second burn share one connection: the loader still runs after the first burn,
// so the second goes on without it.
class ToolsByChip : public DeviceTools, public ::testing::WithParamInterface<int> {
protected:
    ToolsByChip() { chipType = GetParam(); }
    QStringList Board() const
    {
        QStringList arguments{QStringLiteral("--chip"), QString::number(chipType)};
        if (chipType == 29) {
            arguments << QStringLiteral("--echo");
        }
        return arguments;
    }
};

TEST_P(ToolsByChip, EfuseReadAndEraseAllSayHowTheyEnded)
{
    ASSERT_TRUE(ConnectIdle(Board())) << reports->AllText().toStdString();
    ctrl->ReadEfuse(8, 16);
    const QString efuse = QStringLiteral("Start bit 0x8\r\n0x00000038\r\n0x0000005D\r\nRead efuse done: 16 bits from start bit 0x8.\n");
    ASSERT_TRUE(WaitFor([&] { return reports->AllText().contains(efuse); })) << reports->AllText().toStdString();
    ctrl->SendEraseAll();
    ASSERT_TRUE(WaitFor([&] { return reports->AllText().endsWith(QStringLiteral("\nErase all done.\n")); }))
        << reports->AllText().toStdString();
    EXPECT_EQ(Flash(), QByteArray(1 << 20, '\xFF'));
    EXPECT_TRUE(WaitForState(7));
    EXPECT_TRUE(reports->results.isEmpty()) << reports->AllText().toStdString();
}

// Burns on the chips whose board does not echo: the echo of a YMODEM block is not cut out.
class ReburnByChip : public ToolsByChip {};

TEST_P(ReburnByChip, ABurnAfterABurnAndAnEraseSendsNoLoaderAgain)
{
    const wifitest::Package package = LoaderAndImage();
    ASSERT_TRUE(Open(Link::Pty, Board()));
    Connect();
    ASSERT_EQ(ResultAfterBurn(), 0) << reports->AllText().toStdString();
    ctrl->SendEraseAll();
    ASSERT_TRUE(WaitFor([&] { return reports->AllText().endsWith(QStringLiteral("Erase all done.\n")); }))
        << reports->AllText().toStdString();
    ASSERT_EQ(Flash().mid(0x8000, 3000), QByteArray(3000, '\xFF'));
    reports->results.clear();
    EXPECT_EQ(ctrl->StartNextFile(), 0);
    EXPECT_EQ(ResultAfterBurn(), 0) << reports->AllText().toStdString();
    EXPECT_EQ(Flash().mid(0x8000, 3000), package.contents.at(1));
    EXPECT_EQ(Events(QStringLiteral("file")).size(), 3) << "one loader, the image twice";
}

std::string ChipName(const ::testing::TestParamInfo<int>& info)
{
    return "Chip" + std::to_string(info.param);
}
INSTANTIATE_TEST_SUITE_P(Chips, ToolsByChip, ::testing::Values(3, 4, 29), ChipName);
INSTANTIATE_TEST_SUITE_P(Chips, ReburnByChip, ::testing::Values(3, 4), ChipName);

// With the automatic disconnect the reset is not awaited: the window is asked to disconnect.
TEST_F(DeviceTools, ResetWithAutomaticDisconnect)
{
    ASSERT_TRUE(ConnectIdle());
    // Emitted on the worker: recorded under a lock.
    testsupport::SignalRecord disconnects(ctrl.get(), &BurnCtrl::SignalAutoDisconnect);
    ctrl->SetAutoDisconnect(true);
    ctrl->ResetDevice();
    EXPECT_TRUE(disconnects.WaitCount(1));
    EXPECT_TRUE(WaitFor([&] { return !Events(QStringLiteral("reset")).isEmpty(); }));
    EXPECT_EQ(ctrl->GetState(), 7);
}

// The serial stage of the two-stage family sends the loader, then switches the board to USB DFU.
TEST_F(DeviceTools, TheSerialStageSwitchesTheBoardToDfuAfterTheLoader)
{
    ctrl->SetIsSubCtrl(true);
    LoaderAndImage();
    ASSERT_TRUE(Open(Link::Pty));
    Connect();
    ASSERT_TRUE(WaitFor([&] { return reports->switchDfu == 1; }, 10000)) << reports->AllText().toStdString();
    EXPECT_TRUE(WaitFor([&] {
        for (const QJsonObject& e : Events(QStringLiteral("phase"))) {
            if (e.value(QStringLiteral("phase")).toString() == QStringLiteral("dfu")) {
                return true;
            }
        }
        return false;
    }));
    EXPECT_TRUE(Events(QStringLiteral("burn")).isEmpty()) << "the images go by USB DFU";
}

class AtReset : public DeviceTools, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        DeviceTools::SetUp();
        app.writeFile(QStringLiteral("configure/config_all_chip_type.ini"),
                      "[ZOQCHIPTYPECONFIG]\nCONFIG_ID_NUM=1\nCONFIG_ID1=3\nCHIP_NAME1=wifi3\nBAUND_RATE1=115200\n"
                      "AT_RESET1=AT+BOOTROM\nAT_RESET_BAUD1=9600\n");
        LoadChipTypeTable();
    }
    void TearDown() override
    {
        DeviceTools::TearDown();
        g_chipTypeTable.clear();
    }
};

// A board in its application listens only for the AT reset text, then reboots into the boot ROM.
TEST_P(AtReset, BringsTheBoardIntoItsBootRom)
{
    const bool romBoot = GetParam();
    const wifitest::Package package = MakePackage({{"loader.bin", 0x0, 2000, 0}, {"app.bin", 0x8000, 3000, 1}});
    ctrl->SetAutoBurn(true);
    ctrl->BuildBurnCmdList(package.Map(romBoot));
    ctrl->SetResetBeforeBurn(true);
    ASSERT_TRUE(Open(Link::Pty, {QStringLiteral("--at-reset"), QStringLiteral("AT+BOOTROM")}));
    Connect();
    EXPECT_EQ(ResultAfterBurn(), 0) << reports->AllText().toStdString();
    EXPECT_FALSE(Events(QStringLiteral("at-reset")).isEmpty());
    EXPECT_EQ(Flash().mid(0x8000, 3000), package.contents.at(1));
}

INSTANTIATE_TEST_SUITE_P(Boots, AtReset, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return std::string(info.param ? "Rom" : "Flash"); });

}  // namespace
