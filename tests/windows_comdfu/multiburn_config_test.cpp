// The COM-then-DFU window's multi-station opening (with a recording multi-station window) and its
// saved configuration, offscreen with the recording controller.
#include "comdfuwindow_fixtures.h"

#include "../windows_wifi_tools/tools_fixtures.h"
#include "mainwindow/diaglogusbsetting.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>

namespace comdfuwintest {
namespace {

// Drives the window through its buttons, fields and slots while the controller, the message boxes
// and the multi-station window are recorders, then compares what they recorded. A test starts with
// port 7, two four-byte files and an idle window; Rows fills the table, and MakeWindow builds the
// later windows that read a saved file. Answers to a box or a file dialog must be in prompts
// before the call that asks, because nobody is there to click. The window uses the other members,
// so it is destroyed before them.
class ComDfuStationsAndConfig : public ::testing::Test {
protected:
    void SetUp() override
    {
        appDir.AddComPort(7);
        loader = appDir.File(QStringLiteral("loader.bin"), "LDR!");
        app = appDir.File(QStringLiteral("app.bin"), "APP!");
        window = MakeWindow();
    }
    void TearDown() override { window.reset(); }

    // Fires the configuration timer by hand, so the caller gets a window that has already looked
    // for its saved file. A test that expects the load question sets prompts.buttonAnswers first.
    std::unique_ptr<Window> MakeWindow()
    {
        auto made = std::make_unique<Window>(41);
        made->FireConfigTimer();
        return made;
    }
    // checks goes by position: its first value belongs to the loader at index 0, its second to the
    // app at index 1. The path field gets a file that exists, because a start with a missing one
    // is refused.
    void Rows(const QVector<bool>& checks)
    {
        window->SetRows({Row(loader, QStringLiteral("loader.bin"), 0), Row(app, QStringLiteral("app.bin"), 1, QStringLiteral("0x10000"))},
                        checks);
        window->Child<QLineEdit>("lineEditSeleteFile")->setText(loader);
    }
    QPushButton* Button(const char* name) const { return window->Child<QPushButton>(name); }

    ComDfuAppDir appDir{41};
    Prompts prompts;
    RecordingCreator creator;
    // Keeps a guarded pointer per opened window in made, so an entry turns null once its window is
    // deleted.
    toolstest::RecordingMultipleBurnRegistration stations;
    QString loader;
    QString app;
    std::unique_ptr<Window> window;
};

TEST_F(ComDfuStationsAndConfig, AStationWithoutAPortOrLocationKeepsItsPlaceAndTheWindowGetsItsSetupInOrder)
{
    // Stations 1 and 4 have both values, station 2 lacks its port and station 3 its location. An
    // incomplete station becomes an empty entry in both lists, so the result is COM3,,,COM6 and
    // COM6 stays fourth instead of moving up to second.
    appDir.writeFile(QStringLiteral("configure/config_comdfu41/config_setting.ini"),
                     "[USB_LOCATION_CONFIG]\n"
                     "USB_LOCATION1=USB(1)USB(1)\nCOM_INDEX1=COM3\n"
                     "USB_LOCATION2=USB(1)USB(2)\n"
                     "COM_INDEX3=COM5\n"
                     "USB_LOCATION4=USB(1)USB(4)\nCOM_INDEX4=COM6\n");
    // Six stations with five per line, unlike the controller's count of 4 set next, so the
    // recorded SetStationCount 6 is seen to come from the dialog.
    window->usbSettingDlg->SetMultipleConfig(6, 5);
    window->Ctrl()->SetBurnNum(4);
    // A burn in between replaces the controller; the station count goes on with the new one.
    Rows({true, true});
    window->Child<QComboBox>("comboBoxCom")->setCurrentText(QStringLiteral("COM7"));
    window->TypeUsbIds();
    // The same button starts on the first click and stops on the second. The count of two is the
    // controller made with the window plus the one made by the start; stopping makes none.
    Button("btnStartBurn")->click();
    Button("btnStartBurn")->click();
    ASSERT_EQ(creator.made.size(), 2);
    EXPECT_EQ(window->Ctrl()->GetBurnNum(), 4);
    window->Child<QLineEdit>("leVid")->setText(QStringLiteral("fff0"));
    // An empty product id reads as zero, hence fff0:0 in the recorded calls. A normal start would
    // refuse it, but opening the stations does not.
    window->Child<QLineEdit>("lePid")->setText(QString());
    window->Child<QComboBox>("cbEarseMode")->setCurrentIndex(1);
    Rows({true, true});
    Button("btnMultipleBurn")->click();

    ASSERT_NE(stations.Last(), nullptr);
    // The whole list is compared, so a missing, extra or moved call fails. The setup has to be
    // finished before the last entry, show.
    EXPECT_EQ(stations.Last()->calls,
              (QStringList{QStringLiteral("SetChipType 41"), QStringLiteral("SetContinuousBurn"),
                           QStringLiteral("SetBinFileMap 0=loader.bin,1=app.bin"),
                           QStringLiteral("SetBurnFilePath [%1]").arg(loader),
                           QStringLiteral("SetEraseMode 1"),
                           QStringLiteral("SetStationCount 6"), QStringLiteral("SetNumPerLine 5"),
                           QStringLiteral("SetIndependentBurn 0"), QStringLiteral("SetUsbDeviceInfo fff0:0 0 0 [] [] []"),
                           QStringLiteral("SetStationUsbLocationsAndComs COM3,,,COM6 | USB(1)USB(1),,,USB(1)USB(4)"),
                           QStringLiteral("SetImageInMemory 0"), QStringLiteral("SetMemoryImage 0 null"),
                           QStringLiteral("LayoutStations arm COM0 []"), QStringLiteral("show")}));
    EXPECT_TRUE(window->multipleBurnActive);
    EXPECT_FALSE(Button("btnStartBurn")->isEnabled());
    // While it is open a second click opens nothing.
    Button("btnMultipleBurn")->click();
    EXPECT_EQ(stations.made.size(), 1);

    emit stations.Last()->SignalClose();
    EXPECT_FALSE(window->multipleBurnActive);
    EXPECT_TRUE(Button("btnStartBurn")->isEnabled());
    Button("btnMultipleBurn")->click();
    EXPECT_EQ(stations.made.size(), 2);
    EXPECT_TRUE(stations.made.first().isNull()) << "the closed window is replaced";
}

TEST_F(ComDfuStationsAndConfig, MultipleBurnNeedsACheckedRowAndIsRefusedDuringABurn)
{
    Rows({false, false});
    Button("btnMultipleBurn")->click();
    EXPECT_EQ(prompts.Boxes(), QStringList{QStringLiteral("error|No file selected. Please confirm.")});
    EXPECT_TRUE(stations.made.isEmpty());

    Rows({true, true});
    window->Child<QComboBox>("comboBoxCom")->setCurrentText(QStringLiteral("COM7"));
    window->TypeUsbIds();
    Button("btnStartBurn")->click();
    ASSERT_TRUE(window->burning);
    prompts.messages.clear();
    Button("btnMultipleBurn")->click();
    EXPECT_EQ(prompts.Boxes(), QStringList{QStringLiteral("error|Embervox is busy. Please wait until it is idle.")});
    EXPECT_TRUE(stations.made.isEmpty());
    EXPECT_TRUE(Button("btnStartBurn")->isEnabled()) << "Stop must stay reachable";
}

TEST_F(ComDfuStationsAndConfig, ASavedConfigurationComesBackInANewWindow)
{
    // A second port makes the saved choice COM9 differ from COM7, which a new window picks by
    // itself. The erase mode, ids and counts below also differ from a fresh window's, so a load
    // that did nothing would be noticed.
    appDir.AddComPort(9);
    window->Child<QComboBox>("comboBoxCom")->setCurrentText(QStringLiteral("COM9"));
    window->Child<QComboBox>("cbEarseMode")->setCurrentIndex(2);
    window->Child<QLineEdit>("leVid")->setText(QStringLiteral("12d1"));
    window->Child<QLineEdit>("lePid")->setText(QStringLiteral("3a07"));
    window->usbSettingDlg->SetMultipleConfig(12, 6);
    Rows({true, false});
    window->SlotSaveConfig();
    window.reset();

    QSettings saved(appDir.ConfigPath(), QSettings::IniFormat);
    EXPECT_EQ(saved.value(QStringLiteral("usb_config/TOTAL_NUM")).toString(), QStringLiteral("12"));
    EXPECT_EQ(saved.value(QStringLiteral("dlg_config/CHIP_TYPE")).toString(), QStringLiteral("41"));
    // The erase mode is stored as its text and not as index 2, and has to be matched back to the
    // index on loading.
    EXPECT_EQ(saved.value(QStringLiteral("dlg_config/ERASE_MODE")).toString(), QStringLiteral("no erase"));
    EXPECT_EQ(saved.value(QStringLiteral("file_config/FILE_CHECK1")).toString(), QStringLiteral("0"));

    prompts.buttonAnswers = {0};  // "Load existing config?" yes
    window = MakeWindow();
    EXPECT_EQ(window->Child<QComboBox>("comboBoxCom")->currentText(), QStringLiteral("COM9"));
    EXPECT_EQ(window->Child<QComboBox>("cbEarseMode")->currentIndex(), 2);
    EXPECT_EQ(window->Child<QLineEdit>("leVid")->text(), QStringLiteral("12d1"));
    EXPECT_EQ(window->Child<QLineEdit>("lePid")->text(), QStringLiteral("3a07"));
    EXPECT_EQ(window->Child<QLineEdit>("lineEditSeleteFile")->text(), loader);
    uint32_t total = 0;
    uint32_t perLine = 0;
    window->usbSettingDlg->GetMultipleConfig(total, perLine);
    EXPECT_EQ(total, 12u);
    EXPECT_EQ(perLine, 6u);
    EXPECT_EQ(window->Ctrl()->GetBurnNum(), 12);
    EXPECT_EQ(window->Model()->rowCount(), 2);
    EXPECT_TRUE(window->Model()->IsRowChecked(0));
    EXPECT_FALSE(window->Model()->IsRowChecked(1));
    // The idle controller has the loaded rows.
    EXPECT_EQ(window->Ctrl()->LastNames(), QStringList{QStringLiteral("loader.bin")});
}

TEST_F(ComDfuStationsAndConfig, MissingOrForeignValuesLeaveTheWindowAsItIs)
{
    struct Case {
        const char* what;
        QByteArray file;
        uint32_t total;
        uint32_t perLine;
        int eraseIndex;
        const char* vid;
    };
    // 4 stations, 8 per line, erase index 0 and an empty id are what a window shows when the file
    // says nothing. In the third case 99 is brought down to 20 and 1 up to 4; in the last, Erase
    // All does not match the erase all accepted in the second, so the index stays 0.
    const Case cases[] = {
        {"no usb group keeps the counts", "[dlg_config]\nVID=abcd\n", 4, 8, 0, "abcd"},
        {"an empty usb group keeps them too", "[usb_config]\n[dlg_config]\nERASE_MODE=erase all\n", 4, 8, 1, ""},
        {"counts outside the dialog's range are brought inside", "[usb_config]\nTOTAL_NUM=99\nNUM_PER_LINE=1\n", 20, 4, 0, ""},
        {"an erase mode in other letters is not taken", "[dlg_config]\nERASE_MODE=Erase All\nCOM=com7\n", 4, 8, 0, ""},
    };
    for (const Case& c : cases) {
        window.reset();
        QFile::remove(appDir.ConfigPath());
        appDir.writeFile(QStringLiteral("configure/config_comdfu41/Embervox_config.ini"), c.file);
        prompts.buttonAnswers = {0};
        window = MakeWindow();
        uint32_t total = 0;
        uint32_t perLine = 0;
        window->usbSettingDlg->GetMultipleConfig(total, perLine);
        EXPECT_EQ(total, c.total) << c.what;
        EXPECT_EQ(perLine, c.perLine) << c.what;
        EXPECT_EQ(window->Child<QComboBox>("cbEarseMode")->currentIndex(), c.eraseIndex) << c.what;
        EXPECT_EQ(window->Child<QLineEdit>("leVid")->text(), QString::fromLatin1(c.vid)) << c.what;
        EXPECT_EQ(window->Child<QComboBox>("comboBoxCom")->currentText(), QStringLiteral("COM7")) << c.what;
    }
}

TEST_F(ComDfuStationsAndConfig, SaveAsAsksBeforeItReplacesAFileAndReplacesItWhole)
{
    // KEEP is a marker that does not come from the window: it must survive a no, and its absence
    // after a yes shows replacement rather than merging into the old file.
    const QString target = appDir.writeFile(QStringLiteral("elsewhere/mine.ini"), "[other]\nKEEP=1\n");
    Rows({true, true});
    prompts.fileAnswers = QStringList{target};
    prompts.buttonAnswers = {1};  // no
    window->SlotSaveAsConfig();
    EXPECT_EQ(testsupport::ReadAll(target), QByteArray("[other]\nKEEP=1\n"));
    EXPECT_EQ(prompts.Boxes(), QStringList{QStringLiteral("|Overwrite existing config?")});
    // The window's question is the only one: the dialog asks none of its own, and lists every file.
    ASSERT_EQ(prompts.saveOptions.size(), 1);
    EXPECT_FALSE(prompts.saveOptions.first().confirmOverwrite);
    EXPECT_EQ(prompts.saveOptions.first().selectedFilter, QStringLiteral("All Files (*)"));

    prompts.fileAnswers = QStringList{target};
    prompts.buttonAnswers = {0};  // yes
    window->SlotSaveAsConfig();
    QSettings saved(target, QSettings::IniFormat);
    EXPECT_FALSE(saved.contains(QStringLiteral("other/KEEP")));
    EXPECT_EQ(saved.value(QStringLiteral("file_config/FILE_NAME1")).toString(), QStringLiteral("app.bin"));
    EXPECT_EQ(saved.value(QStringLiteral("dlg_config/CHIP_TYPE")).toString(), QStringLiteral("41"));
    // Hidden files are listed as well, so a leftover with a leading dot would show up too.
    QDir folder(QFileInfo(target).absolutePath());
    EXPECT_EQ(folder.entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("mine.ini")}) << "no scratch file left";
}

TEST_F(ComDfuStationsAndConfig, ImportOfTheChipsOwnKindReplacesTheConfigurationAndLoadsIt)
{
    // CHIP_TYPE matches the window's 41. The keys ending in 0 describe one row, whose path and
    // size fit the real four-byte loader.
    const QString chosen =
        appDir.writeFile(QStringLiteral("elsewhere/import.ini"),
                         "[dlg_config]\nCHIP_TYPE=41\nPID=beef\n[file_config]\nFILE_CHECK0=1\nFILE_PATH0=" +
                             loader.toUtf8() + "\nFILE_NAME0=loader.bin\nFILE_INDEX0=0\nFILE_SIZE0=4\n"
                                               "BURN_ADDR0=0x0\nBURN_SIZE0=4\nFILE_TYPE0=0\n");
    prompts.fileAnswers = QStringList{chosen};
    window->SlotImportConfig();
    // Compared byte for byte: the chosen file is taken over as it is, not written anew from the
    // window's values.
    EXPECT_EQ(testsupport::ReadAll(appDir.ConfigPath()), testsupport::ReadAll(chosen));
    EXPECT_EQ(window->Child<QLineEdit>("lePid")->text(), QStringLiteral("beef"));
    EXPECT_EQ(window->Model()->rowCount(), 1);
}

}  // namespace
}  // namespace comdfuwintest
