// End to end: the Wi-Fi window's tools with the real Wi-Fi controller against the board simulator on a
// pseudo-terminal mapped to COM7: read-back into a file, an eFuse field from an imported list, erase
// all (also after a burn, with the next burn on the same connection), "Compare all" on a board whose
// flash holds the images and on one whose flash differs, and every way the window starts a burn with a
// list the burn-list check refuses.
#include "../tools_fixtures.h"

#include "common/burnrecords.h"
#include "common/refusedlists.h"
#include "common/testpackage.h"

#include "controllers/wifi/wifiburnctrl.h"
#include "engine/burnctrlfactory.h"
#include "engine/messageids.h"
#include "foundation/chiptype.h"
#include "foundation/fwpkg_writer.h"
#include "mainwindow/comboboxcom.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSettings>

#include <algorithm>
#include <tuple>

namespace {

using wifitest::Prompts;
using wifitest::WifiAppDir;
using wifitest::Window;

constexpr int kCom = 7;
constexpr int kFlashSize = 256 * 1024;
constexpr int kResultKind = 3;

QByteArray Random(int size, quint32 seed)
{
    QByteArray bytes(size, '\0');
    QRandomGenerator rng(seed);
    for (char& b : bytes) {
        b = static_cast<char>(rng.bounded(256));
    }
    return bytes;
}

class ToolsOnSimulatedBoard : public ::testing::Test {
protected:
    void SetUp() override
    {
        BurnCtrlFactory::RegisterCreator(ControllerKind::Wifi, [](int chip) { return new WifiBurnCtrl(chip); });
        flash = appDir.path() + QStringLiteral("/flash.bin");
    }

    void TearDown() override
    {
        window.reset();
        if (board.state() != QProcess::NotRunning) {
            board.terminate();
            if (!board.waitForFinished(3000)) {
                board.kill();
                board.waitForFinished(2000);
            }
        }
    }

    // The board with `content` as its flash, and the window (not yet connected) pointed at it.
    void StartBoard(const QByteArray& content, const QStringList& extra = {})
    {
        QFile file(flash);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        const QStringList arguments =
            QStringList{QStringLiteral("--pty-link"), appDir.ComDir() + QStringLiteral("/COM%1").arg(kCom),
                        QStringLiteral("--chip"), QStringLiteral("3"), QStringLiteral("--flash-file"), flash,
                        QStringLiteral("--c-interval"), QStringLiteral("50")}
            + extra;
        const QByteArray ready = testsupport::StartSimulator(board, QStringLiteral(BOARDSIM_EXECUTABLE), arguments);
        ASSERT_TRUE(ready.startsWith("READY")) << board.readAllStandardError().constData();

        window = std::make_unique<Window>(3);
        // The controller's own pauses (3 s before each read-back starts) shrunk to keep the test short.
        TimeoutTable delays = window->mainBurnCtrl->GetTimeoutTable();
        delays.familyDelays.insert(QStringLiteral("wifi.readBackRequest"), 20);
        delays.familyDelays.insert(QStringLiteral("wifi.readBackSettle"), 10);
        window->mainBurnCtrl->SetTimeoutTable(delays);
        QObject::connect(window->mainBurnCtrl, &BurnCtrl::SignalNotifyState, window.get(), [this](uint kind, uint value) {
            if (kind == kResultKind && static_cast<int>(value) != -2 && static_cast<int>(value) != -3) {
                results << static_cast<int>(value);
            }
        });
        window->Child<BurnDlg::ComboBoxCom>("comboBoxCom")->setCurrentText(QStringLiteral("COM%1").arg(kCom));
    }

    // Connects to a board whose loader starts from flash: its flash agent answers at once.
    void Connect()
    {
        window->mainBurnCtrl->SetBootMode(1);
        window->Child<QPushButton>("btnConnect")->click();
        ASSERT_TRUE(testsupport::WaitFor([&] { return window->mainBurnCtrl->IsConnected(); }, 20000))
            << window->LogText().toStdString();
    }

    // The controller is back waiting for commands once the tool's reply came.
    bool WaitUntilIdle(int timeoutMs = 20000)
    {
        return testsupport::WaitFor(
            [&] { return !window->mainBurnCtrl->IsBusy() && window->mainBurnCtrl->GetState() == 7; }, timeoutMs);
    }

    QPushButton* Button(const char* name) { return window->Child<QPushButton>(name); }
    QByteArray Flash() const { return testsupport::ReadAll(flash); }

    struct Part {
        const char* name;
        uint32_t address;
        int size;
        int type;
    };
    // A loader and two images at 0x10000 and 0x30000.
    static constexpr Part kParts[] = {
        {"loader.bin", 0x0, 4096, 0}, {"app.bin", 0x10000, 20000, 1}, {"nv.bin", 0x30000, 4096, 1}};
    static QByteArray PartBytes(const Part& part) { return Random(part.size, part.address + 3); }

    // Flash that holds the two images where they belong.
    static QByteArray FlashWithImages()
    {
        QByteArray content = Random(kFlashSize, 9);
        for (const Part& part : kParts) {
            if (part.type != 0) {
                content.replace(static_cast<int>(part.address), part.size, PartBytes(part));
            }
        }
        return content;
    }

    // The package of kParts, selected in the window.
    void SelectPackage()
    {
        BinFileMap table;
        for (const Part& part : kParts) {
            table.insert(table.size(),
                         wifitest::Image(appDir.File(QString::fromLatin1(part.name), PartBytes(part)),
                                         QString::fromLatin1(part.name), part.size, part.type,
                                         QStringLiteral("0x%1").arg(part.address, 0, 16)));
        }
        const QString package = appDir.path() + QStringLiteral("/files/sample.fwpkg");
        ASSERT_TRUE(CreateFwpkg(table, package, table.first().filePath));
        prompts.fileAnswers = QStringList{package};
        Button("btnSelectFile")->click();
        ASSERT_EQ(window->Model()->rowCount(), 3);
    }

    // Connects to the board the package's loader is sent to (ROM boot) and burns it: with "Auto burn"
    // the connect starts the burn, without it "Send file" does.
    void ConnectAndBurn(bool autoBurn)
    {
        window->Child<QCheckBox>("checkBoxAutoBurn")->setChecked(autoBurn);
        Button("btnConnect")->click();
        if (!autoBurn) {
            ASSERT_TRUE(testsupport::WaitFor([&] { return window->mainBurnCtrl->IsConnected(); }, 20000))
                << window->LogText().toStdString();
            Button("btnSendFile")->click();
        }
        ASSERT_NO_FATAL_FAILURE(WaitForBurn(1));
    }

    // The burn ends with the success report (with "Auto burn" also with result 0; without it the
    // report leaves the result as it was).
    void WaitForBurn(int reports)
    {
        // The report's closing separator line comes as a message of its own after the text.
        const QString burnt = QStringLiteral("All images burnt successfully.\n") + QString(54, QLatin1Char('='));
        ASSERT_TRUE(testsupport::WaitFor(
            [&] { return window->LogText().count(burnt) == reports || FailedResult(); }, 30000))
            << window->LogText().toStdString();
        ASSERT_FALSE(FailedResult()) << window->LogText().toStdString();
        ASSERT_TRUE(WaitUntilIdle()) << window->LogText().toStdString();
        const QByteArray flashBytes = Flash();
        for (const Part& part : kParts) {
            if (part.type != 0) {
                EXPECT_EQ(flashBytes.mid(static_cast<int>(part.address), part.size), PartBytes(part)) << part.name;
            }
        }
    }

    bool FailedResult() const
    {
        return std::any_of(results.cbegin(), results.cend(), [](int r) { return r != 0; });
    }

    WifiAppDir appDir{3, "[upload_config]\nSHOW_COMPARE_ALL=true\n"};
    Prompts prompts;
    QString flash;
    QProcess board;
    std::unique_ptr<Window> window;
    QList<int> results;
};

TEST_F(ToolsOnSimulatedBoard, ExportWritesTheFlashRangeIntoTheTargetFile)
{
    const QByteArray content = Random(kFlashSize, 11);
    ASSERT_NO_FATAL_FAILURE(StartBoard(content));
    ASSERT_NO_FATAL_FAILURE(Connect());
    const QString target = appDir.path() + QStringLiteral("/read back.bin");
    window->Child<QLineEdit>("lineEditSelectTarget")->setText(target);
    window->Child<QLineEdit>("lineEditAddr")->setText(QStringLiteral("0x1000"));
    window->Child<QLineEdit>("lineEditSize")->setText(QStringLiteral("5000"));
    Button("btnExport")->click();
    ASSERT_TRUE(testsupport::WaitFor([&] { return window->LogText().contains(QStringLiteral("Upload end.")); }, 20000))
        << window->LogText().toStdString();
    // The file is put in place once the board's end reply has come.
    ASSERT_TRUE(testsupport::WaitFor([&] { return QFile::exists(target); })) << window->LogText().toStdString();
    ASSERT_TRUE(WaitUntilIdle()) << window->LogText().toStdString();
    EXPECT_EQ(testsupport::ReadAll(target), content.mid(0x1000, 5000));
    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.Boxes().join(QLatin1Char(',')).toStdString();
    EXPECT_FALSE(results.contains(15)) << window->LogText().toStdString();
}

// A target in a folder that cannot be written (here a file stands where the folder would be) is
// refused before the board is asked, naming the target.
TEST_F(ToolsOnSimulatedBoard, ExportIntoAFolderThatCannotBeWrittenNamesTheTarget)
{
    ASSERT_NO_FATAL_FAILURE(StartBoard(Random(kFlashSize, 11)));
    ASSERT_NO_FATAL_FAILURE(Connect());
    const QString target = appDir.File(QStringLiteral("not a folder"), "a file") + QStringLiteral("/read.bin");
    window->Child<QLineEdit>("lineEditSelectTarget")->setText(target);
    window->Child<QLineEdit>("lineEditAddr")->setText(QStringLiteral("0x1000"));
    window->Child<QLineEdit>("lineEditSize")->setText(QStringLiteral("5000"));
    Button("btnExport")->click();
    ASSERT_TRUE(testsupport::WaitFor([&] { return results.contains(16); })) << window->LogText().toStdString();
    EXPECT_TRUE(window->LogText().contains(target)) << window->LogText().toStdString();
    EXPECT_FALSE(window->LogText().contains(QStringLiteral("Upload end."))) << window->LogText().toStdString();
    EXPECT_FALSE(QFile::exists(target));
}

// The board's eFuse bytes are given to it, so the listing shows known values: byte n at bit 8n.
TEST_F(ToolsOnSimulatedBoard, ReadEfuseShowsTheBoardsBitsAndHowTheReadEnded)
{
    const QByteArray efuse = QByteArray::fromHex("00112233445566778899AABBCCDDEEFF0123456789ABCDEF8090A0B0C0D0E0F0");
    ASSERT_NO_FATAL_FAILURE(StartBoard(QByteArray(kFlashSize, '\xFF'), {QStringLiteral("--efuse"), efuse.toHex()}));
    ASSERT_NO_FATAL_FAILURE(Connect());
    // Without a list nothing names a field: no bit is asked for, and the end line says so.
    Button("btnReadEfuse")->click();
    ASSERT_TRUE(testsupport::WaitFor([&] { return window->LogText().contains(QStringLiteral("Read efuse done")); }))
        << window->LogText().toStdString();
    EXPECT_TRUE(window->LogText().endsWith(QStringLiteral("Start bit 0x0\nRead efuse done: 0 bits from start bit 0x0.\n")))
        << window->LogText().toStdString();

    prompts.filesAnswers = {QStringList{appDir.File(QStringLiteral("efuse.ini"),
                                                    "[EFUSE_CONFIG]\n"
                                                    "efuse_name1=chip_id\nefuse_start_bit1=0\nefuse_bit_width1=32\n"
                                                    "efuse_name2=mac\nefuse_start_bit2=32\nefuse_bit_width2=48\n"
                                                    "efuse_bit_width3=8\n"
                                                    "efuse_name4=flags\nefuse_start_bit4=0x48\nefuse_bit_width4=16\n")}};
    Button("btnImportEfuse")->click();
    auto* names = window->Child<QComboBox>("comBoxEfuse");
    ASSERT_EQ(names->count(), 3);
    // The third name reads the fourth entry: bytes 9 and 10.
    names->setCurrentIndex(2);
    Button("btnReadEfuse")->click();
    const QString flags = QStringLiteral("Start bit 0x48\n0x00000099\n0x000000AA\nRead efuse done: 16 bits from start bit 0x48.\n");
    ASSERT_TRUE(testsupport::WaitFor([&] { return window->LogText().contains(flags); })) << window->LogText().toStdString();
    names->setCurrentIndex(0);
    Button("btnReadEfuse")->click();
    const QString chipId =
        QStringLiteral("Start bit 0x0\n0x00000000\n0x00000011\n0x00000022\n0x00000033\nRead efuse done: 32 bits from start bit 0x0.\n");
    ASSERT_TRUE(testsupport::WaitFor([&] { return window->LogText().endsWith(chipId); })) << window->LogText().toStdString();
    ASSERT_TRUE(WaitUntilIdle()) << window->LogText().toStdString();
    EXPECT_TRUE(results.isEmpty()) << window->LogText().toStdString();
    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.Boxes().join(QLatin1Char(',')).toStdString();
}

TEST_F(ToolsOnSimulatedBoard, EraseAllEmptiesTheFlash)
{
    ASSERT_NO_FATAL_FAILURE(StartBoard(Random(kFlashSize, 5)));
    ASSERT_NO_FATAL_FAILURE(Connect());
    Button("btnEraseAll")->click();
    // The line comes with the worker's answer, before anything the erase prints.
    EXPECT_TRUE(testsupport::WaitFor([&] { return window->LogText().contains(QStringLiteral("Erase all begin!")); }));
    ASSERT_TRUE(testsupport::WaitFor([&] { return Flash() == QByteArray(kFlashSize, '\xFF'); }, 20000))
        << window->LogText().toStdString();
    ASSERT_TRUE(WaitUntilIdle()) << window->LogText().toStdString();
    EXPECT_FALSE(results.contains(15)) << window->LogText().toStdString();
}

// After a burn the board runs the loader, which answers commands but never asks for a loader again:
// the erase says how it ended, and the next "Send file" burns on the same connection.
class EraseAllAfterABurn : public ToolsOnSimulatedBoard, public ::testing::WithParamInterface<bool> {};

TEST_P(EraseAllAfterABurn, SaysItIsDoneAndTheNextBurnNeedsNoReconnect)
{
    ASSERT_NO_FATAL_FAILURE(StartBoard(Random(kFlashSize, 5)));
    SelectPackage();
    ASSERT_NO_FATAL_FAILURE(ConnectAndBurn(GetParam()));

    Button("btnEraseAll")->click();
    ASSERT_TRUE(testsupport::WaitFor([&] { return window->LogText().contains(QStringLiteral("Erase all done.")); }, 20000))
        << window->LogText().toStdString();
    EXPECT_TRUE(window->LogText().contains(QStringLiteral("Erase all begin!\nErase all done.\n")))
        << window->LogText().toStdString();
    EXPECT_EQ(Flash(), QByteArray(kFlashSize, '\xFF'));
    ASSERT_TRUE(WaitUntilIdle()) << window->LogText().toStdString();
    EXPECT_FALSE(FailedResult()) << window->LogText().toStdString();

    Button("btnSendFile")->click();
    ASSERT_NO_FATAL_FAILURE(WaitForBurn(2));
    EXPECT_EQ(window->LogText().count(QStringLiteral("loader.binStart burning")), 1) << window->LogText().toStdString();
    EXPECT_EQ(window->Child<QPushButton>("btnConnect")->text(), QStringLiteral("Disconnect"));
    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.Boxes().join(QLatin1Char(',')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Burns, EraseAllAfterABurn, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "AutoBurn" : "SendFile");
                         });

TEST_F(ToolsOnSimulatedBoard, CompareAllPassesWhenTheFlashHoldsTheImages)
{
    ASSERT_NO_FATAL_FAILURE(StartBoard(FlashWithImages()));
    SelectPackage();
    Button("btnCompareAll")->click();
    ASSERT_TRUE(testsupport::WaitFor([&] { return !results.isEmpty(); }, 30000)) << window->LogText().toStdString();
    EXPECT_EQ(results.last(), 0) << window->LogText().toStdString();
    EXPECT_TRUE(window->LogText().contains(QStringLiteral("compare success file: app.bin\ncompare success file: nv.bin")))
        << window->LogText().toStdString();
    EXPECT_FALSE(window->LogText().contains(QStringLiteral("compare failed file:")));
    // The run disconnects by itself; the check boxes did not take part.
    EXPECT_TRUE(testsupport::WaitFor([&] { return Button("btnConnect")->text() == QStringLiteral("Connect"); }, 10000));
    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.Boxes().join(QLatin1Char(',')).toStdString();
    // What was read back lies in the comparison folder.
    const QString folder = window->LogText().section(QStringLiteral("file dir:"), 1).section(QLatin1Char('\n'), 0, 0);
    EXPECT_EQ(testsupport::ReadAll(folder + QStringLiteral("/app.bin")), PartBytes(kParts[1]));
}

TEST_F(ToolsOnSimulatedBoard, CompareAllFailsWithFifteenWhenTheFlashDiffers)
{
    QByteArray content = FlashWithImages();
    content[0x10000 + 12345] = static_cast<char>(content.at(0x10000 + 12345) ^ 0x40);
    ASSERT_NO_FATAL_FAILURE(StartBoard(content));
    SelectPackage();
    Button("btnCompareAll")->click();
    ASSERT_TRUE(testsupport::WaitFor([&] { return !results.isEmpty(); }, 30000)) << window->LogText().toStdString();
    EXPECT_EQ(results.last(), 15) << window->LogText().toStdString();
    EXPECT_TRUE(window->LogText().contains(QStringLiteral("compare success file: nv.bin\n\ncompare failed file: app.bin")))
        << window->LogText().toStdString();
}

// The ways the window starts a burn of the listed package: a connect with "Auto burn", and "Send file"
// after a connect without it, also again after a burn, with another package listed while the board stays
// connected. Each refuses a list the burn-list check refuses, with the reason in a box, before anything
// reaches the board. Past the window, the controller checks the list it is about to burn itself,
// whichever way the burn reaches it: started that way without the window's check, it fails a list that
// would harm the board, says why, writes one record and leaves the flash as it was.
enum class Start { AutoBurnConnect, SendFile, SendFileAfterABurn };

const char* WayName(Start way)
{
    switch (way) {
    case Start::AutoBurnConnect: return "AutoBurnConnect";
    case Start::SendFile: return "SendFile";
    case Start::SendFileAfterABurn: return "SendFileAfterABurn";
    }
    return "";
}

class StartOnSimulatedBoard : public ToolsOnSimulatedBoard,
                              public ::testing::WithParamInterface<std::tuple<Start, refusedlists::RefusedList>> {
protected:
    Start Way() const { return std::get<0>(GetParam()); }
    const refusedlists::RefusedList& List() const { return std::get<1>(GetParam()); }

    void SelectOwnPackage()
    {
        if (List().plainRows) {
            ASSERT_NO_FATAL_FAILURE(ImportOwnRows());
            return;
        }
        const QString package = appDir.path() + QStringLiteral("/own.fwpkg");
        QMap<int, BinFileInfo> rows;
        ASSERT_TRUE(testsupport::WriteTestPackage(package, List().images, rows));
        prompts.fileAnswers = QStringList{package};
        Button("btnSelectFile")->click();
        ASSERT_EQ(window->Model()->rowCount(), List().images.size());
    }

    // The list as a saved configuration's rows (its plain files with the burn sizes it gives), imported
    // into the window.
    void ImportOwnRows()
    {
        QByteArray config = "[file_config]\n";
        for (int n = 0; n < List().images.size(); ++n) {
            const testsupport::TestPackageEntry& image = List().images[n];
            const QString path = appDir.File(image.name, image.bytes);
            const QByteArray i = QByteArray::number(n);
            config += "FILE_CHECK" + i + "=1\nFILE_PATH" + i + "=" + path.toUtf8() + "\nFILE_NAME" + i + "=\nFILE_INDEX" +
                      i + "=0\nFILE_SIZE" + i + "=" + QByteArray::number(image.bytes.size()) + "\nBURN_ADDR" + i + "=0x" +
                      QByteArray::number(image.address, 16) + "\nBURN_SIZE" + i + "=0x" +
                      QByteArray::number(image.burnSize, 16) + "\nFILE_TYPE" + i + "=" + QByteArray::number(image.type) +
                      "\n";
        }
        // The window loads its saved configuration at start without asking: the import becomes that
        // configuration, and a start that comes after it loads the same rows.
        QSettings chip(GetChipSettingPath(), QSettings::IniFormat);
        chip.setValue(QStringLiteral("setting_config/DEFAULT_LOAD_CONFIG"), true);
        chip.sync();
        prompts.fileAnswers = QStringList{appDir.File(QStringLiteral("saved.ini"), config)};
        prompts.buttonAnswers = {0};  // Yes: it replaces the chip's saved configuration, if asked
        window->SlotImportConfig();
        prompts.messages.clear();
        ASSERT_EQ(window->Model()->rowCount(), List().images.size());
    }

    void ConnectWithoutAutoBurn()
    {
        window->Child<QCheckBox>("checkBoxAutoBurn")->setChecked(false);
        Button("btnConnect")->click();
        ASSERT_TRUE(testsupport::WaitFor([&] { return window->mainBurnCtrl->IsConnected(); }, 20000))
            << window->LogText().toStdString();
    }

    // What the window's connect with "Auto burn" hands the controller, without the window's check: the
    // controller burns the list it holds once the board has answered.
    void ConnectWithAutoBurnPastTheWindow()
    {
        BurnCtrl* ctrl = window->mainBurnCtrl;
        ctrl->SetComParams(115200, 8, 0, 0, 0);
        ctrl->SetComNum(kCom);
        ASSERT_TRUE(ctrl->OpenComPort());
        ctrl->SetAutoBurn(true);
        emit window->SignalSendMsgInBurnDlg(MSG_START_CONNECT, 0, 0);
        emit window->SignalSendMsgInBurnDlg(MSG_INIT_BURN_CMD, 0, 0);
    }

    QList<recordstest::BurnRecord> Records() const { return recordstest::ReadBurnRecords(appDir.path()); }

    QByteArray content = Random(kFlashSize, 21);
};

TEST_P(StartOnSimulatedBoard, RefusesTheListTheCheckRefusesAndSoDoesTheControllerPastTheWindow)
{
    const QString reason = QLatin1String(List().reason);
    ASSERT_NO_FATAL_FAILURE(StartBoard(content));
    // What the flash holds when the refused list is started: it must hold it still at the end.
    QByteArray flash = content;
    int recordsBefore = 0;
    switch (Way()) {
    case Start::AutoBurnConnect:
        ASSERT_NO_FATAL_FAILURE(SelectOwnPackage());
        window->Child<QCheckBox>("checkBoxAutoBurn")->setChecked(true);
        Button("btnConnect")->click();
        // Not even connected: the port stays closed.
        EXPECT_FALSE(window->mainBurnCtrl->IsStarted());
        EXPECT_EQ(Button("btnConnect")->text(), QStringLiteral("Connect"));
        break;
    case Start::SendFile:
        ASSERT_NO_FATAL_FAILURE(SelectOwnPackage());
        ASSERT_NO_FATAL_FAILURE(ConnectWithoutAutoBurn());
        Button("btnSendFile")->click();
        break;
    case Start::SendFileAfterABurn:
        // A good package burnt with "Send file"; the refused one is listed while the board stays
        // connected, and the controller is handed it.
        ASSERT_NO_FATAL_FAILURE(SelectPackage());
        ASSERT_NO_FATAL_FAILURE(ConnectAndBurn(false));
        flash = Flash();
        // The pass is recorded once its report is out.
        ASSERT_TRUE(testsupport::WaitFor([&] { return Records().size() == 1; }, 10000));
        results.clear();
        recordsBefore = 1;
        ASSERT_NO_FATAL_FAILURE(SelectOwnPackage());
        ASSERT_TRUE(window->mainBurnCtrl->IsConnected());
        Button("btnSendFile")->click();
        break;
    }
    ASSERT_EQ(prompts.Boxes().size(), 1) << prompts.Boxes().join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(prompts.Boxes().first().contains(reason)) << prompts.Boxes().first().toStdString();
    EXPECT_FALSE(window->mainBurnCtrl->IsBusy());
    EXPECT_TRUE(results.isEmpty());
    EXPECT_EQ(Flash(), flash);
    EXPECT_EQ(Records().size(), recordsBefore);

    if (!List().refusedByTheController) {
        return;
    }
    // The same list, started the same way past the window: the controller's own check fails it.
    if (Way() == Start::AutoBurnConnect) {
        ASSERT_NO_FATAL_FAILURE(ConnectWithAutoBurnPastTheWindow());
    } else {
        // On the controller's worker, behind the list the window handed it.
        BurnCtrl* ctrl = window->mainBurnCtrl;
        ctrl->TellWorker([ctrl] { ctrl->StartNextFile(); });
    }
    ASSERT_TRUE(testsupport::WaitFor([&] { return !results.isEmpty(); }, 20000)) << window->LogText().toStdString();
    EXPECT_EQ(results, QList<int>{16}) << window->LogText().toStdString();
    EXPECT_TRUE(window->LogText().contains(reason)) << window->LogText().toStdString();
    // Only the good package's burn, if any, passed.
    EXPECT_EQ(window->LogText().count(QStringLiteral("All images burnt successfully.")), recordsBefore)
        << window->LogText().toStdString();
    EXPECT_EQ(Flash(), flash);
    const QList<recordstest::BurnRecord> records = Records().mid(recordsBefore);
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.first().result, QStringLiteral("失败，16"));
    EXPECT_TRUE(records.first().reason.startsWith(reason)) << records.first().reason.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Lists, StartOnSimulatedBoard,
    ::testing::Combine(::testing::Values(Start::AutoBurnConnect, Start::SendFile, Start::SendFileAfterABurn),
                       ::testing::ValuesIn(refusedlists::All() + QList{refusedlists::WrittenPastItsErase()})),
    [](const ::testing::TestParamInfo<StartOnSimulatedBoard::ParamType>& info) {
        return std::string(WayName(std::get<0>(info.param))) + std::get<1>(info.param).name;
    });

}  // namespace
