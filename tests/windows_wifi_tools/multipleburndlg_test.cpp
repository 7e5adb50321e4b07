// The real multi-station window opened from the Wi-Fi window: the checked rows, the counts and the
// memory image reach it, and closing it gives the opener its buttons back.
#include "tools_fixtures.h"

#include "multiburn/multiburnregistration.h"
#include "multiburn/multipleburndlg.h"

#include <QPushButton>

#include <cstdlib>
#include <memory>

namespace {

using BurnDlg::MultipleBurnDlg;
using wifitest::WifiAppDir;

TEST(MultipleBurnDlg, OpensFromTheWifiWindowWithItsCheckedRowsAndGivesTheButtonsBackOnClose)
{
    WifiAppDir app(3);
    wifitest::Prompts prompts;
    toolstest::ToolsCreators creators;
    BurnDlg::RegisterMultipleBurnDlg();
    const std::shared_ptr<void> unregister(nullptr, [](void*) { BurnDlg::RegisterMultipleBurnDlgCreator(nullptr); });
    toolstest::ToolsWindow opener(3);
    const QString file = app.File(QStringLiteral("a.bin"), QByteArray(8, 'a'));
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
    EXPECT_EQ(window->GetBinFileMap().value(0).fileName, QStringLiteral("b.bin"));
    EXPECT_EQ(window->Stations().size(), 20);  // the controller's default station count
    EXPECT_EQ(window->GetMemoryImage().data, image);
    EXPECT_FALSE(opener.Child<QPushButton>("btnConnect")->isEnabled());
    window->close();
    EXPECT_TRUE(opener.Child<QPushButton>("btnConnect")->isEnabled());
}

}  // namespace
