// The J-Link window with the real controller and the fake commander as a child process: a package
// burnt end to end (two entries of one name each at its own address), the start checks, an erase failure
// ending the run, and Stop on a hung commander.
#include "jlink_fixture.h"

#include "common/packagechange.h"
#include "common/testpackage.h"

#include "controllers/jlink/jlinkregistration.h"
#include "foundation/chiptype.h"
#include "foundation/fwpkg_writer.h"
#include "mainwindow/binfilemodel.h"
#include "platform/prompt.h"
#include "windows/jlink/burndlgjlink.h"

#include <QDir>
#include <QJsonObject>
#include <QTableView>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace {

using jlinktest::JLinkBench;

class JLinkWindowTest : public ::testing::Test {
protected:
    JLinkWindowTest()
    {
        BurnCtrlJLinkClass::RegisterJLinkFamily();
        platform::SetPrompt(&prompt);
    }
    ~JLinkWindowTest() override { platform::SetPrompt(nullptr); }

    // A package of two images at 0x0 and 0x20000.
    QString MakePackage()
    {
        boot = jlinktest::RandomBytes(3000, 1);
        app = jlinktest::RandomBytes(9000, 2);
        BinFileMap table;
        table.insert(0, jlinktest::Entry(bench.WriteSource(QStringLiteral("boot.bin"), boot), QStringLiteral("boot.bin"),
                                         0, boot.size(), 0x0));
        table.insert(1, jlinktest::Entry(bench.WriteSource(QStringLiteral("app.bin"), app), QStringLiteral("app.bin"),
                                         0, app.size(), 0x20000));
        packagePath = bench.WriteSource(QStringLiteral("firmware.fwpkg"), QByteArray());
        EXPECT_TRUE(CreateFwpkg(table, packagePath, table.first().filePath));
        return packagePath;
    }

    // The window reads the stored chip type at construction; the bench's chip stays current.
    void KeepChipType() const { g_currentChipTypeId = bench.chipType; }

    template <typename T>
    T* Child(BurnDlg::BurnDlgJLink& window, const char* name)
    {
        T* child = window.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }

    QString Button(BurnDlg::BurnDlgJLink& window) { return Child<QPushButton>(window, "btnStartBurn")->text(); }
    QString Log(BurnDlg::BurnDlgJLink& window) { return Child<QTextEdit>(window, "textEditReceive")->toPlainText(); }
    int Progress(BurnDlg::BurnDlgJLink& window) { return Child<QProgressBar>(window, "progressBarReceive")->value(); }

    platform::ScriptedPrompt prompt;
    JLinkBench bench{8};
    QByteArray boot;
    QByteArray app;
    QString packagePath;
};

TEST_F(JLinkWindowTest, APackageBurnsIntoTheFlashAndTheWorkFolderGoes)
{
    BurnDlg::BurnDlgJLink window(8);
    KeepChipType();
    ASSERT_NE(window.Controller(), nullptr);
    window.LoadBurnFileToTable(MakePackage());
    window.SlotBnClickedButtonStartburn();
    EXPECT_EQ(Button(window), QStringLiteral("Stop burn"));
    EXPECT_TRUE(window.IsRunInProgress());
    ASSERT_TRUE(testsupport::WaitFor([&] { return !window.IsRunInProgress(); }, 90000)) << Log(window).toStdString();

    EXPECT_TRUE(Log(window).contains(QStringLiteral("All images burnt successfully."))) << Log(window).toStdString();
    EXPECT_EQ(Button(window), QStringLiteral("Start burn"));
    EXPECT_EQ(Progress(window), 32767);
    EXPECT_FALSE(QDir(bench.WorkFolder()).exists());
    const QByteArray flash = bench.Flash();
    ASSERT_EQ(flash.size(), jlinktest::kFlashSize);
    EXPECT_EQ(flash.mid(0, boot.size()), boot);
    EXPECT_EQ(flash.mid(0x20000, app.size()), app);
    EXPECT_EQ(flash.mid(0x20000 + app.size(), 16), QByteArray(16, '\xFF'));
}

TEST_F(JLinkWindowTest, AnEraseFailureEndsTheRunWithTheFailureBanner)
{
    BurnDlg::BurnDlgJLink window(8);
    KeepChipType();
    window.LoadBurnFileToTable(MakePackage());
    bench.SetFault(QStringLiteral("silent@erase#*"));
    window.SlotBnClickedButtonStartburn();
    ASSERT_TRUE(testsupport::WaitFor([&] { return !window.IsRunInProgress(); }, 90000)) << Log(window).toStdString();
    EXPECT_TRUE(Log(window).contains(QStringLiteral("Images burn failed."))) << Log(window).toStdString();
    EXPECT_EQ(Button(window), QStringLiteral("Start burn"));
    EXPECT_TRUE(Child<QPushButton>(window, "btnStartBurn")->isEnabled());
    EXPECT_EQ(Progress(window), 0);
    EXPECT_EQ(bench.Runs(QStringLiteral("loadbin")), 0);
}

// The loaded package rebuilt in place with other bytes. During the burn it changes nothing the board
// gets: the burn passes with the package as it was at Start. Before Start the rows no longer describe
// it: the burn is refused naming the file, before the commander runs, and the record says why.
TEST_F(JLinkWindowTest, APackageRebuiltInPlaceIsBurntAsItWasAtStartOrRefusedNamingTheFile)
{
    for (const bool duringTheBurn : {true, false}) {
        SCOPED_TRACE(duringTheBurn ? "during the burn" : "before Start");
        BurnDlg::BurnDlgJLink window(8);
        KeepChipType();
        window.LoadBurnFileToTable(MakePackage());
        testsupport::WriteUsedFlash(bench.FlashFile(), jlinktest::kFlashSize, 9);  // a used board again
        QDir(bench.AppDir() + QStringLiteral("/optLog")).removeRecursively();
        const int runsBefore = bench.Journal(QStringLiteral("start")).size();
        // The second image's commander run takes a while: the change lands during it.
        bench.SetFault(QStringLiteral("slow@loadbin#2=600"));
        const auto rebuild = [this] {
            return packagechange::Apply(packagechange::Change::OverwrittenInPlace, packagePath, 0, QByteArray());
        };
        if (!duringTheBurn) {
            ASSERT_TRUE(rebuild());
        }
        window.SlotBnClickedButtonStartburn();
        if (duringTheBurn) {
            ASSERT_TRUE(testsupport::WaitFor([&] { return bench.Runs(QStringLiteral("loadbin")) >= 2; }, 60000))
                << Log(window).toStdString();
            ASSERT_TRUE(rebuild());
            EXPECT_TRUE(window.IsRunInProgress()) << "the package was rebuilt after the burn";
        }
        ASSERT_TRUE(testsupport::WaitFor([&] { return !window.IsRunInProgress(); }, 90000)) << Log(window).toStdString();

        QString records;
        const QDir folder(bench.AppDir() + QStringLiteral("/optLog"));
        for (const QString& file : folder.entryList(QDir::Files)) {
            records += QString::fromUtf8(testsupport::ReadAll(folder.filePath(file)));
        }
        EXPECT_EQ(records.count(QStringLiteral("烧写时间：")), 1) << records.toStdString();
        if (duringTheBurn) {
            EXPECT_TRUE(Log(window).contains(QStringLiteral("All images burnt successfully.")))
                << Log(window).toStdString();
            const QByteArray flash = bench.Flash();
            EXPECT_EQ(flash.mid(0, boot.size()), boot);
            EXPECT_EQ(flash.mid(0x20000, app.size()), app);
            continue;
        }
        const QString reason = packagePath + QStringLiteral(" has changed since it was loaded");
        EXPECT_TRUE(Log(window).contains(reason)) << Log(window).toStdString();
        EXPECT_TRUE(Log(window).contains(QStringLiteral("Images burn failed."))) << Log(window).toStdString();
        EXPECT_EQ(bench.Journal(QStringLiteral("start")).size(), runsBefore) << "the commander was started";
        EXPECT_TRUE(records.contains(QStringLiteral("失败原因：") + reason)) << records.toStdString();
    }
}

TEST_F(JLinkWindowTest, StartChecksRefuseBeforeTheCommanderRuns)
{
    BurnDlg::BurnDlgJLink window(8);
    KeepChipType();
    window.LoadBurnFileToTable(MakePackage());
    auto* model = window.findChild<QTableView*>(QStringLiteral("tableView"))->model();
    ASSERT_EQ(model->rowCount(), 2);

    // No checked row.
    auto* files = dynamic_cast<BurnDlg::BinFileModel*>(model);
    ASSERT_NE(files, nullptr);
    files->SetCheckMap({{0, false}, {1, false}});
    window.SlotBnClickedButtonStartburn();
    ASSERT_EQ(prompt.messages.size(), 1);
    EXPECT_EQ(prompt.messages.last().text, QStringLiteral("No valid flash file."));
    EXPECT_EQ(prompt.messages.last().title, QStringLiteral("Embervox"));

    // A missing file is refused even when its row is unchecked.
    QFile::remove(packagePath);
    window.SlotBnClickedButtonStartburn();
    ASSERT_EQ(prompt.messages.size(), 2);
    EXPECT_EQ(prompt.messages.last().text, packagePath + QStringLiteral(" file path does not exist."));
    EXPECT_EQ(Button(window), QStringLiteral("Start burn"));
    EXPECT_FALSE(window.IsRunInProgress());
    EXPECT_TRUE(bench.Journal().isEmpty());
}

// A package whose images the burn-list check refuses (the second in the first one's 4 KiB sector, which
// the commander erases to load it; the tests' own encoder writes what the program's writer refuses):
// Start says why in a box, naming both and the range, and the commander never runs.
TEST_F(JLinkWindowTest, StartRefusesAListOfImagesInOneSectorWithABox)
{
    BurnDlg::BurnDlgJLink window(8);
    KeepChipType();
    const QString path = bench.WriteSource(QStringLiteral("shared.fwpkg"), QByteArray());
    BinFileMap rows;
    ASSERT_TRUE(testsupport::WriteTestPackage(path,
                                              {{QStringLiteral("a.bin"), 1, 0x10000, jlinktest::RandomBytes(0x800, 3)},
                                               {QStringLiteral("b.bin"), 1, 0x10800, jlinktest::RandomBytes(0x800, 4)}},
                                              rows));
    window.LoadBurnFileToTable(path);
    window.SlotBnClickedButtonStartburn();
    ASSERT_EQ(prompt.messages.size(), 1) << Log(window).toStdString();
    EXPECT_TRUE(prompt.messages.last().text.startsWith(
        QStringLiteral("a.bin and b.bin overlap in flash at 0x10000-0x107ff: the board erases 0x10000-0x10fff")))
        << prompt.messages.last().text.toStdString();
    EXPECT_EQ(Button(window), QStringLiteral("Start burn"));
    EXPECT_FALSE(window.IsRunInProgress());
    EXPECT_TRUE(bench.Journal().isEmpty());
}

// A package with two entries of one name, each of its own size and address: Start re-reads the package
// and each row keeps its own entry, so both are burnt, each at its own address, without a box.
TEST_F(JLinkWindowTest, APackageWithTwoEntriesOfOneNameBurnsEachAtItsOwnAddress)
{
    BurnDlg::BurnDlgJLink window(8);
    KeepChipType();
    const QString path = bench.WriteSource(QStringLiteral("twins.fwpkg"), QByteArray());
    const QByteArray first = jlinktest::RandomBytes(0xc68, 5);
    const QByteArray second = jlinktest::RandomBytes(0x2478, 6);
    BinFileMap rows;
    ASSERT_TRUE(testsupport::WriteTestPackage(
        path, {{QStringLiteral("x.bin"), 1, 0x10000, first}, {QStringLiteral("x.bin"), 1, 0x20000, second}}, rows));
    window.LoadBurnFileToTable(path);
    window.SlotBnClickedButtonStartburn();
    ASSERT_TRUE(testsupport::WaitFor([&] { return !window.IsRunInProgress(); }, 90000)) << Log(window).toStdString();
    EXPECT_TRUE(prompt.messages.isEmpty()) << prompt.messages.last().text.toStdString();
    EXPECT_TRUE(Log(window).contains(QStringLiteral("All images burnt successfully."))) << Log(window).toStdString();
    const QByteArray flash = bench.Flash();
    EXPECT_TRUE(flash.mid(0x10000, first.size()) == first) << "the first x.bin";
    EXPECT_TRUE(flash.mid(0x20000, second.size()) == second) << "the second x.bin";
}

// A J-Link folder that holds no commander: each attempt says the commander could not be started, each
// retry says so (six of them when no erase run is configured), and the erase run's failure too. Every
// message the controller gives is a line of its own in the log, and the banner follows on its own.
TEST_F(JLinkWindowTest, EveryMessageOfARunWithoutACommanderEndsItsLine)
{
    const struct {
        int eraseRuns;
        int attempts;
    } cases[] = {{0, 7}, {1, 1}};
    bench.SetSetting(QStringLiteral("JLinkPath/path"), bench.AppDir() + QStringLiteral("/no-jlink"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.eraseRuns);
        bench.SetSetting(QStringLiteral("JLinkEraseScripts/JLinkEraseFileNumber"), c.eraseRuns);
        BurnDlg::BurnDlgJLink window(8);
        KeepChipType();
        jlinktest::Recorder recorder(window.Controller());
        window.LoadBurnFileToTable(MakePackage());
        window.SlotBnClickedButtonStartburn();
        ASSERT_TRUE(testsupport::WaitFor([&] { return !window.IsRunInProgress(); }, 90000)) << Log(window).toStdString();

        const QStringList lines = Log(window).split(QLatin1Char('\n'));
        int messages = 0;
        for (const QString& text : qAsConst(recorder.texts)) {
            if (!text.isEmpty()) {
                ++messages;
                EXPECT_TRUE(lines.contains(text)) << text.toStdString() << "\n" << Log(window).toStdString();
            }
        }
        EXPECT_GE(messages, c.attempts);
        EXPECT_EQ(lines.filter(QStringLiteral("could not be started")).size(), c.attempts) << Log(window).toStdString();
        EXPECT_EQ(lines.filter(QStringLiteral("trying again")).size(), c.attempts - 1) << Log(window).toStdString();
        EXPECT_TRUE(lines.contains(QString(54, QLatin1Char('=')))) << Log(window).toStdString();
        EXPECT_TRUE(lines.contains(QStringLiteral("Images burn failed."))) << Log(window).toStdString();
    }
}

TEST_F(JLinkWindowTest, StopEndsAHungCommanderAndStartWaitsForTheStoppedRun)
{
    BurnDlg::BurnDlgJLink window(8);
    KeepChipType();
    window.LoadBurnFileToTable(MakePackage());
    bench.SetFault(QStringLiteral("hang-child@erase#*"));
    window.SlotBnClickedButtonStartburn();
    ASSERT_TRUE(testsupport::WaitFor([&] { return !bench.Journal(QStringLiteral("hang")).isEmpty(); }, 30000));

    // Loading another file while the run is in progress is refused with the busy box.
    window.LoadBurnFileToTable(packagePath);
    ASSERT_EQ(prompt.messages.size(), 1);
    EXPECT_EQ(prompt.messages.last().text, QStringLiteral("Embervox is busy. Please wait until it is idle."));

    window.SlotBnClickedButtonStartburn();
    auto* start = Child<QPushButton>(window, "btnStartBurn");
    EXPECT_EQ(start->text(), QStringLiteral("Start burn"));
    EXPECT_FALSE(start->isEnabled()) << "a new start waits until the stopped run has ended";
    ASSERT_TRUE(testsupport::WaitFor([&] { return !window.IsRunInProgress(); }, 60000));
    EXPECT_TRUE(start->isEnabled());
    EXPECT_TRUE(Log(window).contains(QStringLiteral("Images burn failed.")));
    const QJsonObject hang = bench.Journal(QStringLiteral("start")).last();
    EXPECT_TRUE(testsupport::WaitFor(
        [&] { return !jlinktest::GroupAlive(hang.value(QStringLiteral("group")).toInt()); }, 10000));
}

}  // namespace

namespace {

// With EMBERVOX_SCREENSHOT_DIR set the window is saved there as jlink.png for the README.
TEST_F(JLinkWindowTest, TheWindowRendersForTheReadme)
{
    BurnDlg::BurnDlgJLink window(8);
    KeepChipType();
    window.LoadBurnFileToTable(MakePackage());
    window.SlotInsertPlainText(QStringLiteral("SEGGER J-Link Commander\nConnecting to target...\nErasing done.\n"
                                              "Downloading file [boot.bin]...\nO.K.\n"));
    window.SlotSetProgress(32767 / 2);
    window.resize(760, 560);
    window.show();
    const QPixmap picture = window.grab();
    EXPECT_FALSE(picture.isNull());
    const QString folder = qEnvironmentVariable("EMBERVOX_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        EXPECT_TRUE(picture.save(QDir(folder).filePath(QStringLiteral("jlink.png"))));
    }
}

}  // namespace
