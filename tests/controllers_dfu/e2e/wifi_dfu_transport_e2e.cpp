// End to end: the default family's window (chip type 4) switched to its DFU transport burns a
// simulated USB DFU board through the USB DFU controller the factory makes for it.
#include "../dfu_fixture.h"
#include "../../windows_wifi/wifi_fixtures.h"

#include "controllers/dfu/burnctrldfu.h"
#include "controllers/dfu/dfuregistration.h"
#include "foundation/chiptype.h"
#include "foundation/dfuclaims.h"
#include "foundation/fwpkg_writer.h"

#include <QCheckBox>
#include <QPushButton>

#include <gtest/gtest.h>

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
    ASSERT_EQ(window.burnCtrl, window.secondBurnCtrl);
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

}  // namespace
