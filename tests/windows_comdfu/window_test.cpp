// The COM-then-DFU window offscreen with a recording two-stage controller: the start checks, what a
// start hands to its fresh controller, both stages feeding one log and one bar, the finish and failure
// banners, Stop in either stage, and what a running burn refuses.
#include "comdfuwindow_fixtures.h"

#include "foundation/common_constants.h"
#include "foundation/dfuclaims.h"

#include <QComboBox>
#include <QCoreApplication>
#include <thread>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

namespace comdfuwintest {
namespace {

// The bar's full value, expected after a finished run; a failed or stopped run goes back to 0.
constexpr int kProgressMax = 0x7FFF;

// Plays the two-stage controller by hand: a test clicks Start, emits the signals a stage or the
// composite would send, and checks the button, the bar, the log and the boxes. The controller made
// with the window is the first in creator.made, and a start that gets far enough adds another and
// deletes the one before it. One button serves as Start and Stop, so a test that needs several
// runs has to end each before the next click. Pointers to a controller go stale at the next start,
// which is why some tests hold them in a QPointer.
class ComDfuWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        appDir.AddComPort(7);
        loader = appDir.File(QStringLiteral("loader.bin"), "LDR!");
        app = appDir.File(QStringLiteral("app.bin"), "APP!");
        window = std::make_unique<Window>(41);
        window->FireConfigTimer();
        window->TypeUsbIds();
        ASSERT_EQ(creator.made.size(), 1);
    }
    void TearDown() override { window.reset(); }

    // Two checked rows whose files are what the rows say: a re-read finds nothing new.
    void TwoCheckedRows()
    {
        window->SetRows({Row(loader, QStringLiteral("loader.bin"), 0), Row(app, QStringLiteral("app.bin"), 1)},
                        {true, true});
        window->Child<QLineEdit>("lineEditSeleteFile")->setText(loader);
    }
    QPushButton* StartButton() const { return window->Child<QPushButton>("btnStartBurn"); }
    QProgressBar* Bar() const { return window->Child<QProgressBar>("progressBarReceive"); }
    // Gives the start what its checks ask for; the ids are already typed in SetUp. On a refusal
    // the failure prints the boxes that explain it.
    void Start()
    {
        TwoCheckedRows();
        window->Child<QComboBox>("comboBoxCom")->setCurrentText(QStringLiteral("COM7"));
        StartButton()->click();
        ASSERT_TRUE(window->burning) << prompts.Boxes().join(QLatin1Char('\n')).toStdString();
    }

    ComDfuAppDir appDir{41};
    Prompts prompts;
    RecordingCreator creator;
    QString loader;
    QString app;
    std::unique_ptr<Window> window;
};

TEST_F(ComDfuWindowTest, TooFewCheckedRowsRefuseTheStartWithoutANewController)
{
    struct Case {
        const char* what;
        int rows;
        QVector<bool> checks;
    };
    // The second case has enough rows but one check, so it is the checks that are counted.
    const Case cases[] = {{"empty table", 0, {}}, {"one of two checked", 2, {true, false}}, {"none checked", 2, {false, false}}};
    for (const Case& c : cases) {
        QVector<BinFileInfo> rows;
        for (int i = 0; i < c.rows; ++i) {
            rows << Row(i == 0 ? loader : app, QStringLiteral("f%1").arg(i), i == 0 ? 0 : 1);
        }
        window->SetRows(rows, c.checks);
        prompts.messages.clear();
        StartButton()->click();
        EXPECT_EQ(prompts.Boxes(), QStringList{QStringLiteral("Embervox|At least two partitions must be selected.")}) << c.what;
        EXPECT_EQ(prompts.messages.value(0).parent, nullptr) << c.what;
        // Still the one from opening the window: the refusal comes before a controller is made.
        EXPECT_EQ(creator.made.size(), 1) << c.what;
        EXPECT_FALSE(window->burning) << c.what;
    }
}

// The recorded order matters: the cancel flag is lowered first, then the erase mode, the two rows
// and the port settings go in, and the messages 1303 and 1302 come last, so the controller is set
// up before it is told to act.
TEST_F(ComDfuWindowTest, AStartHandsTheRowsAndSettingsToAFreshControllerThenSendsStartAndBuild)
{
    // A claim left from an earlier burn would keep the board from being taken again.
    QString mine;
    // Claims live outside the window and its controllers, so the start itself has to drop this
    // one; the check below finds no claim left.
    ClaimDfuSerial(QStringLiteral("CD41"), mine);
    window->Child<QLineEdit>("leVid")->setText(QStringLiteral("12d1"));
    window->Child<QLineEdit>("lePid")->setText(QStringLiteral("3a07"));
    window->Child<QComboBox>("cbEarseMode")->setCurrentIndex(2);
    QPointer<RecordingComDfuCtrl> first = creator.Last();
    Start();

    ASSERT_EQ(creator.made.size(), 2);
    EXPECT_TRUE(first.isNull()) << "the old controller is deleted";
    RecordingComDfuCtrl* ctrl = creator.Last();
    ASSERT_NE(ctrl, nullptr);
    EXPECT_EQ(window->Ctrl(), ctrl);
    // Nothing in the table changed since it was listed, and still the new controller gets the rows.
    EXPECT_EQ(ctrl->calls,
              (QStringList{QStringLiteral("SetCancelFlag 0"), QStringLiteral("SetPortType 0"),
                           QStringLiteral("SetEraseMode 2"), QStringLiteral("BuildBurnCmdList 2"),
                           QStringLiteral("SetComParams 115200 8 0 0 0"), QStringLiteral("1303"),
                           QStringLiteral("1302")}));
    EXPECT_EQ(ctrl->LastNames(), (QStringList{QStringLiteral("loader.bin"), QStringLiteral("app.bin")}));
    EXPECT_EQ(ctrl->GetDfuMode(), 1);
    EXPECT_EQ(ctrl->GetComNum(), 7);
    EXPECT_EQ(ctrl->GetUsbDeviceInfo().vid, 0x12d1);
    EXPECT_EQ(ctrl->GetUsbDeviceInfo().pid, 0x3a07);
    EXPECT_TRUE(ctrl->GetAutoBurn());
    EXPECT_TRUE(ClaimedDfuSerialsNow().isEmpty());
    EXPECT_EQ(window->LogText(), QStringLiteral("Reset the device...\n"));
    EXPECT_EQ(StartButton()->text(), QStringLiteral("Stop burn"));
}

TEST_F(ComDfuWindowTest, UsbIdsReadAsHexadecimalDigitsAndAnythingElseGivesZero)
{
    // 12d1 gives 0x12d1, which is 4817, without a 0x prefix. Spaces around the digits are skipped;
    // empty text and letters beyond f give 0.
    const struct {
        const char* text;
        int value;
    } cases[] = {{"12d1", 0x12d1}, {"FFF0", 0xfff0}, {"", 0}, {"xyz", 0}, {" 1 ", 1}};
    for (const auto& c : cases) {
        window->Child<QLineEdit>("leVid")->setText(QString::fromLatin1(c.text));
        window->Child<QLineEdit>("lePid")->setText(QString::fromLatin1(c.text));
        EXPECT_EQ(window->UsbIdentity().vid, c.value) << c.text;
        EXPECT_EQ(window->UsbIdentity().pid, c.value) << c.text;
    }
}

// The DFU stage finds its board by both ids: a start without them would send the loader and leave the
// board waiting in DFU mode for a search that finds nothing. It is refused before any controller is
// made, with the missing field named.
TEST_F(ComDfuWindowTest, AStartWithoutUsableUsbIdsIsRefusedBeforeTheBoardIsTouched)
{
    // Zero is refused as a vendor id but accepted as a product id, hence the two ranges.
    const QString noVid = QStringLiteral(
        "Embervox|No valid Vid: enter the DFU device's USB vendor id in hexadecimal digits (1 to FFFF).");
    const QString noPid = QStringLiteral(
        "Embervox|No valid Pid: enter the DFU device's USB product id in hexadecimal digits (0 to FFFF).");
    // An empty box means the start must go through. With both ids unusable the vendor id is the
    // one named. 10000 is 65536 in decimal, one more than 16 bits hold, and 1ffff is too large as
    // well; spaces and capitals do no harm.
    const struct {
        const char* vid;
        const char* pid;
        QString box;
    } cases[] = {{"", "", noVid},        {"", "0001", noVid},     {"xyz", "0001", noVid}, {"0", "0001", noVid},
                 {"10000", "1", noVid},  {"fff0", "", noPid},     {"fff0", "zz", noPid},  {"fff0", "1ffff", noPid},
                 {" fff0 ", "0", QString()}, {"12D1", "3a07", QString()}};
    TwoCheckedRows();
    window->Child<QComboBox>("comboBoxCom")->setCurrentText(QStringLiteral("COM7"));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.vid) + " / " + c.pid);
        window->TypeUsbIds(QString::fromLatin1(c.vid), QString::fromLatin1(c.pid));
        prompts.messages.clear();
        const int made = creator.made.size();
        StartButton()->click();
        if (!c.box.isEmpty()) {
            EXPECT_EQ(prompts.Boxes(), QStringList{c.box});
            EXPECT_EQ(prompts.messages.value(0).parent, window.get());
            EXPECT_EQ(creator.made.size(), made);
            EXPECT_FALSE(window->burning);
            EXPECT_EQ(StartButton()->text(), QStringLiteral("Start burn"));
            EXPECT_FALSE(creator.Last()->calls.contains(QStringLiteral("1303")));
            continue;
        }
        EXPECT_TRUE(prompts.Boxes().isEmpty()) << prompts.Boxes().join('\n').toStdString();
        ASSERT_TRUE(window->burning);
        EXPECT_TRUE(creator.Last()->calls.contains(QStringLiteral("1303")));
        StartButton()->click();  // stop
    }
}

TEST_F(ComDfuWindowTest, ThePortNumberComesFromTheTypedTextAndAnEmptyListRefusesTheStart)
{
    // Text without digits gives port 0 and still starts, and COM12 is accepted although just port
    // 7 was added: the typed text is not checked against the list.
    const struct {
        const char* typed;
        int number;
    } cases[] = {{"COM7", 7}, {"COM12", 12}, {"COM", 0}};
    for (const auto& c : cases) {
        window->Child<QComboBox>("comboBoxCom")->setCurrentText(QString::fromLatin1(c.typed));
        TwoCheckedRows();
        StartButton()->click();
        ASSERT_TRUE(window->burning) << c.typed;
        EXPECT_EQ(creator.Last()->GetComNum(), c.number) << c.typed;
        StartButton()->click();  // stop
    }
    appDir.RemoveComPort(7);
    window->Child<QComboBox>("comboBoxCom")->clear();
    prompts.messages.clear();
    StartButton()->click();
    EXPECT_EQ(prompts.Boxes(), QStringList{QStringLiteral("|No valid COM.")});
    EXPECT_FALSE(window->burning);
    EXPECT_EQ(StartButton()->text(), QStringLiteral("Start burn"));
    // The last started controller recorded 1303, so Last has to be a newer one here: this refusal
    // comes after the fresh controller is made, unlike the ones for rows and ids.
    EXPECT_FALSE(creator.Last()->calls.contains(QStringLiteral("1303")));
}

TEST_F(ComDfuWindowTest, AMissingBurnFileIsSaidAndNothingIsSent)
{
    TwoCheckedRows();
    // Set after TwoCheckedRows, which would put the loader's path back.
    window->Child<QLineEdit>("lineEditSeleteFile")->setText(appDir.path() + QStringLiteral("/files/gone.fwpkg"));
    StartButton()->click();
    EXPECT_EQ(prompts.Boxes(), QStringList{QStringLiteral("Embervox|No valid flash file.")});
    EXPECT_FALSE(window->burning);
    // The refusal ends by raising the cancel flag again.
    EXPECT_EQ(creator.Last()->calls.last(), QStringLiteral("SetCancelFlag 1"));
    EXPECT_FALSE(creator.Last()->calls.contains(QStringLiteral("1303")));
}

TEST_F(ComDfuWindowTest, BothStagesFeedOneLogAndOneBarAndOnlyTheDfuStagesFinishEndsTheBurn)
{
    Start();
    RecordingComDfuCtrl* ctrl = creator.Last();
    // Stage 0 sends the loader and stage 1 the images; the window listens to both directly.
    emit ctrl->Stage(0)->SignalInsertPlainText(QStringLiteral("loader sent\n"));
    emit ctrl->Stage(0)->SignalSetProgressValue(100);
    EXPECT_EQ(Bar()->value(), 100);
    emit ctrl->Stage(1)->SignalInsertPlainText(QStringLiteral("image sent\n"));
    // The bar takes a stage's value as it is: 100 from the first, then 900 from the second, with
    // no scaling or adding.
    emit ctrl->Stage(1)->SignalSetProgressValue(900);
    EXPECT_EQ(Bar()->value(), 900);
    // The composite's own text is not the window's: the stages say everything.
    emit ctrl->SignalInsertPlainText(QStringLiteral("composite\n"));
    emit ctrl->Stage(0)->SignalBurnFileFinish();
    EXPECT_TRUE(window->burning);

    emit ctrl->Stage(1)->SignalBurnFileFinish();
    EXPECT_FALSE(window->burning);
    EXPECT_EQ(StartButton()->text(), QStringLiteral("Start burn"));
    EXPECT_EQ(Bar()->value(), kProgressMax);
    // The stage's reset after its result leaves the finished run's bar full.
    emit ctrl->Stage(1)->SignalSetProgressValue(0);
    EXPECT_EQ(Bar()->value(), kProgressMax);
    const QString rule = SEPARATOR_LINE;
    // The whole text is compared, so the composite's line would show up here if the window took
    // it.
    EXPECT_EQ(window->LogText(), QStringLiteral("Reset the device...\nloader sent\nimage sent\nBurn mode is USB\n"
                                                "Erase mode is normal\n") +
                                     rule + QStringLiteral("\nAll images burnt successfully.\n") + rule +
                                     QStringLiteral("\n"));
}

TEST_F(ComDfuWindowTest, AFailureResultEndsTheBurnWithTheFailureBannerAndOtherResultsDoNot)
{
    Start();
    RecordingComDfuCtrl* ctrl = creator.Last();
    // As unsigned numbers -2 and -3 become 4294967294 and 4294967293, so the window has to
    // recognise them in that form and not as large failure codes.
    for (int code : {0, -2, -3}) {
        emit ctrl->SignalNotifyState(3, static_cast<uint>(code));
        EXPECT_TRUE(window->burning) << code;
    }
    // The same 74 counts as a failure with 3 as first argument but not with 2.
    emit ctrl->SignalNotifyState(2, 74u);
    EXPECT_TRUE(window->burning);
    emit ctrl->SignalNotifyState(3, 74u);
    EXPECT_FALSE(window->burning);
    EXPECT_EQ(StartButton()->text(), QStringLiteral("Start burn"));
    EXPECT_EQ(Bar()->value(), 0);
    EXPECT_TRUE(window->LogText().contains(QStringLiteral("Images burn failed.")));
    EXPECT_FALSE(window->LogText().contains(QStringLiteral("All images burnt successfully.")));
    // A second report of the same run changes nothing.
    const QString log = window->LogText();
    // Another code than before, so it is the ended run and not a repeated value that makes the
    // window ignore it.
    emit ctrl->SignalNotifyState(3, 17u);
    EXPECT_EQ(window->LogText(), log);
}

TEST_F(ComDfuWindowTest, StopWorksInEitherStageBeforeAnyStartCheckAndLateReportsAreIgnored)
{
    // The second round needs the port and its list entry back, which the end of the loop sees to.
    for (int stage : {0, 1}) {
        Start();
        RecordingComDfuCtrl* ctrl = creator.Last();
        emit ctrl->Stage(stage)->SignalSetProgressValue(500);
        emit ctrl->Stage(stage)->SignalInsertPlainText(QStringLiteral("Sending 40%"));
        // Rows unchecked and the port unplugged during the burn: Stop still stops.
        window->SetRows({Row(loader, QStringLiteral("loader.bin"), 0)}, {false});
        appDir.RemoveComPort(7);
        window->Child<QComboBox>("comboBoxCom")->clear();
        ctrl->calls.clear();
        prompts.messages.clear();
        StartButton()->click();
        EXPECT_TRUE(prompts.messages.isEmpty()) << stage;
        // The two messages go out first, then the stop request, and the cancel flag is raised
        // last.
        EXPECT_EQ(ctrl->calls, (QStringList{QStringLiteral("1301"), QStringLiteral("1297"),
                                            QStringLiteral("RequestStop"), QStringLiteral("SetCancelFlag 1")}))
            << stage;
        EXPECT_FALSE(window->burning) << stage;
        EXPECT_EQ(StartButton()->text(), QStringLiteral("Start burn")) << stage;
        EXPECT_EQ(Bar()->value(), 0) << stage;
        // The log says the run was stopped, on a line of its own after the stage's unfinished line.
        const QString rule(54, QLatin1Char('='));
        // Sending 40% came without a line break, so the stop has to add one before its own line.
        EXPECT_TRUE(window->LogText().endsWith(QStringLiteral("Sending 40%\nBurn stopped.\n") + rule +
                                               QStringLiteral("\nImages burn failed.\n") + rule + QLatin1Char('\n')))
            << window->LogText().toStdString();
        // What the stopped stages still report is no result of a run.
        const QString log = window->LogText();
        // Either signal would end a running burn with a banner; with burning already false neither
        // may write one.
        emit ctrl->Stage(1)->SignalBurnFileFinish();
        emit ctrl->SignalNotifyState(3, 74u);
        EXPECT_EQ(window->LogText(), log) << stage;
        appDir.AddComPort(7);
        window->Child<QComboBox>("comboBoxCom")->addItem(QStringLiteral("COM7"));
    }
}

TEST_F(ComDfuWindowTest, AFinishStillOnItsWayFromAReplacedControllerIsNoPassOfTheNewRun)
{
    Start();
    QPointer<RecordingComDfuCtrl> old = creator.Last();
    // Stopping leaves the controller alive; the next start deletes it. That is why its stage can
    // still be used below.
    StartButton()->click();  // stop
    // The old DFU stage finished on its thread just as the user stopped; its report is still queued.
    BurnCtrl* oldStage = old->Stage(1);
    // Qt queues a signal emitted on another thread than the receiver's, and join makes sure it is
    // queued before the new run begins.
    std::thread([oldStage] { emit oldStage->SignalBurnFileFinish(); }).join();
    // The window is burning again when the old report arrives, so the burning flag alone could not
    // tell it from the new run's finish.
    Start();
    ASSERT_TRUE(old.isNull());
    ASSERT_EQ(creator.made.size(), 3);
    // Delivers what is still queued; without it the checks could pass before the old report had
    // its chance.
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->burning);
    EXPECT_FALSE(window->LogText().contains(QStringLiteral("All images burnt successfully.")));
}

TEST_F(ComDfuWindowTest, ARunningBurnNeverGetsTheRowsHandedOverAndRefusesChanges)
{
    Start();
    RecordingComDfuCtrl* ctrl = creator.Last();
    // The start has handed the rows over already; from here the number may not grow until the run
    // ends.
    const int handed = ctrl->fileMaps.size();
    ::BurnDlg::BinFileModel* model = window->Model();
    // A check box toggled during the burn (the DFU stage waits for its board and is not busy).
    model->setData(model->index(1, 0), Qt::Unchecked, Qt::CheckStateRole);
    model->SetFileInfoMap(model->GetFileInfoMap());
    EXPECT_EQ(ctrl->fileMaps.size(), handed);

    prompts.messages.clear();
    window->Child<QComboBox>("cbEarseMode")->setCurrentIndex(1);
    // The refused choice is put back in the box, not just kept from the controller.
    EXPECT_EQ(window->Child<QComboBox>("cbEarseMode")->currentIndex(), 0);
    window->SlotBnClickedTableHeader(0);
    window->LoadBurnFileToTable(app);
    window->SlotImportConfig();
    const QString busy = QStringLiteral("error|Embervox is busy. Please wait until it is idle.");
    EXPECT_EQ(prompts.Boxes(), (QStringList{busy, busy, busy, busy}));
    EXPECT_EQ(ctrl->fileMaps.size(), handed);
    EXPECT_FALSE(ctrl->calls.contains(QStringLiteral("SetEraseMode 1")));

    // Idle again, a change reaches the controller at once.
    emit ctrl->Stage(1)->SignalBurnFileFinish();
    model->setData(model->index(1, 0), Qt::Checked, Qt::CheckStateRole);
    // Greater, not one more: how many handovers one change causes is left open.
    EXPECT_GT(ctrl->fileMaps.size(), handed);
    EXPECT_EQ(ctrl->LastNames().size(), 2);
}

}  // namespace
}  // namespace comdfuwintest
