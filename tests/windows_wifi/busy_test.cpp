// Every action of the window refuses with the one busy box while the controller works, and leaves
// the window and the controller as they were.
#include "wifi_fixtures.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <functional>

namespace {

using wifitest::Prompts;
using wifitest::RecordingCreators;
using wifitest::WifiAppDir;
using wifitest::Window;

const QString kBusyBox = QStringLiteral("error|Embervox is busy. Please wait until it is idle.");

// Runs all the actions in turn on one window, so anything an action leaves behind despite the box
// shows up in the checks after the loop.
TEST(WifiWindowBusy, EveryActionShowsTheBusyBoxOnceAndChangesNothing)
{
    WifiAppDir appDir{4};
    RecordingCreators creators;
    Prompts prompts;
    Window window(4);
    window.SetRows({wifitest::Image(appDir.File("a.bin", "aaaa"), QString(), 4)});
    creators.main->SetBusy(true);
    creators.main->Drain();  // what the window handed over before is in
    creators.main->calls.clear();
    // Counted after the drain, so an image list handed over while the window was being set up is
    // not taken for a change.
    const int mapsBefore = creators.main->fileMaps.size();
    QSignalSpy messages(&window, &BurnDlg::BurnDlg::SignalSendMsgInBurnDlg);

    auto* autoBurn = window.Child<QCheckBox>("checkBoxAutoBurn");
    auto* erase = window.Child<QComboBox>("comBoxEarseMode");
    struct Case {
        const char* what;
        std::function<void()> act;
    };
    // The lambdas capture by reference and run only when the loop calls them. They act on the same
    // live window, in the order of the list.
    const QList<Case> cases = {
        {"Select file", [&] { window.Child<QPushButton>("btnSelectFile")->click(); }},
        {"Auto burn", [&] { autoBurn->click(); }},
        {"header", [&] { window.SlotBnClickedTableHeader(0); }},
        {"check cell", [&] { window.SlotBnClickedTableView(window.Model()->index(0, 0)); }},
        {"plus cell", [&] { window.SlotBnClickedTableView(window.Model()->index(0, 8)); }},
        {"minus cell", [&] { window.SlotBnClickedTableView(window.Model()->index(0, 9)); }},
        {"name cell", [&] { window.SlotBnClickedTableView(window.Model()->index(0, 1)); }},
        {"double click", [&] { window.SlotBnDoubleClickedTableView(window.Model()->index(0, 2)); }},
        {"Send file", [&] { window.Child<QPushButton>("btnSendFile")->click(); }},
        {"burn interval",
         [&] {
             window.comboBurnInterval->setEditText(QStringLiteral("30"));
             window.SlotBurnIntervalEditingFinished();
         }},
        {"erase mode", [&] { erase->setCurrentIndex(1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared before each action, so the comparison below proves one box per action and not
        // just one in total.
        prompts.messages.clear();
        prompts.fileCaptions.clear();
        c.act();
        EXPECT_EQ(prompts.Boxes(), QStringList{kBusyBox});
        EXPECT_EQ(prompts.messages.value(0).buttons, QStringList{"yes"});
        EXPECT_EQ(prompts.messages.value(0).icon, platform::PromptIcon::Critical);
        EXPECT_TRUE(prompts.fileCaptions.isEmpty()) << "no file dialog";
    }
    // The click flips the check box before the window can refuse, and likewise the combo box has
    // already moved to index 1. The window therefore has to put both back itself.
    EXPECT_FALSE(autoBurn->isChecked()) << "the Auto burn mark is restored";
    EXPECT_EQ(erase->currentIndex(), 0) << "the erase mode is restored";
    EXPECT_EQ(window.eraseModeIndex, 0);
    EXPECT_EQ(window.Model()->rowCount(), 1);
    EXPECT_EQ(window.Checks(), QVector<bool>{true});
    // Anything an action queued for the worker must arrive before the lists are compared; without
    // the drain a late call would go unnoticed.
    creators.main->Drain();
    EXPECT_TRUE(creators.main->calls.isEmpty()) << creators.main->calls.join(", ").toStdString();
    EXPECT_EQ(creators.main->fileMaps.size(), mapsBefore) << "no image list while busy";
    EXPECT_EQ(messages.count(), 0);

    // The transport toggle of chip type 4 refuses silently.
    prompts.messages.clear();
    // The transport must stay at 0 here, and unlike the actions above no box may appear.
    window.Child<QPushButton>("btnCom")->click();
    EXPECT_TRUE(prompts.messages.isEmpty());
    EXPECT_EQ(window.transportKind, 0);
}

}  // namespace
