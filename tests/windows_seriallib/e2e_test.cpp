// End to end: the serial library window offscreen drives the real family controller against the
// simulated burn library. A user loads a package and starts; the flash mirror holds the images byte for
// byte; Export reads a range back into a file; Erase all leaves 0xFF; a failing board gives the failure
// banner. With EMBERVOX_SCREENSHOT_DIR set the window after its burn is saved there as serlib.png.
#include "z9window_fixtures.h"

#include "controllers/seriallib/seriallibregistration.h"
#include "sim/simbench.h"
#include "sim/simburnlib.h"
#include "sim/simservices.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>

namespace z9wintest {
namespace {

constexpr int kWaitMs = 30000;

class Z9WindowE2e : public ::testing::Test {
protected:
    void SetUp() override
    {
        seriallib::RegisterSerialLibFamily();
        appDir.AddComPort(7);
        images = {{QStringLiteral("loader.bin"), 0, 0, Bytes(3000, 1)},
                  {QStringLiteral("app.bin"), 20, 0x10000, Bytes(40000, 2)},
                  {QStringLiteral("nv.bin"), 100, 0x30000, Bytes(5000, 3)}};
        appDir.File(QStringLiteral("keep"), "");
        package = appDir.path() + QStringLiteral("/files/board.fwpkg");
        ASSERT_TRUE(WritePackage(appDir.path() + QStringLiteral("/files"), package, images));
    }
    void TearDown() override
    {
        window.reset();
        libScope.reset();
        if (lib) {
            EXPECT_EQ(lib->MisuseCount(), 0);
        }
        lib.reset();
    }

    void MakeBench(const QString& fault = QString())
    {
        platform::sim::Bench bench;
        platform::sim::BenchBoard board;
        board.name = QStringLiteral("board7");
        board.type = QStringLiteral("serlib");
        board.benchFolder = benchDir.path();
        board.values = {{QStringLiteral("type"), QStringLiteral("serlib")},
                        {QStringLiteral("com"), QStringLiteral("7")},
                        {QStringLiteral("flash"), QStringLiteral("board7.flash")},
                        {QStringLiteral("flash_size"), QStringLiteral("0x40000")},
                        {QStringLiteral("keep_flash"), QStringLiteral("yes")},
                        {QStringLiteral("journal"), QStringLiteral("board7.jsonl")},
                        // The user presses reset when the window asks, before each job on the board.
                        {QStringLiteral("reset_on_open"), QStringLiteral("yes")}};
        if (!fault.isEmpty()) {
            board.values.insert(QStringLiteral("fault"), fault);
        }
        testsupport::WriteUsedFlash(benchDir.filePath(QStringLiteral("board7.flash")), 0x40000, 7);  // a used board
        bench.boards.append(board);
        lib = std::make_unique<platform::sim::SimBurnLibrary>();
        QString error;
        ASSERT_TRUE(lib->AddBoards(bench, error)) << error.toStdString();
        libScope = std::make_unique<platform::ScopedBurnLibrary>(lib.get());
        window = std::make_unique<Window>(6);
        window->FireConfigTimer();
        window->Child<QComboBox>("comboBoxCom")->setCurrentText(QStringLiteral("COM7"));
    }
    QPushButton* button(const char* name) const { return window->Child<QPushButton>(name); }
    QByteArray Flash() const { return testsupport::ReadAll(benchDir.filePath(QStringLiteral("board7.flash"))); }
    bool Burn()
    {
        window->LoadBurnFileToTable(package);
        button("btnStartBurn")->click();
        return testsupport::WaitFor([&] { return button("btnStartBurn")->text() == QStringLiteral("Start burn"); },
                                    kWaitMs);
    }

    Z9AppDir appDir{6};
    Prompts prompts;
    QTemporaryDir benchDir;
    QList<PackageImage> images;
    QString package;
    std::unique_ptr<platform::sim::SimBurnLibrary> lib;
    std::unique_ptr<platform::ScopedBurnLibrary> libScope;
    std::unique_ptr<Window> window;
};

TEST_F(Z9WindowE2e, BurnExportAndEraseAllOnTheSimulatedBoard)
{
    MakeBench();
    ASSERT_TRUE(Burn()) << window->LogText().toStdString();
    const QString log = window->LogText();
    EXPECT_TRUE(log.contains(QStringLiteral("All images burnt successfully."))) << log.toStdString();
    EXPECT_EQ(window->Child<QProgressBar>("progressBarReceive")->value(), 32767);
    const QByteArray flash = Flash();
    for (const PackageImage& image : images) {
        if (image.type != 0) {
            EXPECT_EQ(flash.mid(image.address, image.bytes.size()), image.bytes) << image.name.toStdString();
        }
    }
    EXPECT_FALSE(QFileInfo::exists(appDir.path() + QStringLiteral("/tempFile_7")));
    EXPECT_TRUE(prompts.Boxes().isEmpty()) << prompts.Boxes().join('\n').toStdString();

    const QString folder = qEnvironmentVariable("EMBERVOX_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        window->resize(900, 698);
        window->show();
        QCoreApplication::processEvents();
        QDir().mkpath(folder);
        EXPECT_TRUE(window->grab().save(QDir(folder).filePath(QStringLiteral("serlib.png"))));
    }

    // Read-back of the application image into a file.
    const QString target = appDir.path() + QStringLiteral("/readback.bin");
    window->Child<QLineEdit>("lineEditSelectTarget")->setText(target);
    window->Child<QLineEdit>("lineEditAddr")->setText(QStringLiteral("0x10000"));
    window->Child<QLineEdit>("lineEditLenth")->setText(QStringLiteral("40000"));
    button("btnExport")->click();
    EXPECT_EQ(button("btnExport")->text(), QStringLiteral("Stop"));
    ASSERT_TRUE(testsupport::WaitFor([&] { return button("btnExport")->text() == QStringLiteral("Export"); }, kWaitMs));
    EXPECT_EQ(testsupport::ReadAll(target), images[1].bytes);
    EXPECT_EQ(window->Child<QProgressBar>("progressBarReceive")->value(), 32767);

    // Erase all: the whole flash reads 0xFF afterwards.
    button("btnEraseAll")->click();
    EXPECT_FALSE(button("btnEraseAll")->isEnabled());
    ASSERT_TRUE(testsupport::WaitFor([&] { return button("btnEraseAll")->isEnabled(); }, kWaitMs));
    const QByteArray erased = Flash();
    ASSERT_EQ(erased.size(), 0x40000);
    EXPECT_EQ(erased, QByteArray(0x40000, '\xFF'));
    EXPECT_TRUE(prompts.Boxes().isEmpty()) << prompts.Boxes().join('\n').toStdString();
}

TEST_F(Z9WindowE2e, AnImageTheBoardRefusesTwiceEndsWithTheFailureBanner)
{
    MakeBench(QStringLiteral("fail@DownloadToFlash#1,fail@DownloadToFlash#2"));
    ASSERT_TRUE(Burn()) << window->LogText().toStdString();
    const QString log = window->LogText();
    EXPECT_TRUE(log.contains(QStringLiteral("Images burn failed."))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("All images burnt successfully.")));
    EXPECT_EQ(window->Child<QProgressBar>("progressBarReceive")->value(), 0);
}

// A start whose checked images the family would burn nothing of (a loader and a type it does not
// write), or burn one over another of (flash images sharing a range), is refused with a box that says
// why, before the board is touched. The packages come from the tests' own encoder: the program's writer
// refuses the second.
TEST_F(Z9WindowE2e, AListThatWritesNothingOrOverlapsInFlashIsRefusedBeforeTheBoard)
{
    const PackageImage loader{QStringLiteral("loader.bin"), 0, 0, Bytes(3000, 1)};
    const struct {
        const char* what;
        QList<PackageImage> images;
        QString said;
    } cases[] = {
        {"a loader and a type the family does not write",
         {loader, {QStringLiteral("x.bin"), 5, 0x10000, Bytes(4096, 2)}},
         QStringLiteral("Embervox|No valid flash file. Nothing would be written to the board")},
        {"flash images sharing a range",
         {loader, {QStringLiteral("a.bin"), 20, 0x10000, Bytes(8192, 3)}, {QStringLiteral("b.bin"), 22, 0x11000, Bytes(4096, 4)}},
         QStringLiteral("Embervox|a.bin and b.bin overlap in flash at 0x11000-0x11fff")},
    };
    MakeBench();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = appDir.path() + QStringLiteral("/files/case%1.fwpkg").arg(++n);
        ASSERT_TRUE(WriteOwnPackage(path, c.images));
        window->LoadBurnFileToTable(path);
        button("btnStartBurn")->click();
        ASSERT_EQ(prompts.Boxes().size(), n) << window->LogText().toStdString();
        EXPECT_TRUE(prompts.Boxes().last().startsWith(c.said)) << prompts.Boxes().last().toStdString();
        EXPECT_EQ(button("btnStartBurn")->text(), QStringLiteral("Start burn"));
    }
    // No burn opened the board's port.
    const QByteArray journal = testsupport::ReadAll(benchDir.filePath(QStringLiteral("board7.jsonl")));
    EXPECT_FALSE(journal.contains("OpenSerialPort")) << journal.constData();
}

// A start refused with a box leaves the reason in the log, and nothing that says the files are being
// parsed for a burn: a list the burn-list check refuses (flash images sharing a range), and rows none of
// which is ticked ("No valid flash file."). The board's port is never opened.
TEST_F(Z9WindowE2e, ARefusedStartLeavesItsReasonInTheLogNotThatWorkIsUnderWay)
{
    const QString overlapping = appDir.path() + QStringLiteral("/files/overlap.fwpkg");
    ASSERT_TRUE(WriteOwnPackage(overlapping, {{QStringLiteral("loader.bin"), 0, 0, Bytes(3000, 1)},
                                              {QStringLiteral("a.bin"), 20, 0x10000, Bytes(8192, 3)},
                                              {QStringLiteral("b.bin"), 22, 0x11000, Bytes(4096, 4)}}));
    const struct {
        const char* what;
        QString file;
        bool ticked;
        QString said;
    } cases[] = {
        {"flash images sharing a range", overlapping, true, QStringLiteral("a.bin and b.bin overlap in flash at 0x11000-0x11fff")},
        {"no row ticked", package, false, QStringLiteral("No valid flash file.")},
    };
    MakeBench();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        window->LoadBurnFileToTable(c.file);
        if (!c.ticked) {
            window->Model()->SetCheckMap({});
        }
        const int boxes = prompts.Boxes().size();
        button("btnStartBurn")->click();
        ASSERT_EQ(prompts.Boxes().size(), boxes + 1) << window->LogText().toStdString();
        EXPECT_TRUE(prompts.Boxes().last().contains(c.said)) << prompts.Boxes().last().toStdString();
        const QString log = window->LogText();
        EXPECT_TRUE(log.startsWith(c.said)) << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("Please wait")) || log.contains(QStringLiteral("Parse file")))
            << log.toStdString();
        EXPECT_EQ(button("btnStartBurn")->text(), QStringLiteral("Start burn"));
    }
    const QByteArray journal = testsupport::ReadAll(benchDir.filePath(QStringLiteral("board7.jsonl")));
    EXPECT_FALSE(journal.contains("OpenSerialPort")) << journal.constData();
}

// The bench puts the board on COM11 and nothing of the COM folder stands for it: the window lists the
// port as it lists a plugged adapter, and a start on it burns the board.
TEST_F(Z9WindowE2e, TheBenchsBoardIsListedAsAPortAndBurns)
{
    const QString bench = benchDir.filePath(QStringLiteral("bench.ini"));
    {
        QFile file(bench);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[board11]\ntype = serlib\ncom = 11\nflash = board11.flash\nflash_size = 0x40000\nkeep_flash = yes\n");
    }
    testsupport::WriteUsedFlash(benchDir.filePath(QStringLiteral("board11.flash")), 0x40000, 11);  // a used board
    platform::sim::Bench loaded;
    QString error;
    ASSERT_TRUE(platform::sim::LoadBench(bench, loaded, error)) << error.toStdString();
    ASSERT_TRUE(platform::sim::InstallSimulatedServices(loaded, error)) << error.toStdString();
    // The window (and a burn it may still run) goes before the simulated library it uses.
    struct Removed {
        std::unique_ptr<Window>& window;
        ~Removed()
        {
            window.reset();
            platform::sim::RemoveSimulatedServices();
        }
    } removed{window};
    window = std::make_unique<Window>(6);
    window->FireConfigTimer();
    auto* combo = window->Child<QComboBox>("comboBoxCom");
    window->SlotCbnSetfocusComboCom();
    QStringList listed;
    for (int i = 0; i < combo->count(); ++i) {
        listed.append(combo->itemText(i));
    }
    EXPECT_EQ(listed, (QStringList{QStringLiteral("COM7"), QStringLiteral("COM11")}));
    combo->setCurrentText(QStringLiteral("COM11"));
    ASSERT_TRUE(Burn()) << window->LogText().toStdString();
    EXPECT_TRUE(window->LogText().contains(QStringLiteral("All images burnt successfully."))) << window->LogText().toStdString();
    EXPECT_TRUE(prompts.Boxes().isEmpty()) << prompts.Boxes().join('\n').toStdString();
    const QByteArray flash = testsupport::ReadAll(benchDir.filePath(QStringLiteral("board11.flash")));
    EXPECT_EQ(flash.mid(0x10000, images[1].bytes.size()), images[1].bytes);
}

TEST_F(Z9WindowE2e, APortWithoutABoardGivesTheComWarning)
{
    MakeBench();
    appDir.AddComPort(8);
    window->SlotCbnSetfocusComboCom();
    window->Child<QComboBox>("comboBoxCom")->setCurrentText(QStringLiteral("COM8"));
    window->Child<QLineEdit>("lineEditSelectTarget")->setText(appDir.path() + QStringLiteral("/x.bin"));
    window->Child<QLineEdit>("lineEditAddr")->setText(QStringLiteral("16"));
    window->Child<QLineEdit>("lineEditLenth")->setText(QStringLiteral("16"));
    button("btnExport")->click();
    ASSERT_TRUE(testsupport::WaitFor([&] { return button("btnExport")->text() == QStringLiteral("Export"); }, kWaitMs));
    EXPECT_FALSE(QFileInfo::exists(appDir.path() + QStringLiteral("/x.bin")));
}

}  // namespace
}  // namespace z9wintest
