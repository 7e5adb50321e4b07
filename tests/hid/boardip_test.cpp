/*
 * Checks the four-field IP control by itself, then inside the dialog that uses it for address,
 * mask and gateway. Text goes in through SetText, SetAddress or simulated keys and is read back
 * from text(), the child line edits and the dialog's save signal. Tests that check focus first
 * show their window and wait until it is active, since Qt reports a focus widget only for an
 * active window.
 */
#include "mainwindow/boardipinput.h"
#include "mainwindow/boardipsetting.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using BurnDlg::IPConfigSetting;
using BurnDlg::IpInputControl;

namespace {

// Reads the line edits directly, so a check can tell what the fields hold from what text()
// composes. The names count from 1 and must stay in step with the control, as findChild gives null
// for an unknown name.
QStringList Fields(const IpInputControl* control)
{
    QStringList out;
    for (int i = 1; i <= 4; ++i) {
        out.append(control->findChild<QLineEdit*>(QStringLiteral("txtIP%1").arg(i))->text());
    }
    return out;
}

TEST(IpInputControlText, SetTextTakesOnlyAWholeValidAddress)
{
    IpInputControl control;
    // Before anything is set the text is empty, though four empty fields read as "..." after
    // Clear().
    EXPECT_EQ(control.text(), QString());
    control.SetText(QStringLiteral("192.168.1.10"));
    EXPECT_EQ(Fields(&control), (QStringList{"192", "168", "1", "10"}));
    EXPECT_EQ(control.text(), QStringLiteral("192.168.1.10"));

    // A valid address is already in place, so these cases show that a refused text leaves the old
    // fields alone instead of emptying them. Blanks at either end are not trimmed but make the
    // whole text invalid.
    const char* refused[] = {"256.1.1.1", "1.2.3", "1.2.3.4.5", "", "a.b.c.d", " 1.2.3.4", "1.2.3.4 ", "1..2.3"};
    for (const char* text : refused) {
        control.SetText(QString::fromLatin1(text));
        EXPECT_EQ(Fields(&control), (QStringList{"192", "168", "1", "10"})) << text;
        EXPECT_EQ(control.text(), QStringLiteral("192.168.1.10")) << text;
    }
    control.SetText(QStringLiteral("010.0.255.07"));
    EXPECT_EQ(Fields(&control), (QStringList{"010", "0", "255", "07"}));
    EXPECT_EQ(control.text(), QStringLiteral("010.0.255.07"));
}

TEST(IpInputControlText, FieldsTakeOnlyOctets)
{
    IpInputControl control;
    auto* field = control.findChild<QLineEdit*>(QStringLiteral("txtIP2"));
    // Keys are judged one at a time against the text so far: 2 and 5 are taken, then 6 would make
    // 256 and is dropped, which leaves 25. For 1000 the last 0 is dropped.
    const struct {
        const char* typed;
        const char* shown;
    } cases[] = {{"255", "255"}, {"256", "25"}, {"260", "26"}, {"199", "199"}, {"07", "07"},
                 {"300", "30"},  {"1000", "100"}, {"9.", "9"},  {"x1", "1"}};
    for (const auto& c : cases) {
        // One field serves all cases; digits left from the last one would count towards the next
        // one's limit.
        field->clear();
        QTest::keyClicks(field, QString::fromLatin1(c.typed));
        EXPECT_EQ(field->text(), QString::fromLatin1(c.shown)) << c.typed;
    }
}

class BoardIp : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no focus check is made on an
    // inactive window.
    void SetUp() override
    {
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    }
    IpInputControl* Control(const char* name) { return dialog.findChild<IpInputControl*>(name); }
    // Looks up the control first because the field names repeat in each control; a search from the
    // dialog could return a field of another address.
    QLineEdit* Field(const char* control, int i)
    {
        return Control(control)->findChild<QLineEdit*>(QStringLiteral("txtIP%1").arg(i));
    }
    QWidget* Focused() const { return QApplication::focusWidget(); }

    IPConfigSetting dialog;
};

TEST_F(BoardIp, FormAndPresets)
{
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Board IP Config"));
    EXPECT_EQ(dialog.size(), QSize(310, 125));
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);
    // Each text is judged on its own: "bad" leaves the gateway empty while the other two are
    // taken.
    dialog.SetAddress(QStringLiteral("10.0.0.2"), QStringLiteral("255.255.255.0"), QStringLiteral("bad"));
    EXPECT_EQ(Control("widgetIPAddress")->text(), QStringLiteral("10.0.0.2"));
    EXPECT_EQ(Control("widgetSubnetMask")->text(), QStringLiteral("255.255.255.0"));
    EXPECT_EQ(Control("widgetGateway")->text(), QString());
}

TEST_F(BoardIp, FocusMovesOnAfterAThreeDigitOctetOrADot)
{
    QLineEdit* first = Field("widgetIPAddress", 1);
    first->setFocus();
    QTest::keyClicks(first, QStringLiteral("192"));
    EXPECT_EQ(Focused(), Field("widgetIPAddress", 2));

    QLineEdit* second = Field("widgetIPAddress", 2);
    // Two digits keep the focus because a third could follow. The dot then moves on without being
    // entered.
    QTest::keyClicks(second, QStringLiteral("99"));
    EXPECT_EQ(Focused(), second);
    QTest::keyClick(second, '.');
    EXPECT_EQ(Focused(), Field("widgetIPAddress", 3));
    EXPECT_EQ(second->text(), QStringLiteral("99"));

    QLineEdit* third = Field("widgetIPAddress", 3);
    QTest::keyClicks(third, QStringLiteral("099"));  // no third digit after a leading zero
    // The refused third digit leaves the octet at two characters, so nothing triggers the move.
    // SetText, in contrast, does take 010.
    EXPECT_EQ(Focused(), third);
    EXPECT_EQ(third->text(), QStringLiteral("09"));
    third->clear();
    QTest::keyClicks(third, QStringLiteral("255"));
    EXPECT_EQ(Focused(), Field("widgetIPAddress", 4));
    EXPECT_EQ(Control("widgetIPAddress")->text(), QStringLiteral("192.99.255."));
}

TEST_F(BoardIp, BackspaceInAnEmptyOrOneCharacterFieldMovesBack)
{
    QLineEdit* third = Field("widgetGateway", 3);
    third->setFocus();
    QTest::keyClick(third, Qt::Key_Backspace);
    EXPECT_EQ(Focused(), Field("widgetGateway", 2));

    QLineEdit* fourth = Field("widgetGateway", 4);
    fourth->setFocus();
    // With 12 in the field the first Backspace only deletes. The second meets a single character,
    // so it both empties the field and moves back.
    QTest::keyClicks(fourth, QStringLiteral("12"));
    QTest::keyClick(fourth, Qt::Key_Backspace);
    EXPECT_EQ(Focused(), fourth);
    EXPECT_EQ(fourth->text(), QStringLiteral("1"));
    QTest::keyClick(fourth, Qt::Key_Backspace);  // goes back, and the key still deletes
    EXPECT_EQ(Focused(), third);
    EXPECT_EQ(fourth->text(), QString());
}

TEST_F(BoardIp, SaveSendsTheComposedTextsAndCancelSendsNothing)
{
    QSignalSpy saved(&dialog, &IPConfigSetting::SignalSaveAddress);
    dialog.SetAddress(QStringLiteral("192.168.1.10"), QStringLiteral("255.255.0.0"),
                      QStringLiteral("192.168.1.1"));
    // Leaves a gap in a complete address, to show that saving passes on the composed text without
    // checking it.
    Field("widgetGateway", 3)->clear();
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("pbSave")), Qt::LeftButton);
    ASSERT_EQ(saved.count(), 1);
    EXPECT_EQ(saved.last().at(0).toString(), QStringLiteral("192.168.1.10"));
    EXPECT_EQ(saved.last().at(1).toString(), QStringLiteral("255.255.0.0"));
    EXPECT_EQ(saved.last().at(2).toString(), QStringLiteral("192.168..1"));
    EXPECT_FALSE(dialog.isVisible());

    dialog.show();
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("pbCancel")), Qt::LeftButton);
    EXPECT_EQ(saved.count(), 1);
    EXPECT_FALSE(dialog.isVisible());
}

TEST(BoardIpFresh, SaveWithoutAnyAddressSendsEmptyTexts)
{
    IPConfigSetting dialog;
    QSignalSpy saved(&dialog, &IPConfigSetting::SignalSaveAddress);
    // Calls the slot directly, as the dialog is not shown here. Untouched controls send empty
    // texts, not "...".
    dialog.SlotSaveClicked(false);
    ASSERT_EQ(saved.count(), 1);
    EXPECT_EQ(saved.last(), (QList<QVariant>{QString(), QString(), QString()}));
}

TEST(IpInputControlClear, ClearEmptiesTheFieldsAndFocusesTheFirst)
{
    IpInputControl control;
    control.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&control));
    control.SetText(QStringLiteral("1.2.3.4"));
    // Moves the focus away from the first field, so that the check below can pass only if Clear()
    // brings it back.
    control.findChild<QLineEdit*>(QStringLiteral("txtIP3"))->setFocus();
    control.Clear();
    EXPECT_EQ(Fields(&control), (QStringList{"", "", "", ""}));
    EXPECT_EQ(QApplication::focusWidget(), control.findChild<QLineEdit*>(QStringLiteral("txtIP1")));
    EXPECT_EQ(control.text(), QStringLiteral("..."));
}

}  // namespace
