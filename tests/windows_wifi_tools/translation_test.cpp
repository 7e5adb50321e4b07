// The robotic-arm dialog, the multi-station window and the tools' texts in the embedded Chinese
// translation.
#include "tools_fixtures.h"

#include "multiburn/multipleburndlg.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTranslator>

namespace {

// Builds the multi-station window, its robotic-arm dialog and a tools window with the embedded
// translation installed, then compares their texts with literal Chinese. Widgets are looked up by
// object name, so the names here must match those the windows give their children. The inner block
// destroys the windows before the translator is removed.
TEST(ToolsChinese, DialogWindowAndToolTextsAreTranslated)
{
    QTranslator translator;
    ASSERT_TRUE(translator.load(QStringLiteral(":/CNEmbervox.qm")));
    QCoreApplication::installTranslator(&translator);
    {
        wifitest::WifiAppDir app(3);
        wifitest::Prompts prompts;
        toolstest::ToolsCreators creators;
        BurnDlg::MultipleBurnDlg multiple;
        multiple.LayoutStations();
        EXPECT_EQ(multiple.windowTitle(), QString::fromUtf8("多工位烧录"));
        EXPECT_EQ(multiple.findChild<QPushButton*>(QStringLiteral("btnConnectAll"))->text(), QString::fromUtf8("全部连接"));
        const auto* arm = multiple.RoboticArmDialog();
        EXPECT_EQ(arm->findChild<QCheckBox*>(QStringLiteral("cbUseRoboticArmSerial"))->text(),
                  QString::fromUtf8("是否使用机械臂串口"));
        // The comparison is exact: the leading space is part of the expected text.
        EXPECT_EQ(arm->findChild<QLabel*>(QStringLiteral("labelPassInfo"))->text(), QString::fromUtf8(" 成功指令:"));

        toolstest::ToolsWindow window(3);
        window.Child<QPushButton>("btnEraseAll")->click();
        window.Ctrl()->Drain();  // the line comes with the worker's answer
        // Only the end is compared, so earlier log text does not matter.
        EXPECT_TRUE(window.LogText().endsWith(QString::fromUtf8("开始全部擦除！")));
    }
    QCoreApplication::removeTranslator(&translator);
}

}  // namespace
