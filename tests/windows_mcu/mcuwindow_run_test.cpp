// The MCU window's device road against a recording controller: what connect, burn, export, erase,
// the parameter requests and the multi-station window hand over and in which order; the file table's
// inputs (HEX, XML lists, packages, encrypted packages); the log pane and the enabling rules.
#include "mcuwindow_fixtures.h"

#include "engine/messageids.h"
#include "foundation/common_constants.h"
#include "foundation/data-tools/fwpkg_fixtures.h"
#include "foundation/encryptedpkg.h"
#include "platform/localtime.h"
#include "windows/mcu/paramsettingdlg.h"
#include "windows/mcu/protectareasetting.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QTableView>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextEdit>

namespace {

using mcuwin::WindowRig;

// Puts a patterned file into the rig's own application folder, so it disappears from the test's
// concerns along with the rig; the returned path is what the table is given.
QString Image(const WindowRig& rig, const QString& name, int size, int seed)
{
    return rig.app.writeFile(name, mcuwin::Pattern(size, seed));
}

// Walks through the reasons for refusing a connection, using two models added to the sample
// configuration. The cases share one window, and the one that connects has to stay last because
// the steps after the loop begin by disconnecting.
TEST(McuWindowConnect, RefusalsStopBeforeAnythingIsSent)
{
    WindowRig rig([](mcutest::McuAppDir& app) {
        QFile file(app.McuDir() + QStringLiteral("/config/config.ini"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray text = file.readAll();
        file.close();
        // Both new models use the description of EVM2001, so they differ from it in name and code
        // alone; code 0 is what makes "Unset" count as no model. The replacement does nothing if
        // the sample lacks this exact line.
        text.replace("05-EVM4001=40001\n", "05-EVM4001=40001\n06-EVM3001=30001\n07-Unset=0\n");
        text.replace("[path]\n", "[path]\nEVM3001=chip/EVM2001.ini\nUnset=chip/EVM2001.ini\n");
        app.writeFile(QStringLiteral("configure/config_mcu/config/config.ini"), text);
    });
    struct Case {
        const char* model;
        const char* method;
        const char* refusal;  // empty: connects
    };
    const Case cases[] = {
        {"Unset", "UART", "Please select the chip model first"},
        {"EVM_auto", "SWD", "JTAG/SWD does not support automatic recognition, please choose other connection methods"},
        {"EVM_auto", "JTAG", "JTAG/SWD does not support automatic recognition, please choose other connection methods"},
        {"EVM3001", "SWD", "Please select a burn file."},
        {"EVM_auto", "UART", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model + std::string(" ") + c.method);
        rig.SelectModel(QLatin1String(c.model));
        rig.SelectMethod(QLatin1String(c.method));
        // Cleared after the selections, so that whatever they cause is not counted as a result of
        // the click.
        rig.prompt.messages.clear();
        rig.sent.clear();
        rig.ctrl->calls.clear();
        rig.Click("pbConnect");
        if (*c.refusal != '\0') {
            EXPECT_EQ(rig.Boxes(), QStringList({QLatin1String(c.refusal)}));
            EXPECT_TRUE(rig.sent.isEmpty());
            // The cancel flag is reset before the checks run, so a refused connection still leaves
            // this one call but no message entry.
            EXPECT_EQ(rig.ctrl->calls, QStringList({"SetCancelFlag 0"}));
            EXPECT_EQ(rig.Child<QPushButton>("pbConnect")->text(), QStringLiteral("Connect"));
        } else {
            EXPECT_TRUE(rig.Boxes().isEmpty());
            EXPECT_EQ(rig.Ids(), QList<long>({MSG_START_CONNECT}));
        }
    }

    // The all-in-one chip over SWD hands its burn file to the controller before connecting.
    rig.Click("pbConnect");  // disconnect
    rig.SelectModel(QStringLiteral("EVM3001"));
    rig.SelectMethod(QStringLiteral("SWD"));
    rig.Child<QLineEdit>("lineEditSeleteFile")->setText(QStringLiteral("/x/allinone.bin"));
    // The disconnect above sent a message of its own, which must not be counted with the
    // connection that follows.
    rig.sent.clear();
    rig.Click("pbConnect");
    ASSERT_EQ(rig.Ids(), QList<long>({MSG_START_CONNECT}));
    // The path comes from the snapshot taken as the message left, which proves it was set
    // beforehand and not just eventually.
    EXPECT_EQ(rig.sent.first().checkSumPath, QStringLiteral("/x/allinone.bin"));
}

// Follows one connection over USB from the click to the settings held by the controller, then the
// way back through the same button.
TEST(McuWindowConnect, TheTransferSettingsFollowTheMethodAndDisconnectCancels)
{
    WindowRig rig;
    rig.SelectMethod(QStringLiteral("USB"));
    // The two rate boxes are set to different entries, so a rate taken from the wrong box would
    // show.
    rig.Child<QComboBox>("cbBaudrateUart")->setCurrentIndex(0);
    rig.Child<QComboBox>("cbBaudrateUSB")->setCurrentIndex(2);
    rig.ctrl->calls.clear();
    rig.Click("pbConnect");
    ASSERT_EQ(rig.Ids(), QList<long>({MSG_START_CONNECT}));
    const mcuwin::Sent& connect = rig.sent.first();
    // The configuration lists the model as 20001 without a prefix, and it is read as hexadecimal.
    EXPECT_EQ(connect.chipCode, 0x20001);
    EXPECT_EQ(connect.transfer.chipCode, 0x20001);
    EXPECT_EQ(connect.connectType, BurnDlg::kMcuUsb);
    EXPECT_EQ(connect.transfer.baudRate, 921600);  // the USB rate, not the UART one
    EXPECT_EQ(connect.transfer.i2cParam, 0);
    EXPECT_EQ(connect.chipId.chipIdAddress, 0x1FFFF7E0U);
    EXPECT_EQ(connect.chipId.chipIdSize, 4U);
    // The configuration script is handed over as a bare name, while the parameter text and the ELF
    // file come with their full paths.
    EXPECT_EQ(connect.jtag.targetFileJTAG, QStringLiteral("evm2001_jtag.cfg"));
    EXPECT_EQ(connect.jtag.targetTxtFile, rig.McuDir() + QStringLiteral("/JTAG/target/evm2001_param.txt"));
    EXPECT_EQ(connect.jtag.targetElfFile, rig.McuDir() + QStringLiteral("/JTAG/evm2001.elf"));
    // Message 1303 is the start of the connection. The cancel flag has to be back at 0 before it
    // leaves, since a previous disconnect sets it to 1.
    EXPECT_EQ(rig.ctrl->calls, QStringList({"SetCancelFlag 0", "msg 1303"}));
    EXPECT_EQ(rig.Child<QPushButton>("pbConnect")->text(), QStringLiteral("Disconnect"));

    rig.ctrl->calls.clear();
    rig.Click("pbConnect");
    // The flag and the direct cancel call come before message 1301, so the running work is told to
    // stop before the message is sent.
    EXPECT_EQ(rig.ctrl->calls, QStringList({"SetCancelFlag 1", "CancelBurn", "msg 1301"}));
    EXPECT_EQ(rig.Child<QPushButton>("pbConnect")->text(), QStringLiteral("Connect"));
    EXPECT_TRUE(rig.Log().endsWith(QStringLiteral("Disconnected.\n")));

    // The controller's own state decides the button afterwards.
    rig.window->SlotSetConnectStatus(true);
    EXPECT_EQ(rig.Child<QPushButton>("pbConnect")->text(), QStringLiteral("Disconnect"));
    rig.window->SlotSetConnectStatus(false);
    EXPECT_EQ(rig.Child<QPushButton>("pbConnect")->text(), QStringLiteral("Connect"));
}

// Burns a file that runs across a protected area, then checks what is locked during the burn, what
// is put off until its end, and what an empty selection does.
TEST(McuWindowBurn, StartHandsTheTickedRowsAndTheLimitAndConnectStaysUsable)
{
    WindowRig rig;
    const QString path = Image(rig, QStringLiteral("app.bin"), 0x3000, 1);
    // The file covers 0x0802F000 to 0x08032000 and the area 0x08030000 to 0x08031000 is protected.
    // Two parts of 0x1000 bytes remain, one at 0x0802F000 and one at 0x08031000, hence the list of
    // 2 below.
    rig.window->AddFileToTable(path, 0x0802F000);
    rig.Child<QCheckBox>("cbReadBack")->setChecked(true);
    rig.Click("pbConnect");
    rig.sent.clear();
    rig.ctrl->calls.clear();
    rig.Click("btnStartBurn");
    ASSERT_EQ(rig.Ids(), QList<long>({MSG_START_BURN}));
    // Loader, parameter and file settings must all be in place before message 1318 starts the
    // burn. The loader path is empty here, which gives the double space.
    EXPECT_EQ(rig.ctrl->calls, QStringList({"SetCancelFlag 0", "SetLoaderInfo  0x0", "SetParameterSaveInfo '' 1024",
                                            "BuildBurnCmdList 2", "msg 1318"}));
    const mcuwin::Sent& burn = rig.sent.first();
    // The limit is the start of the second protected area, 0x0803F000. The info area begins where
    // the main area ends: 0x08000000 plus 256 KiB is 0x08040000.
    EXPECT_EQ(burn.limit, 0x0803F000U);
    EXPECT_EQ(burn.infoStart, 0x08040000U);
    EXPECT_EQ(burn.mainArea.startAddress, 0x08000000U);
    EXPECT_EQ(burn.mainArea.sizeKiB, 256U);
    // The checksum is tied to the file the user added, not to one of the parts cut from it.
    EXPECT_EQ(burn.checkSumPath, path);
    EXPECT_TRUE(burn.isCheck);
    EXPECT_TRUE(burn.isRun);
    EXPECT_EQ(rig.ctrl->burnFiles.value(1).burnAddr, QStringLiteral("0x8031000"));

    // A burn is stopped by disconnecting: Connect stays usable while the rest waits for the result.
    EXPECT_FALSE(rig.Child<QPushButton>("btnStartBurn")->isEnabled());
    EXPECT_FALSE(rig.Child<QPushButton>("pbErase")->isEnabled());
    EXPECT_TRUE(rig.Child<QPushButton>("pbConnect")->isEnabled());
    rig.window->SlotSetProgress(40.7);
    // The fraction is dropped, not rounded: 40.7 shows as 40.
    EXPECT_EQ(rig.Child<QProgressBar>("progressBarReceive")->value(), 40);
    // The controller reads the listed parts meanwhile: no new listing, and the areas' change waits.
    rig.prompt.messages.clear();
    rig.window->AddFileToTable(path, 0x08000000);
    EXPECT_EQ(rig.Boxes(), QStringList({"Embervox is busy. Please wait until it is idle."}));
    // The first area moves up by 0x800 while the burn is running. The row keeps its old address
    // until the burn has ended, because the controller may still be reading that part.
    rig.window->SlotSaveProtectAreaAddr("8030800", "8031800", "803F000", "8040000");
    EXPECT_EQ(rig.Rows().at(1), QStringLiteral("own/app.bin.part1|0x8031000|4096"));
    rig.window->SlotBurnFileFailed();
    // With the end of the burn the waiting change is applied: the second part now runs from
    // 0x08031800 to 0x08032000, which is 0x800 or 2048 bytes.
    EXPECT_EQ(rig.Rows().at(1), QStringLiteral("own/app.bin.part1|0x8031800|2048"));
    EXPECT_TRUE(rig.Child<QPushButton>("btnStartBurn")->isEnabled());
    EXPECT_EQ(rig.Child<QProgressBar>("progressBarReceive")->value(), 0);
    const QString rule = SEPARATOR_LINE;
    EXPECT_TRUE(rig.Log().endsWith(rule + "\nImages burn failed.\n" + rule + "\n")) << rig.Log().toStdString();

    // Nothing ticked: refused, nothing reaches the controller.
    rig.window->AddFileToTable(path, 0x08000000);
    auto* model = rig.window->findChild<QTableView*>(QStringLiteral("tableView"))->model();
    // At 0x08000000 the file touches no protected area, so it makes a single row, and unticking
    // row 0 leaves nothing to burn.
    model->setData(model->index(0, 0), Qt::Unchecked, Qt::CheckStateRole);
    rig.sent.clear();
    rig.prompt.messages.clear();
    rig.Click("btnStartBurn");
    EXPECT_TRUE(rig.sent.isEmpty());
    EXPECT_EQ(rig.Boxes(), QStringList({"No valid flash file."}));
}

// Checks, for each kind of input that describes other data, that the rows carry the described
// image with its address and size. The steps share one window, so each added file replaces the
// rows of the one before.
TEST(McuWindowFiles, HexFilesAndListsBurnImagesNeverTheirText)
{
    WindowRig rig;
    const QByteArray image = mcuwin::Pattern(3000, 5);
    const QString bin = rig.app.writeFile(QStringLiteral("img.bin"), image);
    struct Case {
        const char* name;
        const char* start;
        const char* address;  // the row's burn address
    };
    // A HEX image starting at 0 burns at the model's target address, from the converted image too.
    const Case cases[] = {{"IMG.HEX", "0x08001000", "0x8001000"}, {"zero.hex", "0", "0x8000000"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString hex = rig.app.path() + QLatin1Char('/') + QLatin1String(c.name);
        QProcess objcopy;
        // The HEX files are made by the objcopy tool, which must be installed. The upper-case
        // suffix of the first one also shows that the file type is recognised whatever its case.
        objcopy.start(QStringLiteral("objcopy"), {"-I", "binary", "-O", "ihex", "--change-addresses",
                                                  QLatin1String(c.start), bin, hex});
        ASSERT_TRUE(objcopy.waitForFinished(10000) && objcopy.exitCode() == 0);
        rig.window->AddFileToTable(hex);
        EXPECT_EQ(rig.Rows(), QStringList({QStringLiteral("own/hexToBin.bin|%1|3000").arg(QLatin1String(c.address))}));
        // The converted image exists twice, in the window's own folder and in the shared temp
        // folder. The row refers to the first, and both must equal the binary that the HEX file
        // was made from.
        EXPECT_EQ(testsupport::ReadAll(rig.window->RowFilesFolder() + QStringLiteral("/hexToBin.bin")), image);
        EXPECT_EQ(testsupport::ReadAll(rig.McuDir() + QStringLiteral("/temp/hexToBin.bin")), image);
        // The path field keeps the HEX file the user chose, although the row names the converted
        // image.
        EXPECT_EQ(rig.Child<QLineEdit>("lineEditSeleteFile")->text(), hex);
    }
    // The burn of a HEX file names the converted image for the checksum.
    rig.Click("pbConnect");
    // The loop ended with zero.hex in the table, so the other file is added again before the burn.
    rig.window->AddFileToTable(rig.app.path() + QStringLiteral("/IMG.HEX"));
    rig.sent.clear();
    rig.Click("btnStartBurn");
    ASSERT_EQ(rig.Ids(), QList<long>({MSG_START_BURN}));
    EXPECT_EQ(rig.sent.first().checkSumPath, rig.window->RowFilesFolder() + QStringLiteral("/hexToBin.bin"));
    // Ends the burn; while it runs the window answers a new file with its busy box, and the list
    // below would not be taken in.
    rig.window->SlotBurnFileFinish();

    // A list of one entry keeps the entry's own path and address.
    const QString xml = rig.app.writeFile(
        QStringLiteral("one.xml"),
        QStringLiteral("<Burn><Image SelectFile=\"%1\" FileSize=\"3000\" Start=\"0x08004000\"/></Burn>").arg(bin).toUtf8());
    rig.window->AddFileToTable(xml);
    // The address stays as the list spells it, with its leading zero, whereas addresses the window
    // formats itself come out as 0x8001000.
    EXPECT_EQ(rig.Rows(), QStringList({bin + "|0x08004000|3000"}));

    // A package: one ticked row per entry, each on the package file.
    const QByteArray package = fwfixtures::EncodePackage(
        true, {{"a.bin", mcuwin::Pattern(100, 1), 0x08000000, 100, 1},
               {"b.bin", mcuwin::Pattern(200, 2), 0x08010000, 200, 1},
               {"c.bin", mcuwin::Pattern(300, 3), 0x08020000, 300, 1}});
    const QString pkg = rig.app.writeFile(QStringLiteral("fw.fwpkg"), package);
    rig.window->AddFileToTable(pkg);
    // Package rows show their sizes in hexadecimal: 100, 200 and 300 bytes become 0x64, 0xc8 and
    // 0x12c.
    EXPECT_EQ(rig.Rows(), QStringList({pkg + "|0x8000000|0x64", pkg + "|0x8010000|0xc8", pkg + "|0x8020000|0x12c"}));
}

// Builds a complete encrypted package with its key material, so that the refusal is about the chip
// family and not about a missing key. The openssl tool must be installed.
TEST(McuWindowFiles, AnEncryptedPackageIsRefusedAndTheTableStaysEmpty)
{
    WindowRig rig;
    QTemporaryDir keys;
    const QString key = keys.filePath(QStringLiteral("station.pem"));
    ASSERT_EQ(fwfixtures::RunTool("openssl", {"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048",
                                              "-out", key}).exitCode, 0);
    QSettings token(rig.app.configureDir() + QStringLiteral("/token.ini"), QSettings::IniFormat);
    token.setValue(QStringLiteral("TOKEN/KEY"), key);
    // Writes the setting to disk at once, so that another reader of the file finds the key path.
    token.sync();
    const QByteArray material = fwfixtures::RandomBytes(kKeyMaterialSize, 9);
    fwfixtures::WriteBytes(keys.filePath("material.bin"), material);
    const QString folder = rig.app.path() + QStringLiteral("/files");
    QDir().mkpath(folder);
    // The encrypted key material lies in the same folder as the package, next to it and not inside
    // it.
    ASSERT_EQ(fwfixtures::RunTool("openssl", {"pkeyutl", "-encrypt", "-inkey", key, "-in", keys.filePath("material.bin"),
                                              "-out", folder + "/k.produce.ciphertext"}).exitCode, 0);
    const QByteArray plain =
        fwfixtures::EncodePackage(true, {{"img.bin", mcuwin::Pattern(300, 1), 0x08000000, 300, 1}});
    fwfixtures::WriteBytes(keys.filePath("plain.bin"), plain);
    const QString encrypted = folder + QStringLiteral("/secret.fwpkg");
    // The first 16 bytes of the material serve as the AES key and the next 16 as the initial
    // vector, so the material needs at least 32 bytes.
    ASSERT_EQ(fwfixtures::RunTool("openssl", {"enc", "-aes-128-cbc", "-K", material.left(16).toHex(), "-iv",
                                              material.mid(16, 16).toHex(), "-in", keys.filePath("plain.bin"), "-out",
                                              encrypted}).exitCode, 0);
    rig.window->AddFileToTable(encrypted);
    EXPECT_TRUE(rig.Rows().isEmpty());
    // Looks for the one text among the boxes, so further boxes do not fail the test.
    EXPECT_TRUE(rig.Boxes().contains(QStringLiteral("Encrypted packages cannot be burned with this chip family.")))
        << rig.Boxes().join('\n').toStdString();
}

// Goes from missing fields through lengths that do not fit to a request covering the whole main
// area. The sent list is not cleared in between, so one check after the loops covers all refusals.
TEST(McuWindowFlash, ExportChecksItsInputAndSendsOneRequest)
{
    WindowRig rig;
    auto* target = rig.Child<QLineEdit>("leSelectTarget");
    auto* address = rig.Child<QLineEdit>("leAddr");
    auto* size = rig.Child<QLineEdit>("leSize");
    struct Case {
        const char* target;
        const char* address;
        const char* size;
        const char* box;
    };
    // Each case leaves exactly one field empty, so the box shows which check refused it.
    const Case refusals[] = {{"", "8000000", "16", "The file saving path cannot be empty."},
                             {"/t/out.bin", "", "16", "The read address cannot be empty."},
                             {"/t/out.bin", "8000000", "", "The read length cannot be empty."}};
    for (const Case& c : refusals) {
        SCOPED_TRACE(c.box);
        target->setText(QLatin1String(c.target));
        address->setText(QLatin1String(c.address));
        size->setText(QLatin1String(c.size));
        rig.prompt.messages.clear();
        rig.Click("pbExport");
        EXPECT_EQ(rig.Boxes(), QStringList({QLatin1String(c.box)}));
    }
    // Outside the main area (also a length that would wrap in 32 bits): said in the log only.
    target->setText(QStringLiteral("/t/out.bin"));
    // 262145 is one byte more than 256 KiB. 4294966272 is 0xFFFFFC00; added to 0x08000000 in 32
    // bits it would wrap to 0x07FFFC00, which looks like an end inside the limit.
    for (const char* length : {"262145", "4294966272"}) {
        address->setText(QStringLiteral("8000000"));
        size->setText(QLatin1String(length));
        rig.prompt.messages.clear();
        rig.Click("pbExport");
        EXPECT_TRUE(rig.Boxes().isEmpty());
        EXPECT_TRUE(rig.Log().endsWith(QStringLiteral(
            "The read address must not be less than 0x8000000, and the maximum read address must not exceed 0x8040000.")));
    }
    EXPECT_TRUE(rig.sent.isEmpty());

    // Exactly 256 KiB: the end is 0x08040000, which is allowed because it is the first address
    // after the last byte read. The size field is decimal, while the address field is hexadecimal
    // without a prefix.
    size->setText(QStringLiteral("262144"));
    rig.Click("pbExport");
    ASSERT_EQ(rig.Ids(), QList<long>({MSG_EXPORT}));
    const mcuwin::Sent& sent = rig.sent.first();
    ASSERT_TRUE(sent.withRequest);
    // The tag marks the message as carrying a range request, as opposed to a plain message whose
    // tag is 0.
    EXPECT_EQ(sent.tag, kRangeRequestTag);
    EXPECT_EQ(sent.request.address, 0x08000000U);
    EXPECT_EQ(sent.request.length, 262144U);
    EXPECT_EQ(sent.request.text, QStringLiteral("/t/out.bin"));
    EXPECT_EQ(sent.infoStart, 0x08040000U);
    EXPECT_FALSE(rig.Child<QPushButton>("pbExport")->isEnabled());
    EXPECT_TRUE(rig.Child<QPushButton>("pbConnect")->isEnabled());
    // The result, even a failed one, is what gives the export button back.
    rig.window->SlotExportFail();
    EXPECT_TRUE(rig.Child<QPushButton>("pbExport")->isEnabled());
}

// Checks that an erase is split into one request per stretch between the protected areas, and that
// a range which does not fit sends nothing at all.
TEST(McuWindowFlash, ErasesLeaveTheProtectAreasOut)
{
    WindowRig rig;
    // Turns the recorded requests into "address+length" in hexadecimal and empties the list, so
    // each call reports just what was sent since the one before.
    auto requests = [&rig] {
        QStringList list;
        for (const mcuwin::Sent& s : rig.sent) {
            EXPECT_EQ(s.id, MSG_ERASE);
            EXPECT_EQ(s.tag, kRangeRequestTag);
            list << QStringLiteral("%1+%2").arg(s.request.address, 0, 16).arg(s.request.length, 0, 16);
        }
        rig.sent.clear();
        return list;
    };
    rig.Click("pbEraseAll");
    // With 8030000 to 8031000 and 803F000 to 8040000 protected, the main area leaves 8000000 to
    // 8030000 and 8031000 to 803F000. The second area reaches the very end, so no third request
    // follows.
    EXPECT_EQ(requests(), QStringList({"8000000+30000", "8031000+e000"}));

    // The dialog writes hexadecimal without prefix: the same areas.
    rig.window->SlotSaveProtectAreaAddr("8010000", "8011000", "8020000", "8021000");
    auto* address = rig.Child<QLineEdit>("leAddr");
    auto* size = rig.Child<QLineEdit>("leSize");
    address->setText(QStringLiteral("800F000"));
    size->setText(QString::number(0x13000));
    rig.Click("pbErase");
    // The range 800F000 to 8022000 contains both new areas whole, so three pieces remain: before
    // the first, between the two and after the second.
    EXPECT_EQ(requests(), QStringList({"800f000+1000", "8011000+f000", "8021000+1000"}));

    // Each case breaks one rule. The last two are multiples of 1024, so they pass the alignment
    // checks and fail on the range: one starts 1024 bytes too low, the other has a length that
    // would wrap in 32 bits.
    const struct {
        const char* address;
        const char* size;
        QString box;
    } refusals[] = {
        {"", "1024", "Erase address cannot be empty."},
        {"8000000", "", "Erase length cannot be empty."},
        {"8000401", "1024", "The start address must be a multiple of 1024."},
        {"8000400", "1000", "The erase size must be a multiple of 1024."},
        {"7FFFC00", "2048",
         "The erase address must not be less than 0x8000000, and the maximum erase address must not exceed 0x8040000."},
        {"8000000", "4294966272",
         "The erase address must not be less than 0x8000000, and the maximum erase address must not exceed 0x8040000."},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.box.toStdString());
        address->setText(QLatin1String(c.address));
        size->setText(QLatin1String(c.size));
        rig.prompt.messages.clear();
        rig.Click("pbErase");
        EXPECT_EQ(rig.Boxes(), QStringList({c.box}));
        EXPECT_TRUE(rig.sent.isEmpty());
    }
    // Length 0 passes the checks and erases nothing.
    address->setText(QStringLiteral("8000400"));
    size->setText(QStringLiteral("0"));
    rig.Click("pbErase");
    EXPECT_TRUE(rig.sent.isEmpty());
}

// Compares the forms of a parameter request, then opens both dialogs and closes them through the
// window.
TEST(McuWindowChildren, ParameterRequestsAndTheDialogOpening)
{
    WindowRig rig;
    rig.window->SlotGetParameter();
    // An address and a length are not enough: with an empty name the message goes out without a
    // request, just like the call without arguments. The next call adds the name and gets one.
    rig.window->SlotGetParameter(0x08040000, QString(), 64);
    rig.window->SlotGetParameter(0x08040000, QStringLiteral("infoPart1"), 64);
    rig.window->SlotSetParameter();
    ASSERT_EQ(rig.Ids(), QList<long>({MSG_GET_PARAMETER, MSG_GET_PARAMETER, MSG_GET_PARAMETER, MSG_SET_PARAMETER}));
    EXPECT_FALSE(rig.sent.at(0).withRequest);
    EXPECT_EQ(rig.sent.at(0).tag, 0);
    EXPECT_FALSE(rig.sent.at(1).withRequest);
    ASSERT_TRUE(rig.sent.at(2).withRequest);
    EXPECT_EQ(rig.sent.at(2).tag, kRangeRequestTag);
    EXPECT_EQ(rig.sent.at(2).request.address, 0x08040000U);
    EXPECT_EQ(rig.sent.at(2).request.length, 64U);
    EXPECT_EQ(rig.sent.at(2).request.text, QStringLiteral("infoPart1"));
    EXPECT_EQ(rig.sent.at(3).mainArea.sizeKiB, 256U);

    rig.Click("pbParamSetting");
    BurnDlg::ParamSettingDlg* dialog = rig.window->ParameterDialog();
    EXPECT_FALSE(dialog->isHidden());
    EXPECT_GT(dialog->GetTotalDigits(), 0);
    // This is 2 KiB below the end of the main area at 0x08040000.
    EXPECT_EQ(dialog->GetParamStartAddress(), 0x0803F800U);
    rig.Click("pbProtectSetting");
    EXPECT_FALSE(rig.window->ProtectDialog()->isHidden());
    EXPECT_EQ(rig.window->ProtectDialog()->GetMinStartAddress(), 0x08000000U);
    // Closing the window closes its dialogs.
    rig.window->close();
    // Lets pending events run before the dialogs are checked. Both pointers are used again below,
    // so closing the window must hide the dialogs, not delete them.
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialog->isHidden());
    EXPECT_TRUE(rig.window->ProtectDialog()->isHidden());
}

// Follows the multi-station window from refusal to reopening: it needs a listed file, the port
// must be free first, and the main window stays locked until the other one closes.
TEST(McuWindowChildren, MultipleBurnGetsTheMcuSettingsAfterThePortIsReleased)
{
    WindowRig rig;
    rig.prompt.messages.clear();
    rig.Click("pbMultipleBurn");
    EXPECT_EQ(rig.Boxes(), QStringList({"No file selected. Please confirm."}));
    EXPECT_TRUE(rig.multiWindows.isEmpty());

    const QString path = Image(rig, QStringLiteral("app.bin"), 0x800, 2);
    rig.window->AddFileToTable(path, 0x08000000);
    rig.SelectMethod(QStringLiteral("USB"));
    // The method is USB, yet the UART box is the one changed, because the stations are expected to
    // use the UART rate.
    rig.Child<QComboBox>("cbBaudrateUart")->setCurrentIndex(1);
    rig.Click("pbConnect");
    // The controller starts on the worker side, so the click has to wait until it counts as
    // started; otherwise there might be no connection to release.
    ASSERT_TRUE(testsupport::WaitFor([&] { return rig.ctrl->IsStarted(); }));
    rig.ctrl->calls.clear();
    rig.Click("pbMultipleBurn");
    ASSERT_EQ(rig.multiWindows.size(), 1);
    // The window's own controller lets go of the port before any station exists.
    EXPECT_EQ(rig.ctrl->calls, QStringList({"SetCancelFlag 1", "CancelBurn", "msg 1301"}));
    mcuwin::RecordingMultiDlg* multi = rig.multiWindows.first();
    // The whole order is fixed here, with the layout last so that stations are laid out after all
    // settings have arrived. Values that come from the controller are read from it, so other
    // defaults do not break the test. The limit is again the start of the second protected area.
    EXPECT_EQ(multi->calls,
              QStringList({"SetChipType 28", "SetMcuChipCode 0x20001", "SetMcuTransferSettings", "SetJtagTargetInfo",
                           "SetMcuConnectType 0", "SetChipIdAddrInfo", "SetMcuExpectedChipIds 0x20001",
                           "SetMcuLimitAddress 0x803f000",
                           "SetMcuProtectAreas 0x8030000-0x8031000,0x803f000-0x8040000", "SetConnectModeFlag 0", "SetBurnInterval " +
                           QString::number(rig.ctrl->GetConnectInterval()), "SetBinFileMap 1",
                           "SetBurnFilePath " + path, "SetStationCount " + QString::number(rig.ctrl->GetBurnNum()),
                           "SetNumPerLine " + QString::number(rig.ctrl->GetOneLineNum()), "SetIndependentBurn " +
                           QString::number(rig.ctrl->GetIndependentBurn()), "SetResetAfterSuccess " +
                           QString::number(rig.ctrl->GetResetAfterSuccess()), "SetYmodemPackageSize " +
                           QString::number(rig.ctrl->GetYmodemPackageSize()), "SetMcuInfoStartAddress 0x8040000",
                           "SetMcuMainFlashArea", "SetSramAddrInfo", "SetReadBack 0", "SetRunDirectly 1",
                           "SetMcuLoaderInfo", "SetParameterSaveInfo '' 1024", "LayoutStations"}));
    EXPECT_EQ(multi->transfer.baudRate, 460800);  // the UART rate, whatever the method
    EXPECT_EQ(multi->transfer.i2cParam, 0);
    EXPECT_EQ(multi->jtag.targetFileSWD, QStringLiteral("evm2001_swd.cfg"));
    // A connection from the main window fills in the text and ELF files, but the stations get the
    // bare script names and no target files.
    EXPECT_TRUE(multi->jtag.targetTxtFile.isEmpty());
    EXPECT_TRUE(multi->jtag.targetElfFile.isEmpty());
    EXPECT_TRUE(multi->jtag.targetInfoElfFile.isEmpty());
    EXPECT_EQ(rig.Child<QPushButton>("pbConnect")->text(), QStringLiteral("Connect"));
    EXPECT_FALSE(rig.Child<QPushButton>("btnStartBurn")->isEnabled());
    EXPECT_FALSE(rig.Child<QPushButton>("pbConnect")->isEnabled());

    rig.Click("pbMultipleBurn");  // already open
    EXPECT_EQ(rig.multiWindows.size(), 1);
    // A station about to connect gets the rows as their files are now.
    rig.app.writeFile(QStringLiteral("app.bin"), mcuwin::Pattern(0x900, 2));
    multi->calls.clear();
    emit multi->SignalUpdateList();
    // An update repeats the file list alone, not the other settings. The file has grown from 2048
    // to 0x900 bytes, so a size of 2304 proves it was read again.
    EXPECT_EQ(multi->calls, QStringList({"SetBinFileMap 1"}));
    EXPECT_EQ(multi->files.value(0).fileSize, QStringLiteral("2304"));
    emit multi->SignalClose();
    EXPECT_TRUE(rig.Child<QPushButton>("btnStartBurn")->isEnabled());
    EXPECT_TRUE(rig.Child<QPushButton>("pbConnect")->isEnabled());
    // The earlier window is deleted by the time the second one is open, so its plain pointer must
    // not be used from here on.
    rig.Click("pbMultipleBurn");
    EXPECT_EQ(rig.multiWindows.size(), 2);
    EXPECT_TRUE(rig.multiWindows.first().isNull());  // the earlier one is gone
}

// Checks how progress marks and normal text share the log pane, once through the plain insert and
// once through the log call with a time stamp.
TEST(McuWindowLog, HashRunsFoldAndErrorsAreRed)
{
    WindowRig rig;
    auto* pane = rig.Child<QTextEdit>("textEditReceive");
    pane->clear();
    // A cursor reports the format of the character before it, so position 8 below means the
    // character at index 7.
    auto colourAt = [pane](int position) {
        QTextCursor cursor(pane->document());
        cursor.setPosition(position);
        return cursor.charFormat().foreground().color();
    };
    rig.window->SlotInsertPlainText(QString());
    for (int i = 0; i < 3; ++i) {
        rig.window->SlotInsertPlainText(QStringLiteral("#"));
    }
    rig.window->SlotInsertPlainText(QStringLiteral("ERROR: flash\n"));
    // The three marks stand together on a line of their own, and the text after them begins on a
    // new one. Index 7 lies inside "ERROR" and index 1 is the first mark.
    EXPECT_EQ(pane->toPlainText(), QStringLiteral("\n###\nERROR: flash\n"));
    EXPECT_EQ(colourAt(8), QColor(Qt::red));
    EXPECT_EQ(colourAt(2), QColor(Qt::black));

    pane->clear();
    // A fixed clock makes the stamp predictable. It is put back right after the calls, before any
    // check, because it applies beyond this window.
    platform::SetLocalClock([](platform::LocalTimeFields& t) {
        t = {2026, 3, 4, 5, 6, 7, 0};
        return true;
    });
    rig.window->SlotShowLog(QStringLiteral("#"), true, Qt::green);
    rig.window->SlotShowLog(QStringLiteral("done\n"), true, Qt::green);
    rig.window->SlotShowLog(QStringLiteral("next\n"), true, Qt::green);
    platform::SetLocalClock({});
    // All three calls ask for the same treatment, but just the line that follows the mark carries
    // the time; neither the mark nor "next" does.
    EXPECT_EQ(pane->toPlainText(), QStringLiteral("\n#\n2026-03-04 05:06:07: done\nnext\n"));
    EXPECT_EQ(colourAt(pane->toPlainText().size() - 2), QColor(Qt::green));
}

// Makes sure that the end of an operation, which gives buttons back, does not also enable what the
// chosen chip or method rules out.
TEST(McuWindowEnabling, ChipRulesHoldAfterEveryOperation)
{
    WindowRig rig([](mcutest::McuAppDir& app) {
        QFile file(app.McuDir() + QStringLiteral("/config/config.ini"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray text = file.readAll();
        file.close();
        text.replace("05-EVM4001=40001\n", "05-EVM4001=40001\n06-EVM3001=30001\n");
        text.replace("[path]\n", "[path]\nEVM3001=chip/EVM3001.ini\n");
        app.writeFile(QStringLiteral("configure/config_mcu/config/config.ini"), text);
        QFile sample(app.McuDir() + QStringLiteral("/chip/EVM2001.ini"));
        ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
        QByteArray description = sample.readAll();
        // Adds I2C to the copied description, so that the new model offers it as a method; the
        // sample file itself is left as it was.
        description.replace("4-SWD=3\n", "4-SWD=3\n5-I2C=5\n");
        app.WriteDescription(QStringLiteral("EVM3001.ini"), description);
    });
    rig.SelectModel(QStringLiteral("EVM4001"));
    // No export was started; the slot is called for its effect on the buttons alone.
    rig.window->SlotExportFinish();
    EXPECT_FALSE(rig.Child<QCheckBox>("cbRunDirectly")->isEnabled());
    // The box is locked in its ticked state, so the choice is fixed and not switched off.
    EXPECT_TRUE(rig.Child<QCheckBox>("cbRunDirectly")->isChecked());

    rig.SelectModel(QStringLiteral("EVM3001"));
    rig.SelectMethod(QStringLiteral("I2C"));
    rig.window->SlotExportFinish();
    // Over I2C this chip can be erased as a whole but not by range, and neither export nor the
    // multi-station window is offered.
    EXPECT_TRUE(rig.Child<QPushButton>("pbEraseAll")->isEnabled());
    EXPECT_FALSE(rig.Child<QPushButton>("pbErase")->isEnabled());
    EXPECT_FALSE(rig.Child<QPushButton>("pbExport")->isEnabled());
    EXPECT_FALSE(rig.Child<QPushButton>("pbMultipleBurn")->isEnabled());
    rig.SelectMethod(QStringLiteral("SWD"));
    // Changing the method is enough to apply the rules again: for this chip, SWD also takes the
    // full erase away.
    EXPECT_FALSE(rig.Child<QPushButton>("pbEraseAll")->isEnabled());
}

}  // namespace

namespace {

// Uses a model whose description allows several files and names an address for each further CPU.
TEST(McuWindowFiles, AMultiFileChipListsSeveralFilesWithTheCpuAddresses)
{
    WindowRig rig([](mcutest::McuAppDir& app) {
        QFile file(app.McuDir() + QStringLiteral("/config/config.ini"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray text = file.readAll();
        file.close();
        // The number 00 puts the new model ahead of EVM2001, so the window starts with it and the
        // test need not select it. The assertion below guards this.
        text.replace("01-EVM2001=20001\n", "00-EVM2002=20002\n01-EVM2001=20001\n");
        text.replace("[path]\n", "[path]\nEVM2002=chip/EVM2002.ini\n");
        app.writeFile(QStringLiteral("configure/config_mcu/config/config.ini"), text);
        QFile sample(app.McuDir() + QStringLiteral("/chip/EVM2001.ini"));
        ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
        QByteArray description = sample.readAll();
        description.replace("isMultiFileBurn=false\ncpu1StartAddress=\ncpu2StartAddress=\n",
                            "isMultiFileBurn=true\ncpu1StartAddress=0x08010000\ncpu2StartAddress=0x08020000\n");
        description.replace("firstProtectAreaStartAddr=0x08030000", "firstProtectAreaStartAddr=");
        app.WriteDescription(QStringLiteral("EVM2002.ini"), description);
    });
    ASSERT_EQ(rig.window->CurrentModel(), QStringLiteral("EVM2002"));
    const QString a = Image(rig, QStringLiteral("a.bin"), 100, 1);
    const QString b = Image(rig, QStringLiteral("b.bin"), 200, 2);
    const QString c = Image(rig, QStringLiteral("c.bin"), 300, 3);
    // Answers the file dialog in advance with three files; their order decides which address each
    // one gets.
    rig.prompt.filesAnswers << QStringList{a, b, c};
    rig.Click("btnSelectFile");
    // The first file goes to the start of the main area, written without a leading zero. The other
    // two take the addresses from the description exactly as spelled there.
    EXPECT_EQ(rig.Rows(), QStringList({a + "|0x8000000|100", b + "|0x08010000|200", c + "|0x08020000|300"}));
    EXPECT_EQ(rig.Child<QLineEdit>("lineEditSeleteFile")->text(), a);
}

}  // namespace
