// End to end: the window offscreen drives the real two-stage controller. The board simulator plays the
// board's serial side on a pseudo-terminal (COM7) and a simulated USB DFU board appears once the
// simulator receives the switch to DFU. A user loads a package and starts: the loader reaches the
// serial side, the other images the USB board's flash byte for byte, and the window ends with the
// success banner; a failing DFU block ends with the failure banner. With EMBERVOX_SCREENSHOT_DIR set
// the window after its burn is saved there as comdfu.png.
#include "comdfu_fixture.h"
#include "comdfuwindow_fixtures.h"

#include "controllers/comdfu/comdfuregistration.h"
#include "common/comdfuwaits.h"
#include "engine/burnctrlfactory.h"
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
        BurnCtrlFactory::RegisterCreator(ControllerKind::ComDfu, [](int chip) -> BurnCtrl* {
            auto* ctrl = new BurnCtrlComDfu(chip);
            ctrl->SerialStage()->SetTimeoutTable(testsupport::ShortSerialStageWaits());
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
    void TearDown() override
    {
        window.reset();
        BurnCtrlComDfuClass::RegisterComDfuFamily();
        ComDfuFixture::TearDown();
    }

    void OpenWindow()
    {
        window = std::make_unique<Window>(kChip);
        window->FireConfigTimer();
        window->LoadBurnFileToTable(package);
        ASSERT_EQ(window->Model()->rowCount(), images.size());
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
    EXPECT_EQ(flash.mid(0, 16), QByteArray(16, '\xFF')) << "the loader never reaches the flash";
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

}  // namespace
}  // namespace comdfuwintest
