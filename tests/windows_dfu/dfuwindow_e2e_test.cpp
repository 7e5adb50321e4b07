// End to end: the USB DFU window offscreen with the real DFU controller against a simulated board of a
// bench (what EMBERVOX_SIM installs). The board runs its application behind a HID interface: the window
// lists it, Start sends the switch report, the board comes back in DFU mode and takes the images,
// which `cmp` finds in its flash mirror. A write error ends in the failure banner. Start with a list the
// burn-list check refuses is refused with a box before the board.
#include "common/burnrecords.h"
#include "common/refusedlists.h"
#include "common/test_support.h"
#include "controllers/dfu/dfuregistration.h"
#include "engine/burnctrl.h"
#include "engine/burnctrlfactory.h"
#include "engine/messageids.h"
#include "engine/timeouttable.h"
#include "foundation/chiptype.h"
#include "foundation/fwpkg_writer.h"
#include "mainwindow/comboboxcom.h"
#include "platform/prompt.h"
#include "sim/simbench.h"
#include "sim/simservices.h"
#include "windows/dfu/burndlgdfu.h"

#include <QComboBox>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPixmap>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>

namespace {

struct Image {
    const char* name;
    uint32_t address;
    int size;
};
const Image kApp = {"app.bin", 0x10000, 20000};
const Image kData = {"data.bin", 0x30000, 4096};

QByteArray Bytes(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 7 + seed * 11 + i / 251) & 0xFF);
    }
    return bytes;
}

TimeoutTable Fast()
{
    TimeoutTable t;
    const QList<QPair<const char*, int>> delays = {
        {"dfu.hidWriteWait", 200},  {"dfu.hidReplyWait", 500},  {"dfu.hidReplyRetry", 1}, {"dfu.hidOpenRetry", 5},
        {"dfu.statusTimeout", 400}, {"dfu.openRetry", 2},       {"dfu.reprobeWait", 20},  {"dfu.reconnectPause", 150},
        {"dfu.searchInterval", 10}, {"dfu.manifestRepoll", 5},  {"dfu.appReturnCheck", 10},
    };
    for (const auto& d : delays) {
        t.familyDelays.insert(QString::fromLatin1(d.first), d.second);
    }
    t.dfuAfterFailureDelayMs = 10;
    return t;
}

class DfuWindowE2e : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.writeFile(QStringLiteral("configure/config_all_chip_type.ini"),
                      "[ZOQCHIPTYPECONFIG]\nTRANSLATE=0\nCONFIG_ID_NUM=2\nCONFIG_ID1=10\nCHIP_NAME1=dfu10\n"
                      "BAUND_RATE1=115200\nCONFIG_ID2=14\nCHIP_NAME2=dfu14\nBAUND_RATE2=115200\n");
        app.writeFile(QStringLiteral("configure/config_chip_type.ini"), "[ChipType]\nCurrentChipTypeId=10\n");
        LoadChipTypeTable();
        LoadCurrentChipType();
        BurnCtrlDfuClass::RegisterDfuFamily();
        platform::SetPrompt(&prompts);
    }
    void TearDown() override
    {
        window.reset();
        platform::SetPrompt(nullptr);
        platform::sim::RemoveSimulatedServices();
    }

    void OpenWith(const QByteArray& boardKeys, int chipType = 10)
    {
        testsupport::WriteUsedFlash(app.path() + QStringLiteral("/board.flash"), 0x80000, 10);  // a used board
        const QString bench = app.writeFile(
            QStringLiteral("bench.ini"),
            "[board]\ntype = usbdfu\nstart = runtime\nserial = 0123456789ABCDEF\nport = 1-1\nproduct = Board\n"
            "flash = board.flash\nflash_size = 0x80000\nkeep_flash = yes\njournal = board.jsonl\nreenumerate_ms = 20\n" +
                boardKeys + "\n");
        platform::sim::Bench loaded;
        QString error;
        ASSERT_TRUE(platform::sim::LoadBench(bench, loaded, error)) << error.toStdString();
        ASSERT_TRUE(platform::sim::InstallSimulatedServices(loaded, error)) << error.toStdString();
        g_currentChipTypeId = chipType;
        window = std::make_unique<BurnDlg::BurnDlgDfu>(chipType);
        ASSERT_NE(window->Controller(), nullptr);
        window->Controller()->SetTimeoutTable(Fast());
    }

    QString Package(const QList<Image>& images)
    {
        BinFileMap map;
        for (const Image& image : images) {
            BinFileInfo info;
            info.filePath = app.writeFile(QStringLiteral("files/") + QLatin1String(image.name),
                                          Bytes(image.size, static_cast<int>(image.address >> 12)));
            info.fileName = QString::fromLatin1(image.name);
            info.fileIndex = QStringLiteral("0");
            info.fileSize = QString::number(image.size);
            info.burnAddr = QStringLiteral("0x") + QString::number(image.address, 16);
            info.burnSize = info.fileSize;
            info.fileType = 1;
            map.insert(map.size(), info);
        }
        const QString package = app.path() + QStringLiteral("/files/board.fwpkg");
        EXPECT_TRUE(CreateFwpkg(map, package, map.first().filePath));
        return package;
    }

    bool InFlash(const Image& image) const
    {
        QProcess cmp;
        cmp.start(QStringLiteral("cmp"),
                  {QStringLiteral("-n"), QString::number(image.size), app.path() + QStringLiteral("/files/") + image.name,
                   app.path() + QStringLiteral("/board.flash"), QStringLiteral("0"), QString::number(image.address)});
        return cmp.waitForFinished(10000) && cmp.exitStatus() == QProcess::NormalExit && cmp.exitCode() == 0;
    }

    // Chooses the listed board (plain DFU), starts and waits for the end of the run.
    void BurnThroughTheList(const QList<Image>& images)
    {
        auto* list = window->findChild<BurnDlg::ComboBoxCom*>(QStringLiteral("comboBoxCom"));
        ASSERT_NE(list, nullptr);
        emit list->Clicked();
        ASSERT_EQ(list->count(), 1);
        EXPECT_EQ(list->currentText(), QStringLiteral("Board (vid: 0xfff0, pid: 0x1, usage: 0x1, usage page: 0xff00)"));
        Burn(images);
    }
    void Burn(const QList<Image>& images)
    {
        window->LoadBurnFileToTable(Package(images));
        button = window->findChild<QPushButton*>(QStringLiteral("btnStartBurn"));
        button->click();
        ASSERT_EQ(button->text(), QStringLiteral("Stop burn")) << Log().toStdString();
        ASSERT_TRUE(testsupport::WaitFor([&] { return !window->IsRunning(); }, 60000)) << Log().toStdString();
        EXPECT_EQ(button->text(), QStringLiteral("Start burn"));
    }
    QString Log() const { return window->findChild<QTextEdit*>(QStringLiteral("textEditReceive"))->toPlainText(); }
    int Progress() const { return window->findChild<QProgressBar*>(QStringLiteral("progressBarReceive"))->value(); }

    testsupport::TempAppDir app;
    platform::ScriptedPrompt prompts;
    std::unique_ptr<BurnDlg::BurnDlgDfu> window;
    QPushButton* button = nullptr;
};

TEST_F(DfuWindowE2e, TheListedBoardIsBurntThroughItsHidSwitch)
{
    // The board reboots into its application after the image, as plain DFU boards do.
    ASSERT_NO_FATAL_FAILURE(OpenWith("manifest_tolerant = no"));
    ASSERT_NO_FATAL_FAILURE(BurnThroughTheList({kApp}));
    EXPECT_TRUE(Log().contains(QStringLiteral("All images burnt successfully."))) << Log().toStdString();
    EXPECT_FALSE(Log().contains(QStringLiteral("Images burn failed.")));
    EXPECT_EQ(Progress(), BurnDlg::BurnDlgDfu::kProgressMax);
    EXPECT_TRUE(InFlash(kApp));
    EXPECT_TRUE(prompts.messages.isEmpty());

    // With EMBERVOX_SCREENSHOT_DIR set the window is saved there as dfu.png for the README.
    window->resize(700, 600);
    window->show();
    const QPixmap picture = window->grab();
    EXPECT_FALSE(picture.isNull());
    const QString folder = qEnvironmentVariable("EMBERVOX_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        EXPECT_TRUE(picture.save(QDir(folder).filePath(QStringLiteral("dfu.png"))));
    }
}

TEST_F(DfuWindowE2e, TypedIdsFindABoardAlreadyInDfuModeAndEveryImageIsBurnt)
{
    ASSERT_NO_FATAL_FAILURE(OpenWith("start = dfu", 14));
    window->findChild<QComboBox*>(QStringLiteral("cbDfuMode"))->setCurrentText(QStringLiteral("Auto dfu"));
    window->findChild<QLineEdit*>(QStringLiteral("leVid"))->setText(QStringLiteral("FFF0"));
    window->findChild<QLineEdit*>(QStringLiteral("lePid"))->setText(QStringLiteral("0001"));
    ASSERT_NO_FATAL_FAILURE(Burn({kApp, kData}));
    EXPECT_TRUE(Log().contains(QStringLiteral("All images burnt successfully."))) << Log().toStdString();
    EXPECT_TRUE(InFlash(kApp));
    EXPECT_TRUE(InFlash(kData));
}

// Automatic DFU: the board takes its image in DFU mode and, not being manifestation-tolerant, is reset
// into its application right after it, which is the end the run is after; the next burn finds it there,
// detaches it and waits for it to come back in DFU mode, which takes a while. Both burns end with the
// success banner alone.
TEST_F(DfuWindowE2e, AutomaticDfuBurnsTheSameBoardTwiceTheSecondTimeFromItsApplication)
{
    ASSERT_NO_FATAL_FAILURE(OpenWith("start = dfu\nmanifest_tolerant = no\nreenumerate_ms = 300", 14));
    window->findChild<QComboBox*>(QStringLiteral("cbDfuMode"))->setCurrentText(QStringLiteral("Auto dfu"));
    window->findChild<QLineEdit*>(QStringLiteral("leVid"))->setText(QStringLiteral("FFF0"));
    window->findChild<QLineEdit*>(QStringLiteral("lePid"))->setText(QStringLiteral("0001"));
    for (int burn = 1; burn <= 2; ++burn) {
        SCOPED_TRACE(burn);
        // The pane keeps a limited number of lines: each burn is read from an empty one.
        window->findChild<QTextEdit*>(QStringLiteral("textEditReceive"))->clear();
        ASSERT_NO_FATAL_FAILURE(Burn({kApp}));
        const QString log = Log();
        EXPECT_EQ(log.count(QStringLiteral("All images burnt successfully.")), 1) << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("Images burn failed."))) << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("LIBUSB_ERROR"))) << log.toStdString();
        EXPECT_EQ(Progress(), BurnDlg::BurnDlgDfu::kProgressMax);
        EXPECT_TRUE(InFlash(kApp));
        const QByteArray journal = testsupport::ReadAll(app.path() + QStringLiteral("/board.jsonl"));
        EXPECT_EQ(journal.count("\"event\":\"image\""), burn) << journal.toStdString();
        EXPECT_TRUE(journal.trimmed().split('\n').last().contains("\"runtime\""))
            << "the board ends in its application";
    }
    EXPECT_TRUE(prompts.messages.isEmpty());
}

// A window waits for a board that does not come back after its detach: that is no failure until the
// user stops the run, which ends it with a line and the failure banner.
TEST_F(DfuWindowE2e, ABoardThatNeverComesBackIsSearchedForUntilStop)
{
    ASSERT_NO_FATAL_FAILURE(OpenWith("start = runtime\nfault = noreturn", 14));
    window->findChild<QComboBox*>(QStringLiteral("cbDfuMode"))->setCurrentText(QStringLiteral("Auto dfu"));
    window->findChild<QLineEdit*>(QStringLiteral("leVid"))->setText(QStringLiteral("FFF0"));
    window->findChild<QLineEdit*>(QStringLiteral("lePid"))->setText(QStringLiteral("0001"));
    window->LoadBurnFileToTable(Package({kApp}));
    button = window->findChild<QPushButton*>(QStringLiteral("btnStartBurn"));
    button->click();
    ASSERT_TRUE(testsupport::WaitFor([&] { return Log().contains(QStringLiteral("Lost device after RESET?")); }))
        << Log().toStdString();
    // The search goes on for a while (each pass 10 ms here): the run is still waiting for its board.
    EXPECT_FALSE(testsupport::WaitFor([&] { return !window->IsRunning(); }, 500)) << Log().toStdString();
    EXPECT_FALSE(Log().contains(QStringLiteral("Images burn failed."))) << Log().toStdString();
    EXPECT_EQ(button->text(), QStringLiteral("Stop burn"));

    button->click();
    ASSERT_TRUE(testsupport::WaitFor([&] { return !window->IsRunning(); })) << Log().toStdString();
    EXPECT_TRUE(Log().contains(QStringLiteral("Burn stopped."))) << Log().toStdString();
    EXPECT_EQ(Log().count(QStringLiteral("Images burn failed.")), 1) << Log().toStdString();
    EXPECT_FALSE(Log().contains(QStringLiteral("All images burnt successfully.")));
    EXPECT_EQ(button->text(), QStringLiteral("Start burn"));
}

TEST_F(DfuWindowE2e, AWriteErrorShowsTheFailureBannerAndGivesStartBack)
{
    ASSERT_NO_FATAL_FAILURE(OpenWith("fault = status@block#2=errWRITE"));
    ASSERT_NO_FATAL_FAILURE(BurnThroughTheList({kApp, kData}));
    EXPECT_TRUE(Log().contains(QString(54, QLatin1Char('=')) + QStringLiteral("\nImages burn failed.\n")))
        << Log().toStdString();
    EXPECT_FALSE(Log().contains(QStringLiteral("All images burnt successfully.")));
    EXPECT_EQ(Progress(), 0);
    EXPECT_FALSE(InFlash(kData));
    // The controller is idle again: a second start searches afresh instead of being taken as a stop.
    ASSERT_TRUE(testsupport::WaitFor([&] { return !window->Controller()->IsStarted(); }, 5000));
}

// Start with a list the burn-list check refuses: a box says why, no burn runs, and nothing reaches the
// board (its journal and its flash stay as they were); no record is written. Past the window, the
// controller refuses a list that would harm the board by itself.
class DfuWindowRefusedList : public DfuWindowE2e, public ::testing::WithParamInterface<refusedlists::RefusedList> {};

TEST_P(DfuWindowRefusedList, StartRefusesItBeforeTheBoardAndSoDoesTheControllerPastTheWindow)
{
    ASSERT_NO_FATAL_FAILURE(OpenWith("start = dfu", 14));
    window->findChild<QComboBox*>(QStringLiteral("cbDfuMode"))->setCurrentText(QStringLiteral("Auto dfu"));
    window->findChild<QLineEdit*>(QStringLiteral("leVid"))->setText(QStringLiteral("FFF0"));
    window->findChild<QLineEdit*>(QStringLiteral("lePid"))->setText(QStringLiteral("0001"));
    const QString package = app.path() + QStringLiteral("/refused.fwpkg");
    BinFileMap rows;
    ASSERT_TRUE(testsupport::WriteTestPackage(package, GetParam().images, rows));
    window->LoadBurnFileToTable(package);
    const QString flash = app.path() + QStringLiteral("/board.flash");
    const QString journal = app.path() + QStringLiteral("/board.jsonl");
    const QByteArray flashBefore = testsupport::ReadAll(flash);
    const QByteArray journalBefore = testsupport::ReadAll(journal);

    button = window->findChild<QPushButton*>(QStringLiteral("btnStartBurn"));
    button->click();
    ASSERT_EQ(prompts.messages.size(), 1) << prompts.Texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(prompts.messages.first().text.startsWith(QLatin1String(GetParam().reason)))
        << prompts.messages.first().text.toStdString();
    EXPECT_EQ(button->text(), QStringLiteral("Start burn"));
    EXPECT_FALSE(window->IsRunning());
    EXPECT_FALSE(testsupport::WaitFor(
        [&] { return window->Controller()->IsStarted() || testsupport::ReadAll(journal) != journalBefore; }, 500))
        << testsupport::ReadAll(journal).toStdString();
    EXPECT_EQ(testsupport::ReadAll(flash), flashBefore);
    EXPECT_FALSE(Log().contains(QStringLiteral("All images burnt successfully."))) << Log().toStdString();
    EXPECT_TRUE(recordstest::ReadBurnRecords(app.path()).isEmpty());

    if (!GetParam().refusedByTheController) {
        return;
    }
    // The same list, started as Start starts it, without the window's check: the controller checks it
    // before the board's first frame, fails the burn with one record that says why, and the board takes
    // no frame.
    BurnCtrl* ctrl = window->Controller();
    ctrl->SetCancelFlag(0);  // the refusal raised it
    ctrl->BuildBurnCmdList(rows);
    ctrl->SetComParams(115200, 8, 0, 0, 0);
    ctrl->SetDfuMode(BurnDlg::BurnDlgDfu::kModeAutoDfu);
    UsbDeviceInfo device;
    device.vid = 0xFFF0;
    device.pid = 0x0001;
    ctrl->SetUsbDeviceInfo(device);
    ctrl->SetLogBurnFile(package);
    ctrl->SetAutoBurn(true);
    emit window->SignalSendMsgInBurnDlg(MSG_START_CONNECT, 0, 0);
    emit window->SignalSendMsgInBurnDlg(MSG_INIT_BURN_CMD, 0, 0);
    const auto records = [&] { return recordstest::ReadBurnRecords(app.path()); };
    ASSERT_TRUE(testsupport::WaitFor([&] { return !records().isEmpty(); }, 20000)) << Log().toStdString();
    EXPECT_FALSE(testsupport::WaitFor([&] { return records().size() > 1; }, 500));
    ASSERT_EQ(records().size(), 1);
    EXPECT_TRUE(records().first().result.startsWith(QStringLiteral("失败"))) << records().first().result.toStdString();
    EXPECT_TRUE(records().first().reason.startsWith(QLatin1String(GetParam().reason)))
        << records().first().reason.toStdString();
    for (const QByteArray& line : testsupport::ReadAll(journal).split('\n')) {
        const QString event = QJsonDocument::fromJson(line).object().value(QStringLiteral("event")).toString();
        EXPECT_TRUE(event != QLatin1String("frame") && event != QLatin1String("image")) << line.constData();
    }
    EXPECT_EQ(testsupport::ReadAll(flash), flashBefore);
    EXPECT_FALSE(Log().contains(QStringLiteral("All images burnt successfully."))) << Log().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Lists, DfuWindowRefusedList, ::testing::ValuesIn(refusedlists::All()),
                         [](const ::testing::TestParamInfo<refusedlists::RefusedList>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
