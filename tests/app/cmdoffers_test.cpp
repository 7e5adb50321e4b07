// Every documented command-line option against every family, in-process: the real driver with a
// controller that records what reaches it. One row per family and option: the option is honoured (its
// value reaches the family's controller, or the SLE run, and the job starts) or refused before any job
// exists (the reason naming the option, the parameter-error block, the end with -16). What each family
// takes is written here from the families' behaviour, not read from the product's table, so a family
// added or changed later cannot drop an option silently. The boards themselves are the end-to-end
// tests' business (tests/app/e2e, tests/controllers_*, tests/sle).
#include "app/cmdctrl.h"
#include "app/cmdoptions.h"
#include "common/test_support.h"
#include "engine/burnctrl.h"
#include "engine/burnctrlfactory.h"
#include "foundation/chiptype.h"
#include "foundation/fwpkg_writer.h"
#include "platform/processexit.h"
#include "sim/simhid.h"

#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

namespace {

// Two rules of 54 '=' with the message and an empty line between them. The tests look for it as
// one substring, so other output may surround it, but a changed width or line break in the
// driver's text has to be repeated here.
const std::string kParameterBlock =
    std::string(54, '=') + "\nParameter error. Check the parameters.\n\n" + std::string(54, '=') + "\n";

// Records what the driver hands over and which job messages reach the worker.
class Recorder : public BurnCtrl {
public:
    // Reads the whole timeout table, changes one entry and writes it back, so the other timeouts
    // keep their loaded values. The factory hands the new controller to the driver, not to the
    // test, so the constructor publishes itself through `last`.
    explicit Recorder(int chipType) : BurnCtrl(chipType)
    {
        TimeoutTable table = GetTimeoutTable();
        table.exitAppDelayMs = 1;
        SetTimeoutTable(table);
        last = this;
    }
    ~Recorder() override
    {
        // Has to run in this destructor: once the base destructor starts, virtual calls no longer
        // reach Recorder's overrides and its counters are gone.
        Shutdown();
        // A newer Recorder may have replaced the pointer already; an older one dying must not wipe
        // it.
        if (last == this) {
            last = nullptr;
        }
    }
    // The most recently constructed Recorder, or null once that one is destroyed. Run clears it
    // before each driver, so null afterwards means that the run created no controller.
    static inline Recorder* last = nullptr;

    // Reports success without touching a port, so a job can go on to its first message with no
    // board attached.
    bool OpenComPort() override
    {
        ++opens;
        return true;
    }
    void StartConnect() override { ++connects; }
    void EraseAll() override { ++erases; }
    void SlotExport(WPARAM request) override
    {
        // The message argument is a heap pointer in integer form. Taking it into a unique_ptr
        // frees the request on return; an override that just counted would leak it.
        std::unique_ptr<McuRangeRequest> owned(reinterpret_cast<McuRangeRequest*>(request));
        ++exports;
    }
    void InitBurnCmd() override { ++inits; }
    void BuildBurnCmdList(const QMap<int, BinFileInfo>& files) override
    {
        // Keeps its own copy of the image list, so the checks can look at what would have been
        // burned after the call has returned.
        built = files;
        ++builds;
    }
    void SetOnlyEraseAll(bool only) override { onlyErase = only; }
    // Stores straight into the inherited field, which EraseMode() reads back. SetOnlyEraseAll
    // differs: it records into Recorder's own `onlyErase`.
    void SetEraseMode(int mode) override { eraseMode = mode; }

    // These four count the port opening and the job messages. They are atomic because Run polls
    // them from the test thread while the job may still be counting on another one.
    std::atomic<int> opens{0};
    std::atomic<int> connects{0};
    std::atomic<int> erases{0};
    std::atomic<int> exports{0};
    // Exactly 1 after a run that was taken, and 0 after one refused in the option walk.
    int inits = 0;
    int builds = 0;
    bool onlyErase = false;
    BinFileMap built;

    // Read access to fields inherited from BurnCtrl, for the check lambdas, which are not members
    // and could not reach them otherwise.
    int Baud() const { return baudRate; }
    int EraseMode() const { return eraseMode; }
    bool ClearLog() const { return clearLog; }
    bool ResetAfter() const { return resetAfterBurn; }
    bool ResetBefore() const { return resetBeforeBurn; }
    bool Export() const { return isExport; }
    QString ExportTarget() const { return exportTarget; }
    QString ExportAddr() const { return exportAddr; }
    QString ExportSize() const { return exportSize; }
    bool CheckHash() const { return checkHash; }
    QStringList CheckHashNames() const { return checkHashList; }
    bool ShowVersion() const { return showVersion; }
    bool EfuseReadAsked() const { return readEfuse; }
    QString EfuseStartBit() const { return efuseStartBit; }
    QString EfuseBitWidth() const { return efuseBitWidth; }
};

// SetUp and TearDown both loop over this list, so each kind that gets the recording creator also
// loses it again. A controller kind added to the factory belongs here too, or its family would not
// be built as a Recorder.
const ControllerKind kKinds[] = {ControllerKind::Wifi, ControllerKind::Z9,  ControllerKind::JLink, ControllerKind::ComDfu,
                                 ControllerKind::Dfu,  ControllerKind::Mcu, ControllerKind::Ulvo};

// The exit requests of a run.
class Ends {
public:
    // The hook captures `this`, so it must be gone before the object is; the destructor removes
    // it. It takes the mutex because the exit request may come from another thread than the one
    // reading Codes().
    Ends()
    {
        platform::SetExitHook([this](int code) {
            QMutexLocker lock(&mutex);
            codes.append(code);
            return true;
        });
    }
    ~Ends() { platform::SetExitHook(nullptr); }
    // Returns a copy made under the lock, so the caller can go through it while the hook appends
    // further codes.
    QList<int> Codes()
    {
        QMutexLocker lock(&mutex);
        return codes;
    }

private:
    QMutex mutex;
    // Kept in order of arrival and with repeats, so comparing with a list holding just -16 also
    // proves that the exit was requested once.
    QList<int> codes;
};

// One row of expectations. Run uses `chip` for "-chiptype:" on the ordinary route and `chipType`
// for the configured type on the SLE route, so the two must name the same chip.
struct Family {
    const char* name;
    const char* chip;  // the chip name of the run
    // Compared with the controller's GetChipType() and with the number printed in a refusal, so it
    // must be what the chip name resolves to.
    int chipType;
    // True makes Run configure the chip type beforehand and pass an address in place of
    // "-chiptype:"; such a run has no burn controller to inspect.
    bool sleRoute;
    // The options its command-line run takes (besides the universal ones below).
    QStringList takes;
};

// Taken by every family: which chip, which file, how to print, and the HID list that replaces the job.
const QStringList kUniversal{"-chiptype:", "-bin:", "-informal", "-show", "-console", "-gethiddevice"};

// Built on the first call and shared by reference after that, which lets the samples keep
// references to its entries. A new family also needs the two fixed counts in the option walk
// raised, and its label added to the README test.
const QList<Family>& Families()
{
    // Whatever is missing from a list is expected to be refused, so leaving an option out is a
    // claim as well. "-version" is in none of them: with the settings of the walk it is refused
    // for every family, and the version area test covers the run that takes it.
    static const QList<Family> families = {
        {"wifi", "wifi3", 3, false,
         {"-com:", "-baud:", "-signalbaud:", "-flashboot:", "-romboot", "-onlyburn:", "-packagesize:",
          "-switchafterloader", "-erasemode:", "-clearlog", "-forceread:", "-timeout:", "-onlyeraseall", "-ipaddr:",
          "-ipport:", "-export", "-target:", "-addr:", "-size:", "-checkhash", "-reset", "-beforereset",
          "-readefuse", "-startbit:", "-bitwidth:", "-2ms", "-burninterval:"}},
        {"serlib", "serlib9", 9, false,
         {"-com:", "-baud:", "-signalbaud:", "-onlyburn:", "-z9", "-timeout:", "-onlyeraseall", "-export", "-target:",
          "-addr:", "-size:"}},
        {"netboot", "netboot26", 26, false, {"-com:", "-baud:", "-signalbaud:", "-onlyburn:", "-vid:", "-pid:"}},
        {"mcu", "mcu", 28, false,
         {"-com:", "-baud:", "-signalbaud:", "-onlyburn:", "-onlyeraseall", "-export", "-target:", "-addr:", "-size:"}},
        {"dfu", "dfu20", 20, false,
         {"-onlyburn:", "-erasemode:", "-timeout:", "-onlyeraseall", "-reset", "-kt45dfu", "-kt41dfu", "-dfu", "-vid:",
          "-pid:", "-devicepathid:", "-usblocation:", "-usage:", "-usagepage:", "-autodfu", "-hiddfu"}},
        {"comdfu", "comdfu41", 41, false,
         {"-com:", "-baud:", "-signalbaud:", "-flashboot:", "-romboot", "-onlyburn:", "-erasemode:", "-clearlog",
          "-timeout:", "-ipaddr:", "-ipport:", "-reset", "-vid:", "-pid:", "-devicepathid:", "-usblocation:", "-usage:",
          "-usagepage:"}},
        {"jlink", "jlink8", 8, false, {"-onlyburn:", "-jlinkpath:"}},
        {"sle", "sle21", 21, true,
         {"-onlyburn:", "-vid:", "-pid:", "-usage:", "-usagepage:", "-sle", "-address:", "-addresstype:"}},
    };
    return families;
}

// Any non-empty address sends Run down the SLE route when the configured chip type is 21 or 34.
const QString kSleAddress = QStringLiteral("0a:1b:2c:3d:4e:5f");

// Gives each test a temporary application directory with the chip configuration, a two-image
// package and recording controllers, and puts the process-wide state back afterwards. Tests go
// through Run, which builds a fresh driver per call.
class OptionWalk : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Uses the source tree's own chip list, so chip names such as "wifi3" resolve through the
        // real table and not through a copy kept in the test.
        app.writeFile(QStringLiteral("configure/config_all_chip_type.ini"),
                      testsupport::ReadAll(testsupport::SourcePath(QStringLiteral("configure/config_all_chip_type.ini"))));
        for (const ControllerKind kind : kKinds) {
            BurnCtrlFactory::RegisterCreator(kind, [](int chipType) { return new Recorder(chipType); });
        }
        BinFileMap table;
        const struct {
            const char* name;
            int type;
            uint32_t address;
        } images[] = {{"loader.bin", 0, 0}, {"app.bin", 1, 0x10000}};
        // The type drives size and content. Type 0 gives 3000 bytes of 'a' for the loader; type 1
        // gives 3000 + 1 * 1000 = 4000 bytes of 'b' for the application. The size is computed the
        // same way for the file and for fileSize, and both must change together.
        for (const auto& image : images) {
            BinFileInfo info;
            info.filePath = app.writeFile(QStringLiteral("img/") + QLatin1String(image.name),
                                          QByteArray(3000 + image.type * 1000, static_cast<char>('a' + image.type)));
            info.fileName = QLatin1String(image.name);
            info.fileIndex = QStringLiteral("0");
            info.fileSize = QString::number(3000 + image.type * 1000);
            // Formats in base 16 without padding: 0x10000 becomes "0x10000" and 0 becomes "0x0".
            info.burnAddr = QStringLiteral("0x%1").arg(image.address, 0, 16);
            info.burnSize = info.fileSize;
            info.fileType = image.type;
            // The current size serves as the key, so the entries get 0 and 1 in array order. The
            // loader therefore comes first, and table.first() below relies on that.
            table.insert(table.size(), info);
        }
        package = app.path() + QStringLiteral("/fw.fwpkg");
        // A fatal failure in SetUp skips the test body, so no row runs against a missing package;
        // TearDown still runs.
        ASSERT_TRUE(CreateFwpkg(table, package, table.first().filePath));
    }
    void TearDown() override
    {
        // The creators are registered process-wide and would otherwise hand a Recorder to tests
        // outside this fixture.
        for (const ControllerKind kind : kKinds) {
            BurnCtrlFactory::RegisterCreator(kind, nullptr);
        }
        // Configure and the runs change these globals. Without the reset, the chip type of the
        // last row would leak into whichever test runs next in the process.
        g_chipTypeTable.clear();
        g_currentChipTypeId = 3;
        LoadTimeoutConfig();
    }

    void Configure(int chipType)
    {
        // Through QSettings, which caches the file it read: a rewrite of the same size within the same
        // second would go unseen.
        QSettings settings(app.configureDir() + QStringLiteral("/config_chip_type.ini"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("ChipType/CurrentChipTypeId"), chipType);
        // Brings the new value out before the two loads below; they must see this row's chip type
        // and not the one of the previous row.
        settings.sync();
        LoadCurrentChipType();
        LoadChipTypeTable();
    }

    // What a check gets to see. `run` holds the driver's result code and stays -1 until a route
    // has returned.
    struct Outcome {
        int run = -1;
        std::string printed;
        QList<int> ends;
        // Borrowed, and null for an SLE run or when no controller was created. Use it inside the
        // check only, while the driver is alive.
        Recorder* ctrl = nullptr;
    };

    // Runs the arguments the way start-up does (the SLE route for a configured SLE chip type with an
    // address) and, when the run was prepared, starts its job. `check` sees the driver while it lives.
    void Run(const Family& family, const QStringList& extra, const std::function<void(CmdCtrl&, const Outcome&)>& check)
    {
        // Ordinary families all start from chip type 3, so it is the "-chiptype:" argument that
        // must bring the run to the right family. The SLE route is picked by the configured type,
        // so there it has to be set in advance.
        Configure(family.sleRoute ? family.chipType : 3);
        QStringList args{QStringLiteral("-bin:") + package};
        if (family.sleRoute) {
            args.prepend(QStringLiteral("-address:") + kSleAddress);
        } else {
            args.prepend(QStringLiteral("-chiptype:") + QLatin1String(family.chip));
        }
        // The row's arguments come last, after the chip or address and the package. A row may
        // therefore repeat an option, as the "-chiptype:" row does.
        args += extra;
        // Declared outside the driver's block, so the hook is still in place while the driver is
        // destroyed and a late exit request is recorded instead of missed.
        Ends ends;
        Recorder::last = nullptr;
        Outcome outcome;
        {
            CmdCtrl driver;
            // This assertion leaves Run without calling the check. It stands before the capture
            // starts, because an early return after that would leave stdout captured for the
            // following rows.
            ASSERT_TRUE(ParseCommandLine(args, driver.Options()).recognised) << args.join(' ').toStdString();
            testing::internal::CaptureStdout();
            const bool sle = (g_currentChipTypeId == 21 || g_currentChipTypeId == 34) &&
                             !driver.Options().sleAddress.isEmpty();
            if (sle) {
                outcome.run = driver.RunSleCommandLine();
            } else {
                // Result 0 means that the run was prepared but not started, so the job needs the
                // separate StartBurn. A refused run skips it, which is what lets the checks expect
                // zero job messages.
                outcome.run = driver.RunCommandLine();
                if (outcome.run == 0) {
                    driver.StartBurn();
                }
            }
            // Ends the capture before any waiting, so text has to be printed during the calls
            // above to count. A refusal printed later would not be found.
            outcome.printed = testing::internal::GetCapturedStdout();
            outcome.ctrl = Recorder::last;
            // A run that was not prepared gets up to three seconds for its exit request, which
            // need not have arrived when the call returns. A prepared run gets no wait here, since
            // it is not expected to end.
            testsupport::WaitFor([&ends] { return !ends.Codes().isEmpty(); }, outcome.run == 0 ? 0 : 3000);
            if (outcome.ctrl != nullptr && outcome.run == 0) {
                Recorder* ctrl = outcome.ctrl;
                // The first connect, erase or export shows that the job has started; opening the
                // port does not count. A timeout is not reported here, but shows up as a failed
                // expectation in the check.
                testsupport::WaitFor([ctrl] { return ctrl->connects + ctrl->erases + ctrl->exports > 0; }, 3000);
            }
            // Read after both waits, so that a request which came in meanwhile is included.
            outcome.ends = ends.Codes();
            check(driver, outcome);
        }
    }

    testsupport::TempAppDir app;
    // Has to be declared before `hid`, which holds its address: members are destroyed in reverse
    // order, so the scoped backend is withdrawn while this object still exists.
    platform::SimHidBackend noHidDevices;
    platform::ScopedHidBackend hid{&noHidDevices};
    QString package;
};

// How an option is given in its row, and what shows that it reached the run.
struct Sample {
    // May carry companions the option depends on, for instance "-readefuse" beside "-startbit:8".
    // In a refused row the refusal must still name the option under test, not a companion.
    QStringList args;
    // Null for the SLE run, which has no burn controller: its printed text shows what reached it.
    std::function<bool(const Recorder* ctrl, const std::string& printed)> honoured;
};

// Reads the rate back from bytes 8 to 11 of the frame, lowest byte first. For 921600, which is
// 0xE1000, the bytes are 00 10 0E 00: 0x10 << 8 is 4096, 0x0E << 16 is 917504, and together they
// make 921600.
uint32_t FrameBaud()
{
    const uint8_t* frame = g_baudSwitchFrames[1];
    return static_cast<uint32_t>(frame[8] | frame[9] << 8 | frame[10] << 16 | frame[11] << 24);
}

bool Contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

// Builds the whole map on each call because the lambdas depend on the family and the directory.
// Some hold `family` by reference, so it must outlive the returned Sample; locals such as `target`
// are captured by value. An unknown option gives a Sample with an empty `honoured`.
Sample SampleFor(const QString& option, const Family& family, const QString& appDir)
{
    const bool sle = family.sleRoute;
    // For these two chip types a plain "-reset" would match the default and prove nothing. Their
    // sample therefore sends "-reset:0" and expects ResetAfter() to be false, while the others
    // send "-reset" and expect true.
    const bool resetsByItself = family.chipType == 20 || family.chipType == 41;
    const QString target = appDir + QStringLiteral("/read.bin");
    // Shared by the four export options, because a target, address or size without "-export" is
    // refused.
    const QStringList exportArgs{"-export", "-target:" + target, "-addr:0x10", "-size:0x100"};
    // For options whose effect is not visible in the recorder. Such a row proves acceptance:
    // result 0, no refusal text and, outside the SLE route, a prepared job.
    const auto any = [](const Recorder*, const std::string&) { return true; };
    const auto baud = [&family](const Recorder* c, const std::string&) {
        // The loader families carry it in the settings frame the controller sends.
        const bool frame = family.chipType == 3 || family.chipType == 41;
        return frame ? FrameBaud() == 921600 : c->Baud() == 921600;
    };
    // Keys are spelled as in the option table, including the colon of options that take a value:
    // "-com:" is found, "-com" is not.
    const std::map<QString, Sample> samples = {
        {"-chiptype:", {{"-chiptype:" + QLatin1String(family.chip)}, [&family](const Recorder* c, const std::string&) {
             // Null is accepted for the SLE run, which has no controller; the other families have
             // passed a null check before this is called.
             return c == nullptr || c->GetChipType() == family.chipType;
         }}},
        {"-com:", {{"-com:7"}, [](const Recorder* c, const std::string&) { return c->GetComNum() == 7; }}},
        {"-baud:", {{"-baud:921600"}, baud}},
        {"-signalbaud:", {{"-signalbaud:921600"}, baud}},
        // Without the loader the board is reached in flash boot; the package's loader means ROM boot.
        {"-flashboot:", {{"-flashboot:1", "-onlyburn:app.bin"},
                         [](const Recorder* c, const std::string&) { return c->GetBootMode() == 1; }}},
        {"-romboot", {{"-romboot"}, [](const Recorder* c, const std::string&) { return c->GetBootMode() == 0; }}},
        // Of the images (loaders aside: the serial library family always sends its own) only the one named.
        {"-onlyburn:", {{"-onlyburn:app.bin"}, [sle](const Recorder* c, const std::string&) {
             // With no controller there is no image list to compare, so for SLE the row shows just
             // that the option was accepted.
             if (sle) {
                 return true;
             }
             // Comparing the full list catches both a missing and an extra image. For the serial
             // library family the list built is loader and app.bin; skipping type 0 leaves
             // app.bin, the same as for the others.
             QStringList images;
             for (const BinFileInfo& built : c->built) {
                 if (built.fileType != 0) {
                     images.append(built.fileName);
                 }
             }
             return images == QStringList{QStringLiteral("app.bin")};
         }}},
        {"-z9", {{"-z9"}, any}},
        {"-packagesize:", {{"-packagesize:2048"},
                           [](const Recorder* c, const std::string&) { return c->GetYmodemPackageSize() == 2048; }}},
        {"-switchafterloader", {{"-switchafterloader"}, [](const Recorder* c, const std::string&) {
             return c->GetSwitchBaudRateAfterLoader();
         }}},
        {"-bin:", {{}, any}},
        {"-informal", {{"-informal"}, any}},
        {"-erasemode:", {{"-erasemode:1"}, [](const Recorder* c, const std::string&) { return c->EraseMode() == 1; }}},
        {"-show", {{"-show"}, any}},
        {"-clearlog", {{"-clearlog"}, [](const Recorder* c, const std::string&) { return c->ClearLog(); }}},
        {"-forceread:", {{"-forceread:10"}, [](const Recorder* c, const std::string&) { return c->GetForceReadFlag(); }}},
        {"-timeout:", {{"-timeout:1234"}, [](const Recorder* c, const std::string&) { return c->GetConnectTimeout() == 1234; }}},
        {"-console", {{"-console"}, any}},
        {"-onlyeraseall", {{"-onlyeraseall"}, [](const Recorder* c, const std::string&) {
             // Depending on the family the erase arrives as its own message or as an ordinary
             // connect with the erase-only flag set, so either one counts.
             return c->onlyErase && (c->erases == 1 || c->connects == 1);
         }}},
        {"-ipaddr:", {{"-ipaddr:10.0.0.2"}, [](const Recorder* c, const std::string&) {
             // An address must also switch the port type to 1; storing it alone would not make the
             // run use it.
             return c->GetPortType() == 1 && c->GetIpAddress() == QLatin1String("10.0.0.2");
         }}},
        {"-ipport:", {{"-ipaddr:10.0.0.2", "-ipport:5000"},
                      [](const Recorder* c, const std::string&) { return c->GetTcpPort() == 5000; }}},
        {"-export", {exportArgs, [](const Recorder* c, const std::string&) { return c->Export() && (c->exports == 1 || c->connects == 1); }}},
        {"-target:", {exportArgs, [target](const Recorder* c, const std::string&) { return c->ExportTarget() == target; }}},
        {"-addr:", {exportArgs, [](const Recorder* c, const std::string&) { return c->ExportAddr() == QLatin1String("0x10"); }}},
        {"-size:", {exportArgs, [](const Recorder* c, const std::string&) { return c->ExportSize() == QLatin1String("0x100"); }}},
        {"-checkhash", {{"-checkhash:app.bin"}, [](const Recorder* c, const std::string&) {
             return c->CheckHash() && c->CheckHashNames() == QStringList{"app.bin"};
         }}},
        {"-version", {{"-version"}, [](const Recorder* c, const std::string&) { return c->ShowVersion(); }}},
        // The USB DFU families reset after burning unless told otherwise.
        {"-reset", {{resetsByItself ? "-reset:0" : "-reset"},
                    [resetsByItself](const Recorder* c, const std::string&) { return c->ResetAfter() != resetsByItself; }}},
        {"-beforereset", {{"-beforereset"}, [](const Recorder* c, const std::string&) { return c->ResetBefore(); }}},
        {"-readefuse", {{"-readefuse", "-startbit:8", "-bitwidth:4"},
                        [](const Recorder* c, const std::string&) { return c->EfuseReadAsked(); }}},
        {"-startbit:", {{"-readefuse", "-startbit:8"},
                        [](const Recorder* c, const std::string&) { return c->EfuseStartBit() == QLatin1String("8"); }}},
        {"-bitwidth:", {{"-readefuse", "-bitwidth:4"},
                        [](const Recorder* c, const std::string&) { return c->EfuseBitWidth() == QLatin1String("4"); }}},
        {"-kt45dfu", {{"-kt45dfu"}, any}},
        {"-kt41dfu", {{"-kt41dfu"}, any}},
        {"-dfu", {{"-dfu"}, any}},
        {"-vid:", {{"-vid:0x1234"}, [sle](const Recorder* c, const std::string& printed) {
             return sle ? Contains(printed, "VID 0x1234") : c->GetUsbDeviceInfo().vid == 0x1234;
         }}},
        {"-pid:", {{"-pid:0x5678"}, [sle](const Recorder* c, const std::string& printed) {
             return sle ? Contains(printed, "PID 0x5678") : c->GetUsbDeviceInfo().pid == 0x5678;
         }}},
        {"-devicepathid:", {{"-devicepathid:abc123"}, [](const Recorder* c, const std::string&) {
             return c->GetUsbDeviceInfo().devicePathId == QLatin1String("abc123");
         }}},
        {"-usblocation:", {{"-usblocation:1-4.2"}, [](const Recorder* c, const std::string&) {
             return c->GetUsbDeviceInfo().usbLocation == QLatin1String("1-4.2");
         }}},
        {"-usage:", {{"-usage:0x3"}, [sle](const Recorder* c, const std::string& printed) {
             // The comma belongs to the pattern: without it, "usage 0x3" would also match a longer
             // value such as 0x35.
             return sle ? Contains(printed, "usage 0x3,") : c->GetUsbDeviceInfo().usage == 3;
         }}},
        {"-usagepage:", {{"-usagepage:0xff01"}, [sle](const Recorder* c, const std::string& printed) {
             return sle ? Contains(printed, "usage page 0xff01") : c->GetUsbDeviceInfo().usagePage == 0xff01;
         }}},
        {"-autodfu", {{"-autodfu"}, [](const Recorder* c, const std::string&) { return c->GetDfuMode() == 1; }}},
        {"-hiddfu", {{"-hiddfu"}, [](const Recorder* c, const std::string&) { return c->GetDfuMode() == 2; }}},
        {"-gethiddevice", {{"-gethiddevice"}, any}},
        {"-jlinkpath:", {{"-jlinkpath:/opt/JLink"}, [appDir](const Recorder*, const std::string&) {
             // The path does not go through the controller. It is looked for in the settings file
             // below the temporary application directory, so the check reads the file back.
             return testsupport::ReadAll(appDir + QStringLiteral("/configure/config_jlink8/config.ini"))
                 .contains("/opt/JLink");
         }}},
        {"-sle", {{"-sle"}, any}},
        {"-address:", {{"-address:" + kSleAddress}, any}},
        {"-addresstype:", {{"-address:" + kSleAddress, "-addresstype:1"}, any}},
        {"-2ms", {{"-2ms"}, [](const Recorder* c, const std::string&) { return c->GetConnectInterval() == 2; }}},
        {"-burninterval:", {{"-burninterval:5"},
                            [](const Recorder* c, const std::string&) { return c->GetConnectInterval() == 5; }}},
    };
    // Uses find, so a missing option is reported by the caller's assertion as a missing row.
    const auto found = samples.find(option);
    return found == samples.end() ? Sample{} : found->second;
}

bool IsRefusal(const std::string& printed, const QString& option)
{
    // The colon is part of the name looked for, which keeps "-usage: is refused" apart from
    // "-usagepage: is refused". The temporary byte array lives until the end of the full
    // expression, so the pointer stays valid during the call.
    return Contains(printed, (option + QStringLiteral(" is refused")).toUtf8().constData());
}

// Pairs each family with each option of the program's table and makes one complete run per pair.
// The expectation comes from the lists above; the table supplies nothing but the names.
TEST_F(OptionWalk, EveryOptionIsHonouredOrRefusedBeforeTheBoardByEveryFamily)
{
    // The families of README's list, each with what its run takes.
    ASSERT_EQ(Families().size(), 8);
    int rows = 0;
    for (const Family& family : Families()) {
        for (const QString& option : CmdOptionTable()) {
            // All rows fail at the same source lines, so the trace is what tells which family and
            // option was running.
            SCOPED_TRACE(std::string(family.name) + " " + option.toStdString());
            const Sample sample = SampleFor(option, family, app.path());
            // Stops the test here, because calling an empty std::function further down would
            // throw.
            ASSERT_TRUE(sample.honoured) << "no row for " << option.toStdString();
            const bool takes = kUniversal.contains(option) || family.takes.contains(option);
            Run(family, sample.args, [&](CmdCtrl&, const Outcome& o) {
                // Listing the devices replaces the job for every family, so neither branch below
                // fits. The return leaves just the lambda, and the row is still counted.
                if (option == QLatin1String("-gethiddevice")) {
                    EXPECT_EQ(o.run, CmdCtrl::kHidDevicesListed) << o.printed;
                    return;
                }
                if (takes) {
                    EXPECT_EQ(o.run, 0) << o.printed;
                    // Looks for any refusal, not just one of this option, since a companion in the
                    // sample could be the one turned down.
                    EXPECT_FALSE(Contains(o.printed, " is refused")) << o.printed;
                    if (!family.sleRoute) {
                        // Returns from the lambda when there is no controller, ahead of the lines
                        // that dereference it.
                        ASSERT_NE(o.ctrl, nullptr);
                        EXPECT_EQ(o.ctrl->inits, 1) << "the job was prepared";
                    }
                    EXPECT_TRUE(sample.honoured(o.ctrl, o.printed)) << o.printed;
                } else {
                    EXPECT_EQ(o.run, CmdCtrl::kRunRejected);
                    EXPECT_TRUE(IsRefusal(o.printed, option)) << o.printed;
                    // It says which family and chip type refused it.
                    EXPECT_TRUE(Contains(o.printed, QStringLiteral("family (chip type %1) offers no")
                                                        .arg(family.chipType)
                                                        .toUtf8()
                                                        .constData()))
                        << o.printed;
                    EXPECT_TRUE(Contains(o.printed, kParameterBlock.c_str())) << o.printed;
                    EXPECT_EQ(o.ends, QList<int>{-16});
                    // A refusal may come before a controller exists. If there is one, it may have
                    // received settings, but every counter must still be zero.
                    if (o.ctrl != nullptr) {
                        EXPECT_EQ(o.ctrl->builds + o.ctrl->inits + o.ctrl->opens + o.ctrl->connects +
                                      o.ctrl->erases + o.ctrl->exports,
                                  0)
                            << "a refused run prepared or started a job";
                    }
                }
            });
            ++rows;
        }
    }
    // Eight families times fifty options, 400 rows. An option added to the program's table fails
    // here until the number, and with it the expectations above, is brought up to date.
    EXPECT_EQ(rows, 8 * 50);
}

// What a family takes in one run it may not take in another: the companions of a request without the
// request, a filter for a run that burns nothing, the boot mode the images contradict, the settings a
// family's job does not use.
TEST_F(OptionWalk, OptionsThatTheRunAtHandCannotUseAreRefused)
{
    // Returns a copy, so the variants below can change chip and type without touching the shared
    // list. The name must be one of those in Families().
    const auto family = [](const char* name) {
        for (const Family& f : Families()) {
            if (QLatin1String(f.name) == QLatin1String(name)) {
                return f;
            }
        }
        return Family{};
    };
    // The variants change both chip fields together, because Run and the refusal text use
    // different ones.
    Family wifi4 = family("wifi");
    wifi4.chip = "wifi4";
    wifi4.chipType = 4;
    Family dfu10 = family("dfu");
    dfu10.chip = "dfu10";
    dfu10.chipType = 10;
    Family wifi7 = family("wifi");  // the chip type that reads a version area
    wifi7.chip = "wifi7";
    wifi7.chipType = 7;
    Family sle34 = family("sle");  // configured at start as 34: "-sle" asks for 21
    sle34.chip = "sle34";
    sle34.chipType = 34;
    const QString target = app.path() + QStringLiteral("/read.bin");
    const QStringList exportArgs{"-export", "-target:" + target, "-addr:0", "-size:16"};
    // Each row holds one option that must be refused, with the others as its context. For example
    // "-flashboot:1" alone is refused here since the package brings a loader, while the option
    // walk adds "-onlyburn:app.bin", which leaves the loader out, and the same option is taken.
    const struct {
        Family family;
        QStringList args;
        // The one option the refusal has to name, spelled with its colon where it has one.
        const char* refused;
    } rows[] = {
        {family("wifi"), {"-flashboot:1"}, "-flashboot:"},
        {family("wifi"), {"-romboot", "-onlyburn:app.bin"}, "-romboot"},
        {family("comdfu"), {"-flashboot:1"}, "-flashboot:"},
        {family("wifi"), {"-target:" + target}, "-target:"},
        {family("wifi"), {"-addr:0x10"}, "-addr:"},
        {family("mcu"), {"-size:16"}, "-size:"},
        {family("wifi"), {"-startbit:3"}, "-startbit:"},
        {family("wifi"), {"-ipport:5000"}, "-ipport:"},
        {family("wifi"), {"-onlyeraseall", "-onlyburn:app.bin"}, "-onlyburn:"},
        {family("wifi"), {"-onlyeraseall", "-checkhash"}, "-checkhash"},
        {wifi4, exportArgs + QStringList{"-onlyburn:app.bin"}, "-onlyburn:"},
        {wifi4, exportArgs + QStringList{"-checkhash"}, "-checkhash"},
        {family("serlib"), exportArgs + QStringList{"-onlyburn:app.bin"}, "-onlyburn:"},
        {family("serlib"), exportArgs + QStringList{"-onlyeraseall"}, "-onlyeraseall"},
        {family("serlib"), {"-onlyeraseall", "-baud:921600"}, "-baud:"},
        {family("mcu"), exportArgs + QStringList{"-onlyeraseall"}, "-onlyeraseall"},
        {family("mcu"), {"-onlyeraseall", "-onlyburn:app.bin"}, "-onlyburn:"},
        {family("dfu"), {"-onlyeraseall", "-onlyburn:app.bin"}, "-onlyburn:"},
        {dfu10, {"-usblocation:1-1"}, "-usblocation:"},
        {family("dfu"), {"-hiddfu", "-devicepathid:abc"}, "-devicepathid:"},
        {family("sle"), {"-chiptype:sle34"}, "-chiptype:"},
        {sle34, {"-sle"}, "-sle"},
        {family("sle"), exportArgs, "-export"},
        {family("comdfu"), exportArgs, "-export"},
        // Only chip type 7 reads a version area, and only where its settings name one.
        {family("wifi"), {"-version"}, "-version"},
        {wifi4, exportArgs + QStringList{"-version"}, "-version"},
        {wifi7, {"-version"}, "-version"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.family.chip) + " " + row.args.join(' ').toStdString());
        Run(row.family, row.args, [&](CmdCtrl&, const Outcome& o) {
            EXPECT_EQ(o.run, CmdCtrl::kRunRejected);
            EXPECT_TRUE(IsRefusal(o.printed, QLatin1String(row.refused))) << o.printed;
            EXPECT_TRUE(Contains(o.printed, kParameterBlock.c_str())) << o.printed;
            EXPECT_EQ(o.ends, QList<int>{-16});
            if (o.ctrl != nullptr) {
                // Adds up the port opening and the job messages only; builds and inits are left
                // out, so this makes no claim about preparation.
                EXPECT_EQ(o.ctrl->opens + o.ctrl->connects + o.ctrl->erases + o.ctrl->exports, 0);
            }
        });
    }

    // What the same families take in the runs that use it.
    const struct {
        // The predicate takes a reference because the loop has ruled out null by then. SLE
        // families cannot appear in these rows, as they have no controller.
        Family family;
        QStringList args;
        std::function<bool(const Recorder&)> honoured;
    } taken[] = {
        // Chip types 4 and 5 read back and erase without an image list; the extra jobs still come along.
        {wifi4, exportArgs + QStringList{"-readefuse", "-startbit:8", "-bitwidth:4", "-flashboot:"},
         [](const Recorder& c) { return c.Export() && c.EfuseReadAsked() && c.EfuseStartBit() == QLatin1String("8"); }},
        {family("wifi"), exportArgs + QStringList{"-onlyburn:app.bin", "-checkhash:app.bin"},
         [](const Recorder& c) { return c.Export() && c.built.size() == 1 && c.CheckHash(); }},
        {wifi4, {"-readefuse", "-startbit:8"},
         [](const Recorder& c) { return c.EfuseReadAsked() && c.EfuseStartBit() == QLatin1String("8"); }},
        {family("wifi"), {"-onlyeraseall", "-readefuse"}, [](const Recorder& c) { return c.onlyErase && c.EfuseReadAsked(); }},
        {family("serlib"), exportArgs + QStringList{"-baud:921600", "-timeout:5000"},
         [](const Recorder& c) { return c.exports == 1 && c.Baud() == 921600 && c.GetConnectTimeout() == 5000; }},
        {family("serlib"), {"-onlyeraseall", "-timeout:5000"},
         [](const Recorder& c) { return c.erases == 1 && c.GetConnectTimeout() == 5000; }},
        // The serial library family's loader goes first whatever the names choose.
        {family("serlib"), {"-timeout:5000", "-onlyburn:app.bin"},
         [](const Recorder& c) {
             // The keys follow the send order, loader at 0 and application at 1. value() returns a
             // default entry for a missing key, so a list that is too short makes the comparison
             // fail and nothing is inserted.
             return c.GetConnectTimeout() == 5000 && c.built.size() == 2 && c.built.value(0).fileType == 0 &&
                    c.built.value(1).fileName == QLatin1String("app.bin");
         }},
    };
    for (const auto& row : taken) {
        SCOPED_TRACE(std::string(row.family.chip) + " " + row.args.join(' ').toStdString());
        Run(row.family, row.args, [&](CmdCtrl&, const Outcome& o) {
            EXPECT_EQ(o.run, 0) << o.printed;
            // Must stay ahead of the dereference in the next line; on failure it leaves just this
            // row's lambda.
            ASSERT_NE(o.ctrl, nullptr);
            EXPECT_TRUE(row.honoured(*o.ctrl)) << o.printed;
        });
    }
}

// "-version" reads the version area group show_version of chip type 7's settings names: where it names
// none (the shipped settings), or a part of it, the refusal names what is missing before any job exists.
TEST_F(OptionWalk, TheVersionReadNeedsTheVersionAreaOfItsSettings)
{
    // The list of taken options can stay empty, because Run does not read it and this test states
    // its expectations per row.
    const Family wifi7{"wifi", "wifi7", 7, false, {}};
    // In the second row StartSize is present but 0, and the refusal still names it: a zero size
    // counts as not set, while the three other keys with non-zero values are not named. In the
    // third row the size is 0x80, all four are set and the option is taken.
    const struct {
        QByteArray settings;
        const char* missing;  // nullptr: taken
    } rows[] = {
        {"", ": show_version/StartAddr, show_version/StartSize, show_version/VerLen, show_version/VerOffset not set in "},
        {"[show_version]\nStartAddr=0xE000\nStartSize=0\nVerLen=0x2\nVerOffset=0x4\n", ": show_version/StartSize not set in "},
        {"[show_version]\nStartAddr=0xE000\nStartSize=0x80\nVerLen=0x2\nVerOffset=0x4\nIsVerByteReverse=true\n", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.settings.toStdString());
        // Written before the run, which reads it, and replaced for every row. The returned path is
        // kept because the refusal has to quote it.
        const QString settings = app.writeFile(QStringLiteral("configure/config_wifi7/config_setting.ini"), row.settings);
        Run(wifi7, {"-version"}, [&](CmdCtrl&, const Outcome& o) {
            if (row.missing == nullptr) {
                EXPECT_EQ(o.run, 0) << o.printed;
                ASSERT_NE(o.ctrl, nullptr);
                EXPECT_TRUE(o.ctrl->ShowVersion());
                return;
            }
            EXPECT_EQ(o.run, CmdCtrl::kRunRejected);
            // Joins the fixed start, the row's missing keys and the path into one text, so order
            // and punctuation count as well: "... is not configured: show_version/StartSize not
            // set in " followed by the file.
            EXPECT_TRUE(Contains(o.printed, (QStringLiteral("-version is refused: the version area is not configured")
                                             + QLatin1String(row.missing) + settings).toUtf8().constData()))
                << o.printed;
            EXPECT_TRUE(Contains(o.printed, kParameterBlock.c_str())) << o.printed;
            EXPECT_EQ(o.ends, QList<int>{-16});
        });
    }
}

// README's option table documents every option the program knows, and its family table names every
// family this walk covers.
TEST(OptionWalkReadme, TheCommandLineSectionDocumentsEveryOptionAndEveryFamily)
{
    // Reads the README of the source tree and needs no driver or fixture.
    const QString readme = QString::fromUtf8(testsupport::ReadAll(testsupport::SourcePath(QStringLiteral("README.md"))));
    const int start = readme.indexOf(QStringLiteral("\n## Command line"));
    ASSERT_GE(start, 0);
    // Cuts the text from the heading to the next one of the same level. The search starts one
    // character later, or it would find the section's own heading. Deeper headings such as "### "
    // do not match "## " after a line break, so subsections stay included.
    const QString section = readme.mid(start, readme.indexOf(QStringLiteral("\n## "), start + 1) - start);
    for (const QString& option : CmdOptionTable()) {
        // The backtick must stand directly before the option, so a mention inside a longer word,
        // such as "dfu" in "-hiddfu", does not count as documentation.
        EXPECT_TRUE(section.contains(QLatin1Char('`') + option)) << option.toStdString();
    }
    // These are the labels the README table uses, not the short names in Families(), so the two
    // lists have to be kept in step by hand. The leading "| " ties the match to the start of a
    // table cell.
    for (const char* family : {"Wi-Fi", "Serial library", "Network boot", "MCU", "USB DFU", "COM-then-DFU", "J-Link",
                               "SLE"}) {
        EXPECT_TRUE(section.contains(QStringLiteral("| ") + QLatin1String(family))) << family;
    }
}

}  // namespace
