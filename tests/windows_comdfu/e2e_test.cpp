// End to end: the window offscreen drives the real two-stage controller. The board simulator plays the
// board's serial side on a pseudo-terminal (COM7) and a simulated USB DFU board appears once the
// simulator receives the switch to DFU. A user loads a package and starts: the loader reaches the
// serial side, the other images the USB board's flash byte for byte, and the window ends with the
// success banner; a failing DFU block ends with the failure banner. A list the burn-list check refuses
// is refused with a box before either side of the board. With EMBERVOX_SCREENSHOT_DIR set the window
// after its burn is saved there as comdfu.png.
#include "comdfu_fixture.h"
#include "comdfuwindow_fixtures.h"

#include "controllers/comdfu/comdfuregistration.h"
#include "common/burnrecords.h"
#include "common/comdfuwaits.h"
#include "common/refusedlists.h"
#include "engine/burnctrlfactory.h"
#include "engine/messageids.h"
#include "foundation/dataconvert.h"
#include "foundation/fwpkg_writer.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>

namespace comdfuwintest {
namespace {

using BurnCtrlComDfuClass::BurnCtrlComDfu;
constexpr int kBurnWaitMs = 30000;

class ComDfuWindowE2e : public comdfutest::ComDfuFixture {
protected:
    void SetUp() override
    {
        ComDfuFixture::SetUp();
        // The real controller, with the stages' fixed pauses shrunk.
        BurnCtrlFactory::RegisterCreator(ControllerKind::ComDfu, [this](int chip) -> BurnCtrl* {
            auto* ctrl = new BurnCtrlComDfu(chip);
            TimeoutTable serialWaits = testsupport::ShortSerialStageWaits();
            if (shippedSwitchPause) {
                serialWaits.familyDelays.remove(QString::fromLatin1(WifiDelay::kSwitchDfuPause.name));
            }
            ctrl->SerialStage()->SetTimeoutTable(serialWaits);
            if (ctrl->DfuStage() != nullptr) {
                ctrl->DfuStage()->SetTimeoutTable(dfutest::FastTimeouts());
            }
            return ctrl;
        });
        WriteImages(comdfutest::kDefaultImages);
        package = Path(QStringLiteral("board41.fwpkg"));
        ASSERT_TRUE(CreateFwpkg(rows, package, rows.first().filePath));
        QFile::remove(GetProductConfigPath(kChip));
    }
    // The switch to USB DFU waits the pause the program ships with (the board's answer to it is read
    // within it) instead of a shrunk one that a loaded machine's reply can miss.
    bool shippedSwitchPause = false;

    void TearDown() override
    {
        window.reset();
        BurnCtrlComDfuClass::RegisterComDfuFamily();
        ComDfuFixture::TearDown();
    }

    // The window with the package loaded, which lists `listed` rows (-1: one per image).
    void OpenWindow(int listed = -1)
    {
        window = std::make_unique<Window>(kChip);
        window->FireConfigTimer();
        window->LoadBurnFileToTable(package);
        ASSERT_EQ(window->Model()->rowCount(), listed < 0 ? images.size() : listed);
        window->Child<QComboBox>("comboBoxCom")->setCurrentText(QStringLiteral("COM7"));
        const UsbDeviceInfo board =
            dfutest::BoardIdentity(dfutest::Board(platform::sim::SimDfuBoardConfig::Mode::Dfu, QString()));
        window->Child<QLineEdit>("leVid")->setText(QString::number(board.vid, 16));
        window->Child<QLineEdit>("lePid")->setText(QString::number(board.pid, 16));
    }
    QPushButton* StartButton() const { return window->Child<QPushButton>("btnStartBurn"); }
    bool Burn()
    {
        StartButton()->click();
        EXPECT_EQ(StartButton()->text(), QStringLiteral("Stop burn"));
        return testsupport::WaitFor([&] { return StartButton()->text() == QStringLiteral("Start burn"); },
                                    kBurnWaitMs);
    }

    Prompts prompts;
    QString package;
    std::unique_ptr<Window> window;
};

TEST_F(ComDfuWindowE2e, TheLoaderGoesOverThePortAndTheImagesIntoTheUsbBoardsFlash)
{
    AddUsbBoard();
    StartSerialBoard();
    OpenWindow();
    ASSERT_TRUE(Burn()) << window->LogText().toStdString();

    const QString log = window->LogText();
    EXPECT_TRUE(log.contains(QStringLiteral("All images burnt successfully."))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Burn mode is USB\nErase mode is normal\n")));
    EXPECT_FALSE(log.contains(QStringLiteral("Images burn failed.")));
    EXPECT_EQ(window->Child<QProgressBar>("progressBarReceive")->value(), 0x7FFF);
    const QList<QJsonObject> files = Journal(QStringLiteral("file"));
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files.first().value(QStringLiteral("sha256")).toString(),
              QString::fromLatin1(QCryptographicHash::hash(contents.at(0), QCryptographicHash::Sha256).toHex()));
    const QByteArray flash = UsbFlash();
    for (int i = 1; i < images.size(); ++i) {
        const QByteArray written = flash.mid(static_cast<int>(images.at(i).address), images.at(i).size);
        EXPECT_TRUE(written == contents.at(i)) << images.at(i).name << " differs from its image";
    }
    EXPECT_EQ(flash.mid(0, 16), usbFlashBefore.mid(0, 16)) << "the loader never reaches the flash";
    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.Boxes().join(QLatin1Char('\n')).toStdString();

    window->resize(900, 640);
    window->show();
    const QPixmap picture = window->grab();
    EXPECT_FALSE(picture.isNull());
    const QString folder = qEnvironmentVariable("EMBERVOX_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        EXPECT_TRUE(picture.save(QDir(folder).filePath(QStringLiteral("comdfu.png"))));
    }
}

// The final reset frame sends the board back to its application; the next burn of the same board
// finds it there, detaches it and waits for it to come back in DFU mode, which takes a while. Both
// burns end with the success banner alone.
TEST_F(ComDfuWindowE2e, TheSameBoardBurnsTwiceTheSecondTimeFromItsApplication)
{
    AddUsbBoard({}, [](platform::sim::SimDfuBoardConfig& c) { c.reenumerateMs = 300; });
    StartSerialBoard();
    OpenWindow();
    for (int burn = 1; burn <= 2; ++burn) {
        SCOPED_TRACE(burn);
        // The pane keeps a limited number of lines: each burn is read from an empty one.
        window->Child<QTextEdit>("textEditReceive")->clear();
        ASSERT_TRUE(Burn()) << window->LogText().toStdString();
        const QString log = window->LogText();
        EXPECT_EQ(log.count(QStringLiteral("All images burnt successfully.")), 1) << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("Images burn failed."))) << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("LIBUSB_ERROR"))) << log.toStdString();
        EXPECT_EQ(window->Child<QProgressBar>("progressBarReceive")->value(), 0x7FFF);
        const QByteArray flash = UsbFlash();
        for (int i = 1; i < images.size(); ++i) {
            EXPECT_TRUE(flash.mid(static_cast<int>(images.at(i).address), images.at(i).size) == contents.at(i))
                << images.at(i).name << " differs from its image";
        }
        // Each burn wrote the images again: the board's own account.
        const QByteArray journal = testsupport::ReadAll(Path(QStringLiteral("usb-journal.jsonl")));
        EXPECT_EQ(journal.count("\"event\":\"image\""), burn * (images.size() - 1)) << journal.toStdString();
        EXPECT_TRUE(testsupport::WaitFor(
            [&] { return usbBoard->CurrentMode() == platform::sim::SimDfuBoardConfig::Mode::Runtime; }, 10000))
            << "the board ends in its application";
    }
    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.Boxes().join(QLatin1Char('\n')).toStdString();
}

TEST_F(ComDfuWindowE2e, AFailingDfuBlockEndsTheBurnWithTheFailureBanner)
{
    AddUsbBoard({QStringLiteral("status@block#1=errWRITE")});
    StartSerialBoard();
    OpenWindow();
    ASSERT_TRUE(Burn()) << window->LogText().toStdString();

    const QString log = window->LogText();
    EXPECT_TRUE(log.contains(QStringLiteral("Images burn failed."))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("All images burnt successfully.")));
    EXPECT_EQ(window->Child<QProgressBar>("progressBarReceive")->value(), 0);
    EXPECT_EQ(Journal(QStringLiteral("file")).size(), 1) << "the serial stage did its part";
}

// The serial side refuses the end of its loader (A5 01): the loader does not run, so the burn ends at
// the refusal, which it names, with one failure banner; the switch of the line settings that follows a
// loader that runs is never sent, and no wait for its answer runs out first.
TEST_F(ComDfuWindowE2e, ARefusedLoaderEndsTheBurnAtTheRefusal)
{
    AddUsbBoard();
    StartSerialBoard({QStringLiteral("--fault"), QStringLiteral("refuse@end#1")});
    OpenWindow();
    ASSERT_TRUE(Burn()) << window->LogText().toStdString();

    const QString log = window->LogText();
    EXPECT_TRUE(log.contains(QStringLiteral("ACK fail return:1"))) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("Images burn failed.")), 1) << log.toStdString();
    EXPECT_LT(log.indexOf(QStringLiteral("ACK fail return:1")), log.indexOf(QStringLiteral("Images burn failed.")))
        << "the banner is the burn's last word\n" << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("End ACK timeout"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("All images burnt successfully.")));
    ASSERT_EQ(Journal(QStringLiteral("fault")).size(), 1) << "the board refused its loader's end";
    for (const QJsonObject& frame : Journal(QStringLiteral("frame"))) {
        EXPECT_NE(frame.value(QStringLiteral("cmd")).toString(), QStringLiteral("0xA55A"))
            << "the line settings were switched after a loader that does not run";
    }
    const QByteArray usbJournal = testsupport::ReadAll(Path(QStringLiteral("usb-journal.jsonl")));
    EXPECT_EQ(usbJournal.count("\"event\":\"image\""), 0) << "nothing reaches the USB side";
    ExpectBurnRecords(1);
}

// The serial side refuses the switch to USB DFU (A5 01): the board will not show on the USB, so the burn
// ends at the refusal, which it names, with one failure banner, and no search for its USB side runs first.
TEST_F(ComDfuWindowE2e, ARefusedSwitchEndsTheBurnAtTheRefusal)
{
    shippedSwitchPause = true;
    AddUsbBoard();
    StartSerialBoard({QStringLiteral("--fault"), QStringLiteral("refuse@dfu")});
    OpenWindow();
    ASSERT_TRUE(Burn()) << window->LogText().toStdString();

    const QString log = window->LogText();
    ASSERT_EQ(Journal(QStringLiteral("fault")).size(), 1) << "the board refused the switch";
    EXPECT_TRUE(log.contains(QStringLiteral("ACK fail return:1"))) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("Images burn failed.")), 1) << log.toStdString();
    EXPECT_LT(log.indexOf(QStringLiteral("ACK fail return:1")), log.indexOf(QStringLiteral("Images burn failed.")))
        << "the banner is the burn's last word\n" << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("No DFU capable USB device available"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("All images burnt successfully.")));
    const QByteArray usbJournal = testsupport::ReadAll(Path(QStringLiteral("usb-journal.jsonl")));
    EXPECT_EQ(usbJournal.count("\"event\":\"image\""), 0) << "nothing reaches the USB side";
    ExpectBurnRecords(1);
}

TEST_F(ComDfuWindowE2e, APortThatDoesNotOpenEndsTheBurnAtOnce)
{
    // Another port is listed; the one typed has no device behind it.
    QFile other(Path(QStringLiteral("COM8")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    OpenWindow();
    // The port fails inside the start itself: the window is idle again when the click returns.
    StartButton()->click();
    EXPECT_EQ(StartButton()->text(), QStringLiteral("Start burn"));
    EXPECT_FALSE(window->burning);
    EXPECT_TRUE(window->LogText().contains(QStringLiteral("Images burn failed."))) << window->LogText().toStdString();
    EXPECT_EQ(prompts.Boxes(), QStringList{QStringLiteral("|Failed to open COM7. Check whether COM is busy or does not exist.")});
}

// Start with a list the burn-list check refuses: a box says why (a loader alone is less than the two
// rows the window needs), and nothing reaches either side of the board: both sides' journals and the
// USB side's flash stay as they were; no burn runs and no record is written.
class ComDfuWindowRefusedList : public ComDfuWindowE2e,
                                public ::testing::WithParamInterface<refusedlists::RefusedList> {};

TEST_P(ComDfuWindowRefusedList, StartRefusesItBeforeEitherSideOfTheBoardAndSoDoesTheControllerPastTheWindow)
{
    AddUsbBoard();
    StartSerialBoard();
    package = Path(QStringLiteral("refused.fwpkg"));
    QMap<int, BinFileInfo> listed;
    ASSERT_TRUE(testsupport::WriteTestPackage(package, GetParam().images, listed));
    ASSERT_NO_FATAL_FAILURE(OpenWindow(listed.size()));
    const QString reason = listed.size() < 2 ? QStringLiteral("At least two partitions must be selected.")
                                             : QLatin1String(GetParam().reason);
    const auto journals = [&] {
        return testsupport::ReadAll(Path(QStringLiteral("journal.jsonl")))
               + testsupport::ReadAll(Path(QStringLiteral("usb-journal.jsonl")));
    };
    const QByteArray journalsBefore = journals();
    const QByteArray flash = UsbFlash();

    StartButton()->click();
    ASSERT_EQ(prompts.Boxes().size(), 1) << prompts.Boxes().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(prompts.Boxes().first().section(QLatin1Char('|'), 1).startsWith(reason))
        << prompts.Boxes().first().toStdString();
    EXPECT_EQ(StartButton()->text(), QStringLiteral("Start burn"));
    EXPECT_FALSE(window->burning);
    EXPECT_FALSE(testsupport::WaitFor([&] { return journals() != journalsBefore; }, 500)) << journals().toStdString();
    EXPECT_EQ(UsbFlash(), flash);
    EXPECT_FALSE(window->LogText().contains(QStringLiteral("All images burnt successfully.")));
    EXPECT_EQ(BurnRecordCount(), 0);

    if (!GetParam().refusedByTheController) {
        return;
    }
    // The same list, started as Start starts it, without the window's check: the controller checks it
    // before the serial side gets its loader, fails the burn with one record that says why, and the USB
    // side never shows.
    BurnCtrl* ctrl = window->burnCtrl;
    ctrl->SetCancelFlag(0);  // the refusal raised it
    ctrl->BuildBurnCmdList(listed);
    ctrl->SetComParams(115200, 8, 0, 0, 0);
    ctrl->SetDfuMode(BurnDlg::BurnDlgComDfu::kAutoDfuMode);
    ctrl->SetComNum(7);
    ctrl->SetUsbDeviceInfo(window->UsbIdentity());
    ctrl->SetLogBurnFile(package);
    ctrl->SetAutoBurn(true);
    ctrl->SetIsSubCtrl(true);
    const QByteArray usbJournal = testsupport::ReadAll(Path(QStringLiteral("usb-journal.jsonl")));
    emit window->SignalSendMsgInBurnDlg(MSG_START_CONNECT, 0, 0);
    emit window->SignalSendMsgInBurnDlg(MSG_INIT_BURN_CMD, 0, 0);
    ASSERT_TRUE(testsupport::WaitFor([&] { return BurnRecordCount() > 0; }, kBurnWaitMs)) << window->LogText().toStdString();
    EXPECT_FALSE(testsupport::WaitFor([&] { return BurnRecordCount() > 1; }, 500));
    const QList<recordstest::BurnRecord> records = recordstest::ReadBurnRecords(app.path());
    ASSERT_EQ(records.size(), 1);
    EXPECT_TRUE(records.first().result.startsWith(QStringLiteral("失败"))) << records.first().result.toStdString();
    EXPECT_TRUE(records.first().reason.startsWith(reason)) << records.first().reason.toStdString();
    EXPECT_TRUE(window->LogText().contains(reason)) << window->LogText().toStdString();
    const QByteArray serial = testsupport::ReadAll(Path(QStringLiteral("journal.jsonl")));
    EXPECT_FALSE(serial.contains("block")) << serial.constData();
    EXPECT_EQ(testsupport::ReadAll(Path(QStringLiteral("usb-journal.jsonl"))), usbJournal);
    EXPECT_EQ(UsbFlash(), flash);
    EXPECT_FALSE(window->LogText().contains(QStringLiteral("All images burnt successfully.")));
}

INSTANTIATE_TEST_SUITE_P(Lists, ComDfuWindowRefusedList, ::testing::ValuesIn(refusedlists::All()),
                         [](const ::testing::TestParamInfo<refusedlists::RefusedList>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace comdfuwintest
