// The network boot window with the real controller and the simulated U-Boot board on COM7.
#include "ulvo_fixture.h"

#include "controllers/ulvo/burnctrlulvo.h"
#include "controllers/ulvo/ulvoregistration.h"
#include "foundation/chiptype.h"
#include "foundation/fwpkg_writer.h"
#include "mainwindow/binfilemodel.h"
#include "platform/hostaddresses.h"
#include "platform/process.h"
#include "platform/prompt.h"
#include "windows/ulvo/burndlgulvo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QFile>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTextEdit>

namespace ulvotest {
namespace {

// The running programs the window sees.
class FakeProcesses : public platform::IProcessControl {
public:
    // Ends nothing and reports false for whatever id it is given.
    bool KillGroup(qint64) override { return false; }
    // The list is built anew from names on each call, so a test can append or remove a program
    // after the window is open and the next check sees it.
    QList<platform::RunningProcess> RunningProcesses() override
    {
        QList<platform::RunningProcess> list;
        for (const QString& name : names) {
            platform::RunningProcess process;
            // All entries share one process id, so only the name tells two programs apart.
            process.pid = 4242;
            process.name = name;
            list.append(process);
        }
        return list;
    }
    QStringList names{QStringLiteral("bash")};
};

// The order in each test is MakeBench, OpenWindow and then, where images are needed, a package.
// SetUp installs fakes for the serial ports, host addresses, processes and message boxes before a
// window exists. The controller stays the real one, so what a test sees on the board went through
// the whole path from the button.
class UlvoWindowTest : public UlvoFixture {
protected:
    void SetUp() override
    {
        UlvoFixture::SetUp();
        ulvo::RegisterNetworkBootFamily();
        // The chip type table of the source tree is copied into the test's application folder
        // before LoadChipTypeTable runs, so the test works on the same rows as the program.
        appDir->writeFile(QStringLiteral("configure/config_all_chip_type.ini"),
                          testsupport::ReadAll(testsupport::SourcePath(QStringLiteral("configure/config_all_chip_type.ini"))));
        g_currentChipTypeId = 26;
        LoadChipTypeTable();
        // Kept so that TearDown can put the caller's value back; the variable belongs to the whole
        // process and would otherwise leak into later tests.
        savedComDir = qgetenv("EMBERVOX_COM_DIR");
        qputenv("EMBERVOX_COM_DIR", comDir.path().toLocal8Bit());
        // An empty file named COM7 stands for the serial port. Tests unplug the port by removing
        // the file.
        QFile(comDir.filePath(QStringLiteral("COM7"))).open(QIODevice::WriteOnly);
        // The three hooks get plain pointers to members of this fixture. TearDown must clear them,
        // or they would point at dead objects once the test object is gone.
        platform::SetHostIPv4Addresses(&hosts);
        platform::SetProcessControl(&processes);
        platform::SetPrompt(&prompt);
    }
    void TearDown() override
    {
        // The window goes first, while the fakes and the port folder it works with are still in
        // place; only then are the hooks cleared.
        window.reset();
        platform::SetPrompt(nullptr);
        platform::SetProcessControl(nullptr);
        platform::SetHostIPv4Addresses(nullptr);
        qputenv("EMBERVOX_COM_DIR", savedComDir);
        g_currentChipTypeId = 3;
        UlvoFixture::TearDown();
    }
    void OpenWindow(int chip = 26)
    {
        // The global is set before the window is built and once more after it, because
        // construction can replace it with the stored type.
        g_currentChipTypeId = chip;
        window = std::make_unique<BurnDlg::BurnDlgUlvo>(chip);
        g_currentChipTypeId = chip;  // the window reads the stored chip type at construction
        // The cast doubles as a check that chip type 26 led to the network boot controller; with
        // another family's controller it gives null and the test ends here.
        auto* ctrl = dynamic_cast<EmbervoxSpace::BurnCtrlUlvo*>(window->Controller());
        ASSERT_NE(ctrl, nullptr);
        // The named gaps and both pauses become zero so that a burn does not wait between steps.
        // The table has to be handed over before Start is clicked; its other fields keep their
        // defaults.
        TimeoutTable table;
        table.familyDelays.insert(QStringLiteral("ulvo.lineGap"), 0);
        table.familyDelays.insert(QStringLiteral("ulvo.refreshGap"), 0);
        table.familyDelays.insert(QStringLiteral("ulvo.eraseGap"), 0);
        table.exitAppDelayMs = 0;
        table.timerStopPauseMs = 0;
        ctrl->SetTimeoutTable(table);
        // The first argument is a mask over the partition keys: 6 is 2 + 4, which selects kernel
        // and rootfs and leaves out boot with key 1. The burn test below expects exactly those two
        // erase commands.
        window->SlotSetEraseConfig(6, {{1, QStringLiteral("boot")}, {2, QStringLiteral("kernel")}, {4, QStringLiteral("rootfs")}});
    }
    // A real package of the road's images, loaded into the window.
    void LoadPackage(const QString& name = QStringLiteral("netboot.fwpkg"))
    {
        images = RoadImages();
        // A package keeps its burn addresses as numbers: the hexadecimal text goes in with its prefix.
        for (TestImage& image : images) {
            // Text that already has the prefix is left alone, so no address ends up with it twice;
            // 40000, for example, becomes 0x40000.
            if (!image.burnAddr.startsWith(QStringLiteral("0x"))) {
                image.burnAddr.prepend(QStringLiteral("0x"));
            }
        }
        BinFileMap table;
        for (const TestImage& image : images) {
            const QString path = dir.filePath(image.name);
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(image.bytes);
            file.close();
            BinFileInfo info;
            info.filePath = path;
            info.fileName = image.name;
            info.fileIndex = QStringLiteral("0");
            info.fileSize = QString::number(image.bytes.size());
            info.burnAddr = image.burnAddr;
            info.burnSize = QString::number(image.bytes.size());
            info.fileType = image.type;
            // The key is the size before the insert, so the keys run 0, 1, 2 and the package keeps
            // the order of the images. Tests that compare by index depend on that.
            table.insert(table.size(), info);
        }
        packagePath = dir.filePath(name);
        ASSERT_TRUE(CreateFwpkg(table, packagePath, table.first().filePath));
        window->LoadBurnFileToTable(packagePath);
        // One row per image shows that the load went through; a refused package would otherwise
        // only surface later as a puzzling burn failure.
        ASSERT_EQ(Model()->rowCount(), images.size());
    }
    // The model is taken from the view at each call, so a test reads and changes the same one the
    // user would see. The window must be open.
    BurnDlg::BinFileModel* Model() const
    {
        return dynamic_cast<BurnDlg::BinFileModel*>(window->findChild<QTableView*>(QStringLiteral("tableView"))->model());
    }
    // One button serves for both Start and Stop, and its caption tells which action the next click
    // takes.
    QPushButton* Start() const { return window->findChild<QPushButton*>(QStringLiteral("btnStart")); }
    QString Log() const { return window->findChild<QTextEdit*>(QStringLiteral("textEditReceive"))->toPlainText(); }
    // Gives false if the run is still going when the limit passes. It is also true when no run
    // ever began, so callers check the log or the caption as well.
    bool WaitRunEnd() const
    {
        return testsupport::WaitFor([this] { return !window->IsRunInProgress(); }, 30000);
    }

    QTemporaryDir comDir;
    QByteArray savedComDir;
    // The first address is the one the burn test expects as serverip in the board's saved
    // environment.
    QStringList hosts{QStringLiteral("192.168.1.10"), QStringLiteral("127.0.0.1")};
    FakeProcesses processes;
    platform::ScriptedPrompt prompt;
    std::unique_ptr<BurnDlg::BurnDlgUlvo> window;
    QList<TestImage> images;
    QString packagePath;
};

// Follows a burn from the click to the board: the flash contents, the saved network settings and
// the erase commands are all read back from the simulated board and not from the window's own
// report.
TEST_F(UlvoWindowTest, APackageBurnsThePartitionsWithTheDialogsBoardAddress)
{
    MakeBench();
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    // The box starts checked. Cleared, it tells the window that U-Boot is already in flash.
    window->findChild<QCheckBox*>(QStringLiteral("cbEmptyFlash"))->setChecked(false);
    ASSERT_NO_FATAL_FAILURE(LoadPackage());
    window->SlotSaveAddress(QStringLiteral("192.168.1.50"), QStringLiteral("255.255.255.0"), QStringLiteral("192.168.1.254"));
    // A refresh of the host list keeps the triple saved for a listed host.
    window->SlotGetIpAddressList();

    Start()->click();
    // The caption has to change within the click itself, before any event is processed; otherwise
    // a quick second click would be taken as another Start.
    EXPECT_EQ(Start()->text(), QStringLiteral("Stop"));
    ASSERT_TRUE(WaitRunEnd()) << Log().toStdString();
    EXPECT_TRUE(Log().contains(QStringLiteral("All images burnt successfully."))) << Log().toStdString();
    EXPECT_EQ(Start()->text(), QStringLiteral("Start"));
    EXPECT_TRUE(prompt.messages.isEmpty());
    // The window shows no progress: its bar stays hidden through the burn.
    EXPECT_FALSE(window->findChild<QProgressBar*>(QStringLiteral("progressBarReceive"))->isVisibleTo(window.get()));
    EXPECT_TRUE(window->findChild<QTextEdit*>(QStringLiteral("textEditReceive"))->isVisibleTo(window.get()));

    // The first three images are skipped. The rest map to the table by i - 3: image 3 is looked
    // for at 0x0, image 4 at 0x40000, image 5 at 0xC0000 and image 6 at 0xF0000. RoadImages must
    // therefore give no more than seven images, or the table needs another entry.
    const QByteArray flash = Flash();
    const qint64 addresses[] = {0x0, 0x40000, 0xC0000, 0xF0000};
    for (int i = 3; i < images.size(); ++i) {
        EXPECT_EQ(flash.mid(static_cast<int>(addresses[i - 3]), images.at(i).bytes.size()), images.at(i).bytes)
            << images.at(i).name.toStdString();
    }
    const QString saved = SavedEnvironmentFile();
    EXPECT_TRUE(saved.contains(QStringLiteral("serverip=192.168.1.10\n"))) << saved.toStdString();
    EXPECT_TRUE(saved.contains(QStringLiteral("ipaddr=192.168.1.50\n")));
    EXPECT_TRUE(saved.contains(QStringLiteral("netmask=255.255.255.0\n")));
    EXPECT_TRUE(saved.contains(QStringLiteral("gatewayip=192.168.1.254\n")));
    // The whole filtered list is compared, so an extra erase, a missing one or a changed order
    // fails; boot must not appear because its bit is not in the mask.
    EXPECT_EQ(ConsoleLines().filter(QStringLiteral("mtd erase")),
              (QStringList{QStringLiteral("mtd erase kernel\r\n"), QStringLiteral("mtd erase rootfs\r\n")}));
}

// A package is known by its header, not its name: one named like a plain file and replaced by plain
// bytes of its length after it was loaded is refused at Start, and the board keeps its flash.
TEST_F(UlvoWindowTest, APackageReplacedByPlainBytesAfterItsLoadIsRefusedWhateverItsName)
{
    MakeBench();
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    window->findChild<QCheckBox*>(QStringLiteral("cbEmptyFlash"))->setChecked(false);
    ASSERT_NO_FATAL_FAILURE(LoadPackage(QStringLiteral("netboot.bin")));
    // Taken after the load and before Start, so the comparison at the end covers exactly what the
    // run did.
    const QByteArray before = Flash();
    {
        // The inner block closes the file before Start is clicked, so the new bytes are on disk
        // when the window reads the package again.
        QFile file(packagePath);
        // The length has to be read before the open, which truncates the file to zero. Writing
        // back as many bytes keeps the size equal, so a check of the size alone could not notice
        // the change.
        const qint64 length = file.size();
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(QByteArray(static_cast<int>(length), '\x5a')), length);
    }
    Start()->click();
    ASSERT_TRUE(WaitRunEnd()) << Log().toStdString();
    EXPECT_TRUE(Log().contains(QStringLiteral("has changed since it was loaded"))) << Log().toStdString();
    EXPECT_TRUE(Log().contains(QStringLiteral("Images burn failed."))) << Log().toStdString();
    EXPECT_FALSE(Log().contains(QStringLiteral("All images burnt successfully."))) << Log().toStdString();
    // Compared inside EXPECT_TRUE so that a mismatch prints the short message and not both flash
    // images.
    EXPECT_TRUE(Flash() == before) << "the board's flash was written";
}

// The bench makes StartTftpServer fail. The user must be told about port 69, the button must
// return to Start, and the journal must hold no partition download, since the board would have no
// server to fetch from.
TEST_F(UlvoWindowTest, ATftpPortTakenByAnotherServerFailsTheBurn)
{
    MakeBench({{QStringLiteral("fault"), QStringLiteral("tftp@StartTftpServer=2")}});
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    ASSERT_NO_FATAL_FAILURE(LoadPackage());
    Start()->click();
    ASSERT_TRUE(WaitRunEnd()) << Log().toStdString();
    EXPECT_TRUE(Log().contains(QStringLiteral("Port: 69 is occupied"))) << Log().toStdString();
    EXPECT_TRUE(Log().contains(QStringLiteral("Images burn failed.")));
    EXPECT_EQ(Start()->text(), QStringLiteral("Start"));
    EXPECT_TRUE(Journal(QStringLiteral("DownloadFileToFlashPartition")).isEmpty());
}

// The second download is made to stall, so the run cannot finish by itself and only Stop can end
// it.
TEST_F(UlvoWindowTest, StopOnlyCancelsAndTheRunEndsAsFailed)
{
    MakeBench({{QStringLiteral("fault"), QStringLiteral("stall@DownloadFileToFlashPartition#2")}});
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    ASSERT_NO_FATAL_FAILURE(LoadPackage());
    Start()->click();
    // Waits until a download is in the journal, so that Stop meets a run at work and not one still
    // starting up.
    ASSERT_TRUE(testsupport::WaitFor([this] { return Journal(QStringLiteral("DownloadFileToFlashPartition")).size() >= 1; }, 20000))
        << Log().toStdString();
    // An outside TFTP server or an unplugged port must not keep Stop from working.
    processes.names.append(BurnDlg::BurnDlgUlvo::kOutsideTftpServer);
    QFile::remove(comDir.filePath(QStringLiteral("COM7")));
    // The same button now means Stop. With an outside server running and the port gone, the checks
    // made for Start would open a box here; the empty prompt list at the end shows that Stop skips
    // them.
    Start()->click();
    EXPECT_EQ(Start()->text(), QStringLiteral("Stop")) << "Stop stays until the controller reports";
    ASSERT_TRUE(WaitRunEnd()) << Log().toStdString();
    EXPECT_TRUE(Log().contains(QStringLiteral("Images burn failed.")));
    EXPECT_EQ(Start()->text(), QStringLiteral("Start"));
    EXPECT_TRUE(prompt.messages.isEmpty());
}

// Each stage sets up one reason to refuse and clicks Start. The messages are not cleared in
// between, so the expected sizes 1, 2, 3 and 4 also prove that each click opens a single box.
TEST_F(UlvoWindowTest, StartChecksRefuseBeforeTheBoardIsTouched)
{
    MakeBench();
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    ASSERT_NO_FATAL_FAILURE(LoadPackage());

    // An incomplete board address from the dialog.
    window->SlotSaveAddress(QStringLiteral("192.168.1."), QStringLiteral("255.255.254.0"), QStringLiteral("192.168.1.1"));
    Start()->click();
    ASSERT_EQ(prompt.messages.size(), 1);
    EXPECT_TRUE(prompt.messages.last().text.contains(QStringLiteral("IP config")));
    // A complete address is put back, so the next click gets past this check and reaches the one
    // for the outside server.
    window->SlotSaveAddress(QStringLiteral("192.168.1.11"), QStringLiteral("255.255.254.0"), QStringLiteral("192.168.1.1"));

    // An outside TFTP server.
    processes.names.append(BurnDlg::BurnDlgUlvo::kOutsideTftpServer);
    Start()->click();
    ASSERT_EQ(prompt.messages.size(), 2);
    EXPECT_EQ(prompt.messages.last().text, QStringLiteral("It is detected that tftpd32.exe is running. Close it."));
    // The list returns to its harmless entry; otherwise the later clicks would stop at this same
    // box.
    processes.names.removeLast();

    // No checked row.
    QMap<int, bool> none;
    for (int row = 0; row < Model()->rowCount(); ++row) {
        none.insert(row, false);
    }
    Model()->SetCheckMap(none);
    Start()->click();
    ASSERT_EQ(prompt.messages.size(), 3);
    EXPECT_EQ(prompt.messages.last().text, QStringLiteral("No valid flash file."));

    // No serial port at all.
    QFile::remove(comDir.filePath(QStringLiteral("COM7")));
    // Stands for the user opening the port list, which reads the ports again and drops the removed
    // COM7. The rows are still unchecked at this point, yet the box names the COM port, so the
    // port is checked before the files.
    window->SlotCbnSetfocusComboCom();
    Start()->click();
    ASSERT_EQ(prompt.messages.size(), 4);
    EXPECT_EQ(prompt.messages.last().text, QStringLiteral("No valid COM."));

    EXPECT_EQ(Start()->text(), QStringLiteral("Start"));
    EXPECT_FALSE(window->IsRunInProgress());
    EXPECT_TRUE(BoardCalls().isEmpty()) << JournalText().toStdString();
}

// A package whose images the burn-list check refuses (the second in the first one's 4 KiB sector, which
// the board erases to write it; the tests' own encoder writes what the program's writer refuses): Start
// says why in a box, naming both and the range, and nothing reaches the board.
TEST_F(UlvoWindowTest, StartRefusesAListOfImagesInOneSectorWithABox)
{
    MakeBench();
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    window->findChild<QCheckBox*>(QStringLiteral("cbEmptyFlash"))->setChecked(false);
    // The images share no byte: a.img fills 0x10000 to 0x107ff and b.img starts at 0x10800. Both
    // lie in the sector 0x10000 to 0x10fff, so erasing for the second would wipe the first.
    Package({{QStringLiteral("a.img"), 46, QStringLiteral("0x10000"), Pattern(0x800, 1)},
             {QStringLiteral("b.img"), 48, QStringLiteral("0x10800"), Pattern(0x800, 2)}});
    window->LoadBurnFileToTable(dir.filePath(QStringLiteral("board.fwpkg")));
    ASSERT_EQ(Model()->rowCount(), 2);
    Start()->click();
    ASSERT_EQ(prompt.messages.size(), 1) << Log().toStdString();
    EXPECT_TRUE(prompt.messages.last().text.startsWith(
        QStringLiteral("a.img and b.img overlap in flash at 0x10000-0x107ff: the board erases 0x10000-0x10fff")))
        << prompt.messages.last().text.toStdString();
    EXPECT_EQ(Start()->text(), QStringLiteral("Start"));
    EXPECT_FALSE(window->IsRunInProgress());
    EXPECT_TRUE(BoardCalls().isEmpty()) << JournalText().toStdString();
}

// Over USB the library opens the board by exactly these ids: an empty or unreadable one is named in a
// box before anything reaches the board, as the COM-then-DFU window does.
TEST_F(UlvoWindowTest, AUsbLinkWithoutItsIdsIsRefusedNamingTheField)
{
    MakeBench();
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    // U-Boot is in the board's flash: no boot file is needed whatever the link.
    window->findChild<QCheckBox*>(QStringLiteral("cbEmptyFlash"))->setChecked(false);
    ASSERT_NO_FATAL_FAILURE(LoadPackage());
    auto* type = window->findChild<QComboBox*>(QStringLiteral("cbType"));
    // The entry is found by its data and not by position, so the order of the list can change
    // without breaking the test.
    type->setCurrentIndex(type->findData(QStringLiteral("USB")));
    auto* vid = window->findChild<QLineEdit*>(QStringLiteral("leVid"));
    auto* pid = window->findChild<QLineEdit*>(QStringLiteral("lePid"));
    // The ids are read as hexadecimal and Vid comes first, so two empty fields name Vid. Zero is
    // refused although it is a number, zz is no number, and 10000 is 0x10000, one more than the
    // 0xffff that 16 bits can hold.
    const struct {
        const char* vid;
        const char* pid;
        const char* named;
    } refused[] = {{"", "", "No valid Vid: "}, {"12d1", "", "No valid Pid: "}, {"0", "3a11", "No valid Vid: "},
                   {"12d1", "zz", "No valid Pid: "}, {"10000", "3a11", "No valid Vid: "}};
    for (const auto& c : refused) {
        vid->setText(QString::fromLatin1(c.vid));
        pid->setText(QString::fromLatin1(c.pid));
        // Cleared for each pair so that the size of 1 counts only the box of this click.
        prompt.messages.clear();
        Start()->click();
        ASSERT_EQ(prompt.messages.size(), 1) << c.vid << "/" << c.pid;
        EXPECT_TRUE(prompt.messages.first().text.startsWith(QString::fromLatin1(c.named)))
            << prompt.messages.first().text.toStdString();
        EXPECT_EQ(Start()->text(), QStringLiteral("Start"));
        EXPECT_FALSE(window->IsRunInProgress());
    }
    EXPECT_TRUE(BoardCalls().isEmpty()) << JournalText().toStdString();

    // Over the serial console the ids are not used: the same empty fields do not stop the burn.
    vid->clear();
    pid->clear();
    // The same window goes on after five refusals, so this burn also shows that a refused Start
    // leaves nothing behind that blocks the next one.
    type->setCurrentIndex(type->findData(QStringLiteral("Serial")));
    prompt.messages.clear();
    Start()->click();
    ASSERT_TRUE(WaitRunEnd()) << Log().toStdString();
    EXPECT_TRUE(prompt.messages.isEmpty());
    EXPECT_TRUE(Log().contains(QStringLiteral("All images burnt successfully."))) << Log().toStdString();
}

// Rows 0 to 4 carry the types 40, 41, 43, 44 and 1. Types 40 and 41 go with the serial link, 43
// and 44 with USB, and type 1 must keep its mark through every change.
TEST_F(UlvoWindowTest, BootRowsFollowTheLinkTypeAndEmptyFlash)
{
    MakeBench();
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    BinFileMap rows;
    for (const int type : {40, 41, 43, 44, 1}) {
        BinFileInfo info;
        info.fileName = QStringLiteral("t%1").arg(type);
        info.fileType = type;
        rows.insert(rows.size(), info);
    }
    Model()->SetFileInfoMap(rows);
    Model()->SetCheckMap({{0, true}, {1, true}, {2, true}, {3, true}, {4, true}});
    auto* empty = window->findChild<QCheckBox*>(QStringLiteral("cbEmptyFlash"));
    auto* type = window->findChild<QComboBox*>(QStringLiteral("cbType"));
    ASSERT_TRUE(empty->isChecked());
    type->setCurrentIndex(type->findData(QStringLiteral("Serial")));
    // Called by hand because setCurrentIndex emits nothing when Serial is already the current
    // entry.
    window->SlotCurrentIndexChangedType(type->currentIndex());
    EXPECT_EQ(Model()->GetCheckMap(), (QMap<int, bool>{{0, true}, {1, true}, {2, false}, {3, false}, {4, true}}));
    // Clearing the box takes away only row 0, type 40; type 41 on row 1 stays checked over the
    // serial link.
    empty->setChecked(false);
    EXPECT_EQ(Model()->GetCheckMap(), (QMap<int, bool>{{0, false}, {1, true}, {2, false}, {3, false}, {4, true}}));
    empty->setChecked(true);
    // All rows are marked again so that the marks missing after the switch to USB can only come
    // from that switch.
    Model()->SetCheckMap({{0, true}, {1, true}, {2, true}, {3, true}, {4, true}});
    type->setCurrentIndex(type->findData(QStringLiteral("USB")));
    EXPECT_EQ(Model()->GetCheckMap(), (QMap<int, bool>{{0, false}, {1, false}, {2, true}, {3, true}, {4, true}}));
}

// With EMBERVOX_SCREENSHOT_DIR set the window is saved there as netboot.png for the README.
TEST_F(UlvoWindowTest, TheWindowRendersForTheReadme)
{
    MakeBench();
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    ASSERT_NO_FATAL_FAILURE(LoadPackage());
    // The text goes straight into the log pane, so the picture shows a burn in progress without
    // one being run.
    window->SlotInsertPlainText(QStringLiteral("Connecting...\nsetenv serverip 192.168.1.10\nsaveenv\n"
                                               "mtd erase kernel\n"));
    window->resize(760, 600);
    window->show();
    const QPixmap picture = window->grab();
    EXPECT_FALSE(picture.isNull());
    const QString folder = qEnvironmentVariable("EMBERVOX_SCREENSHOT_DIR");
    // Without the variable nothing is written, and the test only checks that the window can be
    // drawn.
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        EXPECT_TRUE(picture.save(QDir(folder).filePath(QStringLiteral("netboot.png"))));
    }
}

TEST(UlvoWindowAddresses, DefaultBoardAddressesAndCompleteAddresses)
{
    struct Case {
        const char* host;
        const char* board;
        const char* gateway;
    };
    // The board is expected to get the host's last number plus one, and the gateway to end in 1.
    // After 254 comes 255, the broadcast address, and 255 has no successor, so both of these hosts
    // give a board address ending in 2.
    for (const Case& c : {Case{"192.168.1.10", "192.168.1.11", "192.168.1.1"}, Case{"10.0.0.254", "10.0.0.2", "10.0.0.1"},
                          Case{"10.0.0.255", "10.0.0.2", "10.0.0.1"}, Case{"127.0.0.1", "127.0.0.2", "127.0.0.1"}}) {
        const IpConfigInfo info = BurnDlg::BurnDlgUlvo::DefaultBoardAddress(QString::fromLatin1(c.host));
        EXPECT_EQ(info.ip, QString::fromLatin1(c.board)) << c.host;
        EXPECT_EQ(info.netmask, QStringLiteral("255.255.254.0"));
        EXPECT_EQ(info.gateway, QString::fromLatin1(c.gateway));
    }
    for (const char* good : {"0.0.0.0", "192.168.1.11", "255.255.254.0"}) {
        EXPECT_TRUE(BurnDlg::BurnDlgUlvo::IsCompleteIPv4(QString::fromLatin1(good))) << good;
    }
    // The whole text must be an address: four numbers, none above 255, with nothing before or
    // after them. An address followed by a semicolon would carry a second console command with it.
    for (const char* bad : {"", "192.168.1.", "192.168.1", "192.168.1.256", "1.2.3.4;saveenv", " 1.2.3.4", "a.b.c.d"}) {
        EXPECT_FALSE(BurnDlg::BurnDlgUlvo::IsCompleteIPv4(QString::fromLatin1(bad))) << bad;
    }
}

}  // namespace
}  // namespace ulvotest
