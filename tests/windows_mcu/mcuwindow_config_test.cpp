// The MCU window on the shipped configuration sample: models and methods, the user's choices, names
// that could leave the configuration folder, chip recognition, and the protect areas with the split
// of a listed image following every change of them.
#include "mcuwindow_fixtures.h"

#include "engine/messageids.h"
#include "mainwindow/binfilemodelmcu.h"
#include "mainwindow/burndlgfactory.h"
#include "windows/mcu/mcuwindowregistration.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTableView>
#include <QTest>
#include <QTextEdit>
#include <QTranslator>

namespace {

using mcuwin::WindowRig;

// Grid row in which a widget of the connection settings sits. The tests compare rows of two
// widgets instead of fixed numbers, so inserting a row in the form does not break them.
int RowOf(const WindowRig& rig, const char* widget)
{
    auto* grid = rig.window->findChild<QGridLayout*>(QStringLiteral("glBurnConfig"));
    int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
    grid->getItemPosition(grid->indexOf(rig.Child<QWidget>(widget)), &row, &column, &rowSpan, &columnSpan);
    return row;
}

// `cmp` as the oracle: `length` bytes of `part` equal those of `whole` from `offset`.
bool SameBytes(const QString& part, const QString& whole, qint64 offset, qint64 length)
{
    // The option -i skips nothing in the part and `offset` bytes in the whole file, and -n limits
    // the comparison to `length` bytes. A part with extra bytes at its end would still pass that,
    // hence the separate size check.
    QProcess cmp;
    cmp.start(QStringLiteral("cmp"), {QStringLiteral("-n"), QString::number(length), QStringLiteral("-i"),
                                      QStringLiteral("0:%1").arg(offset), part, whole});
    return cmp.waitForFinished(10000) && cmp.exitStatus() == QProcess::NormalExit && cmp.exitCode() == 0 &&
           QFileInfo(part).size() == length;
}

// Checks what the window shows straight after reading the sample, then how the form changes with
// the transfer method and with a loader chip.
TEST(McuWindowConfig, TheSampleFillsModelsMethodsAndProtectAreas)
{
    WindowRig rig;
    auto* models = rig.Child<QComboBox>("cbChipModel");
    QStringList texts;
    QList<int> codes;
    for (int i = 0; i < models->count(); ++i) {
        texts << models->itemText(i);
        codes << models->itemData(i).toInt();
    }
    // Texts and codes are collected in list order, so these two comparisons also pin the order of
    // the models and which code belongs to which name.
    EXPECT_EQ(texts, QStringList({"EVM2001", "EVM4005", "EVM7145Q", "EVM_auto", "EVM4001"}));
    EXPECT_EQ(codes, QList<int>({0x20001, 0x40005, 0x40006, 0x40000, 0x40001}));
    EXPECT_EQ(rig.window->ProtectAreaTexts(),
              QStringList({"0x08030000", "0x08031000", "0x0803F000", "0x08040000"}));
    auto* protect = rig.Child<QPushButton>("pbProtectSetting");
    // isHidden() reads the widget's own state. isVisible() would be false for every child as long
    // as the window itself is not shown.
    EXPECT_FALSE(protect->isHidden());

    EXPECT_EQ(rig.window->GetTransferMethod(), BurnDlg::kMcuUart);
    // There is one protect button, and it moves with the method: beside the COM port for UART,
    // beside the frequency for JTAG.
    EXPECT_EQ(RowOf(rig, "pbProtectSetting"), RowOf(rig, "lbCom"));
    EXPECT_FALSE(rig.Child<QWidget>("cbCom")->isHidden());
    rig.SelectMethod(QStringLiteral("JTAG"));
    EXPECT_EQ(RowOf(rig, "pbProtectSetting"), RowOf(rig, "lbFreq"));
    EXPECT_TRUE(rig.Child<QWidget>("cbCom")->isHidden());
    EXPECT_FALSE(rig.Child<QWidget>("cbDebugger")->isHidden());
    EXPECT_FALSE(protect->isHidden());

    // A loader chip always runs its program after loading.
    rig.SelectModel(QStringLiteral("EVM4001"));
    EXPECT_TRUE(rig.Child<QCheckBox>("cbRunDirectly")->isChecked());
    EXPECT_FALSE(rig.Child<QCheckBox>("cbRunDirectly")->isEnabled());
}

// Follows typed text through its three outcomes: offers from the completer, selection of a model,
// and return to the current model when the text names none.
TEST(McuWindowConfig, TypingSearchesTheModelsByAnyPartOfTheirNameAndNeverMakesAModel)
{
    WindowRig rig([](mcutest::McuAppDir& app) {
        // The choices file a typed "../outside" would name.
        app.writeFile(QStringLiteral("configure/config_mcu/outsideConfig.ini"), "[config]\nisRun=true\n");
    });
    // Focus and the completer's popup depend on an active window, so the test stops if activation
    // does not succeed.
    rig.window->show();
    QApplication::setActiveWindow(rig.window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(rig.window.get()));
    auto* models = rig.Child<QComboBox>("cbChipModel");
    ASSERT_TRUE(models->isEditable());
    QLineEdit* edit = models->lineEdit();
    QCompleter* completer = models->completer();
    ASSERT_NE(completer, nullptr);
    // Replaces the whole text by real key presses. Setting the text from code would not do,
    // because the completer reacts to editing by the user only.
    auto type = [&](const QString& text) {
        // The user clicks into the field: the window is active and the field has the focus.
        QApplication::setActiveWindow(rig.window.get());
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
    };
    // Collects the completer's offers by stepping its current row through them, so that row stands
    // on the last offer afterwards.
    auto offered = [&] {
        QStringList names;
        for (int row = 0; row < completer->completionCount(); ++row) {
            completer->setCurrentRow(row);
            names << completer->currentCompletion();
        }
        return names;
    };

    // "40" starts no name: the names that hold it anywhere are offered, in list order.
    type(QStringLiteral("40"));
    EXPECT_EQ(offered(), QStringList({"EVM4005", "EVM4001"}));
    type(QStringLiteral("auto"));
    EXPECT_EQ(offered(), QStringList({"EVM_auto"}));
    // Picking an offer from the list selects that model, with what the model brings.
    type(QStringLiteral("4001"));
    ASSERT_TRUE(completer->popup()->isVisible());
    // Down highlights the first offer and Return accepts it; "4001" matches only one name.
    QTest::keyClick(completer->popup(), Qt::Key_Down);
    QTest::keyClick(completer->popup(), Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.window->CurrentModel(), QStringLiteral("EVM4001"));
    EXPECT_EQ(rig.window->GetChipCode(), 0x40001);
    EXPECT_FALSE(rig.Child<QCheckBox>("cbRunDirectly")->isEnabled());

    // A name typed whole selects its model; a text that names none is never a model nor a file name:
    // the current model stays and its name comes back, whether Enter or another field ends the typing.
    type(QStringLiteral("EVM2001"));
    QTest::keyClick(edit, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.window->CurrentModel(), QStringLiteral("EVM2001"));
    // As part of a file name in temp/, this text would lead to temp/../outsideConfig.ini, which is
    // the file planted at the start of the test.
    type(QStringLiteral("../outside"));
    QTest::keyClick(edit, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(models->currentText(), QStringLiteral("EVM2001"));
    type(QStringLiteral("EVM9"));
    // Moving the focus away ends the typing without Enter, the second way in which an unknown name
    // could slip through.
    rig.Child<QLineEdit>("lineEditSeleteFile")->setFocus();

    QCoreApplication::processEvents();
    EXPECT_EQ(models->currentText(), QStringLiteral("EVM2001"));
    EXPECT_EQ(models->count(), 5) << "typed text is not added to the list";
    EXPECT_EQ(rig.window->CurrentModel(), QStringLiteral("EVM2001"));
    // Connecting saves the choices of the current model, so only after this click does the
    // untouched planted file prove anything.
    rig.Click("pbConnect");
    const QSettings outside(rig.McuDir() + QStringLiteral("/outsideConfig.ini"), QSettings::IniFormat);
    EXPECT_FALSE(outside.contains(QStringLiteral("config/comboBox")));
}

// Goes round the choices file once: values read at the start, changed in the form, written on
// connect. The second half covers a model that has no such file.
TEST(McuWindowConfig, ChoicesComeBackAndAreSavedOnConnect)
{
    WindowRig rig([](mcutest::McuAppDir& app) {
        // The numbers are positions in the lists, not values: transmissionMode 1 selects USB and
        // baudRateUsb 2 the entry 921600.
        app.writeFile(QStringLiteral("configure/config_mcu/temp/EVM2001Config.ini"),
                      "[config]\ntransmissionMode=1\nbaudRateUsb=2\nbaudRateList=1\nisCheck=true\nisRun=false\n");
        // The sample brings a choices file for this model; it has to go so that the last check can
        // tell whether connecting creates one.
        QFile::remove(app.McuDir() + QStringLiteral("/temp/EVM4005Config.ini"));
    });
    EXPECT_EQ(rig.window->GetTransferMethod(), BurnDlg::kMcuUsb);
    EXPECT_EQ(rig.Child<QComboBox>("cbBaudrateUSB")->currentText(), QStringLiteral("921600"));
    EXPECT_TRUE(rig.Child<QCheckBox>("cbReadBack")->isChecked());
    EXPECT_FALSE(rig.Child<QCheckBox>("cbRunDirectly")->isChecked());

    rig.Child<QCheckBox>("cbReadBack")->setChecked(false);
    rig.Child<QComboBox>("cbBaudrateUSB")->setCurrentIndex(1);
    rig.Click("pbConnect");
    // Opened only after the click, so the values come from the file as the window wrote it.
    QSettings saved(rig.McuDir() + QStringLiteral("/temp/EVM2001Config.ini"), QSettings::IniFormat);
    EXPECT_EQ(saved.value(QStringLiteral("config/baudRateUsb")).toInt(), 1);
    EXPECT_FALSE(saved.value(QStringLiteral("config/isCheck")).toBool());
    // The method was not changed in the form and must come through the save as it was.
    EXPECT_EQ(saved.value(QStringLiteral("config/transmissionMode")).toInt(), 1);

    // A model without a choices file gets none.
    rig.Click("pbConnect");  // disconnect
    rig.SelectModel(QStringLiteral("EVM4005"));
    rig.Click("pbConnect");
    EXPECT_FALSE(QFile::exists(rig.McuDir() + QStringLiteral("/temp/EVM4005Config.ini")));
}

// Plants two bad names in the configuration, one as a model and one as the target of a chip id,
// and expects both to be passed over.
TEST(McuWindowConfig, NamesThatLeaveTheFolderAreNeitherOfferedNorWritten)
{
    WindowRig rig([](mcutest::McuAppDir& app) {
        QFile file(app.McuDir() + QStringLiteral("/config/config.ini"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray text = file.readAll();
        file.close();
        // Both search texts must match the sample's lines exactly, since replace() leaves the text
        // as it is when it finds nothing. The first adds a sixth model named "..", the second a
        // chip id whose name climbs out of the folder.
        text.replace("05-EVM4001=40001\n", "05-EVM4001=40001\n06-..=20001\n");
        text.replace("[chipIdToChipName]\n", "[chipIdToChipName]\n77=../../outside\n");
        app.writeFile(QStringLiteral("configure/config_mcu/config/config.ini"), text);
        app.writeFile(QStringLiteral("configure/config_mcu/outsideConfig.ini"), "[config]\nisRun=true\n");
    });
    auto* models = rig.Child<QComboBox>("cbChipModel");
    EXPECT_EQ(models->findText(QStringLiteral("..")), -1);
    EXPECT_EQ(models->count(), 5);
    // 0x77 is the id planted above. The call must neither ask for a reopen nor move the window
    // away from its current model.
    rig.window->SlotChangeChipModeByChipId(QString(), 0x77);
    EXPECT_FALSE(rig.Ids().contains(MSG_MCU_REOPEN));
    QSettings outside(rig.McuDir() + QStringLiteral("/outsideConfig.ini"), QSettings::IniFormat);
    EXPECT_FALSE(outside.contains(QStringLiteral("config/comboBox")));
    EXPECT_EQ(rig.window->CurrentModel(), QStringLiteral("EVM2001"));
}

// Connects with the automatic model, then reports chip ids as the controller would. The model has
// to change first, because the reopen message carries the code of the new one.
TEST(McuWindowConfig, ARecognisedChipSwitchesTheModelBeforeTheReopen)
{
    // USB and baud rate position 1 are given to the automatic model only, so they can be
    // recognised later in the reopen message and in the other model's file.
    WindowRig rig([](mcutest::McuAppDir& app) {
        app.writeFile(QStringLiteral("configure/config_mcu/temp/EVM_autoConfig.ini"),
                      "[config]\ntransmissionMode=1\nbaudRateUsb=1\n");
    });
    rig.SelectModel(QStringLiteral("EVM_auto"));
    rig.Click("pbConnect");
    ASSERT_EQ(rig.Ids().last(), MSG_START_CONNECT);
    EXPECT_EQ(rig.sent.last().chipCode, 0x40000);

    // An id nobody lists changes nothing.
    rig.window->SlotChangeChipModeByChipId(QString(), 0x1a2b);
    EXPECT_EQ(rig.window->CurrentModel(), QStringLiteral("EVM_auto"));

    rig.window->SlotChangeChipModeByChipId(QString(), 0x40005);
    EXPECT_EQ(rig.window->CurrentModel(), QStringLiteral("EVM4005"));
    ASSERT_EQ(rig.Ids().last(), MSG_MCU_REOPEN);
    // The controller reopens with the recognised chip's code and the settings used to connect.
    const mcuwin::Sent& reopen = rig.sent.last();
    EXPECT_EQ(reopen.chipCode, 0x40005);
    EXPECT_EQ(reopen.transfer.chipCode, 0x40005);
    EXPECT_EQ(reopen.connectType, BurnDlg::kMcuUsb);
    // 460800 is the entry at position 1, the rate chosen for EVM_auto: the switch to EVM4005 keeps
    // the settings of the running connection.
    EXPECT_EQ(reopen.transfer.baudRate, 460800);
    // The settings carried over are also stored as the recognised model's own choices, again as a
    // list position.
    QSettings choices(rig.McuDir() + QStringLiteral("/temp/EVM4005Config.ini"), QSettings::IniFormat);
    EXPECT_EQ(choices.value(QStringLiteral("config/baudRateUsb")).toInt(), 1);
}

// Keeps one image listed while its protect areas are moved, cleared and brought back, and checks
// the rows and the piece files along the way.
TEST(McuWindowConfig, TheListedImageIsSplitAgainWheneverTheAreasChange)
{
    WindowRig rig([](mcutest::McuAppDir& app) {
        // The user's save file of EVM4005 holds only an unrelated key: it clears the description's areas.
        app.writeFile(QStringLiteral("configure/config_mcu/config/EVM4005_save.ini"), "[other]\nkey=1\n");
    });
    const QByteArray image = mcuwin::Pattern(0x3000, 3);
    const QString path = rig.app.writeFile(QStringLiteral("app.bin"), image);
    // The image covers 0x0802F000 up to 0x08032000, and the first area 0x08030000 up to
    // 0x08031000. That leaves 0x1000 bytes before the area and, from offset 0x2000 of the image,
    // 0x1000 bytes after it; the 0x1000 bytes between them are not burned.
    rig.window->AddFileToTable(path, 0x0802F000);
    // The pieces the window burns are files of its own; the user's copies are in temp/.
    EXPECT_EQ(rig.Rows(), QStringList({"own/app.bin.part0|0x802f000|4096", "own/app.bin.part1|0x8031000|4096"}));
    EXPECT_TRUE(SameBytes(rig.window->RowFilesFolder() + "/app.bin.part0", path, 0, 0x1000));
    EXPECT_TRUE(SameBytes(rig.window->RowFilesFolder() + "/app.bin.part1", path, 0x2000, 0x1000));
    EXPECT_TRUE(SameBytes(rig.McuDir() + "/temp/app.bin.part0", path, 0, 0x1000));
    EXPECT_TRUE(SameBytes(rig.McuDir() + "/temp/app.bin.part1", path, 0x2000, 0x1000));
    auto* model = rig.Child<QTableView>("tableView")->model();
    // Only the first piece carries the address the user gave for the file. The address of the
    // second follows from the area's end, so it is not open to editing.
    EXPECT_TRUE(model->flags(model->index(0, BurnDlg::kColumnBurnAddr)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model->flags(model->index(1, BurnDlg::kColumnBurnAddr)) & Qt::ItemIsEditable);

    // The dialog's save moves the area: split again at the same place, and remembered.
    rig.window->SlotSaveProtectAreaAddr("8030800", "8031800", "803F000", "8040000");
    EXPECT_EQ(rig.Rows(), QStringList({"own/app.bin.part0|0x802f000|6144", "own/app.bin.part1|0x8031800|2048"}));
    EXPECT_TRUE(SameBytes(rig.window->RowFilesFolder() + "/app.bin.part1", path, 0x2800, 0x800));
    EXPECT_TRUE(SameBytes(rig.McuDir() + "/temp/app.bin.part1", path, 0x2800, 0x800));
    QSettings save(rig.McuDir() + QStringLiteral("/config/EVM2001_save.ini"), QSettings::IniFormat);
    // The text is stored just as the dialog passed it, without a 0x prefix.
    EXPECT_EQ(save.value(QStringLiteral("protectAreaInfo/firstProtectAreaStartAddr")).toString(), "8030800");

    // Another model whose save file clears the areas: the image burns whole again.
    rig.SelectModel(QStringLiteral("EVM4005"));
    EXPECT_EQ(rig.window->ProtectAreaTexts(), QStringList({"", "", "", ""}));
    EXPECT_TRUE(rig.Child<QPushButton>("pbProtectSetting")->isHidden());
    EXPECT_EQ(rig.Rows(), QStringList({path + "|0x802f000|12288"}));

    // Back to a model with areas: split once more.
    rig.SelectModel(QStringLiteral("EVM2001"));
    EXPECT_EQ(rig.Rows().size(), 2);
}

// An edited address lists the whole file anew only when it is the first row's; an edit of the
// second piece must leave the list alone.
TEST(McuWindowConfig, EditingTheFirstRowsAddressListsTheFileThereOthersDoNot)
{
    WindowRig rig;
    const QString path = rig.app.writeFile(QStringLiteral("app.bin"), mcuwin::Pattern(0x3000, 4));
    rig.window->AddFileToTable(path, 0x0802F000);
    auto* model = rig.Child<QTableView>("tableView")->model();
    ASSERT_EQ(model->rowCount(), 2);
    model->setData(model->index(1, BurnDlg::kColumnBurnAddr), QStringLiteral("0x8000000"));
    // Gives a relisting that might have been queued the chance to run before the rows are checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.Rows().size(), 2);
    EXPECT_EQ(rig.Rows().at(0), "own/app.bin.part0|0x802f000|4096");

    // From 0x08000000 the file ends at 0x08003000, far below the first area, so the two pieces
    // become one row with the complete file.
    model->setData(model->index(0, BurnDlg::kColumnBurnAddr), QStringLiteral("0x8000000"));
    // The relisting may come after setData() has returned, hence the wait; the rows are printed if
    // it never happens.
    ASSERT_TRUE(testsupport::WaitFor([&] { return rig.Rows() == QStringList({path + "|0x8000000|12288"}); }))
        << rig.Rows().join(QLatin1Char(' ')).toStdString();
}

}  // namespace

namespace {

// Checks that the factory builds the MCU window for chip type 28 once it is registered, then the
// Chinese texts of a window created directly.
TEST(McuWindowStart, ChipType28OpensTheMcuWindowInChinese)
{
    QTranslator translator;
    ASSERT_TRUE(translator.load(QStringLiteral(":/CNEmbervox.qm")));
    QCoreApplication::installTranslator(&translator);
    {
        // The inner block destroys all windows before the translator is removed, so none of them
        // sees the language change.
        WindowRig rig;
        BurnDlg::RegisterMcuWindow();
        // The registration outlives this temporary factory object, as creators are kept for the
        // class and not per object.
        std::unique_ptr<BurnDlg::BurnDlg> made(BurnDlgFactory().CreateBurnDlg(28));
        EXPECT_NE(qobject_cast<BurnDlg::BurnDlgMcu*>(made.get()), nullptr);
        made.reset();
        // Takes the creator out again, so that later tests in the same process do not find it
        // registered.
        BurnDlgFactory::UnregisterCreator(WindowKind::Mcu);

        BurnDlg::BurnDlgMcu window(28);
        EXPECT_EQ(window.findChild<QPushButton*>(QStringLiteral("pbMultipleBurn"))->text(), QString::fromUtf8("多路烧录"));
        EXPECT_EQ(window.findChild<QPushButton*>(QStringLiteral("pbProtectSetting"))->text(), QString::fromUtf8("保护区设置"));
        EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("lbTransferMethod"))->text(), QString::fromUtf8("传输方式："));
        // No connection was opened; the slot still writes its message. Only the end of the log is
        // compared, so earlier lines do not matter.
        window.SlotDisconnect();
        EXPECT_TRUE(window.findChild<QTextEdit*>(QStringLiteral("textEditReceive"))->toPlainText().endsWith(
            QString::fromUtf8("已断开。\n")));
    }
    QCoreApplication::removeTranslator(&translator);
}

}  // namespace
