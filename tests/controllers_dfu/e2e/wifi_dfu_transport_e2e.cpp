// End to end: the default family's window (chip type 4) switched to its DFU transport burns a
// simulated USB DFU board through the USB DFU controller the factory makes for it, and refuses a list
// the burn-list check refuses on both ways of starting a burn.
#include "../dfu_fixture.h"
#include "../../windows_wifi/wifi_fixtures.h"

#include "common/burnrecords.h"
#include "common/refusedlists.h"
#include "common/testpackage.h"

#include "controllers/dfu/burnctrldfu.h"
#include "controllers/dfu/dfuregistration.h"
#include "foundation/chiptype.h"
#include "foundation/dfuclaims.h"
#include "engine/messageids.h"
#include "foundation/fwpkg_writer.h"

#include <QCheckBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <tuple>

namespace {

using platform::sim::SimDfuBoardConfig;

TEST(WifiDfuTransport, TheWindowBurnsAUsbDfuBoardThroughTheDfuController)
{
    wifitest::WifiAppDir appDir{4};
    wifitest::Prompts prompts;
    dfutest::SimBench bench;
    ClearDfuDeviceClaims();
    BurnCtrlDfuClass::RegisterDfuFamily();
    LoadCurrentChipType();
    auto board = bench.AddBoard(dfutest::Board(SimDfuBoardConfig::Mode::Dfu, QStringLiteral("WIFI4")));

    const QByteArray loader = dfutest::Pattern(2048, 1);
    const QByteArray app = dfutest::Pattern(12000, 2);
    BinFileMap table;
    table.insert(0, wifitest::Image(appDir.File(QStringLiteral("loader.bin"), loader), QStringLiteral("loader.bin"),
                                    loader.size(), 0, QStringLiteral("0x0")));
    table.insert(1, wifitest::Image(appDir.File(QStringLiteral("app.bin"), app), QStringLiteral("app.bin"), app.size(),
                                    1, QStringLiteral("0x8000")));
    const QString package = appDir.path() + QStringLiteral("/files/sample.fwpkg");
    ASSERT_TRUE(CreateFwpkg(table, package, table.first().filePath));

    wifitest::Window window(4);
    auto* dfu = dynamic_cast<BurnCtrlDfuClass::BurnCtrlDfu*>(window.secondBurnCtrl);
    ASSERT_NE(dfu, nullptr) << "the DFU transport has the USB DFU controller";
    dfu->SetTimeoutTable(dfutest::FastTimeouts());

    prompts.fileAnswers = QStringList{package};
    window.Child<QPushButton>("btnSelectFile")->click();
    ASSERT_EQ(window.Model()->rowCount(), 2);
    window.Child<QCheckBox>("checkBoxAutoBurn")->setChecked(true);
    window.Child<QPushButton>("btnCom")->click();
    // The serial controller's worker answers the switch first.
    ASSERT_TRUE(testsupport::WaitFor([&] { return window.burnCtrl == window.secondBurnCtrl; }, 10000));
    window.Child<QPushButton>("btnConnect")->click();

    ASSERT_TRUE(testsupport::WaitFor([&] { return board->FlashContents().mid(0x8000, app.size()) == app; }, 20000))
        << window.LogText().toStdString();
    EXPECT_TRUE(testsupport::WaitFor([&] { return dfu->GetResult() == 0 && !dfu->IsStarted(); }, 20000));
    // The window's log takes the controller's lines through queued signals: they may trail the burn.
    EXPECT_TRUE(testsupport::WaitFor(
        [&] { return window.LogText().contains(QLatin1String("Copying data from PC to DFU device.")); }, 10000))
        << window.LogText().toStdString();
    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.Boxes().join(", ").toStdString();
}

// The window's two ways of starting a burn over the DFU transport, a connect with "Auto burn" and "Send
// file" after a connect without it, with a list the burn-list check refuses: a box before the board is
// asked for anything (the connect's says why; a connected USB DFU board keeps the controller busy, so
// "Send file" is refused as busy before the list is looked at). Past the window, started the same way
// without its checks, the USB DFU controller checks the list itself before the board's first frame: it
// fails a list that would harm the board, says why and writes one record, and the board takes no frame.
enum class Start { AutoBurnConnect, SendFile };

class WifiDfuTransportRefusedList
    : public ::testing::TestWithParam<std::tuple<Start, refusedlists::RefusedList>> {
protected:
    void SetUp() override
    {
        ClearDfuDeviceClaims();
        BurnCtrlDfuClass::RegisterDfuFamily();
        LoadCurrentChipType();
        board = bench.AddBoard(dfutest::Board(SimDfuBoardConfig::Mode::Dfu, QStringLiteral("WIFI4")));
    }

    Start Way() const { return std::get<0>(GetParam()); }
    const refusedlists::RefusedList& List() const { return std::get<1>(GetParam()); }
    QList<recordstest::BurnRecord> Records() const { return recordstest::ReadBurnRecords(appDir.path()); }

    wifitest::WifiAppDir appDir{4};
    wifitest::Prompts prompts;
    dfutest::SimBench bench;
    std::shared_ptr<platform::sim::SimDfuBoard> board;
};

TEST_P(WifiDfuTransportRefusedList, RefusesItBeforeTheBoardAndSoDoesTheControllerPastTheWindow)
{
    const QString reason = QLatin1String(List().reason);
    const QString package = appDir.path() + QStringLiteral("/refused.fwpkg");
    BinFileMap listed;
    ASSERT_TRUE(testsupport::WriteTestPackage(package, List().images, listed));
    wifitest::Window window(4);
    auto* dfu = dynamic_cast<BurnCtrlDfuClass::BurnCtrlDfu*>(window.secondBurnCtrl);
    ASSERT_NE(dfu, nullptr);
    dfu->SetTimeoutTable(dfutest::FastTimeouts());
    prompts.fileAnswers = QStringList{package};
    window.Child<QPushButton>("btnSelectFile")->click();
    ASSERT_EQ(window.Model()->rowCount(), listed.size());
    window.Child<QPushButton>("btnCom")->click();
    // The serial controller's worker answers the switch first.
    ASSERT_TRUE(testsupport::WaitFor([&] { return window.burnCtrl == window.secondBurnCtrl; }, 10000));
    const QByteArray flash = board->FlashContents();

    window.Child<QCheckBox>("checkBoxAutoBurn")->setChecked(Way() == Start::AutoBurnConnect);
    window.Child<QPushButton>("btnConnect")->click();
    if (Way() == Start::SendFile) {
        ASSERT_TRUE(testsupport::WaitFor([&] { return dfu->IsConnected(); }, 20000)) << window.LogText().toStdString();
        window.Child<QPushButton>("btnSendFile")->click();
    } else {
        EXPECT_FALSE(dfu->IsStarted());
    }
    ASSERT_EQ(prompts.Boxes().size(), 1) << prompts.Boxes().join(QLatin1Char(',')).toStdString();
    if (Way() == Start::AutoBurnConnect) {
        EXPECT_TRUE(prompts.Boxes().first().contains(reason)) << prompts.Boxes().first().toStdString();
    }
    EXPECT_FALSE(testsupport::WaitFor([&] { return !board->Jobs().isEmpty(); }, 500));
    EXPECT_EQ(board->FlashContents(), flash);
    EXPECT_TRUE(Records().isEmpty());

    if (!List().refusedByTheController) {
        return;
    }
    // The same list, started the same way past the window.
    if (Way() == Start::SendFile) {
        dfu->TellWorker([dfu] { dfu->StartNextFile(); });  // on its worker, as a window asks
    } else {
        dfu->SetAutoBurn(true);
        emit window.SignalSendMsgInBurnDlg(MSG_START_CONNECT, 0, 0);
        emit window.SignalSendMsgInBurnDlg(MSG_INIT_BURN_CMD, 0, 0);
    }
    ASSERT_TRUE(testsupport::WaitFor([&] { return !Records().isEmpty(); }, 20000)) << window.LogText().toStdString();
    EXPECT_TRUE(testsupport::WaitFor([&] { return window.LogText().contains(reason); }, 10000))
        << window.LogText().toStdString();
    EXPECT_FALSE(testsupport::WaitFor([&] { return Records().size() > 1; }, 500));
    const QList<recordstest::BurnRecord> records = Records();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.first().result, QStringLiteral("失败，66"));
    EXPECT_TRUE(records.first().reason.startsWith(reason)) << records.first().reason.toStdString();
    EXPECT_TRUE(board->Jobs().isEmpty());
    EXPECT_EQ(board->FlashContents(), flash);
    EXPECT_FALSE(window.LogText().contains(QStringLiteral("All images burnt successfully.")));
}

INSTANTIATE_TEST_SUITE_P(
    Lists, WifiDfuTransportRefusedList,
    ::testing::Combine(::testing::Values(Start::AutoBurnConnect, Start::SendFile),
                       ::testing::ValuesIn(refusedlists::All())),
    [](const ::testing::TestParamInfo<WifiDfuTransportRefusedList::ParamType>& info) {
        return std::string(std::get<0>(info.param) == Start::SendFile ? "SendFile" : "AutoBurnConnect")
               + std::get<1>(info.param).name;
    });

}  // namespace
