// One board through both stages: the loader over the pseudo-terminal, the switch, the images over USB
// DFU, one progress run and the DFU stage's result as the composite's; each stage's failures; images
// taken from the decrypted image in memory; a station going on to its next board.
#include "comdfu_fixture.h"

#include "controllers/dfu/burnctrldfu.h"
#include "foundation/dfuclaims.h"
#include "sim/simdfuboard.h"

#include <QCryptographicHash>
#include <QFile>

namespace comdfutest {
namespace {

constexpr int kProgressFull = 0x7fff;
constexpr int kUsbFailure = 74;

QString Sha256Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Progress never goes back before it first reaches the end (a stage's reset after the result may
// clear the bar).
void ExpectOneProgressRun(const QList<int>& progress)
{
    ASSERT_FALSE(progress.isEmpty());
    int last = 0;
    bool reachedEnd = false;
    for (int value : progress) {
        if (reachedEnd) {
            break;
        }
        EXPECT_GE(value, last) << "progress went back";
        last = value;
        reachedEnd = value == kProgressFull;
    }
    EXPECT_TRUE(reachedEnd);
}

class ComDfuRoad : public ComDfuFixture {};

TEST_F(ComDfuRoad, TheLoaderGoesOverTheSerialPortAndTheImagesOverDfuInOneProgressRun)
{
    WriteImages(kDefaultImages);
    AddUsbBoard();
    ASSERT_NO_FATAL_FAILURE(StartSerialBoard());
    MakeComposite();
    Start();
    ASSERT_EQ(WaitResult(), 0) << recorder->StageText(0).toStdString() << recorder->StageText(1).toStdString();

    // The serial board received the loader, and then the switch.
    QList<QJsonObject> files = Journal(QStringLiteral("file"));
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files.first().value(QStringLiteral("target")).toString(), QStringLiteral("loader"));
    EXPECT_EQ(files.first().value(QStringLiteral("sha256")).toString(), Sha256Hex(contents.at(0)));
    bool switched = false;
    for (const QJsonObject& frame : Journal(QStringLiteral("frame"))) {
        switched = switched || frame.value(QStringLiteral("cmd")).toString().compare(QLatin1String("0xE11E"), Qt::CaseInsensitive) == 0;
    }
    EXPECT_TRUE(switched);
    // Everything but the loader went to the USB board's flash.
    const QByteArray flash = UsbFlash();
    for (int i = 1; i < images.size(); ++i) {
        EXPECT_EQ(flash.mid(static_cast<int>(images.at(i).address), images.at(i).size), contents.at(i)) << images.at(i).name;
    }
    EXPECT_EQ(flash.mid(0, 16), usbFlashBefore.mid(0, 16)) << "the loader must not reach the flash";
    ExpectOneProgressRun(recorder->Progress());
    // The serial stage's share ends where the DFU stage starts counting.
    EXPECT_EQ(ctrl->ActiveStageIndex(), BurnCtrlComDfuClass::BurnCtrlComDfu::kDfuStage);
    EXPECT_EQ(recorder->Results(), QList<int>{0});
    ExpectBurnRecords(1);
}

TEST_F(ComDfuRoad, AnEncryptedPackageIsBurnedFromItsDecryptedImageInBothStages)
{
    // The rows point into the decrypted package held in memory; the files on disk hold other bytes.
    WriteImages(kDefaultImages);
    QByteArray decrypted;
    for (int i = 0; i < rows.size(); ++i) {
        rows[i].fileIndex = QString::number(decrypted.size());
        decrypted += contents.at(i);
        QFile file(rows[i].filePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(contents.at(i).size(), '\x5C'));
    }
    AddUsbBoard();
    ASSERT_NO_FATAL_FAILURE(StartSerialBoard());
    MakeComposite();
    ctrl->SetUseMemoryImage(true);
    ctrl->SetMemoryImageData(reinterpret_cast<uint8_t*>(decrypted.data()));
    ctrl->SetMemoryImageSize(decrypted.size());
    ctrl->BuildBurnCmdList(rows);
    Start();
    ASSERT_EQ(WaitResult(), 0) << recorder->StageText(0).toStdString() << recorder->StageText(1).toStdString();

    const QList<QJsonObject> files = Journal(QStringLiteral("file"));
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files.first().value(QStringLiteral("sha256")).toString(), Sha256Hex(contents.at(0)));
    const QByteArray flash = UsbFlash();
    for (int i = 1; i < images.size(); ++i) {
        EXPECT_EQ(flash.mid(static_cast<int>(images.at(i).address), images.at(i).size), contents.at(i)) << images.at(i).name;
    }
}

TEST_F(ComDfuRoad, ASerialBoardThatRefusesTheHandshakeEndsTheBurnWithTheSerialStagesCode)
{
    WriteImages(kDefaultImages);
    AddUsbBoard();
    ASSERT_NO_FATAL_FAILURE(StartSerialBoard({QStringLiteral("--fault"), QStringLiteral("refuse@hs")}));
    MakeComposite();
    // The composite's connect time-out (the command line's -timeout:) bounds the serial stage's wait.
    ctrl->SetConnectTimeout(1500);
    Start();
    const int code = WaitResult();
    EXPECT_NE(code, 0) << recorder->StageText(0).toStdString();
    EXPECT_NE(code, -100) << recorder->StageText(0).toStdString();
    EXPECT_EQ(code, ctrl->SerialStage()->GetResult());
    EXPECT_EQ(ctrl->ActiveStageIndex(), BurnCtrlComDfuClass::BurnCtrlComDfu::kSerialStage);
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("usb-present"))));
    ExpectBurnRecords(1);
}

TEST_F(ComDfuRoad, AFailedDfuBlockEndsTheBurnWithTheDfuStagesCode)
{
    WriteImages(kDefaultImages);
    AddUsbBoard({QStringLiteral("status@block#1=errWRITE")});
    ASSERT_NO_FATAL_FAILURE(StartSerialBoard());
    MakeComposite();
    Start();
    EXPECT_EQ(WaitResult(), kUsbFailure) << recorder->StageText(1).toStdString();
    EXPECT_EQ(ctrl->DfuStage()->GetResult(), kUsbFailure);
    ExpectBurnRecords(1);
    EXPECT_EQ(recorder->Results(), QList<int>{kUsbFailure});
}

TEST_F(ComDfuRoad, ADfuBoardThatNeverAppearsEndsTheBurnWithTheDfuStagesCode)
{
    WriteImages(kDefaultImages);
    AddUsbBoard();
    ASSERT_NO_FATAL_FAILURE(StartSerialBoard({}, false));  // the switch reaches the board, but nothing appears on USB
    MakeComposite();
    Start();
    EXPECT_EQ(WaitResult(1, 30000), kUsbFailure) << recorder->StageText(1).toStdString();
    EXPECT_TRUE(recorder->StageText(1).contains(QStringLiteral("No DFU capable USB device available")));
    ExpectBurnRecords(1);
}

TEST_F(ComDfuRoad, AStationGoesBackToTheSerialStageForItsNextBoard)
{
    WriteImages(kDefaultImages);
    AddUsbBoard();
    ASSERT_NO_FATAL_FAILURE(StartSerialBoard());
    MakeComposite(true);
    Start();
    ASSERT_EQ(WaitResult(1), 0) << recorder->StageText(1).toStdString();
    // The window empties the claims at a batch end; the board stays in place and is not taken again.
    ClearDfuDeviceClaims();
    EXPECT_EQ(WaitResult(2, 800), -100) << "the board in place is burnt once";
    EXPECT_EQ(Journal(QStringLiteral("file")).size(), 1);
    // The board leaves (its USB side goes with its present file); the simulated board then plays the
    // next one: the serial stage opens the port again, sends the loader and switches again.
    QFile::remove(Path(QStringLiteral("usb-present")));
    ASSERT_EQ(WaitResult(2), 0) << testsupport::ReadAll(Path(QStringLiteral("usb-journal.jsonl"))).right(3000).constData();
    EXPECT_EQ(Journal(QStringLiteral("file")).size(), 2);
    EXPECT_GE(Journal(QStringLiteral("host-open")).size(), 2);
    Stop();
    ASSERT_TRUE(testsupport::WaitFor([&] { return !ctrl->IsBusy(); }, 5000))
        << ctrl->SerialStage()->IsBusy() << ctrl->SerialStage()->GetState() << ctrl->DfuStage()->IsBusy() << ctrl->IsConnected();
    ExpectBurnRecords(recorder->Results().size());
}

}  // namespace
}  // namespace comdfutest
