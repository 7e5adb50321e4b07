/*
 * Drives the USB setting dialog through its real widgets and compares two separate states: the
 * text in the two editors and the numbers the dialog holds. SetMultipleConfig changes only the
 * held numbers, UpdateUi copies them into the editors, and OK copies the editors back if both are
 * in range. Cancel throws the typed text away. Widgets are found by object name, so renaming one
 * in the dialog breaks these tests.
 */
#include "mainwindow/diaglogusbsetting.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using BurnDlg::DiaglogUSBSetting;

namespace {

class UsbSetting : public ::testing::Test {
protected:
    QLineEdit* Total() { return dialog.findChild<QLineEdit*>(QStringLiteral("lineEditTotleNum")); }
    QLineEdit* PerLine() { return dialog.findChild<QLineEdit*>(QStringLiteral("lineEditNumPerLine")); }
    void Click(const char* name) { QTest::mouseClick(dialog.findChild<QPushButton*>(name), Qt::LeftButton); }
    // Types key by key, so the editor can refuse each key on its own. The text left afterwards may
    // therefore be shorter than the keys sent.
    void Retype(QLineEdit* edit, const QString& keys)
    {
        edit->clear();
        QTest::keyClicks(edit, keys);
    }
    // Reads the numbers the dialog holds, not the editor text, so a test can tell whether OK
    // really took what was typed.
    std::pair<uint32_t, uint32_t> Held() const
    {
        uint32_t total = 0, perLine = 0;
        dialog.GetMultipleConfig(total, perLine);
        return {total, perLine};
    }

    DiaglogUSBSetting dialog;
};

TEST_F(UsbSetting, NewDialogShowsDefaults)
{
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("USB Setting"));
    EXPECT_EQ(Total()->text(), QStringLiteral("4"));
    EXPECT_EQ(PerLine()->text(), QStringLiteral("8"));
    EXPECT_EQ(Held(), std::make_pair(4u, 8u));
}

TEST_F(UsbSetting, EditorsTakeOnlyTheAllowedRanges)
{
    // A key that would leave the range is dropped and the text before it stays: "21" keeps "2"
    // because 21 is over 20, and "45" keeps "4". A lone "3" is refused at once in the per-line
    // editor, since no number from 4 to 8 starts with it.
    const struct {
        bool total;
        const char* typed;
        const char* shown;
    } cases[] = {
        {true, "1", "1"},   {true, "20", "20"}, {true, "21", "2"}, {true, "19", "19"},
        {true, "0", ""},    {true, "7x", "7"},  {false, "3", ""},  {false, "9", ""},
        {false, "4", "4"},  {false, "8", "8"},  {false, "45", "4"},
    };
    for (const auto& c : cases) {
        QLineEdit* edit = c.total ? Total() : PerLine();
        Retype(edit, QString::fromLatin1(c.typed));
        EXPECT_EQ(edit->text(), QString::fromLatin1(c.shown)) << c.typed;
    }
}

TEST_F(UsbSetting, OkTakesTheEditors)
{
    // Shown first, because a dialog that was never visible would pass the check that OK closed it.
    dialog.show();
    QSignalSpy ok(&dialog, &DiaglogUSBSetting::SignalSettingSuccess);
    Retype(Total(), QStringLiteral("12"));
    Retype(PerLine(), QStringLiteral("6"));
    Click("buttonOK");
    EXPECT_EQ(ok.count(), 1);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(Held(), std::make_pair(12u, 6u));
}

// An emptied editor, or a number out of range that a window loaded into the dialog, is never taken: OK
// stays open, keeps the last good numbers and says the range; a good retry takes the numbers and the
// line goes.
TEST_F(UsbSetting, OkRefusesCountsOutsideTheRangesWithALine)
{
    const QString total = QStringLiteral("Total num must be a number from 1 to 20.");
    const QString perLine = QStringLiteral("Num per line must be a number from 4 to 8.");
    const struct {
        int heldTotal, heldPerLine;  // loaded into the dialog and shown
        const char* total;           // typed over the shown one; null keeps it
        const char* perLine;
        QString line;
    } cases[] = {
        {12, 6, "", nullptr, total},
        {12, 6, "", "", total + "\n" + perLine},
        {0, 6, nullptr, nullptr, total},
        {25, 3, nullptr, nullptr, total + "\n" + perLine},
        {5, 9, nullptr, nullptr, perLine},
    };
    QLabel* line = dialog.findChild<QLabel*>(QStringLiteral("labelStationRange"));
    ASSERT_NE(line, nullptr);
    QSignalSpy ok(&dialog, &DiaglogUSBSetting::SignalSettingSuccess);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        // Loading does not check the ranges, which is how 0, 25, 3 and 9 get past the editors' key
        // filter and reach OK.
        dialog.SetMultipleConfig(c.heldTotal, c.heldPerLine);
        dialog.UpdateUi();
        dialog.show();
        // From the second round on, this also shows that the line of the round before does not
        // come back when the dialog is reopened.
        EXPECT_FALSE(line->isVisible());
        if (c.total != nullptr) {
            Retype(Total(), QString::fromLatin1(c.total));
        }
        if (c.perLine != nullptr) {
            Retype(PerLine(), QString::fromLatin1(c.perLine));
        }
        // The spy counts over all rounds, so each round compares with its own starting count.
        const int before = ok.count();
        Click("buttonOK");
        EXPECT_EQ(ok.count(), before);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(line->isVisible());
        EXPECT_EQ(line->text(), c.line);
        EXPECT_EQ(Held(), std::make_pair(uint32_t(c.heldTotal), uint32_t(c.heldPerLine))) << "nothing taken";

        // 7 and 5 differ from both numbers of every loaded pair, so finding them held proves that
        // this OK took them.
        Retype(Total(), QStringLiteral("7"));
        Retype(PerLine(), QStringLiteral("5"));
        Click("buttonOK");
        EXPECT_EQ(ok.count(), before + 1);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(Held(), std::make_pair(7u, 5u));
    }
}

TEST_F(UsbSetting, SetWithoutUpdateLeavesEditorsAndCancelShowsTheHeldNumbers)
{
    dialog.SetMultipleConfig(12, 6);
    EXPECT_EQ(Total()->text(), QStringLiteral("4"));
    EXPECT_EQ(Held(), std::make_pair(12u, 6u));

    dialog.show();
    QSignalSpy ok(&dialog, &DiaglogUSBSetting::SignalSettingSuccess);
    Retype(Total(), QStringLiteral("15"));
    Click("buttonCancel");
    EXPECT_EQ(ok.count(), 0);
    EXPECT_FALSE(dialog.isVisible());
    // The 15 typed above is gone and the editors show the held pair again, so reopening the dialog
    // cannot offer abandoned input.
    EXPECT_EQ(Total()->text(), QStringLiteral("12"));
    EXPECT_EQ(PerLine()->text(), QStringLiteral("6"));
    EXPECT_EQ(Held(), std::make_pair(12u, 6u));

    dialog.SetMultipleConfig(20, 4);
    dialog.UpdateUi();
    EXPECT_EQ(Total()->text(), QStringLiteral("20"));
    EXPECT_EQ(PerLine()->text(), QStringLiteral("4"));
}

}  // namespace
