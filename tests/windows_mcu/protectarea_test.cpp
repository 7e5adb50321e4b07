// The protect-area dialog: the check table, texts handed on as typed, the disabled last field.
#include "common/test_support.h"
#include "platform/prompt.h"
#include "windows/mcu/protectareasetting.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

namespace {

using BurnDlg::ProtectAreaSetting;

// The rows walk the rules in the order CheckAddresses applies them: first start above min, then
// first start, first end, second start and second end each strictly below the next. The first
// broken rule gives the message, and an empty message means that all four hold.
TEST(ProtectAreaCheck, Table)
{
    struct Case {
        uint32_t min, fs, fe, ss, se;
        const char* message;
    };
    // Equal neighbours must fail, as in 5, 5, 6, 7. The last two rows need unsigned comparison:
    // with signed 32-bit values 3 would not be below 0xFFFFFFFF, and 0xFFFFFFFF would wrongly pass
    // as below 0.
    const QList<Case> cases = {
        {0x08000000, 0x08000000, 0x08001000, 0x08002000, 0x08003000, "firstProtectAreaStartAddr must be larger than 0x8000000"},
        {0x08000000, 0x08000001, 0x08001000, 0x08002000, 0x08003000, ""},
        {0, 0, 1, 2, 3, "firstProtectAreaStartAddr must be larger than 0x0"},
        {0, 5, 5, 6, 7, "firstProtectAreaStartAddr must be less than firstProtectAreaEndAddr"},
        {0, 5, 6, 6, 7, "firstProtectAreaEndAddr must be less than secondProtectAreaStartAddr"},
        {0, 5, 6, 7, 7, "secondProtectAreaStartAddr must be less than secondProtectAreaEndAddr"},
        {0, 1, 2, 3, 0xFFFFFFFF, ""},
        {0xFFFFFFFE, 0xFFFFFFFF, 0, 1, 2, "firstProtectAreaStartAddr must be less than firstProtectAreaEndAddr"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProtectAreaSetting::CheckAddresses(c.min, c.fs, c.fe, c.ss, c.se), QString::fromLatin1(c.message))
            << std::hex << c.fs << " " << c.fe << " " << c.ss << " " << c.se;
    }
}

// Members are built top to bottom and destroyed in reverse, so the dialog goes while the scripted
// prompt is still installed, and the prompt outlives the guard that points to it.
class ProtectDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        dlg.SetMinStartAddress(0x08000000);
        dlg.show();
    }
    void Edit(const char* name, const QString& text) { dlg.findChild<QLineEdit*>(QString::fromLatin1(name))->setText(text); }
    void Click() { dlg.findChild<QPushButton*>(QStringLiteral("pbSave"))->click(); }

    platform::ScriptedPrompt prompt;
    platform::ScopedPrompt guard{&prompt};
    ProtectAreaSetting dlg;
    QSignalSpy saved{&dlg, &ProtectAreaSetting::SignalSaveProtectAreaAddr};
};

TEST_F(ProtectDialog, TextsGoOutAsTyped)
{
    // Mixed spellings on purpose: upper-case prefix, lower-case digits, no prefix. All parse as
    // hexadecimal in rising order, so the check passes and the signal must carry the raw texts,
    // not reformatted numbers.
    dlg.SetAddresses(QStringLiteral("0X0803A000"), QStringLiteral("0x0803b000"), QStringLiteral("803C000"),
                     QStringLiteral("0x08040000"));
    Click();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.at(0).at(0).toString(), QStringLiteral("0X0803A000"));
    EXPECT_EQ(saved.at(0).at(1).toString(), QStringLiteral("0x0803b000"));
    EXPECT_EQ(saved.at(0).at(2).toString(), QStringLiteral("803C000"));
    EXPECT_EQ(saved.at(0).at(3).toString(), QStringLiteral("0x08040000"));
    EXPECT_TRUE(prompt.messages.isEmpty());
    EXPECT_FALSE(dlg.isVisible()) << "the dialog closes once the areas are handed on";
}

TEST_F(ProtectDialog, FailedCheckKeepsTheWindowOpen)
{
    // Only the last rule breaks here, because 0x08030000 is not less than itself.
    dlg.SetAddresses(QStringLiteral("0x08010000"), QStringLiteral("0x08020000"), QStringLiteral("0x08030000"),
                     QStringLiteral("0x08030000"));
    auto* lastField = dlg.findChild<QLineEdit*>(QStringLiteral("leSecondProtectEndAddr"));
    EXPECT_FALSE(lastField->isEnabled());
    Click();
    EXPECT_EQ(saved.size(), 0);
    ASSERT_EQ(prompt.messages.size(), 1);
    EXPECT_EQ(prompt.messages.at(0).title, QStringLiteral("warning"));
    EXPECT_EQ(prompt.messages.at(0).text, QStringLiteral("secondProtectAreaStartAddr must be less than secondProtectAreaEndAddr"));
    EXPECT_EQ(prompt.messages.at(0).icon, platform::PromptIcon::Warning);
    EXPECT_EQ(prompt.messages.at(0).parent, nullptr);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.findChild<QLineEdit*>(QStringLiteral("leFirstProtectStartAddr"))->text(), QStringLiteral("0x08010000"));

    // Emptied so that the count below covers the second click alone.
    prompt.messages.clear();
    // An empty field gets no message of its own; it fails the first rule like a value that is too
    // low.
    Edit("leFirstProtectStartAddr", QString());
    Click();
    ASSERT_EQ(prompt.messages.size(), 1);
    EXPECT_EQ(prompt.messages.at(0).text, QStringLiteral("firstProtectAreaStartAddr must be larger than 0x8000000"));
}

TEST_F(ProtectDialog, FixedSmallWindow)
{
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Protect Area Setting"));
    // Equal minimum and maximum sizes leave the user nothing to resize.
    EXPECT_EQ(dlg.minimumSize(), dlg.maximumSize());
    EXPECT_FALSE(dlg.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(dlg.windowFlags() & Qt::WindowMaximizeButtonHint);
}

}  // namespace
