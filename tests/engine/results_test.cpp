// Results: which signal a code raises, whether it writes a burn record, which coloured word a station
// shows; result changes; the printing operation; and what the burn record holds.
#include "testctrl.h"

#include "common/test_support.h"
#include "foundation/chiptype.h"
#include "foundation/optlog.h"

#include <QBrush>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTextCharFormat>
#include <QTranslator>

using enginetest::TestCtrl;
using testsupport::WaitFor;

namespace {

// This label serves both to count the records and to find the result line of a record.
const QString kResultLabel = QStringLiteral("烧写结果：");

// Reads the whole log file again on each call, so a test sees what has reached the disk and not
// what the log object holds in memory.
QString RecordText(TestCtrl& ctrl)
{
    return QString::fromUtf8(testsupport::ReadAll(ctrl.optLog->LogPath()));
}

// Relies on a record containing the result label exactly once. A second use of the label in the
// record layout would break all the count checks.
int RecordCount(TestCtrl& ctrl)
{
    return RecordText(ctrl).count(kResultLabel);
}

// Window is a controller with neither flag set, Station has multiple burn on, and Stage is marked
// as a sub-controller.
enum class Mode { Window, Station, Stage };

// When word is nullptr the colours are left invalid and must not be compared.
struct Shown {
    const char* word;  // nullptr: nothing shown
    QColor background;
    QColor text;
};

// Codes 5 and 17 take the default branch, so failures share one word and colour. Code 74 is apart:
// it shows nothing, although it is still recorded outside a stage.
Shown ShownFor(int code)
{
    switch (code) {
    case 0: return {"Pass", QColor(0, 176, 80), QColor(255, 255, 255)};
    case -2: return {"Doing", QColor(245, 249, 69), QColor(0, 0, 0)};
    case -3: return {"Waiting", QColor(255, 255, 255), QColor(0, 0, 0)};
    case 74: return {nullptr, {}, {}};
    default: return {"Fail", QColor(255, 0, 0), QColor(255, 255, 255)};
    }
}

TEST(Results, EachCodeRaisesItsSignalRecordAndWordPerMode)
{
    for (Mode mode : {Mode::Window, Mode::Station, Mode::Stage}) {
        for (int code : {0, -2, -3, 5, 17, 74}) {
            SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(mode) << " code " << code);
            // A fresh folder for each combination keeps the record count per code. With a shared
            // log the expected 1 would grow from pass to pass.
            testsupport::TempAppDir appDir;
            TestCtrl ctrl;
            // TestCtrl only notes a call unless its name is listed here, so without this line
            // SetResult would raise no signal and write no record.
            ctrl.forwardToBase = {QStringLiteral("SetResult")};
            ctrl.SetMultipleBurn(mode == Mode::Station);
            if (mode == Mode::Stage) {
                ctrl.SetIsSubCtrl(true);
                ctrl.SetStageIndex(1);
            }
            QSignalSpy notes(&ctrl, &BurnCtrl::SignalNotifyState);
            QSignalSpy stage(&ctrl, &BurnCtrl::SignalSetResult);
            QSignalSpy formats(&ctrl, &BurnCtrl::SignalMergeCurrentCharFormat);
            QSignalSpy texts(&ctrl, &BurnCtrl::SignalInsertPlainText);

            ctrl.SetResult(code);

            EXPECT_EQ(ctrl.GetResult(), code);
            if (mode == Mode::Stage) {
                ASSERT_EQ(stage.count(), 1);
                // The signals carry the code as an unsigned number: -2 arrives as 4294967294, so
                // the expected value needs the same cast.
                EXPECT_EQ(stage.at(0).at(0).toUInt(), static_cast<uint>(code));
                EXPECT_EQ(notes.count(), 0);
            } else {
                ASSERT_EQ(notes.count(), 1);
                EXPECT_EQ(notes.at(0).at(0).toUInt(), 3u);
                EXPECT_EQ(notes.at(0).at(1).toUInt(), static_cast<uint>(code));
                EXPECT_EQ(stage.count(), 0);
            }
            // A stage's result is the two-stage controller's to record, once for the board.
            EXPECT_EQ(RecordCount(ctrl), (mode == Mode::Stage || code == -2 || code == -3) ? 0 : 1);

            const Shown shown = ShownFor(code);
            // Only a station shows a word, and not for 74. The other combinations must emit
            // neither signal, and the continue skips the format checks, which would have no entry
            // to read.
            if (mode != Mode::Station || shown.word == nullptr) {
                EXPECT_EQ(formats.count(), 0);
                EXPECT_EQ(texts.count(), 0);
                continue;
            }
            ASSERT_EQ(formats.count(), 1);
            ASSERT_EQ(texts.count(), 1);
            const auto format = formats.at(0).at(0).value<QTextCharFormat>();
            EXPECT_EQ(format.background().color(), shown.background);
            EXPECT_EQ(format.foreground().color(), shown.text);
            EXPECT_EQ(texts.at(0).at(0).toString(), QString::fromLatin1(shown.word));
        }
    }
}

// Hiding applies to stations that burn together. With hide and independent both set, the word for
// -3 is shown again.
TEST(Results, WaitingIsHiddenOnlyWhenAskedAndNotIndependent)
{
    struct Case {
        bool hide;
        bool independent;
        bool shown;
    };
    for (const Case c : {Case{false, false, true}, Case{true, false, false}, Case{true, true, true}}) {
        testsupport::TempAppDir appDir;
        TestCtrl ctrl;
        ctrl.forwardToBase = {QStringLiteral("SetResult")};
        ctrl.SetMultipleBurn(true);
        ctrl.SetHideWaitingResult(c.hide);
        ctrl.SetIndependentBurn(c.independent);
        QSignalSpy texts(&ctrl, &BurnCtrl::SignalInsertPlainText);
        ctrl.SetResult(-3);
        EXPECT_EQ(texts.count(), c.shown ? 1 : 0) << c.hide << c.independent;
    }
}

// Forwards SetResult and ResetBurnState to the real code, while StartConnect stays recorded only,
// so a test can count a reconnect without one being started.
class ResultChange : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A virtual call works here because SetUp runs on the finished fixture. In the constructor
        // of this class it would give 3 for the derived fixture as well.
        ctrl = std::make_unique<TestCtrl>(chipType());
        ctrl->forwardToBase = {QStringLiteral("SetResult"), QStringLiteral("ResetBurnState")};
        ctrl->UseShortDelays();
    }
    virtual int chipType() const { return 3; }

    testsupport::TempAppDir appDir;
    // Declared after appDir, so the controller is destroyed first, while the folder object still
    // exists.
    std::unique_ptr<TestCtrl> ctrl;
};

// The change from A to B happens only if the current result is A. Here it is 5 and not -2, so
// there must be no new result, no signal and no reset.
TEST_F(ResultChange, OtherCurrentResultChangesNothing)
{
    ctrl->SetResult(5);
    QSignalSpy notes(ctrl.get(), &BurnCtrl::SignalNotifyState);
    ctrl->SetResultFromAToB(-2, 0);
    EXPECT_EQ(ctrl->GetResult(), 5);
    EXPECT_EQ(notes.count(), 0);
    EXPECT_EQ(ctrl->Count(QStringLiteral("ResetBurnState")), 0);
}

TEST_F(ResultChange, MatchingResultIsReplacedReportedAndTheBurnStateReset)
{
    ctrl->SetResult(-2);
    // Taken after -2, which writes no record itself, so the last check shows whether the
    // replacement wrote one.
    const int records = RecordCount(*ctrl);
    ctrl->SetMultipleBurn(true);
    ctrl->SetAutoBurn(true);
    QSignalSpy notes(ctrl.get(), &BurnCtrl::SignalNotifyState);
    QSignalSpy texts(ctrl.get(), &BurnCtrl::SignalInsertPlainText);
    ctrl->SetResultFromAToB(-2, 0);
    EXPECT_EQ(ctrl->GetResult(), 0);
    // At least one and not exactly one: only the first notification has to be the new result, and
    // later ones are allowed.
    ASSERT_GE(notes.count(), 1);
    EXPECT_EQ(notes.at(0).at(0).toUInt(), 3u);
    EXPECT_EQ(notes.at(0).at(1).toUInt(), 0u);
    EXPECT_EQ(texts.at(0).at(0).toString(), QStringLiteral("Pass"));
    EXPECT_EQ(ctrl->GetState(), 7);
    // A station in automatic mode waits for the next board.
    EXPECT_EQ(ctrl->Count(QStringLiteral("StartConnect")), 1);
    // The new result is reported and shown, but this path must not add a burn record, unlike a
    // direct SetResult(0).
    EXPECT_EQ(RecordCount(*ctrl), records);
}

// Runs the same setup with type 10, which the factory test places in the DFU family.
class DfuResultChange : public ResultChange {
protected:
    int chipType() const override { return 10; }
};

TEST_F(DfuResultChange, StopsFirstAndResetsLaterOnTheWorkerThread)
{
    ASSERT_TRUE(ctrl->StartWorkerThread(true));
    ctrl->SetResult(-2);
    ctrl->SetResultFromAToB(-2, 17);
    EXPECT_TRUE(ctrl->IsStopRequested());
    // Checked straight after the call: the stop request is already visible, but the reset must
    // still be pending. The wait below then gives it up to 3000 ms.
    EXPECT_EQ(ctrl->Count(QStringLiteral("ResetBurnState")), 0);
    ASSERT_TRUE(WaitFor([&] { return ctrl->Count(QStringLiteral("ResetBurnState")) == 1; }, 3000));
    // Calls() hands out a copy, so the loop holds no lock while the worker may still be recording.
    for (const auto& c : ctrl->Calls()) {
        if (c.name == QStringLiteral("ResetBurnState")) {
            EXPECT_EQ(c.thread, ctrl->workerThread);
        }
    }
}

// Four calls give two texts, because c and d come after multiple burn was switched on. PrintLine
// adds the line break and PrintMessage does not.
TEST(TextOutput, StationsPrintNothingWindowsPrintLines)
{
    testsupport::TempAppDir appDir;
    TestCtrl ctrl;
    QSignalSpy texts(&ctrl, &BurnCtrl::SignalInsertPlainText);
    ctrl.PrintMessage(QStringLiteral("a"));
    ctrl.PrintLine(QStringLiteral("b"));
    ctrl.SetMultipleBurn(true);
    ctrl.PrintMessage(QStringLiteral("c"));
    ctrl.PrintLine(QStringLiteral("d"));
    ASSERT_EQ(texts.count(), 2);
    EXPECT_EQ(texts.at(0).at(0).toString(), QStringLiteral("a"));
    EXPECT_EQ(texts.at(1).at(0).toString(), QStringLiteral("b\n"));
}

TEST(TextOutput, StationWordsAreTranslated)
{
    QTranslator chinese;
    // Asserted before the translator is installed, so a failed load leaves nothing behind in the
    // application.
    ASSERT_TRUE(chinese.load(QStringLiteral(EMBERVOX_QM_PATH))) << EMBERVOX_QM_PATH;
    QCoreApplication::installTranslator(&chinese);
    testsupport::TempAppDir appDir;
    TestCtrl ctrl;
    ctrl.forwardToBase = {QStringLiteral("SetResult")};
    ctrl.SetMultipleBurn(true);
    QSignalSpy texts(&ctrl, &BurnCtrl::SignalInsertPlainText);
    for (int code : {0, -2, -3, 17}) {
        ctrl.SetResult(code);
    }
    // The translator applies to the whole application. It is removed before the check, so the
    // English words expected by other tests come back even if this one fails.
    QCoreApplication::removeTranslator(&chinese);
    QStringList words;
    for (const auto& t : texts) {
        words << t.at(0).toString();
    }
    EXPECT_EQ(words, (QStringList{QStringLiteral("通过"), QStringLiteral("进行中"), QStringLiteral("等待"),
                                  QStringLiteral("失败")}));
}

// Prepares a connected controller with two listed images and a settings file that turns on the die
// id, with the real burn, connect and result code behind it.
class BurnRecord : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The settings are written before the controller is made, so they are in place whenever it
        // reads them. The folder is created first because QFile does not create missing folders.
        QFile settings(GetChipSettingPath());
        QDir().mkpath(QFileInfo(settings).absolutePath());
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("[save_log_config]\nSAVE_DIEID=1\n");
        settings.close();
        ctrl = std::make_unique<TestCtrl>();
        ctrl->forwardToBase = {QStringLiteral("SetResult"), QStringLiteral("StartBurn"),
                               QStringLiteral("StartConnect"), QStringLiteral("KillAllTimer")};
        ctrl->UseShortDelays();
        ctrl->SetComNum(5);
        const QString image = appDir.writeFile(QStringLiteral("a.bin"), QByteArray(100, 'x'));
        // Both entries point to the same 100-byte file but carry different names, so the record
        // can only show b.bin if it uses the given name and not the path.
        ctrl->binFileMap = {{0, enginetest::ImageInfo(image, QStringLiteral("a.bin"))},
                            {1, enginetest::ImageInfo(image, QStringLiteral("b.bin"))}};
        ctrl->filePathMap = {{0, image}};
        ctrl->fileTypeMap = {{0, 1}};
        // Without this the check before a burn refuses with 3215, as RefusedBurnsChangeNothing
        // shows.
        ctrl->connected = true;
    }

    testsupport::TempAppDir appDir;
    std::unique_ptr<TestCtrl> ctrl;
};

TEST_F(BurnRecord, BurnStartAndResultFillOneRecord)
{
    QSignalSpy ranges(ctrl.get(), &BurnCtrl::SignalSetProgressRange);
    ASSERT_EQ(ctrl->StartBurn(), 0);
    EXPECT_EQ(ctrl->GetState(), 9);
    ASSERT_EQ(ranges.count(), 1);
    // The second argument is the upper end of the progress range, 32767.
    EXPECT_EQ(ranges.at(0).at(1).toInt(), 0x7FFF);
    ctrl->SetResult(0);
    const QStringList lines = RecordText(*ctrl).split(QLatin1Char('\n'));
    const int at = lines.indexOf(QStringLiteral("烧写bin文件："));
    ASSERT_GE(at, 0) << RecordText(*ctrl).toStdString();
    // The two lines right after the heading must be the images, each as its index, a dot and its
    // name, in index order.
    EXPECT_EQ(lines.mid(at + 1, 2), (QStringList{QStringLiteral("0.a.bin"), QStringLiteral("1.b.bin")}));
    EXPECT_TRUE(lines.contains(QStringLiteral("COM口：COM5")));
    EXPECT_TRUE(lines.contains(kResultLabel + QStringLiteral("成功")));
    // value(0) gives an empty string if the line is missing, so the pattern below fails with a
    // message and nothing is read out of range.
    const QString timeLine = lines.filter(QStringLiteral("烧写时间：")).value(0);
    // Start and end time are joined by a tilde, each as year-month-day-hour:minute:second. The
    // anchors reject extra text on either side.
    EXPECT_TRUE(timeLine.contains(QRegularExpression(
        QStringLiteral("^烧写时间：\\d{4}-\\d\\d-\\d\\d-\\d\\d:\\d\\d:\\d\\d~\\d{4}-\\d\\d-\\d\\d-\\d\\d:\\d\\d:\\d\\d$"))))
        << timeLine.toStdString();
}

TEST_F(BurnRecord, ANewBurnNeverRepeatsThePreviousDieId)
{
    ctrl->optLog->SetDieId(QStringLiteral("0x1234"));
    ctrl->SetResult(0);
    EXPECT_TRUE(RecordText(*ctrl).contains(QStringLiteral("dieId：0x1234\n")));
    // StartConnect is forwarded in this fixture, and the real one has to drop the old die id. The
    // log keeps both records, so 0x1234 must still be counted once and the second record must have
    // an empty die id line.
    ctrl->StartConnect();
    ctrl->SetResult(5);
    EXPECT_EQ(RecordText(*ctrl).count(QStringLiteral("dieId：0x1234\n")), 1);
    EXPECT_TRUE(RecordText(*ctrl).contains(QStringLiteral("dieId：\n")));
}

TEST_F(BurnRecord, RefusedBurnsChangeNothing)
{
    struct Case {
        bool connected;
        int state;
        bool emptyImage;
        int code;
    };
    const QString image = ctrl->filePathMap.value(0);
    const QString empty = appDir.writeFile(QStringLiteral("empty.bin"), QByteArray());
    // The cases are, in order: not connected, two busy states, an empty image, and a burn that may
    // start. The refusals differ by code: 3215, 8 and 51.
    for (const Case c : {Case{false, 7, false, 3215}, Case{true, 10, false, 8}, Case{true, 14, false, 8},
                         Case{true, 7, true, 51}, Case{true, 7, false, 0}}) {
        ctrl->connected = c.connected;
        ctrl->SetState(c.state);
        ctrl->filePathMap = {{0, c.emptyImage ? empty : image}};
        EXPECT_EQ(ctrl->CheckBeforeBurn(), c.code) << c.state;
        // The size is compared only where the check gets as far as the image: 100 bytes for the
        // accepted one and 0 for the empty file.
        if (c.code == 0 || c.code == 51) {
            EXPECT_EQ(ctrl->currentFileSize, c.code == 0 ? 100 : 0);
        }
    }
    ctrl->filePathMap.clear();
    EXPECT_EQ(ctrl->CheckBeforeBurn(), 51);  // no path at all
    ctrl->SetState(10);
    // StartBurn passes on the refusal code, and the state must stay 10 instead of moving to 9 as
    // for an accepted burn.
    EXPECT_EQ(ctrl->StartBurn(), 8);
    EXPECT_EQ(ctrl->GetState(), 10);
}

}  // namespace
