// The headless driver in-process: its printing, end requests and the run against a recording controller.
#include "app/cmdctrl.h"
#include "common/test_support.h"
#include "fakeburnctrl.h"
#include "foundation/chiptype.h"
#include "foundation/crc.h"
#include "platform/processexit.h"
#include "sim/simhid.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutex>
#include <QSettings>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Frames the printed blocks. Most expected output is compared as a whole string, so the length of
// 54 counts.
const std::string kRule(54, '=');

TEST(CmdCtrl, OneDriverWithoutParentReachableFromTheLowerLayers)
{
    // Clears the provider first, so the instance fetched through the base class has to come from
    // the provider registered next.
    CmdCtrlBase::SetInstanceProvider(nullptr);
    CmdCtrl::RegisterInstanceProvider();
    // Asked through the base before this test calls GetInstance, so the provider has to deliver
    // the driver itself and cannot lean on a pointer fetched earlier.
    CmdCtrlBase* fromBelow = CmdCtrlBase::Instance();

    CmdCtrl* driver = CmdCtrl::GetInstance();
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(fromBelow, driver);
    EXPECT_EQ(CmdCtrl::GetInstance(), driver);
    EXPECT_EQ(driver->parent(), nullptr);
    EXPECT_EQ(driver->thread(), QCoreApplication::instance()->thread());
    EXPECT_EQ(driver->GetBurnResult(), CmdCtrl::kNoControllerResult);
}

// Collects the end requests that would end the program.
class EndRequests {
public:
    EndRequests()
    {
        // The hook captures this object, so it must be cleared before the object goes. The lock is
        // there because a request may come from another thread than the one reading Codes.
        platform::SetExitHook([this](int code) {
            QMutexLocker lock(&mutex);
            codes.append(code);
            return true;
        });
    }
    // Clears the hook instead of putting an earlier one back: once an EndRequests nested in a test
    // is gone, the fixture's own `ends` collects nothing more.
    ~EndRequests() { platform::SetExitHook(nullptr); }
    QList<int> Codes()
    {
        QMutexLocker lock(&mutex);
        return codes;
    }
    // End requests may arrive after the call that caused them has returned, so tests that expect
    // one wait here before they compare Codes.
    bool WaitForOne() { return testsupport::WaitFor([this] { return !Codes().isEmpty(); }, 3000); }

private:
    QMutex mutex;
    QList<int> codes;
};

class Driver : public ::testing::Test {
protected:
    void SetUp() override
    {
        // CONFIG_ID_NUM must match the number of entries below it. The position in the list is not
        // the id: entry 4 is chip 10 and entry 5 is chip 9. Tests use the names as well, as in
        // -chiptype:wifi4 or the message that names wifi3.
        app.writeFile(QStringLiteral("configure/config_all_chip_type.ini"),
                      "[ZOQCHIPTYPECONFIG]\nCONFIG_ID_NUM=6\nCONFIG_ID1=3\nCHIP_NAME1=wifi3\n"
                      "CONFIG_ID2=4\nCHIP_NAME2=wifi4\nCONFIG_ID3=6\nCHIP_NAME3=serlib6\n"
                      "CONFIG_ID4=10\nCHIP_NAME4=dfu10\nCONFIG_ID5=9\nCHIP_NAME5=serlib9\n"
                      "CONFIG_ID6=28\nCHIP_NAME6=mcu\n");
        // Has to follow the write above, because it also loads the chip table from that file.
        SetConfiguredChip(3);
        firmware = app.writeFile(QStringLiteral("fw.bin"), QByteArray(3000, 'A'));
    }
    void TearDown() override
    {
        // The registrations, openSucceeds and the chip globals outlive the fixture, so without
        // this clean-up one test's setup would reach the next. The temporary folder still exists
        // here, since members are destroyed after TearDown.
        FakeBurnCtrl::Unregister({ControllerKind::Wifi, ControllerKind::Dfu, ControllerKind::Z9});
        FakeBurnCtrl::openSucceeds = true;
        g_chipTypeTable.clear();
        g_currentChipTypeId = 3;
        LoadTimeoutConfig();
    }

    void SetConfiguredChip(int id)
    {
        // Writing the file alone would leave the globals as they were, so both loads follow it.
        app.writeFile(QStringLiteral("configure/config_chip_type.ini"),
                      "[ChipType]\nCurrentChipTypeId=" + QByteArray::number(id) + "\n");
        LoadCurrentChipType();
        LoadChipTypeTable();
    }
    int StoredChip() const
    {
        // Reads the stored value instead of g_currentChipTypeId, so a test can tell that the chip
        // was written and not just changed in memory. A missing key gives 0, which no test
        // expects.
        return QSettings(app.configureDir() + QStringLiteral("/config_chip_type.ini"), QSettings::IniFormat)
            .value(QStringLiteral("ChipType/CurrentChipTypeId"))
            .toInt();
    }
    // Parses the arguments into the driver and runs it; returns what it printed.
    std::string Run(const QStringList& args, int* runResult = nullptr, int* startResult = nullptr)
    {
        const CmdLineParse parse = ParseCommandLine(args, driver.Options());
        EXPECT_TRUE(parse.recognised) << args.join(QLatin1Char(' ')).toStdString();
        // The capture spans both calls below and ends before Run returns, so whatever a worker
        // prints later is not part of the result.
        testing::internal::CaptureStdout();
        const int run = driver.RunCommandLine();
        // StartBurn runs only after RunCommandLine has returned 0. Otherwise start is -1, which
        // tests read as "never started".
        const int start = run == 0 ? driver.StartBurn() : -1;
        if (runResult != nullptr) {
            *runResult = run;
        }
        if (startResult != nullptr) {
            *startResult = start;
        }
        return testing::internal::GetCapturedStdout();
    }

    // Members are destroyed in reverse order: the driver goes first, while the exit hook and the
    // temporary folder are still there.
    testsupport::TempAppDir app;
    QString firmware;
    EndRequests ends;
    CmdCtrl driver;
};

TEST_F(Driver, LoaderFamilyRunHandsOverTheImagesAndTheSerialSettingsFrameThenConnects)
{
    // No chip option is given below, so the run uses chip 3, the one SetUp configured.
    FakeBurnCtrl::Register({ControllerKind::Wifi});
    int run = -1;
    int start = -1;
    const std::string printed = Run({QStringLiteral("-com:4"), QStringLiteral("-baud:921600"),
                                     QStringLiteral("-bin:") + firmware, QStringLiteral("-packagesize:2048")},
                                    &run, &start);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(run, 0);
    EXPECT_EQ(start, 0);
    FakeBurnCtrl* ctrl = FakeBurnCtrl::last;
    ASSERT_NE(ctrl, nullptr);
    EXPECT_EQ(driver.GetCtrl(), ctrl);
    EXPECT_EQ(ctrl->GetChipType(), 3);
    EXPECT_EQ(ctrl->GetCmdLineMode(), 1);
    EXPECT_TRUE(ctrl->GetAutoBurn());
    EXPECT_FALSE(ctrl->GetReopenCom());
    EXPECT_FALSE(ctrl->PassiveConnect());
    EXPECT_EQ(ctrl->GetComNum(), 4);
    EXPECT_EQ(ctrl->GetConnectInterval(), 10);
    EXPECT_EQ(ctrl->GetYmodemPackageSize(), 2048);
    ASSERT_EQ(ctrl->AllImages().size(), 1);
    ASSERT_EQ(ctrl->built.keys(), QList<int>{0});
    EXPECT_EQ(ctrl->built.value(0).filePath, firmware);
    EXPECT_EQ(ctrl->inits, 1);

    // The settings travel in the working copy of the frame: 921600 baud, 8 data bits, stop code 1.
    const uint8_t* frame = g_baudSwitchFrames[1];
    // The baud rate lies in bytes 8 to 11, lowest byte first: 921600 is 0x000E1000, stored as 00
    // 10 0E 00.
    EXPECT_EQ(frame[8] | frame[9] << 8 | frame[10] << 16 | frame[11] << 24, 921600);
    EXPECT_EQ(frame[12], 8);
    EXPECT_EQ(frame[13], 1);
    EXPECT_EQ(frame[14], 0);
    EXPECT_EQ(frame[15], 0);
    // The checksum covers bytes 0 to 15, which include the settings checked above, and is stored
    // low byte first in bytes 16 and 17. It must therefore be computed after the settings are
    // filled in.
    EXPECT_EQ(frame[16] | frame[17] << 8, Crc16Xmodem(frame, 16));

    EXPECT_EQ(ctrl->opens, 1);
    // The port has been opened by the time StartBurn returns, but the connect happens on a worker
    // and has to be waited for.
    ASSERT_TRUE(testsupport::WaitFor([ctrl] { return ctrl->connects == 1; }));
    EXPECT_TRUE(ctrl->connectOnWorker);
    EXPECT_TRUE(ends.Codes().isEmpty());
}

TEST_F(Driver, APortThatCannotOpenEndsTheRunWith17)
{
    FakeBurnCtrl::Register({ControllerKind::Wifi});
    // Static, so it applies to the controller the run is about to create; TearDown sets it back.
    FakeBurnCtrl::openSucceeds = false;
    int start = -1;
    Run({QStringLiteral("-bin:") + firmware}, nullptr, &start);
    // The failure shows up twice: as the return value of StartBurn and as an end request with the
    // same code, 17.
    EXPECT_EQ(start, CmdCtrl::kPortFailedExitCode);
    ASSERT_TRUE(ends.WaitForOne());
    EXPECT_EQ(ends.Codes(), QList<int>{17});
    EXPECT_EQ(FakeBurnCtrl::last->connects, 0);
}

TEST_F(Driver, TcpForces115200AndOtherWifiChipsGetTheLineSettingsAndThePath)
{
    FakeBurnCtrl::Register({ControllerKind::Wifi});
    // The 9600 given here conflicts with the TCP port on purpose: the controller must end up with
    // 115200, which shows that the option was overridden and not merely missing.
    Run({QStringLiteral("-chiptype:wifi4"), QStringLiteral("-baud:9600"), QStringLiteral("-ipaddr:10.0.0.2"),
         QStringLiteral("-ipport:5000"), QStringLiteral("-bin:") + firmware, QStringLiteral("-reset"),
         QStringLiteral("-export"), QStringLiteral("-target:") + app.path() + QStringLiteral("/flash.bin")});
    FakeBurnCtrl* ctrl = FakeBurnCtrl::last;
    ASSERT_NE(ctrl, nullptr);
    EXPECT_EQ(ctrl->GetPortType(), 1);
    EXPECT_EQ(ctrl->GetIpAddress(), QStringLiteral("10.0.0.2"));
    EXPECT_EQ(ctrl->GetTcpPort(), 5000);
    EXPECT_EQ(ctrl->BaudRate(), 115200);
    EXPECT_EQ(ctrl->StopBits(), 0);
    EXPECT_EQ(ctrl->FilePath0(), firmware);
    // This chip receives the firmware as a plain path and no image list is built. The next test
    // shows what happens when the same chip is asked for an ordinary burn.
    EXPECT_EQ(ctrl->builds, 0);
    EXPECT_TRUE(ctrl->ResetAfterBurn());
}

TEST_F(Driver, AChipWithoutACommandLineImageListIsRefusedInsteadOfPassingWithoutBurning)
{
    FakeBurnCtrl::Register({ControllerKind::Wifi});
    // Both start at 0, the value of a successful run, so the checks below fail unless Run really
    // writes the refusal into them.
    int run = 0;
    int start = 0;
    const std::string out =
        Run({QStringLiteral("-chiptype:wifi4"), QStringLiteral("-bin:") + firmware}, &run, &start);
    EXPECT_NE(run, 0);
    // Run sets -1 itself when RunCommandLine returns anything but 0, so this proves that StartBurn
    // was not called.
    EXPECT_EQ(start, -1) << "the burn never starts";
    EXPECT_NE(out.find("Chip type 4 cannot be burned from the command line"), std::string::npos) << out;
    EXPECT_EQ(out.find("All images burnt successfully."), std::string::npos) << out;
}

TEST_F(Driver, DfuChipsResetAfterBurningUnlessToldAndStartWithoutOpeningAPort)
{
    FakeBurnCtrl::Register({ControllerKind::Dfu});
    struct Case {
        QStringList extra;
        bool reset;
        int dfuMode;
    };
    // Without a -reset option the reset is on, and only -reset:0 turns it off. The last number is
    // the DFU mode: 0 by default, 1 for -autodfu, 2 for -hiddfu.
    const Case cases[] = {
        {{}, true, 0},
        {{QStringLiteral("-reset:0")}, false, 0},
        {{QStringLiteral("-autodfu")}, true, 1},
        {{QStringLiteral("-hiddfu"), QStringLiteral("-reset:1")}, true, 2},
    };
    for (const Case& c : cases) {
        // Each case gets its own driver, so options parsed for one case, such as -reset:0, cannot
        // carry over to the next.
        CmdCtrl dfuDriver;
        QStringList args{QStringLiteral("-dfu"), QStringLiteral("-vid:0x1234"), QStringLiteral("-pid:0x5678"),
                         QStringLiteral("-bin:") + firmware};
        args += c.extra;
        ASSERT_TRUE(ParseCommandLine(args, dfuDriver.Options()).recognised);
        ASSERT_EQ(dfuDriver.RunCommandLine(), 0);
        ASSERT_EQ(dfuDriver.StartBurn(), 0);
        // `last` follows the most recently created controller, so it has to be read again after
        // each start.
        FakeBurnCtrl* ctrl = FakeBurnCtrl::last;
        ASSERT_NE(ctrl, nullptr);
        const std::string name = c.extra.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(ctrl->ResetAfterBurn(), c.reset) << name;
        EXPECT_EQ(ctrl->GetDfuMode(), c.dfuMode) << name;
        EXPECT_EQ(ctrl->GetUsbDeviceInfo().vid, 0x1234);
        EXPECT_EQ(ctrl->GetUsbDeviceInfo().pid, 0x5678);
        EXPECT_EQ(ctrl->opens, 0) << name;
        EXPECT_TRUE(testsupport::WaitFor([ctrl] { return ctrl->connects == 1; })) << name;
    }
    // -dfu selected chip 10 and stored it, replacing the 3 that SetUp had written.
    EXPECT_EQ(StoredChip(), 10);
}

TEST_F(Driver, DirectStartExportAndEraseGoAsTheirMessages)
{
    FakeBurnCtrl::Register({ControllerKind::Z9});
    // The capitals in Out/Flash.bin matter: the request is compared with this exact text, so a
    // path turned to lower case on the way would fail.
    QDir().mkpath(app.path() + QStringLiteral("/Out"));
    const QString target = app.path() + QStringLiteral("/Out/Flash.bin");
    Run({QStringLiteral("-z9"), QStringLiteral("-export"), QStringLiteral("-addr:0x100"), QStringLiteral("-size:64"),
         QStringLiteral("-target:") + target, QStringLiteral("-timeout:1234"), QStringLiteral("-bin:") + firmware});
    FakeBurnCtrl* ctrl = FakeBurnCtrl::last;
    ASSERT_NE(ctrl, nullptr);
    // The export may reach the controller after StartBurn has returned, so the request is examined
    // only once it has been counted.
    ASSERT_TRUE(testsupport::WaitFor([ctrl] { return ctrl->exports == 1; }));
    // -addr was given in hex and -size in decimal: 0x100 is address 256, and 64 stays 64.
    EXPECT_EQ(ctrl->exportRequest.address, 0x100u);
    EXPECT_EQ(ctrl->exportRequest.length, 64u);
    EXPECT_EQ(ctrl->exportRequest.text, target);
    EXPECT_EQ(ctrl->builds, 0);  // an export needs no image list
    EXPECT_EQ(ctrl->ConnectTimeout(), 1234);
    EXPECT_TRUE(ctrl->IsExport());
    EXPECT_EQ(ctrl->opens, 0);

    // A second driver keeps the export options of the first run out of this one.
    CmdCtrl eraser;
    ASSERT_TRUE(ParseCommandLine({QStringLiteral("-z9"), QStringLiteral("-onlyeraseall"),
                                  QStringLiteral("-bin:") + firmware},
                                 eraser.Options())
                    .recognised);
    ASSERT_EQ(eraser.RunCommandLine(), 0);
    ASSERT_EQ(eraser.StartBurn(), 0);
    FakeBurnCtrl* erasing = FakeBurnCtrl::last;
    EXPECT_TRUE(testsupport::WaitFor([erasing] { return erasing->erases == 1; }));
    // The erase takes the place of the connect; it is not sent in addition to it. The wait above
    // makes sure that the start message has already arrived.
    EXPECT_EQ(erasing->connects, 0);
}

TEST_F(Driver, RejectedValuesPrintTheirBlockAndEndThroughTheController)
{
    FakeBurnCtrl::Register({ControllerKind::Wifi});
    // Both blocks have an empty line before the closing rule, unlike the result blocks in
    // ARunEndsWithTheOneBlockItsResultSays.
    const std::string parameter = kRule + "\nParameter error. Check the parameters.\n\n" + kRule + "\n";
    const std::string file = kRule + "\nFailed to open file. Check the file path.\n\n" + kRule + "\n";
    struct Case {
        QStringList args;
        std::string output;
    };
    // -forceread:10 passes the value check that stops -forceread:5, so it gets as far as the
    // missing firmware file. A package size of 3000 or 0 is refused, while the loader run above
    // accepts 2048. A folder given as -bin counts as a file error.
    const Case cases[] = {
        {{QStringLiteral("-erasemode:3")}, parameter},
        {{QStringLiteral("-forceread:5")}, parameter},
        {{QStringLiteral("-packagesize:3000")}, parameter},
        {{QStringLiteral("-packagesize:0")}, parameter},
        {{QStringLiteral("-forceread:10")}, "No firmware file was given (-bin:<file>).\n" + file},
        {{QStringLiteral("-bin:") + app.path()}, app.path().toStdString() + " is not a file.\n" + file},
    };
    for (const Case& c : cases) {
        // Takes over the exit hook from the fixture's `ends`, so each case sees only its own
        // request.
        EndRequests caseEnds;
        CmdCtrl rejecting;
        // Parsing accepts these options; it is RunCommandLine that rejects their values.
        ASSERT_TRUE(ParseCommandLine(c.args, rejecting.Options()).recognised);
        testing::internal::CaptureStdout();
        EXPECT_EQ(rejecting.RunCommandLine(), CmdCtrl::kRunRejected);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
        ASSERT_TRUE(caseEnds.WaitForOne());
        EXPECT_EQ(caseEnds.Codes(), QList<int>{-16});
        ASSERT_NE(rejecting.GetCtrl(), nullptr);  // the request went through the controller's exit message
        // The controller exists but was not initialised: the rejection comes before that step.
        EXPECT_EQ(FakeBurnCtrl::last->inits, 0);
    }
}

TEST_F(Driver, AFamilyNotInThisBuildIsReportedNeverReplaced)
{
    FakeBurnCtrl::Unregister({ControllerKind::Wifi});  // an empty creator: the family is missing
    // With no chip option a configured 9 settles on 3, as the table in
    // SyncChipTypeSettlesAgainstTheConfiguredChip also shows. That is why the message names chip 3
    // and the stored value changes from 9 to 3.
    SetConfiguredChip(9);
    int run = -1;
    const std::string printed = Run({QStringLiteral("-bin:") + firmware}, &run);
    EXPECT_EQ(printed, kRule + "\nChip type 3 (wifi3) is not supported by this build.\n" + kRule + "\n");
    EXPECT_EQ(run, CmdCtrl::kRunRejected);
    // No controller was created, so here the end request has to go out without one.
    EXPECT_EQ(driver.GetCtrl(), nullptr);
    ASSERT_TRUE(ends.WaitForOne());
    EXPECT_EQ(ends.Codes(), QList<int>{-16});
    EXPECT_EQ(StoredChip(), 3);  // stored although the run was rejected
}

TEST_F(Driver, HidDevicesAreListedInPathOrderAndTheRunEndsWithMinus16)
{
    platform::SimHidBackend bus;
    // Added with hidraw7 ahead of hidraw1, so a listing in the order of adding would fail the
    // comparison below.
    bus.Add(std::make_shared<platform::SimHidDevice>("/dev/hidraw7", 0x1234, 0x5678, 0xFF00, 0x1, QStringLiteral("abc")));
    bus.Add(std::make_shared<platform::SimHidDevice>("/dev/hidraw1", 0xABCD, 0x1, 0x1, 0x6, QStringLiteral("Key Board")));
    // Declared after the bus and so destroyed before it: the bus outlives its installation.
    platform::ScopedHidBackend installed(&bus);
    int run = -1;
    const std::string printed = Run({QStringLiteral("-gethiddevice")}, &run);
    EXPECT_EQ(run, CmdCtrl::kHidDevicesListed);
    // Numbers are printed in lower-case hex without padding: 0xABCD appears as 0xabcd and 1 as
    // 0x1.
    EXPECT_EQ(printed,
              "Name:Key Board,PID:0x1,VID:0xabcd,Usage:0x6,UsagePage:0x1\n"
              "Name:abc,PID:0x5678,VID:0x1234,Usage:0x1,UsagePage:0xff00\n");
    // Listing is a complete run of its own: it asks for the end with -16, although RunCommandLine
    // returns a different code than for a rejection.
    ASSERT_TRUE(ends.WaitForOne());
    EXPECT_EQ(ends.Codes(), QList<int>{-16});
}

TEST_F(Driver, SyncChipTypeSettlesAgainstTheConfiguredChip)
{
    struct Case {
        int configured;
        QStringList args;
        int runs;
        int stored;
    };
    // With no option a configured 5 is kept, but 9 falls back to 3. -z9 keeps a configured 11, yet
    // turns 3 into 6. -chiptype:wifi4 and -sle lead to 4 and 21 whatever the two configured values
    // here were.
    const Case cases[] = {
        {5, {}, 5, 5},
        {9, {}, 3, 3},
        {11, {QStringLiteral("-z9")}, 11, 11},
        {3, {QStringLiteral("-z9")}, 6, 6},
        {9, {QStringLiteral("-chiptype:wifi4")}, 4, 4},
        {3, {QStringLiteral("-sle")}, 21, 21},
    };
    for (const Case& c : cases) {
        // Sets the global directly and writes no file; the stored column is likewise compared with
        // the global, not with the settings file.
        g_currentChipTypeId = c.configured;
        CmdCtrl syncing;
        ParseCommandLine(c.args, syncing.Options());
        syncing.SyncChipType();
        EXPECT_EQ(syncing.Options().chipType, c.runs) << c.configured;
        EXPECT_EQ(g_currentChipTypeId, c.stored) << c.configured;
    }
}

TEST_F(Driver, OnlyBurnNamesSelectImagesByLowerCaseFileName)
{
    QVector<BinFileInfo> images(3);
    images[0].fileName = QStringLiteral("a");
    images[1].fileName = QStringLiteral("B");
    images[2].fileName = QStringLiteral("c");
    BinFileMap all;
    driver.SelectPackageImages(images, all);
    // Without -onlyburn all images are taken, keyed by their position.
    EXPECT_EQ(all.keys(), (QList<int>{0, 1, 2}));

    ParseCommandLine({QStringLiteral("-onlyburn:b")}, driver.Options());
    BinFileMap selected;
    driver.SelectPackageImages(images, selected);
    // The selection is numbered afresh from 0: B sat at index 1 but gets key 0. Its name is
    // lowered only for the match with "b" and keeps its capital in the result.
    ASSERT_EQ(selected.keys(), QList<int>{0});
    EXPECT_EQ(selected.value(0).fileName, QStringLiteral("B"));
}

TEST_F(Driver, MaintenanceLevelJLinkFolderAndTheWorkFolder)
{
    // No settings file exists yet, and that gives level 2, the same as MAINTENANCE_ENABLE=2. Only
    // the value 1 below raises it to 3.
    EXPECT_EQ(driver.GetMaintenanceLevel(), 2);
    app.writeFile(QStringLiteral("configure/config_wifi3/config_setting.ini"), "[maintenance]\nMAINTENANCE_ENABLE=2\n");
    EXPECT_EQ(driver.GetMaintenanceLevel(), 2);
    // The extra newline makes this text one byte longer than the previous one, so a reader that
    // caches by file size notices the change even if both writes carry the same time.
    app.writeFile(QStringLiteral("configure/config_wifi3/config_setting.ini"), "[maintenance]\nMAINTENANCE_ENABLE=1\n\n");
    EXPECT_EQ(driver.GetMaintenanceLevel(), 3);

    driver.SetJLinkPath(QStringLiteral("/Opt/SEGGER/JLink"));
    EXPECT_EQ(QSettings(app.configureDir() + QStringLiteral("/config_wifi3/config.ini"), QSettings::IniFormat)
                  .value(QStringLiteral("JLinkPath/path"))
                  .toString(),
              QStringLiteral("/Opt/SEGGER/JLink"));

    // The port number goes into both the failure message (COM7) and the name of the work folder
    // (tempFile_7).
    driver.Options().comNum = 7;
    // Another run's copies, in a folder of its own: never this run's to remove.
    app.writeFile(QStringLiteral("tempFile_7/run-1-1/image.bin"), "x");
    // Belongs to port 8, so the clean-up for port 7 must leave it alone.
    app.writeFile(QStringLiteral("tempFile_8/image.bin"), "x");
    testing::internal::CaptureStdout();
    // A failure after the images were reported burnt: its reasons now, its block at the end of the run
    // (ARunEndsWithTheOneBlockItsResultSays).
    driver.SlotBurnFileFinish();
    driver.SlotBurnFileFailed();
    driver.SlotOpenComFail();
    driver.SlotInsertPlainText(QStringLiteral("progress"));
    // Neither the finish nor the failure slot prints anything at this point; both lines come from
    // the last two calls. The progress text gets its newline from the slot.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Failed to open COM7. Check whether COM is busy or does not exist.\nprogress\n");
    EXPECT_EQ(testsupport::ReadAll(app.path() + QStringLiteral("/tempFile_7/run-1-1/image.bin")), QByteArray("x"));
    EXPECT_TRUE(QDir(app.path() + QStringLiteral("/tempFile_8")).exists());
    // Once no run has copies there any more, the folder goes with the run.
    ASSERT_TRUE(QDir(app.path() + QStringLiteral("/tempFile_7/run-1-1")).removeRecursively());
    // The same slot that left the folder in place above removes it now that it is empty.
    driver.SlotBurnFileFailed();
    EXPECT_FALSE(QDir(app.path() + QStringLiteral("/tempFile_7")).exists());
}

// A run prints one outcome, the one its status says: the success block waits for the end of the run,
// so a failure after the images were reported burnt is not preceded by it; a failure that reported
// nothing still gets its block.
TEST_F(Driver, ARunEndsWithTheOneBlockItsResultSays)
{
    FakeBurnCtrl::Register({ControllerKind::Wifi});
    const struct {
        const char* name;
        std::function<void(CmdCtrl&)> report;
        int result;
        std::string printed;
    } cases[] = {
        {"success", [](CmdCtrl& d) { d.SlotBurnFileFinish(); }, 0,
         kRule + "\nAll images burnt successfully.\n" + kRule + "\n"},
        {"failure after success", [](CmdCtrl& d) {
             d.SlotBurnFileFinish();
             d.SlotBurnFileFailed();
             d.SlotBurnFileFailed();
         },
         15, kRule + "\nImages burn failed\n" + kRule + "\n"},
        {"a failure that reported nothing", [](CmdCtrl&) {}, 51, kRule + "\nImages burn failed\n" + kRule + "\n"},
        {"an end without an outcome", [](CmdCtrl&) {}, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CmdCtrl run;
        ASSERT_TRUE(ParseCommandLine({QStringLiteral("-bin:") + firmware}, run.Options()).recognised);
        ASSERT_EQ(run.RunCommandLine(), 0);
        // FinishRun prints only for a started job, so each case has to go through a real start
        // first.
        ASSERT_EQ(run.StartBurn(), 0);
        // The capture begins after the start, so it holds just what the reports and FinishRun
        // print.
        testing::internal::CaptureStdout();
        c.report(run);
        run.FinishRun(c.result);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    }
    // Without a started job (a refused run printed its own block) the end adds nothing.
    testing::internal::CaptureStdout();
    // 240 would count as a failure, but the fixture's driver has not run in this test, so there is
    // no job to report on.
    driver.FinishRun(240);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(Driver, AnUnknownParameterKindPrintsOnlyTheRulesAndStillEnds)
{
    testing::internal::CaptureStdout();
    // Kind 2 has no message of its own, so the two rules follow each other directly.
    driver.SlotPassParamError(2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kRule + "\n" + kRule + "\n");
    ASSERT_TRUE(ends.WaitForOne());
    EXPECT_EQ(ends.Codes(), QList<int>{-16});
}

// Uses no fixture, because the parser is static and needs neither a driver nor configuration
// files.
TEST(SleAddress, SixPartsOfOneOrTwoHexDigits)
{
    struct Case {
        const char* text;
        bool ok;
        uint8_t bytes[6];
    };
    // One digit makes a whole byte (A becomes 0x0A, 0 becomes 0x00) and both letter cases are
    // accepted. A trailing colon leaves an empty sixth part and is refused, as are five or seven
    // parts.
    const Case cases[] = {
        {"0a:1b:2c:3d:4e:5f", true, {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}},
        {"A:b:0:FF:1:02", true, {0x0A, 0x0B, 0x00, 0xFF, 0x01, 0x02}},
        {"0a:1b:2c:3d:4e", false, {}},
        {"0a:1b:2c:3d:4e:5f:60", false, {}},
        {"0a:1b:2c:3d:4e:", false, {}},
        {"0a:1b:2c:3d:4e:15f", false, {}},  // would quietly become 0x5f: another board
        {"0a:1b:2c:3d:4e:0x", false, {}},
        {"0a:1b:2c:3d:4e:g1", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        // The comparison below reads 6 bytes from this buffer, so the literal has to change
        // together with kSleAddressBytes.
        uint8_t bytes[CmdCtrl::kSleAddressBytes] = {};
        EXPECT_EQ(CmdCtrl::ParseSleAddress(QString::fromLatin1(c.text), bytes), c.ok) << c.text;
        // After a refusal nothing is checked about the buffer, so callers should not rely on its
        // content then.
        if (c.ok) {
            EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(bytes), 6),
                      QByteArray(reinterpret_cast<const char*>(c.bytes), 6))
                << c.text;
        }
    }
}

}  // namespace
