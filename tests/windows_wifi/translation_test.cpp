// The window's texts in the embedded Chinese translation: the form's and the code's.
#include "wifi_fixtures.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTranslator>

namespace {

TEST(WifiWindowChinese, FormMenusAndContextMenuAreTranslated)
{
    QTranslator translator;
    // A failed load ends the test here, before every text comparison below would fail for the same
    // reason.
    ASSERT_TRUE(translator.load(QStringLiteral(":/CNEmbervox.qm")));
    // Installed before the window exists, so the texts set during its construction are already
    // translated.
    QCoreApplication::installTranslator(&translator);
    {
        // The inner scope destroys the window before the translator is removed.
        wifitest::WifiAppDir appDir{3};
        wifitest::RecordingCreators creators;
        wifitest::Window window(3);
        EXPECT_EQ(window.Child<QPushButton>("btnSendFile")->text(), QString::fromUtf8("发送文件"));
        EXPECT_EQ(window.Child<QPushButton>("btnSelectFile")->text(), QString::fromUtf8("选择文件 "));
        EXPECT_EQ(window.Child<QMenu>("menuHelp")->title(), QString::fromUtf8("帮助"));
        EXPECT_EQ(window.tableMenu->actions().value(0)->text(), QString::fromUtf8("同步地址..."));
        // This text is put together at run time, so it covers translation in code as well as in
        // the form.
        window.SetVersionText(QStringLiteral("1.0"));
        EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("verson"))->text(), QString::fromUtf8("版本 1.0"));
    }
    // Later tests in the same process expect the untranslated texts.
    QCoreApplication::removeTranslator(&translator);
}

}  // namespace
