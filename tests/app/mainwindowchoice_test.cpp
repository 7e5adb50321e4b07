// Which window start-up opens: the network upgrade window for 99, the window factory's window for the
// family ids, nothing (and a plain message) where this build has no window.
#include "app/mainwindowchoice.h"
#include "app/startup.h"
#include "app/upgrade/upgradedlg.h"
#include "common/test_support.h"
#include "fakeburnctrl.h"
#include "foundation/chiptype.h"
#include "mainwindow/burndlg.h"
#include "mainwindow/burndlgfactory.h"
#include "platform/prompt.h"
#include "windows/sle/burndlgsle.h"
#include "windows/wifi/wifiburndlg.h"
#include "windows/wifi/wifiwindowregistration.h"

#include <gtest/gtest.h>

namespace {

// The table lists ids 3, 41 and 99, but a window creator is registered for the Wi-Fi kind alone.
// That lets the tests tell a listed id from one that has a window.
class MainWindowChoiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.writeFile(QStringLiteral("configure/config_all_chip_type.ini"),
                      "[ZOQCHIPTYPECONFIG]\nTRANSLATE=0\nCONFIG_ID_NUM=3\nCONFIG_ID1=3\nCHIP_NAME1=wifi3\n"
                      "CONFIG_ID2=41\nCHIP_NAME2=comdfu41\nCONFIG_ID3=99\nCHIP_NAME3=upgrade99\n");
        LoadChipTypeTable();
        FakeBurnCtrl::Register({ControllerKind::Wifi});
        BurnDlg::RegisterWifiWindow();
    }
    void TearDown() override
    {
        // Both registries and the chip-type globals outlive the fixture. The ComDfu creator has to
        // go as well, because the one registered below refers to a local variable of its test.
        BurnCtrlFactory::RegisterCreator(ControllerKind::Wifi, nullptr);
        BurnDlgFactory::UnregisterCreator(WindowKind::Wifi);
        BurnDlgFactory::UnregisterCreator(WindowKind::ComDfu);
        g_chipTypeTable.clear();
        g_currentChipTypeId = 3;
    }
    // The id goes through the settings file and LoadCurrentChipType, so the table must already be
    // loaded by SetUp.
    void UseChipType(int id) const
    {
        app.writeFile(QStringLiteral("configure/config_chip_type.ini"),
                      "[ChipType]\nCurrentChipTypeId=" + QByteArray::number(id) + "\n");
        LoadCurrentChipType();
    }
    testsupport::TempAppDir app;
    platform::ScriptedPrompt prompts;
    // Declared after the prompt it points to, so it is destroyed first and does not outlast it.
    platform::ScopedPrompt installed{&prompts};
};

TEST_F(MainWindowChoiceTest, FamilyIdsGetTheFactorysWindowOthersNone)
{
    UseChipType(3);
    std::unique_ptr<QWidget> wifi = startup::CreateMainWindow(3);
    ASSERT_NE(wifi, nullptr);
    EXPECT_NE(qobject_cast<BurnDlg::WifiBurnDlg*>(wifi.get()), nullptr);
    // Without a parent the unique_ptr is the sole owner. The window is also still hidden here,
    // while StartWindowMode returns it shown.
    EXPECT_EQ(wifi->parent(), nullptr);
    EXPECT_FALSE(wifi->isVisible());
    wifi.reset();

    UseChipType(99);
    EXPECT_NE(dynamic_cast<UpgradeDlgClass::UpgradeDlg*>(startup::CreateMainWindow(99).get()), nullptr);

    // Families whose window is not registered and ids outside every family.
    for (int id : {41, 6, 28, 0, 43}) {
        // Id 41 is in the table and still gets no window, so being listed is not enough. The same
        // id succeeds at the end of this test, once a creator is registered.
        EXPECT_EQ(startup::CreateMainWindow(id), nullptr) << id;
    }
    // Start-up builds the SLE window itself, without the factory.
    for (int id : {21, 34}) {
        UseChipType(id);
        std::unique_ptr<QWidget> sle = startup::CreateMainWindow(id);
        EXPECT_NE(qobject_cast<BurnDlg::BurnDlgSle*>(sle.get()), nullptr) << id;
    }
    // Once a family registers its window, start-up opens it.
    int asked = 0;
    // The creator records the id it is given, which shows that 41 itself reaches it and not just
    // the window kind.
    BurnDlgFactory::RegisterCreator(WindowKind::ComDfu, [&asked](int chipType) {
        asked = chipType;
        return new BurnDlg::BurnDlg(nullptr);
    });
    EXPECT_NE(startup::CreateMainWindow(41), nullptr);
    EXPECT_EQ(asked, 41);
}

TEST_F(MainWindowChoiceTest, WindowModeShowsAndTitlesTheWifiWindow)
{
    UseChipType(3);
    std::unique_ptr<QWidget> window;
    // An empty result goes together with a window handed back through the argument, which the
    // caller then owns.
    EXPECT_EQ(startup::StartWindowMode(window), std::nullopt);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Embervox"));
}

}  // namespace
