/*
 * Runs a burn for one chip family at a time by pressing the buttons of that family's own window
 * while a simulated board answers. MakeFamilyBurn turns a short key into a FamilyBurn; its
 * constructor writes the files to burn and fills in the package, port and image names expected of
 * the run. Burn then has to reach the success text in the window's pane, while BurnAndStop slows
 * or stalls the board and stops the run midway. In both, the simulated device is set up before the
 * window that looks for it. A fatal assertion leaves only the function it stands in, so steps are
 * wrapped in ASSERT_NO_FATAL_FAILURE to end the caller too.
 */
#include "familyburns.h"

#include "jlink_fixture.h"

#include "common/test_support.h"
#include "controllers/comdfu/burnctrlcomdfu.h"
#include "controllers/comdfu/comdfuregistration.h"
#include "controllers/dfu/dfuregistration.h"
#include "controllers/jlink/jlinkregistration.h"
#include "controllers/mcu/mcudelays.h"
#include "controllers/mcu/mcuregistration.h"
#include "controllers/seriallib/seriallibregistration.h"
#include "controllers/sle/burnctrlsle.h"
#include "controllers/sle/sledelays.h"
#include "controllers/ulvo/ulvoregistration.h"
#include "common/comdfuwaits.h"
#include "controllers/wifi/wifiregistration.h"
#include "engine/burnctrl.h"
#include "engine/burnctrlfactory.h"
#include "foundation/chiptype.h"
#include "foundation/dataconvert.h"
#include "foundation/dfuclaims.h"
#include "foundation/fwpkg_writer.h"
#include "mainwindow/comboboxcom.h"
#include "platform/hostaddresses.h"
#include "platform/prompt.h"
#include "sim/simbench.h"
#include "sim/simservices.h"
#include "windows/comdfu/burndlgcomdfu.h"
#include "windows/dfu/burndlgdfu.h"
#include "windows/jlink/burndlgjlink.h"
#include "windows/mcu/burndlgmcu.h"
#include "windows/seriallib/burndlgz9.h"
#include "windows/sle/burndlgsle.h"
#include "windows/ulvo/burndlgulvo.h"
#include "windows/wifi/wifiburndlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <functional>

namespace recordstest {
namespace {

// Upper limit for each single wait on a window or a board, not a pause.
constexpr int kRunWaitMs = 90000;

// One file to burn: name serves both as the file name on disk and as the name in the package, and
// type and address go into the package row as given.
struct Image {
    const char* name;
    int type;
    uint32_t address;
    int size;
};

// Repeatable filler: the same size and seed give the same bytes, so no data files are needed. The
// state wraps modulo 2^32, and the top byte is taken because the low bits of such a generator
// repeat after short periods. With seed 0 the state starts at 7, becomes 3429651764 after one
// step, and the first byte is 0xCC.
QByteArray Bytes(int size, int seed)
{
    QByteArray bytes(size, '\0');
    uint32_t x = static_cast<uint32_t>(seed) * 2654435761u + 7;
    for (char& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<char>(x >> 24);
    }
    return bytes;
}

// Writes the images into `folder` and a firmware package of them as `folder`/`name`; the burn order
// is the list's.
QString WritePackage(const QString& folder, const QString& name, const QList<Image>& images)
{
    QDir().mkpath(folder);
    BinFileMap rows;
    int seed = 1;
    for (const Image& image : images) {
        BinFileInfo row;
        row.filePath = folder + QLatin1Char('/') + QLatin1String(image.name);
        QFile file(row.filePath);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << image.name;
        // The seed moves on with each image, so two images of equal size still differ in content.
        file.write(Bytes(image.size, seed++));
        file.close();
        row.fileName = QString::fromLatin1(image.name);
        row.fileIndex = QStringLiteral("0");
        row.fileSize = QString::number(image.size);
        // Written as hexadecimal text with a prefix: 0x10000 becomes "0x10000", and address zero
        // becomes "0x0".
        row.burnAddr = QStringLiteral("0x") + QString::number(image.address, 16);
        row.burnSize = row.fileSize;
        row.fileType = image.type;
        // The size before the insertion is the key, so the rows get 0, 1, 2 and so on, and the map
        // keeps the order of the list.
        rows.insert(rows.size(), row);
    }
    const QString path = folder + QLatin1Char('/') + name;
    // The list must hold at least one image, since rows.first() needs a row to return.
    EXPECT_TRUE(CreateFwpkg(rows, path, rows.first().filePath));
    return path;
}

// Gives the names in package order, for families whose board takes every image of the package.
// Families that leave some out write their list by hand.
QStringList Names(const QList<Image>& images)
{
    QStringList names;
    for (const Image& image : images) {
        names.append(QString::fromLatin1(image.name));
    }
    return names;
}

// Installs the simulated services of a bench written into `folder`; removes them again at the end.
class BenchGuard {
public:
    // Runs whether or not Install got to its end, so services from a failed setup do not reach the
    // next test.
    ~BenchGuard() { platform::sim::RemoveSimulatedServices(); }
    // The bench text names its flash and journal files without a folder, and the tests look for
    // the journals next to bench.ini. The folder is therefore the application folder of the test,
    // which goes away with it.
    void Install(const QString& folder, const QByteArray& text)
    {
        const QString path = folder + QStringLiteral("/bench.ini");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        // Closed before loading, because LoadBench reads the file by its path and buffered text
        // must be on disk by then.
        file.close();
        platform::sim::Bench bench;
        QString error;
        ASSERT_TRUE(platform::sim::LoadBench(path, bench, error)) << error.toStdString();
        ASSERT_TRUE(platform::sim::InstallSimulatedServices(bench, error)) << error.toStdString();
    }
};

// A simulator program, ended with the test.
class SimulatorProcess {
public:
    // The simulator serves until it is killed. The wait of up to five seconds lets it end before
    // the folder it writes into is removed; owners declare that folder ahead of this object for
    // the same reason.
    ~SimulatorProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    // Returns after the simulator has reported READY, so a window built afterwards finds the board
    // up. If it reports anything else, the test fails with the program's error output.
    void Start(const QStringList& arguments)
    {
        const QByteArray ready = testsupport::StartSimulator(process, QStringLiteral(BOARDSIM_EXECUTABLE), arguments);
        ASSERT_TRUE(ready.startsWith("READY")) << process.readAllStandardError().constData();
    }
    QProcess process;
};

// Writes a chip table made for the test together with the chosen type, and then loads both. The
// files must be written before the load calls, which fill the program's global tables. The callers
// pass as current the same id that their row declares, for example 3 with CONFIG_ID1=3.
void WriteChipTable(const testsupport::TempAppDir& app, const QByteArray& rows, int current)
{
    app.writeFile(QStringLiteral("configure/config_all_chip_type.ini"), "[ZOQCHIPTYPECONFIG]\nTRANSLATE=0\n" + rows);
    app.writeFile(QStringLiteral("configure/config_chip_type.ini"),
                  "[ChipType]\nCurrentChipTypeId=" + QByteArray::number(current) + "\n");
    LoadChipTypeTable();
    LoadCurrentChipType();
}

// Copies files with their subfolders; a folder without files is not created. The target then holds
// the settings that ship with the sources, and the test may change its copy freely.
void CopySourceTree(const QString& relative, const QString& target)
{
    const QString source = testsupport::SourcePath(relative);
    QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // Cutting off the source prefix keeps the leading slash: with source /s/configure, the
        // file /s/configure/config_mcu/a.ini gives /config_mcu/a.ini, which is appended to the
        // target.
        const QString copy = target + file.mid(source.size());
        QDir().mkpath(QFileInfo(copy).absolutePath());
        // QFile::copy does not overwrite, so an earlier copy has to go first.
        QFile::remove(copy);
        QFile::copy(file, copy);
    }
}

// Finds a widget at any depth by its type and object name. The check is an EXPECT because a fatal
// assertion cannot be used in a function that returns a value; it puts the name that was not found
// into the test output.
template <typename T>
T* Child(const QWidget& window, const char* name)
{
    T* child = window.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

QString PaneText(const QWidget& window)
{
    return Child<QTextEdit>(window, "textEditReceive")->toPlainText();
}

// Chooses the package with the window's file button, as a user does.
void ChoosePackage(QWidget& window, platform::ScriptedPrompt& prompt, const QString& package)
{
    // The scripted prompt hands out this path in place of a file dialog, so it must be queued
    // before the click. A successful choice uses it up, which the check after the click relies on.
    prompt.fileAnswers = QStringList{package};
    Child<QPushButton>(window, "btnSelectFile")->click();
    ASSERT_TRUE(prompt.fileAnswers.isEmpty()) << "the file button asked for no file";
}

// Clicks the button and waits until it shows `idleText` again.
void RunWithButton(QWidget& window, const char* button, const QString& idleText)
{
    auto* start = Child<QPushButton>(window, button);
    start->click();
    // The text must change during the click itself. Without this check, a run that never started
    // would still show the idle text, and the wait below would take it for a finished one.
    ASSERT_NE(start->text(), idleText) << PaneText(window).toStdString();
    ASSERT_TRUE(testsupport::WaitFor([&] { return start->text() == idleText; }, kRunWaitMs))
        << PaneText(window).toStdString();
}

// The button also comes back after a failed run, so the pane has to tell success from failure.
// This is a fatal check without a wrapper around its calls, because it is the last step wherever
// it is used.
void ExpectSuccessInPane(const QWidget& window, const QString& text)
{
    ASSERT_TRUE(PaneText(window).contains(text)) << PaneText(window).toStdString();
}

// Clicks the button to start, waits until the board has the run `underWay`, clicks it again to stop,
// and waits until the button shows `idleText` and takes clicks again. The run must not have ended by
// itself: the button did not come back before the stop, and the pane shows no `successText`.
void StartAndStop(QWidget& window, const char* button, const QString& idleText, const std::function<bool()>& underWay,
                  const QString& successText)
{
    auto* start = Child<QPushButton>(window, button);
    start->click();
    ASSERT_NE(start->text(), idleText) << PaneText(window).toStdString();
    // Waits for either outcome. If the run fails early, the idle text ends the wait at once and
    // the next check reports it, instead of the test sitting out the full time limit.
    ASSERT_TRUE(testsupport::WaitFor([&] { return underWay() || start->text() == idleText; }, kRunWaitMs))
        << PaneText(window).toStdString();
    ASSERT_NE(start->text(), idleText) << "the run ended before it was stopped\n" << PaneText(window).toStdString();
    // The same button now acts as stop. Had the run ended by itself, this click would start
    // another one, which is why the text was checked just before.
    start->click();
    ASSERT_TRUE(testsupport::WaitFor([&] { return start->text() == idleText && start->isEnabled(); }, kRunWaitMs))
        << PaneText(window).toStdString();
    ASSERT_FALSE(PaneText(window).contains(successText)) << PaneText(window).toStdString();
}

// The raw value of the bar; the stop tests take anything above 0 as a sign that data has begun to
// flow.
int ProgressOf(const QWidget& window)
{
    return Child<QProgressBar>(window, "progressBarReceive")->value();
}

// How many events of this name a simulated board's journal (JSON lines) holds.
int JournalEvents(const QString& path, const char* event)
{
    // Matches the text exactly, with no blanks around the colon. The closing quote keeps one name
    // from counting as the start of a longer one: "frame" does not match an event called "frames".
    // The journal is read anew on each call, so this can be polled while the board writes to it.
    return testsupport::ReadAll(path).count(QByteArray("\"event\":\"") + event + '"');
}

// ---- Wi-Fi: boardsim on a pseudo-terminal linked as COM7 -------------------------------------------

class WifiBurn : public FamilyBurn {
public:
    WifiBurn()
    {
        // The application image starts at 0x10000 and its 40000 bytes (0x9C40) end at 0x19C40,
        // well inside the board's 1M flash.
        const QList<Image> parts = {{"loader.bin", 0, 0x0, 6144}, {"app.bin", 1, 0x10000, 40000}};
        package = WritePackage(app.path() + QStringLiteral("/files"), QStringLiteral("wifi.fwpkg"), parts);
        port = QStringLiteral("COM7");
        images = Names(parts);
    }
    QString AppDir() const override { return app.path(); }
    void Burn() override
    {
        ASSERT_NO_FATAL_FAILURE(Prepare({}));
        ASSERT_NO_FATAL_FAILURE(RunWithButton(*window, "btnConnect", QStringLiteral("Connect")));
        ExpectSuccessInPane(*window, QStringLiteral("All images burnt successfully."));
    }
    void BurnAndStop() override
    {
        // The board takes a minute to program an image before its end reply (the program waits 30 s
        // for it): once data flows, the burn is still running when Disconnect stops it.
        ASSERT_NO_FATAL_FAILURE(Prepare({QStringLiteral("--write-ms"), QStringLiteral("60000")}));
        // Progress above 0 shows that the first data has gone out, and the slow programming set
        // above leaves ample time for the stop to come in midway.
        ASSERT_NO_FATAL_FAILURE(StartAndStop(*window, "btnConnect", QStringLiteral("Connect"),
                                             [this] { return ProgressOf(*window) > 0; },
                                             QStringLiteral("All images burnt successfully.")));
        // The window and its controller are gone before the caller gets control back, so nothing
        // in them can still be at work on the files.
        window.reset();
    }

private:
    // The options are appended to the simulator's command line, so a stop test can slow the board
    // down without a setup of its own.
    void Prepare(const QStringList& boardOptions)
    {
        WriteChipTable(app, "CONFIG_ID_NUM=1\nCONFIG_ID1=3\nCHIP_NAME1=wifi3\nBAUND_RATE1=115200\n", 3);
        wifi::RegisterWifiFamily();
        ASSERT_NO_FATAL_FAILURE(board.Start(QStringList{QStringLiteral("--pty-link"), app.ComDir() + QStringLiteral("/COM7"),
                                                        QStringLiteral("--chip"), QStringLiteral("3"),
                                                        QStringLiteral("--flash-size"), QStringLiteral("1M"),
                                                        QStringLiteral("--flash-file"),
                                                        app.path() + QStringLiteral("/flash.bin")} +
                                            boardOptions));
        window = std::make_unique<BurnDlg::WifiBurnDlg>(3);
        ASSERT_NO_FATAL_FAILURE(ChoosePackage(*window, prompt, package));
        // One click on Connect has to carry the whole run. Auto burn starts the transfer after
        // connecting, and auto disconnect brings the button back to "Connect", the text
        // RunWithButton waits for.
        Child<QCheckBox>(*window, "checkBoxAutoBurn")->setChecked(true);
        Child<QCheckBox>(*window, "checkBoxAutoDisconnect")->setChecked(true);
        Child<BurnDlg::ComboBoxCom>(*window, "comboBoxCom")->setCurrentText(QStringLiteral("COM7"));
    }

    testsupport::ComPortAppDir app;
    platform::ScriptedPrompt prompt;
    platform::ScopedPrompt promptGuard{&prompt};
    SimulatorProcess board;
    // Declared last and so destroyed first, while the board, the prompt and the application folder
    // it uses still exist.
    std::unique_ptr<BurnDlg::WifiBurnDlg> window;
};

// ---- Serial library: the simulated burn library's board on COM7 ------------------------------------

class SerialLibraryBurn : public FamilyBurn {
public:
    SerialLibraryBurn()
    {
        const QList<Image> parts = {{"loader.bin", 0, 0x0, 3000}, {"app.bin", 20, 0x10000, 40000}};
        package = WritePackage(app.path() + QStringLiteral("/files"), QStringLiteral("serlib.fwpkg"), parts);
        port = QStringLiteral("COM7");
        images = Names(parts);
        // Tells the caller why no record is to be expected. A family that sets this has no stopped
        // run to offer either, and its BurnAndStop fails when called.
        noRecordBecause = QStringLiteral("the serial library controller writes no burn record from its window");
    }
    // Takes the window down before the bench guard removes the simulated library that its
    // controller talks to.
    ~SerialLibraryBurn() override { window.reset(); }
    QString AppDir() const override { return app.path(); }
    void Burn() override
    {
        WriteChipTable(app, "CONFIG_ID_NUM=1\nCONFIG_ID1=6\nCHIP_NAME1=serlib6\nBAUND_RATE1=921600\n", 6);
        seriallib::RegisterSerialLibFamily();
        // The bench serves com = 7, which must agree with the COM7 chosen in the window. The flash
        // of 0x40000 bytes has room for the application image, which ends at 0x19C40.
        ASSERT_NO_FATAL_FAILURE(bench.Install(app.path(),
                                              "[board7]\ntype = serlib\ncom = 7\nflash = board7.flash\n"
                                              "flash_size = 0x40000\njournal = board7.jsonl\n"));
        window = std::make_unique<BurnDlg::BurnDlgZ9>(6);
        Child<QComboBox>(*window, "comboBoxCom")->setCurrentText(QStringLiteral("COM7"));
        ASSERT_NO_FATAL_FAILURE(ChoosePackage(*window, prompt, package));
        ASSERT_NO_FATAL_FAILURE(RunWithButton(*window, "btnStartBurn", QStringLiteral("Start burn")));
        ExpectSuccessInPane(*window, QStringLiteral("All images burnt successfully."));
    }
    void BurnAndStop() override { FAIL() << "its window writes no record, stopped or not"; }

private:
    testsupport::ComPortAppDir app;
    platform::ScriptedPrompt prompt;
    platform::ScopedPrompt promptGuard{&prompt};
    BenchGuard bench;
    std::unique_ptr<BurnDlg::BurnDlgZ9> window;
};

// ---- Network boot: the simulated U-Boot board on COM7, its flash holding U-Boot already --------------

class NetworkBootBurn : public FamilyBurn {
public:
    NetworkBootBurn()
    {
        // Boot files and partitions; a board with U-Boot in flash takes the partitions only.
        const QList<Image> parts = {{"boot.xml", 41, 0x0, 300},          {"u-boot-spl.bin", 42, 0x0, 9000},
                                    {"ddr.bin", 40, 0x0, 4000},          {"u-boot.img", 45, 0x0, 20000},
                                    {"kernel.img", 46, 0x40000, 70000}, {"logo.img", 1, 0xF0000, 5000}};
        package = WritePackage(app.path() + QStringLiteral("/files"), QStringLiteral("netboot.fwpkg"), parts);
        port = QStringLiteral("COM7");
        // The expected names are shorter than the package list: the first three files serve to
        // bring up a board without U-Boot and are not burnt here.
        images = QStringList{QStringLiteral("u-boot.img"), QStringLiteral("kernel.img"), QStringLiteral("logo.img")};
    }
    ~NetworkBootBurn() override
    {
        // The order matters: the window goes first, since it may still ask for host addresses.
        // Then the pointer to the hosts member is withdrawn, before that member itself is
        // destroyed.
        window.reset();
        platform::SetHostIPv4Addresses(nullptr);
    }
    QString AppDir() const override { return app.path(); }
    void Burn() override
    {
        ASSERT_NO_FATAL_FAILURE(Prepare(QByteArray()));
        ASSERT_NO_FATAL_FAILURE(RunWithButton(*window, "btnStart", QStringLiteral("Start")));
        ExpectSuccessInPane(*window, QStringLiteral("All images burnt successfully."));
    }
    void BurnAndStop() override
    {
        // The second partition's download stalls until the library call is cancelled.
        ASSERT_NO_FATAL_FAILURE(Prepare("fault = stall@DownloadFileToFlashPartition#2\n"));
        const QString journal = app.path() + QStringLiteral("/uboot7.jsonl");
        // One download in the journal is enough to stop on: the next one stalls, so the run cannot
        // reach its end before the second click.
        ASSERT_NO_FATAL_FAILURE(StartAndStop(
            *window, "btnStart", QStringLiteral("Start"),
            [&] { return JournalEvents(journal, "DownloadFileToFlashPartition") >= 1; },
            QStringLiteral("All images burnt successfully.")));
        window.reset();
    }

private:
    // The faults text is added behind the last line of the bench, so it falls into the [uboot7]
    // section. An empty text gives a board that behaves.
    void Prepare(const QByteArray& faults)
    {
        // Type 26 is used as the shipped chip table describes it, so the table is copied from the
        // sources instead of being made up for the test.
        app.writeFile(QStringLiteral("configure/config_all_chip_type.ini"),
                      testsupport::ReadAll(testsupport::SourcePath(QStringLiteral("configure/config_all_chip_type.ini"))));
        app.writeFile(QStringLiteral("configure/config_chip_type.ini"), "[ChipType]\nCurrentChipTypeId=26\n");
        LoadChipTypeTable();
        LoadCurrentChipType();
        // No boardsim process links COM7 for this family, so the port entry is added by hand.
        app.AddComPort(7);
        platform::SetHostIPv4Addresses(&hosts);
        ulvo::RegisterNetworkBootFamily();
        // The three partitions join up without gaps and fill the flash: 0xC0000 + 0x40000 is
        // 0x100000. The kernel image ends at 0x51170 inside its partition, and logo.img at 0xF0000
        // lies inside rootfs, ending at 0xF1388.
        ASSERT_NO_FATAL_FAILURE(bench.Install(
            app.path(), "[uboot7]\ntype = uboot\ncom = 7\nvid = 0x12d1\npid = 0x3a11\nflash = uboot7.flash\n"
                        "flash_size = 0x100000\njournal = uboot7.jsonl\nenv = uboot7.env\nhandshake_default_ms = 500\n"
                        "partitions = boot@0x0+0x40000, kernel@0x40000+0x80000, rootfs@0xC0000+0x40000\n" +
                            faults));
        window = std::make_unique<BurnDlg::BurnDlgUlvo>(26);
        TimeoutTable table;
        // The pauses between console steps only cost time with a simulated board. They are set to
        // zero by name on the controller, which exists only once the window does, and before the
        // run starts.
        for (const char* gap : {"ulvo.lineGap", "ulvo.refreshGap", "ulvo.eraseGap"}) {
            table.familyDelays.insert(QString::fromLatin1(gap), 0);
        }
        window->Controller()->SetTimeoutTable(table);
        window->SlotSetEraseConfig(2, {{1, QStringLiteral("boot")}, {2, QStringLiteral("kernel")}});
        // Fits the simulated board, whose flash already holds U-Boot.
        Child<QCheckBox>(*window, "cbEmptyFlash")->setChecked(false);
        ASSERT_NO_FATAL_FAILURE(ChoosePackage(*window, prompt, package));
    }

    testsupport::ComPortAppDir app;
    platform::ScriptedPrompt prompt;
    platform::ScopedPrompt promptGuard{&prompt};
    // Kept as a member because a pointer to it is handed to the platform layer; it has to live
    // until the destructor withdraws that pointer.
    QStringList hosts{QStringLiteral("192.168.1.10")};
    BenchGuard bench;
    std::unique_ptr<BurnDlg::BurnDlgUlvo> window;
};

// ---- MCU: the simulated burn library's MCU board on COM3 ------------------------------------------

class McuBurn : public FamilyBurn {
public:
    // This family burns a plain binary instead of a package, so package holds the path of app.bin
    // itself.
    McuBurn()
    {
        const QString folder = app.path() + QStringLiteral("/files");
        QDir().mkpath(folder);
        package = folder + QStringLiteral("/app.bin");
        QFile file(package);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Bytes(0x1000, 5));
        file.close();
        port = QStringLiteral("COM3");
        images = QStringList{QStringLiteral("app.bin")};
        noRecordBecause = QStringLiteral("the MCU controller writes no burn record from its window");
    }
    ~McuBurn() override { window.reset(); }
    QString AppDir() const override { return app.path(); }
    void Burn() override
    {
        // The controller's settings for its chips come from the source tree, copied into the
        // test's own configure folder.
        CopySourceTree(QStringLiteral("configure/config_mcu"), app.configureDir() + QStringLiteral("/config_mcu"));
        app.writeFile(QStringLiteral("configure/config_chip_type.ini"), "[ChipType]\nCurrentChipTypeId=28\n");
        mcu::RegisterMcuFamily();
        // The areas meet at 0x08040000: main flash is 0x40000 bytes from 0x08000000, and the info
        // area follows it. The parameter block, 0x0803F800 + 0x800, takes up the very end of main
        // flash. The burnt file covers 0x08000000 to 0x08001000 and touches neither.
        ASSERT_NO_FATAL_FAILURE(bench.Install(
            app.path(), "[mcu3]\ntype = mcu\ncom = 3\nchip_code = 0x20001\nflash = mcu3.flash\nflash_base = 0x08000000\n"
                        "flash_size = 0x48000\nmain_size = 0x40000\ninfo_start = 0x08040000\n"
                        "param_address = 0x0803F800\nparam_size = 0x800\nhandshake_default_ms = 2000\n"
                        "journal = mcu3.jsonl\n"));
        window = std::make_unique<BurnDlg::BurnDlgMcu>(28);
        BurnCtrl* ctrl = window->Controller();
        ASSERT_NE(ctrl, nullptr);
        TimeoutTable table;
        // The keys come from the constants the controller itself uses, so renaming a delay cannot
        // leave a stale key here. Each is cut to 1 ms.
        for (const McuDelay::Delay& d : {McuDelay::kAfterChipId, McuDelay::kBeforeReopen, McuDelay::kCancelToDestroy,
                                         McuDelay::kAfterUnprotect, McuDelay::kBeforeReopenAfterUnprotect,
                                         McuDelay::kVerifyPerBlock}) {
            table.familyDelays.insert(QString::fromLatin1(d.name), 1);
        }
        ctrl->SetTimeoutTable(table);
        auto* com = Child<QComboBox>(*window, "cbCom");
        // The text is added as an item first, because a combo box that is not editable only
        // accepts a current text found in its list.
        com->addItem(QStringLiteral("COM3"));
        com->setCurrentText(QStringLiteral("COM3"));
        // The file goes straight into the table with its address, the start of main flash, so no
        // file prompt is answered in this family.
        window->AddFileToTable(package, 0x08000000);
        Child<QCheckBox>(*window, "cbReadBack")->setChecked(false);
        Child<QCheckBox>(*window, "cbRunDirectly")->setChecked(false);
        // Connecting is a step of its own here. It runs in the background, so the burn button is
        // pressed only after the controller reports the connection.
        Child<QPushButton>(*window, "pbConnect")->click();
        ASSERT_TRUE(testsupport::WaitFor([&] { return ctrl->IsConnected(); }, kRunWaitMs)) << PaneText(*window).toStdString();
        int finished = 0;
        QObject::connect(ctrl, &BurnCtrl::SignalBurnFileFinish, window.get(), [&finished] { ++finished; });
        auto* start = Child<QPushButton>(*window, "btnStartBurn");
        start->click();
        // Waits for the finish signal and the enabled button instead of a change of text. The
        // count must be exactly one, so a run that reports its end twice before the button returns
        // does not pass.
        ASSERT_TRUE(testsupport::WaitFor([&] { return finished == 1 && start->isEnabled(); }, kRunWaitMs))
            << PaneText(*window).toStdString();
        ExpectSuccessInPane(*window, QStringLiteral("All images burnt successfully."));
    }
    void BurnAndStop() override { FAIL() << "its window writes no record, stopped or not"; }

private:
    testsupport::TempAppDir app;
    platform::ScriptedPrompt prompt;
    platform::ScopedPrompt promptGuard{&prompt};
    BenchGuard bench;
    std::unique_ptr<BurnDlg::BurnDlgMcu> window;
};

// ---- USB DFU: a board running its application, chosen in the window's HID list --------------------

// `statusTimeoutMs`: how long a board that stays busy is polled.
TimeoutTable FastDfuTimeouts(int statusTimeoutMs = 400)
{
    // Shortens the waits to suit a simulated device, in milliseconds. The status timeout is the
    // one value that callers vary: 400 for a run that should succeed, and 60000 where the board is
    // stuck and the stop, not the timeout, must end the run.
    TimeoutTable t;
    const QList<QPair<const char*, int>> delays = {
        {"dfu.hidWriteWait", 200}, {"dfu.hidReplyWait", 500}, {"dfu.hidReplyRetry", 1}, {"dfu.hidOpenRetry", 5},
        {"dfu.statusTimeout", statusTimeoutMs}, {"dfu.openRetry", 2}, {"dfu.reprobeWait", 20}, {"dfu.reconnectPause", 150},
        {"dfu.searchInterval", 10}, {"dfu.manifestRepoll", 5},  {"dfu.appReturnCheck", 10},
    };
    for (const auto& d : delays) {
        t.familyDelays.insert(QString::fromLatin1(d.first), d.second);
    }
    // This delay is a field of the table itself, not an entry looked up by name.
    t.dfuAfterFailureDelayMs = 10;
    return t;
}

class UsbDfuBurn : public FamilyBurn {
public:
    UsbDfuBurn()
    {
        // Chip type 10 boards start without a loader from the host: the burn leaves it out.
        const QList<Image> parts = {{"loader.bin", 0, 0x0, 3000}, {"app.bin", 1, 0x10000, 20000}};
        package = WritePackage(app.path() + QStringLiteral("/files"), QStringLiteral("dfu.fwpkg"), parts);
        port = QStringLiteral("USB(1)");  // the board's place on the bus: port 1 of bus 1
        // The loader stays in the package but must not be among the images reported as burnt.
        images = QStringList{QStringLiteral("app.bin")};
    }
    ~UsbDfuBurn() override { window.reset(); }
    QString AppDir() const override { return app.path(); }
    void Burn() override
    {
        ASSERT_NO_FATAL_FAILURE(Prepare(QByteArray(), FastDfuTimeouts()));
        ASSERT_NO_FATAL_FAILURE(RunWithButton(*window, "btnStartBurn", QStringLiteral("Start burn")));
        ExpectSuccessInPane(*window, QStringLiteral("All images burnt successfully."));
    }
    void BurnAndStop() override
    {
        // The board stays busy with the first command frame; it is polled for a minute.
        ASSERT_NO_FATAL_FAILURE(Prepare("fault = stuck@dnbusy\n", FastDfuTimeouts(60000)));
        const QString journal = app.path() + QStringLiteral("/board.jsonl");
        // The first frame in the journal is the one the board stays busy with, so the stop reaches
        // a run that is waiting for the board.
        ASSERT_NO_FATAL_FAILURE(StartAndStop(*window, "btnStartBurn", QStringLiteral("Start burn"),
                                             [&] { return JournalEvents(journal, "frame") >= 1; },
                                             QStringLiteral("All images burnt successfully.")));
        window.reset();
    }

private:
    // The faults text ends up in the [board] section, because it follows that section's last line.
    void Prepare(const QByteArray& faults, const TimeoutTable& timeouts)
    {
        WriteChipTable(app, "CONFIG_ID_NUM=1\nCONFIG_ID1=10\nCHIP_NAME1=dfu10\nBAUND_RATE1=115200\n", 10);
        BurnCtrlDfuClass::RegisterDfuFamily();
        // Claims are kept outside the window, so one left by an earlier run has to be dropped
        // before this window looks for boards.
        ClearDfuDeviceClaims();
        // The device sits at port 1-1, which the window shows as USB(1). The application image
        // ends at 0x14E20, within the flash of 0x80000 bytes.
        ASSERT_NO_FATAL_FAILURE(bench.Install(
            app.path(), "[board]\ntype = usbdfu\nstart = runtime\nserial = 0123456789ABCDEF\nport = 1-1\n"
                        "product = Board\nflash = board.flash\nflash_size = 0x80000\njournal = board.jsonl\n"
                        "reenumerate_ms = 20\nmanifest_tolerant = no\n" +
                            faults));
        window = std::make_unique<BurnDlg::BurnDlgDfu>(10);
        ASSERT_NE(window->Controller(), nullptr);
        window->Controller()->SetTimeoutTable(timeouts);
        auto* list = Child<BurnDlg::ComboBoxCom>(*window, "comboBoxCom");
        // A click on the list makes the window search for boards, as it would for a user. No entry
        // is chosen afterwards, so exactly one must be there for the run to use the right device.
        emit list->Clicked();
        ASSERT_EQ(list->count(), 1);
        ASSERT_NO_FATAL_FAILURE(ChoosePackage(*window, prompt, package));
    }

    testsupport::TempAppDir app;
    platform::ScriptedPrompt prompt;
    platform::ScopedPrompt promptGuard{&prompt};
    BenchGuard bench;
    std::unique_ptr<BurnDlg::BurnDlgDfu> window;
};

// ---- COM-then-DFU: boardsim plays the serial side, a USB DFU board appears at its switch -----------

class ComDfuBurn : public FamilyBurn {
public:
    ComDfuBurn()
    {
        const QList<Image> parts = {{"loader.bin", 0, 0x0, 5000}, {"app.bin", 1, 0x10000, 9000}, {"nv.bin", 1, 0x30000, 3000}};
        package = WritePackage(app.path() + QStringLiteral("/files"), QStringLiteral("comdfu.fwpkg"), parts);
        port = QStringLiteral("COM7");
        images = Names(parts);
    }
    ~ComDfuBurn() override
    {
        // The window and its controller go first. After that the family is registered anew, which
        // replaces the creator with short waits that Prepare left in the factory; otherwise later
        // tests would get it too.
        window.reset();
        BurnCtrlComDfuClass::RegisterComDfuFamily();
    }
    QString AppDir() const override { return app.path(); }
    void Burn() override
    {
        ASSERT_NO_FATAL_FAILURE(Prepare(QByteArray(), 400));
        ASSERT_NO_FATAL_FAILURE(RunWithButton(*window, "btnStartBurn", QStringLiteral("Start burn")));
        ExpectSuccessInPane(*window, QStringLiteral("All images burnt successfully."));
    }
    void BurnAndStop() override
    {
        // The loader is in; the USB side stays busy with the first command frame of the DFU stage.
        ASSERT_NO_FATAL_FAILURE(Prepare("fault = stuck@dnbusy\n", 60000));
        const QString journal = app.path() + QStringLiteral("/usb41.jsonl");
        // Frames are written to the journal of the USB board, so the first one proves that the
        // serial stage is over and the DFU stage has begun.
        ASSERT_NO_FATAL_FAILURE(StartAndStop(*window, "btnStartBurn", QStringLiteral("Start burn"),
                                             [&] { return JournalEvents(journal, "frame") >= 1; },
                                             QStringLiteral("All images burnt successfully.")));
        window.reset();
    }

private:
    void Prepare(const QByteArray& usbFaults, int statusTimeoutMs)
    {
        CopySourceTree(QStringLiteral("configure"), app.configureDir());
        // Written after the tree has been copied, since the copy would otherwise replace it with
        // the file from the sources.
        app.writeFile(QStringLiteral("configure/config_chip_type.ini"), "[ChipType]\nCurrentChipTypeId=41\n");
        LoadChipTypeTable();
        LoadCurrentChipType();
        QFile::remove(GetProductConfigPath(41));  // no saved settings to offer at the window's start
        BurnCtrlDfuClass::RegisterDfuFamily();
        // The window creates its controller through the factory, so a creator of our own is the
        // way to have the short waits in place from the start. The timeout is captured by value
        // because the creator is called after this statement and stays registered when Prepare has
        // returned.
        BurnCtrlFactory::RegisterCreator(ControllerKind::ComDfu, [statusTimeoutMs](int chip) -> BurnCtrl* {
            auto* ctrl = new BurnCtrlComDfuClass::BurnCtrlComDfu(chip);
            ctrl->SerialStage()->SetTimeoutTable(testsupport::ShortSerialStageWaits());
            if (ctrl->DfuStage() != nullptr) {
                ctrl->DfuStage()->SetTimeoutTable(FastDfuTimeouts(statusTimeoutMs));
            }
            return ctrl;
        });
        ClearDfuDeviceClaims();
        // This one path ties the two simulators together: boardsim gets it as --usb-file and the
        // bench as present_file. The serial side can thus make the USB board appear when it
        // switches over.
        const QString present = app.path() + QStringLiteral("/usb41.present");
        ASSERT_NO_FATAL_FAILURE(bench.Install(app.path(), "[usb41]\ntype = usbdfu\nstart = dfu\nmagic = 0xDEADBEEF\n"
                                                          "flash = usb41.flash\nflash_size = 0x100000\n"
                                                          "journal = usb41.jsonl\npresent_file = usb41.present\n" +
                                                              usbFaults));
        // The folder for --ram-dir is made before the simulator that is given it starts.
        QDir(app.path()).mkdir(QStringLiteral("ram"));
        ASSERT_NO_FATAL_FAILURE(board.Start({QStringLiteral("--pty-link"), app.ComDir() + QStringLiteral("/COM7"),
                                             QStringLiteral("--chip"), QStringLiteral("41"), QStringLiteral("--flash-size"),
                                             QStringLiteral("1M"), QStringLiteral("--ram-dir"),
                                             app.path() + QStringLiteral("/ram"), QStringLiteral("--usb-file"), present}));
        window = std::make_unique<BurnDlg::BurnDlgComDfu>(41);
        ASSERT_NO_FATAL_FAILURE(ChoosePackage(*window, prompt, package));
        Child<QComboBox>(*window, "comboBoxCom")->setCurrentText(QStringLiteral("COM7"));
        Child<QLineEdit>(*window, "leVid")->setText(QStringLiteral("fff0"));
        Child<QLineEdit>(*window, "lePid")->setText(QStringLiteral("1"));
    }

    testsupport::ComPortAppDir app;
    platform::ScriptedPrompt prompt;
    platform::ScopedPrompt promptGuard{&prompt};
    BenchGuard bench;
    SimulatorProcess board;
    // Destroyed ahead of the simulator, the bench and the prompt, all of which its controller may
    // use up to its end.
    std::unique_ptr<BurnDlg::BurnDlgComDfu> window;
};

// ---- J-Link: the fake commander ------------------------------------------------------------------

class JLinkBurn : public FamilyBurn {
public:
    JLinkBurn()
    {
        BinFileMap rows;
        rows.insert(0, jlinktest::Entry(bench.WriteSource(QStringLiteral("boot.bin"), Bytes(3000, 1)),
                                        QStringLiteral("boot.bin"), 0, 3000, 0x0));
        rows.insert(1, jlinktest::Entry(bench.WriteSource(QStringLiteral("app.bin"), Bytes(9000, 2)),
                                        QStringLiteral("app.bin"), 0, 9000, 0x20000));
        package = bench.WriteSource(QStringLiteral("firmware.fwpkg"), QByteArray());
        // The empty file written before only fixes the path; the package itself is written there
        // now. The rows carry keys 0 and 1, so boot.bin is burnt before app.bin.
        EXPECT_TRUE(CreateFwpkg(rows, package, rows.first().filePath));
        port = QStringLiteral("J-Link");
        images = QStringList{QStringLiteral("boot.bin"), QStringLiteral("app.bin")};
    }
    ~JLinkBurn() override { window.reset(); }
    QString AppDir() const override { return bench.AppDir(); }
    void Burn() override
    {
        ASSERT_NO_FATAL_FAILURE(Prepare());
        ASSERT_NO_FATAL_FAILURE(RunWithButton(*window, "btnStartBurn", QStringLiteral("Start burn")));
        ExpectSuccessInPane(*window, QStringLiteral("All images burnt successfully."));
    }
    void BurnAndStop() override
    {
        // The commander hangs on the first image; Stop ends it, and a stopped run is not tried again.
        bench.SetFault(QStringLiteral("hang@loadbin#*"));
        // The fault is already set at this point, so the very first commander run of the new
        // window meets it.
        ASSERT_NO_FATAL_FAILURE(Prepare());
        // The hang noted in the commander's journal is the sign that the run has reached the stall
        // and can be stopped.
        ASSERT_NO_FATAL_FAILURE(StartAndStop(*window, "btnStartBurn", QStringLiteral("Start burn"),
                                             [this] { return !bench.Journal(QStringLiteral("hang")).isEmpty(); },
                                             QStringLiteral("All images burnt successfully.")));
        window.reset();
    }

private:
    void Prepare()
    {
        BurnCtrlJLinkClass::RegisterJLinkFamily();
        window = std::make_unique<BurnDlg::BurnDlgJLink>(8);
        g_currentChipTypeId = bench.chipType;  // the window reads the stored chip type at construction
        ASSERT_NO_FATAL_FAILURE(ChoosePackage(*window, prompt, package));
    }

    // The bench owns the application folder, the source files and the journal, so it is declared
    // first and outlives the window. Its chip type 8 is the one the window is built for.
    jlinktest::JLinkBench bench{8};
    platform::ScriptedPrompt prompt;
    platform::ScopedPrompt promptGuard{&prompt};
    std::unique_ptr<BurnDlg::BurnDlgJLink> window;
};

// ---- SLE: the simulated dongle and board --------------------------------------------------------

class SleBurn : public FamilyBurn {
public:
    SleBurn()
    {
        package = app.writeFile(QStringLiteral("files/plain.bin"), Bytes(1500, 9));
        // The port of this family is the board's wireless address, not a COM name, and must equal
        // the address given in the [board] section.
        port = QStringLiteral("0a:1b:2c:3d:4e:5f");
        images = QStringList{QStringLiteral("plain.bin")};
    }
    ~SleBurn() override { window.reset(); }
    QString AppDir() const override { return app.path(); }
    void Burn() override
    {
        // In requests of 512 bytes, the 1500 bytes of the file take three: 512, 512 and 476.
        ASSERT_NO_FATAL_FAILURE(Prepare("request_size = 512\n", 250));
        ASSERT_NO_FATAL_FAILURE(RunWithButton(*window, "btnStart", QStringLiteral("Start")));
        ExpectSuccessInPane(*window, QStringLiteral("Upgrade successfully!"));
    }
    void BurnAndStop() override
    {
        // The board goes quiet after its second block request and the program waits long for it.
        package = app.writeFile(QStringLiteral("files/plain.bin"), Bytes(4096, 9));
        // The larger file keeps the upgrade from finishing early: 4096 bytes in blocks of 256 make
        // 16 requests, and the board falls silent long before that. The response wait of ten
        // minutes exceeds every wait of this test, so it cannot end the run in place of the stop.
        ASSERT_NO_FATAL_FAILURE(Prepare("request_size = 256\nfault = silent@request#3=1000\n", 600000));
        const QString journal = app.path() + QStringLiteral("/board.jsonl");
        ASSERT_NO_FATAL_FAILURE(StartAndStop(
            *window, "btnStart", QStringLiteral("Start"),
            [&] { return ProgressOf(*window) > 0 && JournalEvents(journal, "request") >= 3; },
            QStringLiteral("Upgrade successfully!")));
        // The window ends the upgrade at once; the controller has still to tell the board.
        ASSERT_TRUE(testsupport::WaitFor([&] { return !window->Controller()->IsUpgrading(); }, kRunWaitMs))
            << PaneText(*window).toStdString();
        // Reset only now, after the controller has finished; destroying it sooner would cut off
        // its message to the board.
        window.reset();
    }

private:
    void Prepare(const QByteArray& board, int responseWaitMs)
    {
        app.writeFile(QStringLiteral("configure/config_all_chip_type.ini"),
                      testsupport::ReadAll(testsupport::SourcePath(QStringLiteral("configure/config_all_chip_type.ini"))));
        // The chip type is set directly, without a stored choice in config_chip_type.ini.
        g_currentChipTypeId = 21;
        LoadChipTypeTable();
        app.writeFile(QStringLiteral("configure/config_sle21/config.ini"),
                      "[DFU_CONFIG]\nTIME_INTERVAL=0\nPACKET_SIZE=128\nPACKET_BLOCK_NUM=1\n");
        // The bench has two devices, and the board argument is added last so that its lines belong
        // to [board] and not to the dongle.
        ASSERT_NO_FATAL_FAILURE(bench.Install(
            app.path(), "[dongle]\ntype = sle_dongle\npath = sim:dongle\nproduct = Dongle\njournal = dongle.jsonl\n"
                        "\n[board]\ntype = sle_board\naddress = 0a:1b:2c:3d:4e:5f\naddress_type = 1\n"
                        "image = board.img\njournal = board.jsonl\n" +
                            board));
        window = std::make_unique<BurnDlg::BurnDlgSle>();
        g_currentChipTypeId = 21;
        TimeoutTable timings;
        // The list is replaced as a whole, with the controller's own names as keys. Only the
        // response wait differs between the two runs: 250 ms for the full burn and 600000 ms for
        // the stopped one.
        timings.familyDelays = {
            {QString::fromLatin1(SleDelay::kResponseWait.name), responseWaitMs},
            {QString::fromLatin1(SleDelay::kFileInfoWait.name), 400},
            {QString::fromLatin1(SleDelay::kFinishWait.name), 30},
            {QString::fromLatin1(SleDelay::kDongleReplyWait.name), 400},
            {QString::fromLatin1(SleDelay::kBoardSilence.name), 2500},
            {QString::fromLatin1(SleDelay::kSendStallLimit.name), 1500},
        };
        window->Controller()->SetTimeoutTable(timings);
        // The bench declares one dongle and no entry is picked here, so the list must hold exactly
        // that one before it is opened.
        ASSERT_EQ(Child<BurnDlg::ComboBoxCom>(*window, "comboBoxUsb")->count(), 1);
        Child<QPushButton>(*window, "btnOpen")->click();
        auto* address = Child<BurnDlg::ComboBoxCom>(*window, "cbAddress");
        // Opening the dongle starts a search that finds the board some time later. Connect has no
        // address to use until the list has an entry.
        ASSERT_TRUE(testsupport::WaitFor([&] { return address->count() > 0; }, kRunWaitMs)) << PaneText(*window).toStdString();
        auto* connect = Child<QPushButton>(*window, "btnConnect");
        connect->click();
        // The button reads "Disconnect" once the link is up. The file is chosen after that, and
        // the window is then ready for Start.
        ASSERT_TRUE(testsupport::WaitFor([&] { return connect->text() == QStringLiteral("Disconnect"); }, kRunWaitMs))
            << PaneText(*window).toStdString();
        ASSERT_NO_FATAL_FAILURE(ChoosePackage(*window, prompt, package));
    }

    testsupport::TempAppDir app;
    platform::ScriptedPrompt prompt;
    platform::ScopedPrompt promptGuard{&prompt};
    BenchGuard bench;
    std::unique_ptr<BurnDlg::BurnDlgSle> window;
};

}  // namespace

// Builds a new object on each call, and its constructor already writes files. The simulated
// services, the prompt, the factory and the current chip type are shared by the whole process, so
// one object should be gone before the next is made.
std::unique_ptr<FamilyBurn> MakeFamilyBurn(const QString& family)
{
    if (family == QLatin1String("wifi")) {
        return std::make_unique<WifiBurn>();
    }
    if (family == QLatin1String("serlib")) {
        return std::make_unique<SerialLibraryBurn>();
    }
    if (family == QLatin1String("netboot")) {
        return std::make_unique<NetworkBootBurn>();
    }
    if (family == QLatin1String("mcu")) {
        return std::make_unique<McuBurn>();
    }
    if (family == QLatin1String("dfu")) {
        return std::make_unique<UsbDfuBurn>();
    }
    if (family == QLatin1String("comdfu")) {
        return std::make_unique<ComDfuBurn>();
    }
    if (family == QLatin1String("jlink")) {
        return std::make_unique<JLinkBurn>();
    }
    if (family == QLatin1String("sle")) {
        return std::make_unique<SleBurn>();
    }
    // An unknown key gives null, which the caller has to check before use.
    return nullptr;
}

}  // namespace recordstest
