// Import Config (same chip, another chip with a restart, refusals, failed copies), Save Config when the
// file cannot be written, and the export copy.
#include "config_fixtures.h"
#include "mainwindow/mainwindow_fixtures.h"

#include "foundation/chiptype.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTranslator>

namespace {

using configtest::ConfigWindow;
using configtest::ExitRecorder;
using configtest::SavedConfigPath;
using testsupport::ReadAll;
using wifitest::Prompts;
using wifitest::RecordingCreators;
using wifitest::WifiAppDir;

// Answers for prompts.buttonAnswers, used up in the order in which the question boxes open. A test
// therefore has to queue them in that order.
constexpr int kYes = 0;
constexpr int kNo = 1;

// The MARK key tells this file from an imported one. It also holds one table row, so a row count
// of 0 in a test shows that the file was not loaded into the window.
const QByteArray kCurrentConfig =
    "[dlg_config]\nCHIP_TYPE=3\nMARK=current\n\n[file_config]\nFILE_CHECK0=1\nFILE_PATH0=/current.bin\n"
    "FILE_NAME0=\nFILE_INDEX0=0\nFILE_SIZE0=4\nBURN_ADDR0=0\nBURN_SIZE0=4\nFILE_TYPE0=1\n";

// Reads the choice from disk and not from the program's memory, since the file is what a restart
// goes by. A missing key gives 0, which matches no chip used here.
int StoredChipType(const WifiAppDir& appDir)
{
    const QSettings file(appDir.configureDir() + QStringLiteral("/config_chip_type.ini"), QSettings::IniFormat);
    return file.value(QStringLiteral("ChipType/CurrentChipTypeId")).toInt();
}

// A window of chip type 3 whose start offer has been declined.
struct Fixture {
    // With a configuration, the file and the kNo answer must be in place before the window is
    // built, because the window asks about the file at its start. An empty array writes no file
    // and queues no answer: with no question to use it up, the answer would go to the test's first
    // box.
    explicit Fixture(const QByteArray& currentConfig = kCurrentConfig)
    {
        if (!currentConfig.isEmpty()) {
            appDir.writeFile(QStringLiteral("configure/config_wifi3/Embervox_config.ini"), currentConfig);
            prompts.buttonAnswers << kNo;
        }
        window = std::make_unique<ConfigWindow>(3);
        EXPECT_TRUE(configtest::WaitForStartOffer(*window));
        // Drops the start question, so that the tests count only the boxes they cause themselves.
        prompts.messages.clear();
    }
    // The window is declared last and so destroyed first, while the folder, the prompts and the
    // creators it was built with still exist.
    WifiAppDir appDir{3};
    Prompts prompts;
    RecordingCreators creators;
    std::unique_ptr<ConfigWindow> window;
};

TEST(WifiImportConfig, AnotherChipsFileIsStoredForThatChipAndTheProgramRestartsIntoIt)
{
    Fixture f;
    const QString otherSaved = SavedConfigPath(f.appDir, 16);
    // An existing file for chip 16 is what makes the import ask before it overwrites.
    f.appDir.writeFile(QStringLiteral("configure/config_wifi16/Embervox_config.ini"), "[dlg_config]\nMARK=old16\n");
    const QByteArray imported = "[dlg_config]\nCHIP_TYPE=16\nDLG_BURN_NUM=5\n";
    const QString chosen = f.appDir.File(QStringLiteral("from16.ini"), imported);
    f.prompts.fileAnswers << chosen;
    f.prompts.buttonAnswers << kYes;

    // The whole import runs inside trigger(): the file choice, the overwrite question, the copy
    // and the change of chip type. ExitCodeOf hands back the exit code that results.
    EXPECT_EQ(mwtest::ExitCodeOf([&f] { f.window->actionImportConfig->trigger(); }), 773);

    EXPECT_EQ(f.prompts.fileCaptions, QStringList{QStringLiteral("Select File")});
    ASSERT_EQ(f.prompts.messages.size(), 1);
    const platform::PromptRequest& box = f.prompts.messages.first();
    EXPECT_EQ(box.text, QStringLiteral("Overwrite existing config?"));
    EXPECT_TRUE(box.title.isEmpty());
    EXPECT_EQ(box.parent, nullptr);
    EXPECT_EQ(StoredChipType(f.appDir), 16);
    // The copy has to be byte for byte, not a rewrite of the keys through QSettings.
    EXPECT_EQ(ReadAll(otherSaved), imported);
    // The current chip's configuration is not what the import replaces.
    EXPECT_EQ(ReadAll(SavedConfigPath(f.appDir, 3)), kCurrentConfig);

    // After the restart, the other chip's window offers the imported file.
    f.window.reset();
    // Stands in for the restart: the old window is gone and the chip type is read again from what
    // the import stored.
    LoadCurrentChipType();
    f.prompts.messages.clear();
    f.prompts.buttonAnswers = {kYes};
    ConfigWindow next(16);
    ASSERT_TRUE(configtest::WaitForStartOffer(next));
    EXPECT_EQ(f.prompts.Boxes(), QStringList{QStringLiteral("Embervox|Load existing config?")});
    // The 5 can only come from the imported file, since the file it replaced held nothing but a
    // MARK key.
    EXPECT_EQ(next.Ctrl()->GetBurnNum(), 5);
}

TEST(WifiImportConfig, AFileNamingNoChipIsTheCurrentChipsAndIsLoadedAtOnce)
{
    Fixture f{QByteArray()};
    // There is no CHIP_TYPE key, so the file counts as one for the window's own chip 3. The row is
    // unchecked so that the last check of this test shows the check mark was read too.
    const QByteArray imported = "[file_config]\nFILE_CHECK0=0\nFILE_PATH0=/imported.bin\nFILE_NAME0=\n"
                                "FILE_INDEX0=0\nFILE_SIZE0=4\nBURN_ADDR0=0\nBURN_SIZE0=4\nFILE_TYPE0=1\n";
    f.prompts.fileAnswers << f.appDir.File(QStringLiteral("plain.ini"), imported);
    ExitRecorder exits;

    f.window->SlotImportConfig();

    EXPECT_TRUE(f.prompts.messages.isEmpty());  // nothing existed to be overwritten
    EXPECT_TRUE(exits.codes.isEmpty());
    EXPECT_EQ(StoredChipType(f.appDir), 3);
    EXPECT_EQ(ReadAll(SavedConfigPath(f.appDir, 3)), imported);
    ASSERT_EQ(f.window->Model()->rowCount(), 1);
    EXPECT_EQ(f.window->Model()->GetFileInfoMap().value(0).filePath, QStringLiteral("/imported.bin"));
    EXPECT_EQ(f.window->Checks(), QVector<bool>{false});
}

TEST(WifiImportConfig, RefusalsChangeNothing)
{
    // One refused import. Each case gets its own Fixture, so nothing a case leaves behind can
    // reach the next one.
    struct Case {
        const char* name;
        QByteArray chosenContent;  // empty: the file dialog is cancelled
        // Stays empty where the import must give up before it asks a question.
        QList<int> answers;
        bool busy;
        // Written as title, a bar and text, the form Boxes() returns. The overwrite question has
        // no title, so its entry starts with the bar; an empty string means that no box may open.
        QString expectedBox;
    };
    const Case cases[] = {
        {"busy controller", "[dlg_config]\nCHIP_TYPE=3\n", {}, true,
         QStringLiteral("error|Embervox is busy. Please wait until it is idle.")},
        {"cancelled file dialog", QByteArray(), {}, false, QString()},
        {"unknown chip type", "[dlg_config]\nCHIP_TYPE=77\n", {}, false,
         QStringLiteral("error|The configuration belongs to a chip type this program does not know.")},
        {"chip type that is no number", "[dlg_config]\nCHIP_TYPE=wifi16\n", {}, false,
         QStringLiteral("error|The configuration belongs to a chip type this program does not know.")},
        {"overwrite declined", "[dlg_config]\nCHIP_TYPE=3\nMARK=new\n", {kNo}, false,
         QStringLiteral("|Overwrite existing config?")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // Set only now, because the controller belongs to the window that the Fixture has just
        // built.
        f.window->Ctrl()->SetBusy(c.busy);
        if (!c.chosenContent.isEmpty()) {
            f.prompts.fileAnswers << f.appDir.File(QStringLiteral("chosen.ini"), c.chosenContent);
        }
        f.prompts.buttonAnswers = c.answers;
        ExitRecorder exits;

        f.window->SlotImportConfig();

        EXPECT_EQ(f.prompts.Boxes(), c.expectedBox.isEmpty() ? QStringList() : QStringList{c.expectedBox});
        // A busy controller is refused before the file dialog opens, so that case alone leaves no
        // caption. The other cases reach the dialog, the cancelled one included.
        EXPECT_EQ(f.prompts.fileCaptions.isEmpty(), c.busy);
        EXPECT_TRUE(exits.codes.isEmpty());
        EXPECT_EQ(StoredChipType(f.appDir), 3);
        EXPECT_EQ(ReadAll(SavedConfigPath(f.appDir, 3)), kCurrentConfig);
        EXPECT_EQ(f.window->Model()->rowCount(), 0);
    }
}

TEST(WifiImportConfig, TheRefusalOfAnUnknownChipIsTranslated)
{
    QTranslator translator;
    ASSERT_TRUE(translator.load(QStringLiteral(":/CNEmbervox.qm")));
    // Installed before the Fixture builds its window, and the block below ends that window before
    // the translator is removed. If the ASSERT inside the block returns early, the QTranslator
    // destructor takes the translator out of the application.
    QCoreApplication::installTranslator(&translator);
    {
        Fixture f;
        f.prompts.fileAnswers << f.appDir.File(QStringLiteral("chosen.ini"), "[dlg_config]\nCHIP_TYPE=77\n");
        f.window->SlotImportConfig();
        ASSERT_EQ(f.prompts.messages.size(), 1);
        EXPECT_EQ(f.prompts.messages.first().text, QString::fromUtf8("该配置所属的芯片类型不被本程序识别。"));
    }
    QCoreApplication::removeTranslator(&translator);
}

TEST(WifiImportConfig, AFailedCopyLeavesTheOldConfigurationAndTheChipChoiceIntact)
{
    {
        // The chosen file cannot be read (a folder): the saved configuration is still whole.
        Fixture f;
        // A folder with an .ini name can be chosen like a file but cannot be read as one, so the
        // copy fails at its source on any account's permissions.
        const QString unreadable = f.appDir.path() + QStringLiteral("/files/folder.ini");
        ASSERT_TRUE(QDir().mkpath(unreadable));
        f.prompts.fileAnswers << unreadable;
        f.prompts.buttonAnswers << kYes;

        f.window->SlotImportConfig();

        // The first box is the overwrite question, answered with yes, and the second reports the
        // failure. The old file must thus survive even though the user agreed to replace it.
        ASSERT_EQ(f.prompts.messages.size(), 2);
        EXPECT_EQ(f.prompts.messages.at(1).text,
                  QStringLiteral("Failed to read the %1 file. Please obtain the file read permission or release the "
                                 "occupation and try again.")
                      .arg(unreadable));
        EXPECT_EQ(ReadAll(SavedConfigPath(f.appDir, 3)), kCurrentConfig);
        EXPECT_EQ(f.window->Model()->rowCount(), 0);
    }
    // The other chip's folder cannot be made (a file is in the way): no chip change, no restart.
    Fixture f;
    // A plain file with the name of chip 16's folder keeps that folder from being created. No
    // saved file exists below it, so no overwrite question comes first and the failure is the
    // single box.
    f.appDir.writeFile(QStringLiteral("configure/config_wifi16"), "in the way");
    f.prompts.fileAnswers << f.appDir.File(QStringLiteral("from16.ini"), "[dlg_config]\nCHIP_TYPE=16\n");
    ExitRecorder exits;

    f.window->SlotImportConfig();

    ASSERT_EQ(f.prompts.messages.size(), 1);
    EXPECT_TRUE(f.prompts.messages.first().text.startsWith(QStringLiteral("Failed to write the ")));
    EXPECT_TRUE(exits.codes.isEmpty());
    // The chip type may be stored only after the copy has succeeded. Otherwise the next start
    // would open chip 16 without the configuration the user picked.
    EXPECT_EQ(StoredChipType(f.appDir), 3);
    EXPECT_EQ(ReadAll(f.appDir.configureDir() + QStringLiteral("/config_wifi16")), QByteArray("in the way"));
}

TEST(WifiSaveConfig, AFileThatCannotBeWrittenIsReportedAndNoCopyIsOffered)
{
    Fixture f{QByteArray()};
    // mkpath creates the last part of the path as a folder as well. Something now exists under the
    // file's name, so the overwrite question is asked, and the write after it fails.
    ASSERT_TRUE(QDir().mkpath(SavedConfigPath(f.appDir, 3)));  // a folder where the file belongs
    f.prompts.buttonAnswers = {kYes};

    // Called directly first for its return value; the slot further down must act on the same
    // failure and leave out its export question.
    EXPECT_FALSE(f.window->SaveProductConfig());

    ASSERT_EQ(f.prompts.messages.size(), 2);
    EXPECT_EQ(f.prompts.messages.at(0).text, QStringLiteral("Overwrite existing config?"));
    EXPECT_TRUE(f.prompts.messages.at(1).text.startsWith(QStringLiteral("Failed to write the ")));

    f.prompts.messages.clear();
    f.prompts.buttonAnswers = {kYes};
    f.window->SlotSaveConfig();
    EXPECT_FALSE(f.prompts.Boxes().contains(QStringLiteral("Information|Output config file?")));
}

TEST(WifiSaveConfig, AFileWithUnreadableLinesIsSavedWithoutAFailureBox)
{
    // The first line has no equals sign, for which QSettings can report a format error while it
    // still reads the other keys. Saving must not take that error for a failed write.
    Fixture f{QByteArray("garbage line\n[robotic_arm_com_config]\nBAUD=9600\n")};
    f.prompts.buttonAnswers = {kYes, kNo};
    f.window->SlotSaveConfig();
    EXPECT_EQ(f.prompts.Boxes(), (QStringList{QStringLiteral("Information|Overwrite existing config?"),
                                              QStringLiteral("Information|Output config file?")}));
    const QSettings file(SavedConfigPath(f.appDir, 3), QSettings::IniFormat);
    // The foreign key survives the save, so the readable part of a damaged file is merged and not
    // thrown away.
    EXPECT_EQ(file.value(QStringLiteral("robotic_arm_com_config/BAUD")).toString(), QStringLiteral("9600"));
    EXPECT_EQ(file.value(QStringLiteral("dlg_config/CHIP_TYPE")).toString(), QStringLiteral("3"));
}

TEST(WifiSaveConfig, TheExportCopyAsksBeforeItReplacesAFileAndSkipsWhileMultiStationBurning)
{
    Fixture f{QByteArray()};
    const QString target = f.appDir.File(QStringLiteral("export.ini"), "old export");

    // Declined overwrite: the chosen file stays.
    f.prompts.buttonAnswers = {kYes, kNo};
    f.prompts.fileAnswers = QStringList{target};
    f.window->SlotSaveConfig();
    EXPECT_EQ(f.prompts.Boxes(), (QStringList{QStringLiteral("Information|Output config file?"),
                                              QStringLiteral("|Overwrite existing config?")}));
    EXPECT_EQ(ReadAll(target), QByteArray("old export"));
    // That question is the only one: the dialog asks none of its own, and lists every file.
    ASSERT_EQ(f.prompts.saveOptions.size(), 1);
    EXPECT_FALSE(f.prompts.saveOptions.first().confirmOverwrite);
    EXPECT_EQ(f.prompts.saveOptions.first().selectedFilter, QStringLiteral("All Files (*)"));

    // Accepted: the chosen file becomes a copy of the saved configuration.
    f.prompts.messages.clear();
    // The first save has left a configuration behind, so three questions follow now: replace the
    // saved file, export a copy, replace the export target.
    f.prompts.buttonAnswers = {kYes, kYes, kYes};
    f.prompts.fileAnswers = QStringList{target};
    f.window->SlotSaveConfig();
    EXPECT_EQ(f.prompts.Boxes(), (QStringList{QStringLiteral("Information|Overwrite existing config?"),
                                              QStringLiteral("Information|Output config file?"),
                                              QStringLiteral("|Overwrite existing config?")}));
    EXPECT_EQ(ReadAll(target), ReadAll(SavedConfigPath(f.appDir, 3)));

    // Choosing the saved configuration itself copies nothing.
    f.prompts.messages.clear();
    f.prompts.buttonAnswers = {kYes, kYes};
    f.prompts.fileAnswers = QStringList{SavedConfigPath(f.appDir, 3)};
    f.window->SlotSaveConfig();
    // The two boxes are the overwrite question for the save and the export question. A third,
    // about replacing the target, would mean the file was about to be copied onto itself.
    EXPECT_EQ(f.prompts.messages.size(), 2);

    // While the multi-station window is open, saving answers it and offers no copy.
    f.prompts.messages.clear();
    f.prompts.buttonAnswers = {kYes};
    // Set by hand, so no multi-station window has to be opened. The single answer is enough
    // because the export question must not come.
    f.window->multipleBurnActive = true;
    f.window->SlotSaveConfig();
    EXPECT_EQ(f.prompts.Boxes(), QStringList{QStringLiteral("Information|Overwrite existing config?")});
}

}  // namespace
