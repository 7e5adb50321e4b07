// Saving the window's setup and loading it in a fresh window; what a hand-written file does on load;
// the baud-switch frame after the serial settings dialog's OK.
#include "config_fixtures.h"

#include "foundation/chiptype.h"
#include "foundation/dataconvert.h"
#include "mainwindow/diaglogcomsetting.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>

namespace {

using configtest::ConfigWindow;
using configtest::ExpectedFrame;
using configtest::WorkingFrame;
using wifitest::Image;
using wifitest::Prompts;
using wifitest::RecordingCreators;
using wifitest::WifiAppDir;

constexpr int kYes = 0;
constexpr int kNo = 1;

// Fails when the text is not in the list, where findText gives -1. The ASSERT leaves only this
// helper, so the calling test goes on with the old selection and reports its later failures as
// well.
void SelectText(QComboBox* combo, const QString& text)
{
    const int index = combo->findText(text);
    ASSERT_GE(index, 0) << qPrintable(text);
    combo->setCurrentIndex(index);
}

// Gives each value as text, so numbers and words can be compared alike. A missing key gives an
// empty string, and so does a value that QSettings splits at a comma into several parts.
QString Value(const QSettings& settings, const char* key)
{
    return settings.value(QLatin1String(key)).toString();
}

TEST(WifiSavedConfiguration, ASavedSetupComesBackInAFreshWindowAndForeignKeysStay)
{
    WifiAppDir appDir{3};
    // Two ports are offered, so COM7 coming back later is a restored choice and not the single
    // entry of the list.
    appDir.AddComPort(5);
    appDir.AddComPort(7);
    const QString saved = configtest::SavedConfigPath(appDir, 3);
    // The multi-station window's own groups live in the same file; a stale longer table is replaced.
    appDir.writeFile(QStringLiteral("configure/config_wifi3/Embervox_config.ini"),
                     "[robotic_arm_com_config]\nBAUD=9600\n\n[com_disposition]\nCOM1=5\n\n"
                     "[dlg_config]\nCHIP_TYPE=3\nSTATION_NOTE=kept\n\n"
                     "[file_config]\nFILE_CHECK4=1\nFILE_PATH4=/stale.bin\n");
    // The rows hold values that are easily changed on the way: a comma in a path, an empty name,
    // and addresses in hex and in decimal. 1048576 must come back as typed and not as 0x100000.
    const QVector<BinFileInfo> rows = {
        Image(QStringLiteral("/data/pkg,v2/loader.bin"), QStringLiteral("loader.bin"), 4096, 0, QStringLiteral("0x0")),
        Image(QStringLiteral("/data/nv.bin"), QStringLiteral("nv.bin"), 8192, 2, QStringLiteral("0x200000")),
        Image(QStringLiteral("/data/app.bin"), QStringLiteral(""), 65536, 1, QStringLiteral("1048576")),
    };
    const QVector<bool> checks = {true, false, true};
    // The frame and the file number parity differently. Odd parity is passed as 1 here, while the
    // file checked below holds PARITY=3.
    const QByteArray frame = ExpectedFrame(921600, 8, 2, 1, 1);  // odd parity, hardware flow control

    {
        Prompts prompts;
        // The save asks about overwriting because the file written above already exists.
        prompts.buttonAnswers = {kNo, kYes, kNo};  // load at start, overwrite, export copy
        RecordingCreators creators(true);
        ConfigWindow window(3);
        ASSERT_TRUE(configtest::WaitForStartOffer(window));

        window.Child<QComboBox>("comBoxEarseMode")->setCurrentIndex(2);  // before the rows: it re-checks them
        window.SetRows(rows, checks);
        SelectText(window.Child<QComboBox>("comboBoxCom"), QStringLiteral("COM7"));
        window.Child<QCheckBox>("checkBoxAutoBurn")->setChecked(true);
        window.Child<QCheckBox>("checkBoxAutoDisconnect")->setChecked(true);
        // The values set from here on differ from those of a new controller or are checked against
        // it later, so the second window can show them only by loading them.
        wifitest::RecordingWifiCtrl* ctrl = window.Ctrl();
        ctrl->SetBurnNum(12);
        ctrl->SetOneLineNum(6);
        ctrl->SetIndependentBurn(true);
        ctrl->SetReopenCom(true);
        ctrl->SetResetAfterSuccess(true);
        ctrl->SetSwitchBaudRateAfterLoader(true);
        ctrl->SetYmodemPackageSize(4096);
        ctrl->SetForceReadFlag(false);
        // The frame is set directly, without the settings dialog. The com_config values in the
        // file must then be taken from the frame, as the comparison with 921600, 8, 2, 3 and 1
        // shows.
        configtest::SetWorkingFrame(frame);

        window.SlotSaveConfig();
        EXPECT_EQ(prompts.Boxes(), (QStringList{QStringLiteral("Embervox|Load existing config?"),
                                                QStringLiteral("Information|Overwrite existing config?"),
                                                QStringLiteral("Information|Output config file?")}));
    }

    // Read after the block has ended, so the first window is gone and the file holds whatever it
    // left behind.
    const QSettings file(saved, QSettings::IniFormat);
    EXPECT_EQ(Value(file, "robotic_arm_com_config/BAUD"), QStringLiteral("9600"));
    EXPECT_EQ(Value(file, "com_disposition/COM1"), QStringLiteral("5"));
    EXPECT_EQ(Value(file, "dlg_config/STATION_NOTE"), QStringLiteral("kept"));
    // The new table has rows 0 to 2. Keys of index 4 left in the file would describe a row that
    // was not in the saved window.
    EXPECT_FALSE(file.contains(QStringLiteral("file_config/FILE_PATH4")));
    EXPECT_FALSE(file.contains(QStringLiteral("file_config/FILE_CHECK4")));
    // The check boxes are saved as Qt's check states, so a checked box is 2 and not 1, while a
    // table row's mark is 0 or 1. The erase mode is saved by its text. The path with the comma
    // matches only if it was written so that QSettings reads it as one value.
    const QList<QPair<const char*, const char*>> written = {
        {"com_config/BAUD", "921600"},        {"com_config/DATABIT", "8"},
        {"com_config/STOPBIT", "2"},          {"com_config/PARITY", "3"},
        {"com_config/FLOWCTRL", "1"},         {"com_config/COM", "COM7"},
        {"ip_config/IP_INFO", "COM7"},        {"dlg_config/CHIP_TYPE", "3"},
        {"dlg_config/MULTIPLE_BURN", "0"},    {"dlg_config/FORCE_READ_FLAG", "0"},
        {"dlg_config/CONFIRM_CONNECT_SLEEP_TIMEOUT", "100"},
        {"dlg_config/CONFIRM_CONNECT_WAIT_TIMEOUT", "200"},
        {"dlg_config/AUTO_BURN", "2"},        {"dlg_config/AUTO_DISCONNECT", "2"},
        {"dlg_config/ERASE_MODE", "no erase"}, {"file_config/FILE_CHECK1", "0"},
        {"file_config/FILE_TYPE1", "2"},      {"file_config/FILE_PATH0", "/data/pkg,v2/loader.bin"},
    };
    for (const auto& w : written) {
        EXPECT_EQ(Value(file, w.first), QLatin1String(w.second)) << w.first;
    }

    // A fresh window, as after a restart: the frame starts from its defaults again.
    Prompts prompts;
    prompts.buttonAnswers = {kYes};
    RecordingCreators creators(true);
    ConfigWindow window(3);
    const QByteArray defaults = WorkingFrame();
    // The frame outlives the window it was set under. Unless the new window has put it back to its
    // defaults, the comparison after loading would pass without anything having been read.
    ASSERT_NE(defaults, frame);
    ASSERT_TRUE(configtest::WaitForStartOffer(window));
    EXPECT_EQ(prompts.Boxes(), QStringList{QStringLiteral("Embervox|Load existing config?")});

    EXPECT_EQ(WorkingFrame(), frame);
    // This stops the test on a wrong count, because the loop below reads the loaded rows by index.
    ASSERT_EQ(window.Model()->rowCount(), rows.size());
    const QMap<int, BinFileInfo> loaded = window.Model()->GetFileInfoMap();
    for (int i = 0; i < rows.size(); ++i) {
        const BinFileInfo& r = loaded.value(i);
        // The text fields are compared as one list, so a failure prints the whole row next to the
        // expected one.
        EXPECT_EQ(QStringList({r.filePath, r.fileName, r.fileIndex, r.fileSize, r.burnAddr, r.burnSize}),
                  QStringList({rows[i].filePath, rows[i].fileName, rows[i].fileIndex, rows[i].fileSize,
                               rows[i].burnAddr, rows[i].burnSize}))
            << i;
        EXPECT_EQ(r.fileType, rows[i].fileType) << i;
    }
    EXPECT_EQ(window.Checks(), checks);
    EXPECT_EQ(window.Child<QLineEdit>("lineEditSeleteFile")->text(), rows[0].filePath);
    EXPECT_EQ(window.Child<QComboBox>("comboBoxCom")->currentText(), QStringLiteral("COM7"));
    EXPECT_EQ(window.Child<QComboBox>("comBoxEarseMode")->currentIndex(), 2);
    // Setting the combo box is not enough: the restored mode must also reach the controller, which
    // does the burning.
    EXPECT_TRUE(window.Ctrl()->calls.contains(QStringLiteral("SetEraseMode 2")));
    EXPECT_TRUE(window.Child<QCheckBox>("checkBoxAutoBurn")->isChecked());
    EXPECT_TRUE(window.Child<QCheckBox>("checkBoxAutoDisconnect")->isChecked());
    ASSERT_NE(creators.dfu, nullptr);
    // The check box and the flag in the controller are separate states, so a load that restored
    // only the box would pass the checks above and fail here.
    EXPECT_TRUE(creators.dfu->AutoBurn());
    EXPECT_TRUE(window.Ctrl()->AutoDisconnect());

    const wifitest::RecordingWifiCtrl* ctrl = window.Ctrl();
    EXPECT_EQ(ctrl->GetBurnNum(), 12);
    EXPECT_EQ(ctrl->GetOneLineNum(), 6);
    EXPECT_TRUE(ctrl->GetIndependentBurn());
    EXPECT_TRUE(ctrl->GetReopenCom());
    EXPECT_TRUE(ctrl->GetResetAfterSuccess());
    EXPECT_TRUE(ctrl->GetSwitchBaudRateAfterLoader());
    EXPECT_EQ(ctrl->GetYmodemPackageSize(), 4096);
    // Written, never read back.
    EXPECT_TRUE(ctrl->GetForceReadFlag());
    // The handed-over image list holds the checked rows only.
    window.Ctrl()->Drain();
    ASSERT_FALSE(ctrl->fileMaps.isEmpty());
    // Rows 0 and 2 are checked and row 1 is not, which leaves two images.
    EXPECT_EQ(ctrl->fileMaps.last().size(), 2);
}

TEST(WifiSavedConfiguration, DefaultLoadSwitchLoadsWithoutAskingAndNoFileAsksNothing)
{
    {
        // The switch is in the settings before the window is built, as the window decides at its
        // start whether to ask. The load must then happen with no answer queued.
        WifiAppDir appDir{3, "[setting_config]\nDEFAULT_LOAD_CONFIG=true\n"};
        appDir.writeFile(QStringLiteral("configure/config_wifi3/Embervox_config.ini"),
                         "[file_config]\nFILE_CHECK0=1\nFILE_PATH0=/a.bin\nFILE_NAME0=\nFILE_INDEX0=0\n"
                         "FILE_SIZE0=4\nBURN_ADDR0=0\nBURN_SIZE0=4\nFILE_TYPE0=1\n");
        Prompts prompts;
        RecordingCreators creators;
        ConfigWindow window(3);
        ASSERT_TRUE(configtest::WaitForStartOffer(window));
        EXPECT_TRUE(prompts.messages.isEmpty());
        EXPECT_EQ(window.Model()->rowCount(), 1);
    }
    // The first folder was removed with its block, so this window finds neither a saved file nor
    // the switch. The wait for the start offer must still succeed when there is nothing to offer.
    WifiAppDir appDir{3};
    Prompts prompts;
    RecordingCreators creators;
    ConfigWindow window(3);
    ASSERT_TRUE(configtest::WaitForStartOffer(window));
    EXPECT_TRUE(prompts.messages.isEmpty());
    EXPECT_EQ(window.Model()->rowCount(), 0);
}

// One hand-written file and what must be true after loading it. The chip number picks the kind of
// link and the limits that apply.
struct LoadCase {
    const char* name;
    int chip;
    QByteArray ini;
    // Gets the frame as it was just before the load, so a case can tell an untouched frame from
    // one that was rewritten.
    std::function<void(ConfigWindow&, const QByteArray& frameBefore, const RecordingCreators&)> check;
};

TEST(WifiSavedConfiguration, LoadingHandWrittenFiles)
{
    // Values chosen to differ from the frame's defaults, so that taking them over, or ignoring
    // them over TCP, is visible in the frame.
    const QByteArray fiveSerialKeys = "[com_config]\nBAUD=921600\nDATABIT=7\nSTOPBIT=2\nPARITY=2\nFLOWCTRL=0\n";
    const QByteArray entry = "FILE_NAME%1=\nFILE_INDEX%1=0\nFILE_SIZE%1=4\nBURN_ADDR%1=0\nBURN_SIZE%1=4\nFILE_TYPE%1=1\n";
    // Builds the keys of one table row. Each %1 in the template becomes the index, so index 3
    // gives FILE_NAME3, FILE_INDEX3 and so on. The path is put in separately, and no FILE_CHECK
    // key is written, so a case sets its marks itself.
    auto entryFor = [&entry](int n, const char* path) {
        return QByteArray("FILE_PATH") + QByteArray::number(n) + '=' + path + '\n' +
               QString::fromLatin1(entry).arg(n).toLatin1();
    };
    auto comboText = [](ConfigWindow& w) { return w.Child<QComboBox>("comboBoxCom")->currentText(); };
    auto autoBurnBox = [](ConfigWindow& w) { return w.Child<QCheckBox>("checkBoxAutoBurn"); };

    const LoadCase cases[] = {
        {"five serial keys reach the frame", 3, fiveSerialKeys,
         [](ConfigWindow&, const QByteArray&, const RecordingCreators&) {
             // PARITY=2 stands for 2 in the frame as well; it is odd parity, 3 in the file, that
             // changes its number.
             EXPECT_EQ(WorkingFrame(), ExpectedFrame(921600, 7, 2, 2, 0));
         }},
        {"four of five serial keys leave the frame alone", 3,
         "[com_config]\nBAUD=921600\nDATABIT=7\nSTOPBIT=2\nPARITY=2\n",
         [](ConfigWindow&, const QByteArray& before, const RecordingCreators&) { EXPECT_EQ(WorkingFrame(), before); }},
        {"a group counts only under its exact name", 3,
         "[COM_CONFIG]\nBAUD=921600\nDATABIT=7\nSTOPBIT=2\nPARITY=2\nFLOWCTRL=0\n[Dlg_Config]\nDLG_BURN_NUM=3\n",
         [](ConfigWindow& w, const QByteArray& before, const RecordingCreators&) {
             EXPECT_EQ(WorkingFrame(), before);
             // The 3 from the misspelled group is not taken, and the count keeps its starting
             // value of 20.
             EXPECT_EQ(w.Ctrl()->GetBurnNum(), 20);
         }},
        {"TCP ignores the serial keys and takes an address with a port", 31,
         fiveSerialKeys + "[ip_config]\nIP_INFO=10.0.0.2:5000\n",
         [comboText](ConfigWindow& w, const QByteArray& before, const RecordingCreators&) {
             EXPECT_EQ(WorkingFrame(), before);
             EXPECT_EQ(comboText(w), QStringLiteral("10.0.0.2:5000"));
         }},
        {"TCP ignores an address without a port", 31, "[ip_config]\nIP_INFO=10.0.0.2\n",
         [comboText](ConfigWindow& w, const QByteArray&, const RecordingCreators&) {
             // The text without a port is dropped and the box keeps the address it showed before
             // the load.
             EXPECT_EQ(comboText(w), QStringLiteral("0.0.0.0:10001"));
         }},
        {"an oversize package size is cut to 40960", 3, "[dlg_config]\nYMODEM_PACKAGE_SIZE=65536\n",
         [](ConfigWindow& w, const QByteArray&, const RecordingCreators&) {
             EXPECT_EQ(w.Ctrl()->GetYmodemPackageSize(), 40960);
         }},
        {"a missing or zero package size keeps the current one", 3, "[dlg_config]\nREOPEN_COM=1\n",
         [](ConfigWindow& w, const QByteArray&, const RecordingCreators&) {
             // 2048 is what the loop below sets before each load, so it shows that the size was
             // left alone. REOPEN_COM proves that the group itself was read.
             EXPECT_EQ(w.Ctrl()->GetYmodemPackageSize(), 2048);
             EXPECT_TRUE(w.Ctrl()->GetReopenCom());
         }},
        {"zero package size", 3, "[dlg_config]\nYMODEM_PACKAGE_SIZE=0\n",
         [](ConfigWindow& w, const QByteArray&, const RecordingCreators&) {
             EXPECT_EQ(w.Ctrl()->GetYmodemPackageSize(), 2048);
         }},
        {"station counts are clamped to the dialog's ranges", 3,
         "[dlg_config]\nDLG_BURN_NUM=1000\nDLG_ONE_LINE_NUM=0\n",
         [](ConfigWindow& w, const QByteArray&, const RecordingCreators&) {
             // The count of 1000 comes down to 20 and the line length of 0 goes up to 1.
             EXPECT_EQ(w.Ctrl()->GetBurnNum(), 20);
             EXPECT_EQ(w.Ctrl()->GetOneLineNum(), 1);
         }},
        {"chip type 16 burns at most 16 stations, 4 to 8 in a line", 16,
         "[dlg_config]\nDLG_BURN_NUM=1000\nDLG_ONE_LINE_NUM=2\n",
         [](ConfigWindow& w, const QByteArray&, const RecordingCreators&) {
             // The same count of 1000 ends at 16 for this chip, and a line length of 2 is raised
             // to 4. The limits thus depend on the chip type and not on the file.
             EXPECT_EQ(w.Ctrl()->GetBurnNum(), 16);
             EXPECT_EQ(w.Ctrl()->GetOneLineNum(), 4);
         }},
        {"AUTO_BURN 2 checks the box and sets the flags", 3,
         "[dlg_config]\nAUTO_BURN=2\nERASE_MODE=erase all\n",
         [autoBurnBox](ConfigWindow& w, const QByteArray&, const RecordingCreators& c) {
             // 2 is the number of Qt's checked state. The box was cleared before the load, so the
             // file must have set it.
             EXPECT_TRUE(autoBurnBox(w)->isChecked());
             ASSERT_NE(c.dfu, nullptr);
             EXPECT_TRUE(c.dfu->AutoBurn());
             EXPECT_EQ(w.Child<QComboBox>("comBoxEarseMode")->currentIndex(), 1);
         }},
        {"sparse entries 0, 1 and 3 load two rows; extra check marks add none", 3,
         "[file_config]\n" + entryFor(0, "/a.bin") + entryFor(1, "/hand,written/b.bin") + entryFor(3, "/d.bin") +
             "FILE_CHECK0=1\nFILE_CHECK1=0\nFILE_CHECK2=1\nFILE_CHECK3=1\nFILE_CHECK4=1\n",
         [](ConfigWindow& w, const QByteArray&, const RecordingCreators&) {
             // Index 2 has a check mark but no row, and the entry behind that gap is not loaded.
             // The marks for 2, 3 and 4 must not lengthen the list, which has to stay in step with
             // the rows.
             ASSERT_EQ(w.Model()->rowCount(), 2);
             EXPECT_EQ(w.Checks(), (QVector<bool>{true, false}));
             // Unquoted commas in a hand-written path are still one path.
             EXPECT_EQ(w.Model()->GetFileInfoMap().value(1).filePath, QStringLiteral("/hand,written/b.bin"));
             EXPECT_EQ(w.Child<QLineEdit>("lineEditSeleteFile")->text(), QStringLiteral("/a.bin"));
         }},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        WifiAppDir appDir{c.chip};
        Prompts prompts;
        RecordingCreators creators(true);
        ConfigWindow window(c.chip);
        // A known size set before the load, so that the cases which expect no change have
        // something fixed to compare with.
        window.Ctrl()->SetYmodemPackageSize(2048);
        autoBurnBox(window)->setChecked(false);
        // Taken after the window is built, because building a window resets the frame.
        const QByteArray before = WorkingFrame();
        const QString path = appDir.File(QStringLiteral("hand.ini"), c.ini);
        // The two loaders are called directly on a file outside the saved configuration's place,
        // so the start offer and its question play no part here.
        window.LoadComAndDlgConfig(path);
        window.LoadFileConfig(path);
        c.check(window, before, creators);
    }

    // AUTO_BURN 0 clears a checked box and the flags.
    WifiAppDir appDir{3};
    Prompts prompts;
    RecordingCreators creators(true);
    ConfigWindow window(3);
    // Checked first, since a load that did nothing would otherwise pass for one that cleared the
    // box.
    autoBurnBox(window)->setChecked(true);
    window.LoadComAndDlgConfig(appDir.File(QStringLiteral("off.ini"), "[dlg_config]\nAUTO_BURN=0\n"));
    EXPECT_FALSE(autoBurnBox(window)->isChecked());
    EXPECT_FALSE(creators.dfu->AutoBurn());
}

TEST(WifiSavedConfiguration, SettingsOkPutsTheSerialValuesIntoTheFrameNotTheController)
{
    EXPECT_EQ(configtest::ReferenceCrc16(QByteArrayLiteral("123456789")), 0x31C3);  // the CRC's check value

    WifiAppDir appDir{3};
    Prompts prompts;
    RecordingCreators creators;
    ConfigWindow window(3);
    window.actionSettings->trigger();
    auto* dialog = window.findChild<DiaglogComSetting*>();
    // A missing dialog must end the test here, as the lines below go through this pointer.
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->isVisible());
    dialog->findChild<QComboBox*>(QStringLiteral("comboBoxBaud"))->setCurrentText(QStringLiteral("921600"));
    dialog->findChild<QComboBox*>(QStringLiteral("comboBoxDataBit"))->setCurrentText(QStringLiteral("8"));
    dialog->findChild<QComboBox*>(QStringLiteral("comboBoxStopBit"))->setCurrentText(QStringLiteral("2"));
    // The dialog uses the file's numbering, in which odd parity is 3. The expected frame below
    // carries it as 1.
    dialog->findChild<QComboBox*>(QStringLiteral("comboBoxParity"))->setCurrentText(ParityToText(3));
    dialog->findChild<QComboBox*>(QStringLiteral("comboBoxFlowCtrl"))->setCurrentText(FlowCtrlToText(1));
    dialog->findChild<QComboBox*>(QStringLiteral("comboBoxPackageSize"))->setCurrentText(QStringLiteral("8192"));
    dialog->findChild<QLineEdit*>(QStringLiteral("lineEditTotleNum"))->setText(QStringLiteral("8"));
    dialog->findChild<QPushButton*>(QStringLiteral("buttonOK"))->click();

    const QByteArray expected = ExpectedFrame(921600, 8, 2, 1, 1);
    // Bytes 8 to 17 are compared first and as hex text, so a wrong setting is easy to read in the
    // failure message. The comparison after it covers the whole frame.
    EXPECT_EQ(WorkingFrame().mid(8, 10).toHex(' '), expected.mid(8, 10).toHex(' '));
    EXPECT_EQ(WorkingFrame(), expected);
    EXPECT_EQ(window.Ctrl()->GetYmodemPackageSize(), 8192);
    EXPECT_EQ(window.Ctrl()->GetBurnNum(), 8);
    // The link still opens at 115200: only the frame carries the chosen settings.
    EXPECT_TRUE(window.Ctrl()->calls.filter(QStringLiteral("SetComParams")).isEmpty());
    const QSettings chipSettings(GetChipSettingPath(), QSettings::IniFormat);
    // The dialog's OK also stores the baud rate in the chip's settings file, which is where the
    // last check of this test gets its value from.
    EXPECT_EQ(chipSettings.value(QStringLiteral("setting_config/BAUD")).toInt(), 921600);

    // Reopened, the dialog shows the frame's values, not the controller's link settings.
    window.actionSettings->trigger();
    // The same dialog object is used again: the window keeps it after OK, so the pointer from
    // above still holds.
    EXPECT_EQ(dialog->findChild<QComboBox*>(QStringLiteral("comboBoxParity"))->currentText(), ParityToText(3));
    EXPECT_EQ(dialog->findChild<QComboBox*>(QStringLiteral("comboBoxBaud"))->currentText(), QStringLiteral("921600"));

    // A fresh window starts from the stored baud rate.
    ConfigWindow next(3);
    // Only the four bytes of the baud rate are compared, because this test makes no claim that the
    // other serial settings outlast the window.
    EXPECT_EQ(WorkingFrame().mid(8, 4), expected.mid(8, 4));
}

TEST(WifiSavedConfiguration, OverTcpTheDialogKeepsTheSerialCombosDisabled)
{
    WifiAppDir appDir{31};
    Prompts prompts;
    RecordingCreators creators;
    ConfigWindow window(31);
    // Kept for the end of the test, where OK must leave the frame as it is although the dialog has
    // serial fields.
    const QByteArray before = WorkingFrame();
    window.actionSettings->trigger();
    auto* dialog = window.findChild<DiaglogComSetting*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->findChild<QComboBox*>(QStringLiteral("comboBoxBaud"))->isEnabled());
    // The package size applies to the transfer and not to the serial line, so it can still be
    // chosen over TCP.
    EXPECT_TRUE(dialog->findChild<QComboBox*>(QStringLiteral("comboBoxPackageSize"))->isEnabled());
    dialog->findChild<QPushButton*>(QStringLiteral("buttonOK"))->click();
    EXPECT_EQ(WorkingFrame(), before);
}

}  // namespace
