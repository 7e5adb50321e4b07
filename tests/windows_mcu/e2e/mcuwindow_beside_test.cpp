// End to end: the MCU window with its real controller beside other runs from the same program folder,
// against simulated MCU boards. A command-line run of the program (a process of its own) burns and reads
// back its board while the window's burn waits to compare what its board read back; a command-line run
// on the window's port is refused; two windows list files of one name (cut around the protect area, or
// converted from HEX) and each burns its own. The flash mirrors are the judges.
#include "../../app/programrun.h"
#include "common/signal_record.h"
#include "common/test_support.h"
#include "controllers/mcu/mcudelays.h"
#include "controllers/mcu/mcuregistration.h"
#include "engine/burnctrl.h"
#include "platform/prompt.h"
#include "sim/simbench.h"
#include "sim/simservices.h"
#include "windows/mcu/burndlgmcu.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextEdit>
#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr uint32_t kMainStart = 0x08000000;
constexpr int kFlashSize = 0x48000;
constexpr int kBoundMs = 120000;

QList<QJsonObject> JournalEvents(const QString& journal, const QString& event)
{
    QList<QJsonObject> lines;
    for (const QByteArray& line : testsupport::ReadAll(journal).split('\n')) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (!line.isEmpty() && object.value(QStringLiteral("event")).toString() == event) {
            lines.append(object);
        }
    }
    return lines;
}

class McuWindowBeside : public ::testing::Test {
protected:
    void SetUp() override
    {
        programrun::CopyShippedConfiguration(app.path());
        app.writeFile(QStringLiteral("configure/config_chip_type.ini"), "[ChipType]\nCurrentChipTypeId=28\n");
        // The command line's boards need no settling time.
        QSettings s(app.configureDir() + QStringLiteral("/config_mcu/config_setting.ini"), QSettings::IniFormat);
        for (const McuDelay::Delay& d : {McuDelay::kAfterChipId, McuDelay::kBeforeReopen, McuDelay::kCancelToDestroy,
                                         McuDelay::kAfterUnprotect, McuDelay::kBeforeReopenAfterUnprotect,
                                         McuDelay::kVerifyPerBlock}) {
            s.setValue(QStringLiteral("mcu_delays/") + QLatin1String(d.name), 1);
        }
        mcu::RegisterMcuFamily();
        platform::SetPrompt(&prompt);
    }
    void TearDown() override
    {
        windows.clear();
        platform::sim::RemoveSimulatedServices();
        platform::SetPrompt(nullptr);
    }

    // A board section: a used board on COM<com>, its flash and journal named after it.
    QString Board(int com, const QString& extra = QString()) const
    {
        const QString name = QStringLiteral("mcu%1").arg(com);
        if (!QFile::exists(work.filePath(name + QStringLiteral(".flash")))) {
            testsupport::WriteUsedFlash(work.filePath(name + QStringLiteral(".flash")), kFlashSize, static_cast<quint32>(com));
        }
        return QStringLiteral("[%1]\ntype = mcu\ncom = %2\nchip_code = 131073\nflash = %1.flash\n"
                              "flash_base = 0x08000000\nflash_size = 0x48000\nmain_size = 0x40000\n"
                              "info_start = 0x08040000\nparam_address = 0x0803F800\nparam_size = 0x800\n"
                              "keep_flash = 1\nprotected = 0\njournal = %1.jsonl\nhandshake_default_ms = 2000\n%3\n")
            .arg(name)
            .arg(com)
            .arg(extra);
    }
    QString WriteBench(const QString& file, const QString& text) const
    {
        const QString path = work.filePath(file);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
        return path;
    }
    // The boards of this process (the windows').
    void InstallBench(const QString& text)
    {
        platform::sim::Bench bench;
        QString error;
        ASSERT_TRUE(platform::sim::LoadBench(WriteBench(QStringLiteral("windows.ini"), text), bench, error))
            << error.toStdString();
        ASSERT_TRUE(platform::sim::InstallSimulatedServices(bench, error)) << error.toStdString();
    }

    // A window on COM<com> with `file` listed at `address`; it reads each image back and compares it,
    // waiting `verifyPerBlockMs` first for every started 20 KiB.
    BurnDlg::BurnDlgMcu* OpenWindow(int com, const QString& file, uint32_t address, int verifyPerBlockMs = 1)
    {
        windows.push_back(std::make_unique<BurnDlg::BurnDlgMcu>(28));
        BurnDlg::BurnDlgMcu* window = windows.back().get();
        TimeoutTable table;
        for (const McuDelay::Delay& d : {McuDelay::kAfterChipId, McuDelay::kBeforeReopen, McuDelay::kCancelToDestroy,
                                         McuDelay::kAfterUnprotect, McuDelay::kBeforeReopenAfterUnprotect}) {
            table.familyDelays.insert(QString::fromLatin1(d.name), 1);
        }
        table.familyDelays.insert(QString::fromLatin1(McuDelay::kVerifyPerBlock.name), verifyPerBlockMs);
        window->Controller()->SetTimeoutTable(table);
        auto* combo = window->findChild<QComboBox*>(QStringLiteral("cbCom"));
        combo->addItem(QStringLiteral("COM%1").arg(com));
        combo->setCurrentText(QStringLiteral("COM%1").arg(com));
        window->AddFileToTable(file, address);
        window->findChild<QCheckBox*>(QStringLiteral("cbReadBack"))->setChecked(true);
        window->findChild<QCheckBox*>(QStringLiteral("cbRunDirectly"))->setChecked(false);
        return window;
    }
    static QString Log(BurnDlg::BurnDlgMcu* window)
    {
        return window->findChild<QTextEdit*>(QStringLiteral("textEditReceive"))->toPlainText();
    }
    static void Click(BurnDlg::BurnDlgMcu* window, const char* name)
    {
        window->findChild<QPushButton*>(QLatin1String(name))->click();
    }
    static bool Connect(BurnDlg::BurnDlgMcu* window)
    {
        Click(window, "pbConnect");
        return testsupport::WaitFor(
            [window] {
                return window->Controller()->IsConnected() &&
                       Log(window).contains(QStringLiteral("Connect successfully.")) && !window->Controller()->IsBusy();
            },
            kBoundMs);
    }
    // Waits for the end of the window's burn: "All images burnt successfully." or "Images burn failed."
    static bool WaitBurnEnd(BurnDlg::BurnDlgMcu* window)
    {
        return testsupport::WaitFor(
            [window] {
                return (Log(window).contains(QStringLiteral("All images burnt successfully.")) ||
                        Log(window).contains(QStringLiteral("Images burn failed."))) &&
                       window->findChild<QPushButton*>(QStringLiteral("btnStartBurn"))->isEnabled();
            },
            kBoundMs);
    }

    QString WriteImage(const QString& relative, const QByteArray& bytes) const
    {
        const QString path = work.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    }
    QByteArray FlashAt(int com, uint32_t address, int length) const
    {
        return testsupport::ReadAll(work.filePath(QStringLiteral("mcu%1.flash").arg(com)))
            .mid(static_cast<int>(address - kMainStart), length);
    }
    // A command-line run of the program on COM<com> with `bench`, from the windows' program folder.
    void StartCommandLine(QProcess& run, int com, const QString& bench, const QString& image) const
    {
        QProcessEnvironment env = programrun::Environment(app.path(), work.filePath(QStringLiteral("com")));
        env.insert(QStringLiteral("EMBERVOX_SIM"), bench);
        run.setProcessEnvironment(env);
        run.start(QStringLiteral(EMBERVOX_EXECUTABLE),
                  {QStringLiteral("-chiptype:mcu"), QStringLiteral("-com:%1").arg(com), QStringLiteral("-bin:") + image});
    }

    QTemporaryDir work;
    testsupport::TempAppDir app;
    platform::ScriptedPrompt prompt;
    std::vector<std::unique_ptr<BurnDlg::BurnDlgMcu>> windows;
};

// The window's board (COM3) reads back other bytes than it was given; a command-line run burns and reads
// back COM5 while the window waits to compare: the window must compare its own board's bytes and fail.
TEST_F(McuWindowBeside, TheWindowComparesWhatItsOwnBoardReadBackWhileACommandLineBurns)
{
    InstallBench(Board(3, QStringLiteral("fault = corrupt@UploadFile=100")));
    const QString cliBench = WriteBench(QStringLiteral("cli.ini"), Board(5));
    const QByteArray image = programrun::PatternBytes(0x2000, 7);
    const QString file = WriteImage(QStringLiteral("files/app.bin"), image);
    BurnDlg::BurnDlgMcu* window = OpenWindow(3, file, kMainStart, 6000);
    ASSERT_TRUE(Connect(window)) << Log(window).toStdString();
    Click(window, "btnStartBurn");
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return !JournalEvents(work.filePath(QStringLiteral("mcu3.jsonl")), QStringLiteral("UploadFile")).isEmpty(); },
        kBoundMs))
        << Log(window).toStdString();
    QProcess cli;
    StartCommandLine(cli, 5, cliBench, file);
    ASSERT_TRUE(testsupport::WaitFor([&] { return cli.state() == QProcess::NotRunning; }, kBoundMs));
    const QByteArray cliOut = cli.readAllStandardOutput();
    EXPECT_EQ(cli.exitCode(), 0) << cliOut.constData();
    EXPECT_TRUE(cliOut.contains("Check successfully.")) << cliOut.constData();
    ASSERT_EQ(JournalEvents(work.filePath(QStringLiteral("mcu5.jsonl")), QStringLiteral("UploadFile")).size(), 1);
    EXPECT_EQ(FlashAt(5, kMainStart, image.size()), image);

    ASSERT_TRUE(WaitBurnEnd(window)) << Log(window).toStdString();
    EXPECT_TRUE(Log(window).contains(QStringLiteral("Check failed."))) << Log(window).toStdString();
    EXPECT_FALSE(Log(window).contains(QStringLiteral("Check successfully."))) << Log(window).toStdString();
    EXPECT_FALSE(Log(window).contains(QStringLiteral("All images burnt successfully."))) << Log(window).toStdString();
}

// A command-line run on the port the window has open is refused before it touches anything, naming
// this process; the window burns its board afterwards as usual.
TEST_F(McuWindowBeside, ACommandLineRunOnTheWindowsPortIsRefused)
{
    InstallBench(Board(3));
    const QString cliBench = WriteBench(QStringLiteral("cli.ini"), Board(3));  // the same board: its mirror
    const QByteArray image = programrun::PatternBytes(0x2000, 8);
    const QString file = WriteImage(QStringLiteral("files/app.bin"), image);
    BurnDlg::BurnDlgMcu* window = OpenWindow(3, file, kMainStart);
    ASSERT_TRUE(Connect(window)) << Log(window).toStdString();
    const int opens = JournalEvents(work.filePath(QStringLiteral("mcu3.jsonl")), QStringLiteral("OpenSerialPort")).size();

    QProcess cli;
    StartCommandLine(cli, 3, cliBench, file);
    ASSERT_TRUE(testsupport::WaitFor([&] { return cli.state() == QProcess::NotRunning; }, kBoundMs));
    const QByteArray cliOut = cli.readAllStandardOutput();
    EXPECT_EQ(cli.exitCode(), 240) << cliOut.constData();
    EXPECT_TRUE(cliOut.contains(QStringLiteral("COM3 is in use by another run of the program (process %1)")
                                    .arg(QCoreApplication::applicationPid())
                                    .toUtf8()))
        << cliOut.constData();
    EXPECT_EQ(JournalEvents(work.filePath(QStringLiteral("mcu3.jsonl")), QStringLiteral("OpenSerialPort")).size(), opens)
        << "the refused run opened the board";

    Click(window, "btnStartBurn");
    ASSERT_TRUE(WaitBurnEnd(window)) << Log(window).toStdString();
    EXPECT_TRUE(Log(window).contains(QStringLiteral("All images burnt successfully."))) << Log(window).toStdString();
    EXPECT_EQ(FlashAt(3, kMainStart, image.size()), image);
}

// Two windows list a file of one name: an image cut around the first protect area (0x08030000-
// 0x08031000), or a HEX file converted into an image. Each window lists first, then both burn: each
// board must get its own window's bytes.
TEST_F(McuWindowBeside, TwoWindowsListingFilesOfOneNameEachBurnTheirOwn)
{
    InstallBench(Board(3) + Board(4));
    constexpr uint32_t kAddress = 0x0802F000;
    constexpr int kSize = 0x3000;
    struct Case {
        const char* name;
        bool hex;
    };
    for (const Case& c : {Case{"cut around the protect area", false}, Case{"converted from HEX", true}}) {
        SCOPED_TRACE(c.name);
        windows.clear();
        const QByteArray first = programrun::PatternBytes(kSize, c.hex ? 21 : 11);
        const QByteArray second = programrun::PatternBytes(kSize, c.hex ? 22 : 12);
        QString firstFile = WriteImage(QStringLiteral("a/app.bin"), first);
        QString secondFile = WriteImage(QStringLiteral("b/app.bin"), second);
        if (c.hex) {
            for (QString* file : {&firstFile, &secondFile}) {
                const QString hex = QFileInfo(*file).absolutePath() + QStringLiteral("/app.hex");
                QProcess objcopy;
                objcopy.start(QStringLiteral("objcopy"), {QStringLiteral("-I"), QStringLiteral("binary"),
                                                          QStringLiteral("-O"), QStringLiteral("ihex"),
                                                          QStringLiteral("--change-addresses"),
                                                          QStringLiteral("0x%1").arg(kAddress, 0, 16), *file, hex});
                ASSERT_TRUE(objcopy.waitForFinished(10000) && objcopy.exitCode() == 0);
                *file = hex;
            }
        }
        BurnDlg::BurnDlgMcu* one = OpenWindow(3, firstFile, kAddress);
        BurnDlg::BurnDlgMcu* two = OpenWindow(4, secondFile, kAddress);
        for (BurnDlg::BurnDlgMcu* window : {one, two}) {
            ASSERT_TRUE(Connect(window)) << Log(window).toStdString();
            Click(window, "btnStartBurn");
        }
        for (BurnDlg::BurnDlgMcu* window : {one, two}) {
            ASSERT_TRUE(WaitBurnEnd(window)) << Log(window).toStdString();
            EXPECT_TRUE(Log(window).contains(QStringLiteral("All images burnt successfully."))) << Log(window).toStdString();
        }
        // Around the protect area the board keeps its own bytes; the rest of the image is each window's.
        for (const auto& board : {std::make_pair(3, first), std::make_pair(4, second)}) {
            EXPECT_EQ(FlashAt(board.first, kAddress, 0x1000), board.second.left(0x1000)) << board.first;
            EXPECT_EQ(FlashAt(board.first, 0x08031000, 0x1000), board.second.mid(0x2000)) << board.first;
        }
    }
}

}  // namespace
