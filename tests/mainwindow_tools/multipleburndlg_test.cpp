// The multi-station window as far as its openers reach it: the stored settings, the form's switches,
// the robotic-arm dialog, closing, and the real window opened from the Wi-Fi window.
#include "tools_fixtures.h"

#include "multiburn/multiburnregistration.h"
#include "multiburn/multipleburndlg.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>

#include <cstdlib>
#include <memory>

namespace {

using toolstest::Named;
using BurnDlg::MultipleBurnDlg;
using wifitest::WifiAppDir;

// A station count over the limit is ignored, not clamped, while zero is accepted as a count. The
// number per line works differently: an unusable value puts the default of 10 back.
TEST(MultipleBurnDlg, StoresCountsWithTheirLimits)
{
    WifiAppDir app(3);
    MultipleBurnDlg window;
    window.SetStationCount(12);
    // 70000 is refused, so the 12 stored just before it is still the answer.
    window.SetStationCount(70000);
    EXPECT_EQ(window.GetRequestedStationCount(), 12);
    window.SetStationCount(0);
    EXPECT_EQ(window.GetRequestedStationCount(), 0);
    EXPECT_EQ(window.GetNumPerLine(), 10);
    window.SetNumPerLine(4);
    EXPECT_EQ(window.GetNumPerLine(), 4);
    // Zero does not keep the 4 set before it; the getter goes back to 10.
    window.SetNumPerLine(0);
    EXPECT_EQ(window.GetNumPerLine(), 10);
    window.SetNumPerLine(-3);
    EXPECT_EQ(window.GetNumPerLine(), 10);
}

TEST(MultipleBurnDlg, StartsWithEmptyFiguresAndCannotConnect)
{
    WifiAppDir app(3);
    MultipleBurnDlg window;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Multiple Burn"));
    EXPECT_EQ(window.windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(Named<QLineEdit>(window, "lineEditSuccess")->text(), QStringLiteral("0"));
    EXPECT_EQ(Named<QLineEdit>(window, "lineEditFail")->text(), QStringLiteral("0"));
    EXPECT_EQ(Named<QLineEdit>(window, "lineEditRate")->text(), QStringLiteral("0%"));
    EXPECT_EQ(Named<QLineEdit>(window, "lineEditSuccess")->palette().color(QPalette::Base), QColor(0, 176, 80));
    EXPECT_EQ(Named<QLineEdit>(window, "lineEditFail")->palette().color(QPalette::Base), QColor(255, 0, 0));
    // The window has not been given any stations yet, so there is nothing to connect.
    EXPECT_FALSE(Named<QPushButton>(window, "btnConnectAll")->isEnabled());
    EXPECT_NE(window.RoboticArmDialog(), nullptr);
    // The arm dialog is a Qt child of the window, so it is destroyed together with it and must not
    // be deleted separately.
    EXPECT_EQ(window.RoboticArmDialog()->parent(), &window);
}

// One chip type with what the laid-out window should do for it. The two flags are independent:
// type 3 shows both the time and the menu, 6 and 28 hide only the time, 20 and 41 hide only the
// menu.
struct ChipCase {
    int chipType;
    bool timeHidden;
    bool settingMenuShown;
};

class MultipleBurnDlgChips : public ::testing::TestWithParam<ChipCase> {};

TEST_P(MultipleBurnDlgChips, ElapsedTimeAndSettingMenuFollowTheChipType)
{
    WifiAppDir app(3);
    MultipleBurnDlg window;
    window.SetChipType(GetParam().chipType);
    window.LayoutStations();
    EXPECT_EQ(window.GetChipType(), GetParam().chipType);
    // The window is never shown here, so isVisible() would be false for every child widget;
    // isHidden() tells whether the field itself was hidden.
    EXPECT_EQ(Named<QLineEdit>(window, "lineEditTime")->isHidden(), GetParam().timeHidden);
    EXPECT_EQ(Named<QMenu>(window, "menuSetting")->menuAction()->isVisible(), GetParam().settingMenuShown);
}

INSTANTIATE_TEST_SUITE_P(Openers, MultipleBurnDlgChips,
                         ::testing::Values(ChipCase{3, false, true}, ChipCase{6, true, true}, ChipCase{28, true, true},
                                           ChipCase{20, false, false}, ChipCase{41, false, false}));

TEST(MultipleBurnDlg, LayoutSaysThereAreNoStationsAndShowsThePathOnlyWhenAsked)
{
    for (const bool show : {false, true}) {
        // The setting has to be in place before the window is made; the empty text covers the case
        // where the key is missing.
        WifiAppDir app(3, show ? "[multipleBurn_config]\nSHOW_BURN_FILE_PATH=true\n" : "");
        MultipleBurnDlg window;
        window.SetBurnFilePath(QStringLiteral("/tmp/image.fwpkg"));
        window.SetStationCount(8);
        window.LayoutStations();
        auto* path = Named<QLineEdit>(window, "lineEditFilePath");
        EXPECT_EQ(path->text(), QStringLiteral("/tmp/image.fwpkg"));
        EXPECT_TRUE(path->isReadOnly());
        EXPECT_EQ(path->isHidden(), !show);
        auto* notice = Named<QLabel>(window, "labelNoStations");
        ASSERT_NE(notice, nullptr);
        EXPECT_TRUE(notice->text().contains(QLatin1String("not available")));
    }
}

TEST(MultipleBurnDlg, TheArmActionShowsTheDialogWithItsHeldValues)
{
    WifiAppDir app(3);
    app.AddComPort(6);
    MultipleBurnDlg window;
    window.LayoutStations();
    // The port is set on the dialog while it is still closed, so the combo box checked below has
    // to show a held value, not one picked by hand.
    window.RoboticArmDialog()->SetComNum(6);
    QAction* action = nullptr;
    // The action is looked up by its visible text, so renaming the menu entry leaves the pointer
    // null and stops the test before the trigger.
    for (QAction* candidate : Named<QMenu>(window, "menuSetting")->actions()) {
        if (candidate->text() == QStringLiteral("Robotic Arm Com Setting")) {
            action = candidate;
        }
    }
    ASSERT_NE(action, nullptr);
    action->trigger();
    EXPECT_TRUE(window.RoboticArmDialog()->isVisible());
    EXPECT_EQ(window.RoboticArmDialog()->findChild<QComboBox*>(QStringLiteral("comboBoxCom"))->currentText(),
              QStringLiteral("COM6"));
    window.RoboticArmDialog()->close();
}

TEST(MultipleBurnDlg, ClosingTellsTheOpenerAndKeepsTheWindow)
{
    WifiAppDir app(3);
    auto window = std::make_unique<MultipleBurnDlg>();
    // A QPointer clears itself when its object is destroyed, which shows that closing left the
    // window to its unique_ptr owner.
    QPointer<MultipleBurnDlg> alive = window.get();
    window->LayoutStations();
    window->show();
    QSignalSpy closed(window.get(), &BurnDlg::MultipleBurnDlgInterface::SignalClose);
    EXPECT_TRUE(window->close());
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(alive.isNull());
    EXPECT_EQ(Named<QLineEdit>(*window, "lineEditRate")->text(), QStringLiteral("0%"));
}

TEST(MultipleBurnDlg, OpensFromTheWifiWindowWithItsCheckedRowsAndGivesTheButtonsBackOnClose)
{
    WifiAppDir app(3);
    wifitest::Prompts prompts;
    toolstest::ToolsCreators creators;
    BurnDlg::RegisterMultipleBurnDlg();
    // A shared_ptr runs its deleter even for a null pointer, which a unique_ptr would not. The
    // creator is therefore unregistered on every way out, including a failed ASSERT, and only
    // after the opener declared below is gone.
    const std::shared_ptr<void> unregister(nullptr, [](void*) { BurnDlg::RegisterMultipleBurnDlgCreator(nullptr); });
    toolstest::ToolsWindow opener(3);
    const QString file = app.File(QStringLiteral("a.bin"), QByteArray(8, 'a'));
    // Both rows use the same file and differ only in name, so the name tells which row was handed
    // over.
    opener.SetRows({wifitest::Image(file, QStringLiteral("a.bin"), 8), wifitest::Image(file, QStringLiteral("b.bin"), 8)},
                   {false, true});
    // The window owns its image and frees it.
    auto* image = static_cast<uint8_t*>(std::malloc(4));
    opener.memoryImage = MemoryImage{4, image};
    opener.Child<QPushButton>("btnMultipleBurn")->click();
    auto* window = qobject_cast<MultipleBurnDlg*>(opener.MultipleBurnWindow());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->GetChipType(), 3);
    ASSERT_EQ(window->GetBinFileMap().size(), 1);
    // The checked row is the second in the table but arrives under key 0: the handed map is
    // numbered by checked rows, not by table position.
    EXPECT_EQ(window->GetBinFileMap().value(0).fileName, QStringLiteral("b.bin"));
    EXPECT_EQ(window->GetRequestedStationCount(), 20);  // the controller's default station count
    // The same pointer arrives, so the image is shared with the opener and not copied.
    EXPECT_EQ(window->GetMemoryImage().data, image);
    EXPECT_FALSE(opener.Child<QPushButton>("btnConnect")->isEnabled());
    // The button is checked straight after close() without running an event loop, so the opener
    // must react to the close signal directly.
    window->close();
    EXPECT_TRUE(opener.Child<QPushButton>("btnConnect")->isEnabled());
}

}  // namespace
