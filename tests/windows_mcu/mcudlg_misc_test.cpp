// The dialogs close with their main window; the Chinese texts; the shipped sample configuration.
#include "mcudlg_fixtures.h"

#include "windows/mcu/closewithwindow.h"
#include "windows/mcu/paramkeys.h"
#include "windows/mcu/protectareasetting.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTranslator>

namespace {

using mcutest::DialogRig;
using mcutest::McuAppDir;

// Main window whose answer to close() can be switched: an ignored close event leaves the widget
// visible, an accepted one hides it. That lets one test tell a mere close request from a close
// that really happened.
class RefusingWindow : public QWidget {
public:
    bool refuse = false;

protected:
    void closeEvent(QCloseEvent* event) override { refuse ? event->ignore() : event->accept(); }
};

// Takes two dialogs tied to one window through a refused close, an accepted close and finally the
// destruction of the window.
TEST(CloseWithWindow, DialogsFollowTheMainWindow)
{
    // Held by pointer so that the test can destroy the window while both dialogs, which live on
    // the stack, still exist.
    auto window = std::make_unique<RefusingWindow>();
    BurnDlg::ProtectAreaSetting protect;
    BurnDlg::ParamSettingDlg param;
    BurnDlg::CloseWithWindow(&protect, window.get());
    BurnDlg::CloseWithWindow(&param, window.get());
    window->show();
    protect.show();
    param.show();

    window->refuse = true;
    window->close();
    // Runs whatever the refused close may have queued, so a dialog that closes late is caught as
    // well.
    QCoreApplication::processEvents();
    EXPECT_TRUE(protect.isVisible()) << "a refused close leaves the dialogs open";

    window->refuse = false;
    window->close();
    // Polls for up to two seconds, which accepts a close made at once as well as one made from the
    // event loop.
    EXPECT_TRUE(testsupport::WaitFor([&] { return !protect.isVisible() && !param.isVisible(); }, 2000));

    // The main window is already hidden here, so only its destruction can close the dialog. No
    // events are processed before the check: the dialog must be gone when reset() returns.
    protect.show();
    window.reset();
    EXPECT_FALSE(protect.isVisible()) << "a destroyed window closes them too";
}

// Installs the Chinese translator before the test body runs, because the dialogs built there fetch
// their texts through the application. If loading fails, the fatal assertion makes gtest skip the
// body.
class ChineseTexts : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(translator.load(QStringLiteral(":/CNEmbervox.qm")));
        QCoreApplication::installTranslator(&translator);
    }
    void TearDown() override { QCoreApplication::removeTranslator(&translator); }

    // The application keeps only a pointer to the installed translator, so it has to live as long
    // as the test.
    QTranslator translator;
};

TEST_F(ChineseTexts, ParameterDialog)
{
    McuAppDir app;
    DialogRig rig(app.SamplePath(QStringLiteral("chip/EVM2001.ini")));
    EXPECT_EQ(rig.dlg.windowTitle(), QString::fromUtf8("参数"));
    EXPECT_EQ(rig.dlg.findChild<QPushButton*>(QStringLiteral("pbRead"))->text(), QString::fromUtf8("读取"));
    EXPECT_EQ(rig.dlg.findChild<QPushButton*>(QStringLiteral("pbWrite"))->text(), QString::fromUtf8("写入"));
    rig.Open();
    rig.SetSavePath(QString());
    rig.ClickSave();
    EXPECT_EQ(rig.MessageTexts(), QStringList{QString::fromUtf8("保存路径不能为空。")});
    // The bytes go straight into the slot that receives a read area, so the success text is
    // checked without any read.
    rig.dlg.SlotSetParameterInfoList(QByteArray(12, '\0'));
    EXPECT_EQ(rig.log.value(0), QString::fromUtf8("获取参数成功。\n"));
}

// Pins a deliberate difference: the labels of the form are translated, while the text and title of
// its warning stay English.
TEST_F(ChineseTexts, ProtectDialogFormButNotItsMessages)
{
    platform::ScriptedPrompt prompt;
    platform::ScopedPrompt guard(&prompt);
    BurnDlg::ProtectAreaSetting dlg;
    EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8("保护区设置"));
    EXPECT_EQ(dlg.findChild<QLabel*>(QStringLiteral("lbFirstProtectStartAddr"))->text(),
              QString::fromUtf8("第一保护区起始地址"));
    // Nothing was entered, so saving stops at the first start address. Comparing the whole list
    // also proves that no second message follows.
    dlg.findChild<QPushButton*>(QStringLiteral("pbSave"))->click();
    EXPECT_EQ(prompt.Texts(), QStringList{QStringLiteral("firstProtectAreaStartAddr must be larger than 0x0")});
    EXPECT_EQ(prompt.messages.value(0).title, QStringLiteral("warning"));
}

// Every shipped description opens with a title row first, and keeps each field inside one 32-bit word
// (the form in which the chip returns an area).
TEST(SampleConfiguration, DescriptionsAreWellFormed)
{
    const QString dir = testsupport::SourcePath(QStringLiteral("configure/config_mcu"));
    QSettings list(dir + QStringLiteral("/config/config.ini"), QSettings::IniFormat);
    const QStringList models = McuParamKeys::SortedChildKeys(list, QStringLiteral("chipName"));
    // Without this stop an unreadable list would leave the loop empty and the test would pass
    // without checking a file.
    ASSERT_FALSE(models.isEmpty());
    for (const QString& key : models) {
        // The part before the dash only orders the keys: "05-EVM4001" gives the model EVM4001.
        const QString model = McuParamKeys::AfterFirstDash(key);
        EXPECT_NE(McuParamKeys::HexUnsigned(McuParamKeys::ReadText(list, QStringLiteral("chipName/") + key)), 0U) << key.toStdString();
        // Models with "auto" in their name share one path entry, so EVM_auto is looked up as
        // path/auto.
        const QString entry = model.contains(QStringLiteral("auto")) ? QStringLiteral("auto") : model;
        const QString path = dir + QLatin1Char('/') + McuParamKeys::ReadText(list, QStringLiteral("path/") + entry);
        ASSERT_TRUE(QFile::exists(path)) << model.toStdString();
        EXPECT_TRUE(QFile::exists(dir + QStringLiteral("/temp/") + model + QStringLiteral("Config.ini"))) << model.toStdString();

        QSettings description(path, QSettings::IniFormat);
        QStringList groups = McuParamKeys::SortedChildKeys(description, QStringLiteral("infoPart"));
        for (QString& g : groups) {
            g = McuParamKeys::AfterFirstDash(g);
        }
        // A description without info parts has a single unprefixed group. The empty area name
        // turns the lookups below into "parameter" and "parameterInfo/...".
        if (groups.isEmpty()) {
            groups << QString();
        }
        for (const QString& area : groups) {
            const QString group = area + QStringLiteral("parameter");
            const QStringList keys = McuParamKeys::SortedChildKeys(description, group);
            ASSERT_FALSE(keys.isEmpty()) << path.toStdString() << " " << group.toStdString();
            ParameterInfo unused;
            EXPECT_FALSE(McuParamKeys::ParseParameterKey(keys.first(), &unused)) << "title row first: " << group.toStdString();
            int offset = 0;
            for (const ParameterInfo& p : McuParamKeys::RecordsOfGroup(description, group)) {
                // First and last bit must fall into the same word. At offset 24 a width of 8 ends
                // at bit 31 and passes (0 and 0); a width of 16 ends at bit 39 and fails (0 and
                // 1).
                EXPECT_EQ(offset / 32, (offset + p.bitWidth - 1) / 32) << p.name.toStdString() << " crosses a word";
                offset += p.bitWidth;
            }
            // The fields of a group together have to fill whole bytes.
            EXPECT_EQ(offset % 8, 0) << group.toStdString();
            EXPECT_NE(McuParamKeys::ReadText(description, area + QStringLiteral("parameterInfo/flashProtectionName")), QString())
                << group.toStdString();
        }
    }
}

}  // namespace
