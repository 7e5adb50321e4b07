// The About window, the chip list dialog and the two combo boxes.
#include "mainwindow_fixtures.h"

#include "foundation/chiptype.h"
#include "mainwindow/aboutdlg.h"
#include "mainwindow/chiplistdlg.h"
#include "mainwindow/comboboxcom.h"
#include "mainwindow/mycombobox.h"

#include <QAbstractItemView>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// Lets deleteLater take effect although the test runs outside an event loop.
bool GoneAfterDeferredDeletes(const QPointer<BurnDlg::ChangeChip>& dialog)
{
    // The null receiver makes this deliver the deferred deletes of all objects, not just the
    // dialog's. The QPointer turns null by itself once the dialog is destroyed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return dialog.isNull();
}

// Checks the English texts, so no translator may be installed when it runs. Equal minimum and
// maximum sizes are what make the window fixed.
TEST(AboutWindow, FixedModalWindowWithVersionAndBuildDate)
{
    BurnDlg::AboutWindow about;
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About Embervox"));
    EXPECT_EQ(about.size(), QSize(480, 240));
    EXPECT_EQ(about.minimumSize(), about.maximumSize()) << "the window can be resized";
    EXPECT_EQ(about.windowModality(), Qt::ApplicationModal);
    EXPECT_TRUE(about.windowFlags() & Qt::Dialog);

    QStringList texts;
    // Gathers the text of every label, so the checks below hold wherever in the layout the name
    // and version appear.
    for (const QLabel* label : about.findChildren<QLabel*>()) {
        texts << label->text();
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("Embervox")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Product: 26.03.3, Built: 20260328")));

    about.show();
    ASSERT_TRUE(about.isVisible());
    auto* ok = about.findChild<QPushButton*>(QStringLiteral("buttonOK"));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    // The click goes through the button's own connection, which shows that OK is wired to close
    // the window.
    ok->click();
    EXPECT_FALSE(about.isVisible());
}

// Chip 4 is current, so wifi4 is the preselected entry and choosing it again counts as no change.
class ChangeChipTest : public ::testing::Test {
protected:
    mwtest::ChipTableAppDir appDir{4};
};

TEST_F(ChangeChipTest, ListsTheTableSortedWithTheCurrentChipChosen)
{
    BurnDlg::ChangeChip dialog;
    BurnDlg::MyComboBox* combo = dialog.ChipCombo();
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) {
        items << combo->itemText(i);
    }
    // The order is that of text, not of chip ids or of the table: "wifi16" comes before "wifi3"
    // because '1' sorts before '3', although the ids are 16 and 3.
    EXPECT_EQ(items, (QStringList{"serlib6", "wifi16", "wifi3", "wifi4"}));
    EXPECT_EQ(combo->currentText(), QStringLiteral("wifi4"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Embervox Tools"));
    EXPECT_EQ(dialog.size(), QSize(240, 110));
    EXPECT_TRUE(dialog.testAttribute(Qt::WA_DeleteOnClose));
}

// Confirming the current chip emits nothing, while confirming another emits its name once. In both
// cases, and after a cancel, the dialog must delete itself, so the test holds it in a QPointer and
// never deletes it.
TEST_F(ChangeChipTest, OkAnnouncesOnlyAnotherChipAndTheDialogGoesAway)
{
    struct Case {
        const char* choice;
        bool announced;
    };
    for (const Case& c : {Case{"wifi4", false}, Case{"wifi16", true}}) {
        SCOPED_TRACE(c.choice);
        QPointer<BurnDlg::ChangeChip> dialog = new BurnDlg::ChangeChip(nullptr);
        // Created before the click, since a spy records only what is emitted after it is
        // connected.
        QSignalSpy chosen(dialog.data(), &BurnDlg::ChangeChip::SignalChanceChipVersion);
        dialog->show();
        dialog->ChipCombo()->setCurrentText(QLatin1String(c.choice));
        dialog->SlotOKClick();
        ASSERT_EQ(chosen.count(), c.announced ? 1 : 0);
        if (c.announced) {
            EXPECT_EQ(chosen.at(0).at(0).toString(), QLatin1String(c.choice));
        }
        EXPECT_TRUE(GoneAfterDeferredDeletes(dialog));
    }

    QPointer<BurnDlg::ChangeChip> cancelled = new BurnDlg::ChangeChip(nullptr);
    QSignalSpy chosen(cancelled.data(), &BurnDlg::ChangeChip::SignalChanceChipVersion);
    cancelled->show();
    // wifi3 differs from the current wifi4, so OK would have announced it; the zero count below is
    // therefore due to the cancel.
    cancelled->ChipCombo()->setCurrentText(QStringLiteral("wifi3"));
    cancelled->SlotCancelClick();
    EXPECT_TRUE(GoneAfterDeferredDeletes(cancelled));
    // The spy keeps its own list of recorded signals, so it can still be read after the dialog is
    // gone.
    EXPECT_EQ(chosen.count(), 0);
}

// The expected width is the larger of the combo's own width and what the longest item needs. At 9
// points the 20 characters need 135, so a combo of 100 gets a list of 135 and one of 200 keeps
// 200. With a font sized in pixels QFont reports a point size of -1, and the list stays at the
// combo's 100.
TEST(ComboBoxes, PopupWidthFitsTheLongestItem)
{
    struct Case {
        int comboWidth;
        bool pixelFont;
        int expected;
    };
    const QString longest(20, QLatin1Char('x'));
    for (const Case& c : {Case{100, false, 135}, Case{200, false, 200}, Case{100, true, 100}}) {
        SCOPED_TRACE(c.comboWidth);
        BurnDlg::ComboBoxCom com;
        BurnDlg::MyComboBox plain;
        // The two classes are set up alike through their common base, so the same expected width
        // applies to both.
        for (QComboBox* combo : std::initializer_list<QComboBox*>{&com, &plain}) {
            QFont font = combo->font();
            if (c.pixelFont) {
                font.setPixelSize(12);
            } else {
                font.setPointSize(9);
            }
            combo->setFont(font);
            combo->addItems({QStringLiteral("COM1"), longest});
            combo->setFixedWidth(c.comboWidth);
        }
        // Fitting comes after font, items and width are set, because the result depends on all
        // three.
        com.FitPopupWidth();
        plain.FitPopupWidth();
        EXPECT_EQ(com.view()->width(), c.expected);
        EXPECT_EQ(plain.view()->width(), c.expected);
    }
}

// The right press must leave both the signal count and the list width alone. The left press emits
// once and refits the list, which takes the combo's 300 because both items are short.
TEST(ComboBoxes, OnlyALeftPressAsksForAFreshPortList)
{
    BurnDlg::ComboBoxCom combo;
    combo.addItems({QStringLiteral("COM1"), QStringLiteral("COM12")});
    combo.setFixedWidth(300);
    combo.show();
    QSignalSpy clicked(&combo, &BurnDlg::ComboBoxCom::Clicked);
    const int widthBefore = combo.view()->width();

    QTest::mousePress(&combo, Qt::RightButton);
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_EQ(combo.view()->width(), widthBefore) << "a right press refitted the list";

    QTest::mousePress(&combo, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(combo.view()->width(), 300);
    // Closes the list that the left press may have opened, so that no popup is left on screen when
    // the combo is destroyed.
    combo.hidePopup();
}

// With ElideNone a long item is not shortened with an ellipsis, which is why the list has to be
// fitted to its longest item.
TEST(ComboBoxes, PopupIsAListViewThatElidesNothing)
{
    BurnDlg::MyComboBox combo;
    EXPECT_NE(qobject_cast<QListView*>(combo.view()), nullptr);
    EXPECT_EQ(combo.view()->textElideMode(), Qt::ElideNone);
    EXPECT_EQ(combo.view()->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
}

}  // namespace
