// The window's texts in the embedded Chinese translation: the form's and the window's own.
#include "comdfuwindow_fixtures.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTextEdit>
#include <QTranslator>

namespace comdfuwintest {
namespace {

// Loads the translation, builds a window under it and compares a label, a button, a menu title and
// a tr string.
TEST(ComDfuWindowChinese, FormAndWindowTextsAreTranslated)
{
    QTranslator translator;
    ASSERT_TRUE(translator.load(QStringLiteral(":/CNEmbervox.qm")));
    // Installed before the window is built, so that texts set during construction are already
    // looked up in it.
    QCoreApplication::installTranslator(&translator);
    {
        ComDfuAppDir appDir{41};
        Prompts prompts;
        RecordingCreator creator;
        Window window(41);
        window.FireConfigTimer();
        EXPECT_EQ(window.Child<QLabel>("lbEraseMode")->text(), QString::fromUtf8("擦除模式："));
        EXPECT_EQ(window.Child<QPushButton>("btnMultipleBurn")->text(), QString::fromUtf8("多路烧录"));
        EXPECT_EQ(window.Child<QMenu>("menuSetting")->title(), QString::fromUtf8("设置"));
        // The line ending is part of the source text, and the lookup needs it exact.
        EXPECT_EQ(BurnDlg::BurnDlgComDfu::tr("Reset the device...\r\n"), QString::fromUtf8("请复位设备...\r\n"));
    }
    // Later tests in the same program expect the English texts again.
    QCoreApplication::removeTranslator(&translator);
}

}  // namespace
}  // namespace comdfuwintest
