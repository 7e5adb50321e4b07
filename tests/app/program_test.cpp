// The built program run as a process in its own application folder: exit status, exact standard output
// and the files a run leaves, for each argument list.
#include "common/test_support.h"
#include "programrun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTranslator>
#include <gtest/gtest.h>

#include <functional>

namespace {

// The blocks below are built from this rule. It has to stay above them, because globals in one
// source file are initialised from top to bottom.
const QByteArray kRule(54, '=');
const QByteArray kParameterBlock = kRule + "\nParameter error. Check the parameters.\n\n" + kRule + "\n";
const QByteArray kUnknownFoo("Unknown argument \"-foo\".\n");
const QByteArray kFileBlock = kRule + "\nFailed to open file. Check the file path.\n\n" + kRule + "\n";
// This text has no line end of its own, so in the expected output the rule follows directly after
// "value is 1.".
const QByteArray kIntervalText =
    "Burn Interval is out of range.The maximum value is 30 and the minimum value is 1.";
// An exit status keeps the low eight bits: 256 - 16 = 240.
constexpr int kRejected = 240;  // -16 as the system keeps it
const QByteArray kNoFileGiven = "No firmware file was given (-bin:<file>).\n";

// The line naming the firmware file a run refuses, before the block.
QByteArray NotAFile(const QString& path)
{
    return path.toUtf8() + " is not a file.\n";
}

// An application folder holding a copy of the shipped settings, and the program run inside it.
class Program : public ::testing::Test {
protected:
    // The settings are copied afresh for each test, so a test may change or delete them without
    // affecting the next one.
    void SetUp() override
    {
        programrun::CopyShippedConfiguration(app.path());
        firmware = WriteFile(QStringLiteral("Images/FW.BIN"), QByteArray(4096, '\x5A'));
    }

    // Creates the missing folders first, since opening a file does not, and replaces earlier
    // content. The file is closed on return, so a program started afterwards sees all of it.
    QString WriteFile(const QString& relative, const QByteArray& content) const
    {
        const QString full = app.path() + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(full).absolutePath());
        QFile file(full);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        return full;
    }
    void SetConfigured(int chipType) const
    {
        WriteFile(QStringLiteral("configure/config_chip_type.ini"),
                  "[ChipType]\nCurrentChipTypeId=" + QByteArray::number(chipType) + "\n");
    }
    // Reads the file anew after a run. A missing value gives 0, which is none of the ids expected
    // in these tests.
    int StoredChip() const
    {
        return QSettings(app.path() + QStringLiteral("/configure/config_chip_type.ini"), QSettings::IniFormat)
            .value(QStringLiteral("ChipType/CurrentChipTypeId"))
            .toInt();
    }
    QString Setting(const QString& file, const QString& key) const
    {
        return QSettings(app.path() + QStringLiteral("/configure/") + file, QSettings::IniFormat).value(key).toString();
    }

    // Both folders are temporary: the application folder SetUp filled, and a COM folder that stays
    // empty.
    programrun::Outcome Run(const QStringList& args) const
    {
        return programrun::Run(args, programrun::Environment(app.path(), comDir.path()));
    }

    struct Case {
        QStringList args;
        int status;
        QByteArray out;
    };
    // Standard output must match to the byte. Standard error is not compared but is shown when the
    // status is wrong.
    void Expect(const Case& c) const
    {
        const programrun::Outcome o = Run(c.args);
        const std::string name = c.args.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(o.status, c.status) << name << "\n" << o.err.constData();
        EXPECT_EQ(o.out, c.out) << name;
    }

    QTemporaryDir app;
    QTemporaryDir comDir;
    QString firmware;
};

TEST_F(Program, RejectedCommandLinesPrintTheirBlockAndExitWithMinus16)
{
    const QString missing = app.path() + QStringLiteral("/missing.fwpkg");
    // The rows with a bad option value mostly name a firmware file that exists, so the option
    // alone can be the cause. The forceread pair shows the border between two checks: 5 ends in
    // the parameter block, while 10 gets past it and fails on the missing file.
    const Case cases[] = {
        {{QStringLiteral("-foo"), QStringLiteral("-com:3")}, kRejected, kUnknownFoo + kParameterBlock},
        {{QStringLiteral("-burninterval:0")}, kRejected, kIntervalText + kParameterBlock},
        {{QStringLiteral("-console"), QStringLiteral("-burninterval:31")}, kRejected, kIntervalText + kParameterBlock},
        {{QStringLiteral("-reset:x")}, kRejected, "Invalid value in \"-reset:x\".\n" + kParameterBlock},
        {{QStringLiteral("-checkhash:")}, kRejected, "Invalid value in \"-checkhash:\".\n" + kParameterBlock},
        {{QStringLiteral("-erasemode:3"), QStringLiteral("-bin:") + firmware}, kRejected, kParameterBlock},
        {{QStringLiteral("-erasemode:-1"), QStringLiteral("-bin:") + firmware}, kRejected, kParameterBlock},
        {{QStringLiteral("-forceread:5"), QStringLiteral("-bin:") + firmware}, kRejected, kParameterBlock},
        {{QStringLiteral("-packagesize:3000"), QStringLiteral("-bin:") + firmware}, kRejected, kParameterBlock},
        {{QStringLiteral("-forceread:10"), QStringLiteral("-bin:") + missing},
         kRejected,
         missing.toUtf8() + " does not exist.\n" + kFileBlock},
        {{QStringLiteral("-bin:") + app.path()}, kRejected, NotAFile(app.path()) + kFileBlock},
        {{QStringLiteral("-export"), QStringLiteral("-target:/tmp/x.bin")}, kRejected, kNoFileGiven + kFileBlock},
    };
    for (const Case& c : cases) {
        Expect(c);
    }
    // The settings file is only consulted for the erase mode: with maintenance on, 3 passes that check.
    WriteFile(QStringLiteral("configure/config_wifi3/config_setting.ini"), "[maintenance]\nMAINTENANCE_ENABLE=1\n");
    // No firmware is named, so the complaint about it proves that erase mode 3 was accepted and
    // the run went on to the next check. Mode 4 is still refused with maintenance on.
    Expect({{QStringLiteral("-erasemode:3")}, kRejected, kNoFileGiven + kFileBlock});
    Expect({{QStringLiteral("-erasemode:4")}, kRejected, kParameterBlock});
}

TEST_F(Program, TheJLinkFolderIsWrittenOnlyWhenItsArgumentWasReached)
{
    // The unknown argument comes first and ends the walk, so the path behind it is not stored and
    // config.ini does not come into being.
    Expect({{QStringLiteral("-foo"), QStringLiteral("-jlinkpath:/opt/a")}, kRejected, kUnknownFoo + kParameterBlock});
    EXPECT_FALSE(QFile::exists(app.path() + QStringLiteral("/configure/config_wifi3/config.ini")));

    // In the other order the path is stored before the run is rejected. The option name is
    // accepted in mixed case, and the value keeps its capitals.
    Expect({{QStringLiteral("-JLinkPath:/Opt/SEGGER/JLink"), QStringLiteral("-foo")}, kRejected,
            kUnknownFoo + kParameterBlock});
    EXPECT_EQ(Setting(QStringLiteral("config_wifi3/config.ini"), QStringLiteral("JLinkPath/path")),
              QStringLiteral("/Opt/SEGGER/JLink"));
}

TEST_F(Program, TheChipTypeIsSettledAndStoredEvenWhenTheRunIsRejected)
{
    // One run: the chip type configured before it, its arguments, the chip type expected in the
    // settings afterwards and the exact output.
    struct Persist {
        int configured;
        QStringList args;
        int stored;
        QByteArray out;
    };
    // A folder for a firmware file: refused by every family once the chip type is settled.
    const QString folder = QStringLiteral("-bin:") + app.path();
    const QByteArray refused = NotAFile(app.path()) + kFileBlock;
    // With no option naming a chip, 5 is kept but 9 falls back to 3. With -z9, 11 is kept while 3
    // becomes 6. A chip name overrides both: DFU14 stores 14 over the configured 3, and an unknown
    // name gives 3.
    const Persist cases[] = {
        {5, {folder}, 5, refused},
        {9, {folder}, 3, refused},
        {11, {QStringLiteral("-z9"), folder}, 11, refused},
        {3, {QStringLiteral("-z9"), folder}, 6, refused},
        // The fixed chip type wins; the serial library option is then one its family does not take.
        {3, {QStringLiteral("-chiptype:NoSuchChip"), QStringLiteral("-z9"), folder}, 3,
         "The Wi-Fi family (chip type 3) offers no serial library chip type: -z9 is refused.\n" + kParameterBlock},
        {3, {QStringLiteral("-chiptype:DFU14"), folder}, 14, refused},
    };
    for (const Persist& c : cases) {
        SetConfigured(c.configured);
        Expect({c.args, kRejected, c.out});
        // The run was refused, so a changed value here shows that the chip type is stored before
        // the firmware file is checked.
        EXPECT_EQ(StoredChip(), c.stored) << c.configured << " " << c.args.join(QLatin1Char(' ')).toStdString();
    }
    // An argument that is not recognised ends the walk before the chip type is touched.
    SetConfigured(9);
    Expect({{QStringLiteral("-foo")}, kRejected, kUnknownFoo + kParameterBlock});
    // A 9 that had been settled would now read 3, as in the second row above, so finding 9 proves
    // that nothing was stored.
    EXPECT_EQ(StoredChip(), 9);
}

// Without a usable chip-type table every chip name would read as chip type 3: the run is refused before
// anything is settled, stored or touched, and says why.
TEST_F(Program, AChipTableThatCannotBeUsedRefusesTheRunAndKeepsTheStoredChipType)
{
    const QString table = app.path() + QStringLiteral("/configure/config_all_chip_type.ini");
    const QByteArray shipped = testsupport::ReadAll(table);
    // One way to spoil the table, the reason the program must give for it, and the chip type that
    // has to survive the run.
    struct Row {
        const char* what;
        std::function<void()> spoil;
        const char* reason;
        int configured;
        QStringList args;
    };
    // Where 9 is configured, a run that settled the chip type would replace it, so its survival is
    // telling. The last row shows that a configured chip type does not get round the check either.
    const Row rows[] = {
        {"missing", [&] { QFile::remove(table); }, "the file does not exist", 9,
         {QStringLiteral("-chiptype:serlib9"), QStringLiteral("-com:7")}},
        {"a folder", [&] { QFile::remove(table); QDir().mkpath(table); }, "it is not a readable file", 9,
         {QStringLiteral("-chiptype:serlib9"), QStringLiteral("-com:7")}},
        {"no chip types in it", [&] { WriteFile(QStringLiteral("configure/config_all_chip_type.ini"),
                                                "[ZOQCHIPTYPECONFIG]\nTRANSLATE=0\n"); },
         "it lists no chip types", 5, {QStringLiteral("-com:7")}},
        {"missing, the chip type configured", [&] { QFile::remove(table); }, "the file does not exist", 36,
         {QStringLiteral("-com:7")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // An earlier row may have left a folder at the table's path, which a file cannot be
        // written over. If a plain file or nothing is there, this call does nothing. The shipped
        // table is then restored before the row spoils it again.
        QDir(table).removeRecursively();
        WriteFile(QStringLiteral("configure/config_all_chip_type.ini"), shipped);
        SetConfigured(row.configured);
        row.spoil();
        const QByteArray said = "The chip-type table " + table.toUtf8() + " cannot be read: " + row.reason +
                                ".\nNo chip type can be chosen without it; the stored chip type is left as it is.\n";
        // The firmware file exists, so the file block can come from the table alone.
        Expect({row.args + QStringList{QStringLiteral("-bin:") + firmware}, kRejected, said + kFileBlock});
        EXPECT_EQ(StoredChip(), row.configured);
    }
}

TEST_F(Program, TheSleRouteIsChosenByTheChipTypeConfiguredAtStart)
{
    const QString address = QStringLiteral("-address:0a:1b:2c:3d:4e:5f");
    // Configured 3: "-sle" runs the ordinary job on 21 and stores 21.
    const programrun::Outcome first = Run({QStringLiteral("-sle"), address, QStringLiteral("-bin:") + app.path()});
    EXPECT_EQ(first.status, kRejected);
    EXPECT_EQ(first.out, NotAFile(app.path()) + kFileBlock);
    // The runs below depend on this stored 21: it is what sends them down the SLE route.
    EXPECT_EQ(StoredChip(), 21);
    // Configured 21 with an address: the SLE route checks the address first.
    Expect({{QStringLiteral("-address:0a:1b:2c:3d:4e"), QStringLiteral("-bin:") + firmware}, kRejected, kParameterBlock});
    // The last part has three digits, more than one byte can hold. No firmware is named either, so
    // getting the parameter block without the line about a missing file shows that the address is
    // checked first.
    Expect({{QStringLiteral("-address:0a:1b:2c:3d:4e:15f")}, kRejected, kParameterBlock});
    // A valid address starts the SLE job; without a dongle on the HID bus it ends with 17, its reason
    // and the failure block.
    Expect({{address, QStringLiteral("-addresstype:1"), QStringLiteral("-bin:") + firmware}, 17,
            "No SLE dongle found (VID 0x0, PID 0x0, usage 0x0, usage page 0x0).\n" + kRule + "\nImages burn failed\n" +
                kRule + "\n"});
    EXPECT_EQ(StoredChip(), 21);
}

TEST_F(Program, HidDeviceListEndsWithMinus16AndEveryLineIsWellFormed)
{
    // What is on the HID bus depends on the machine, so the test checks the form of the lines and
    // accepts an empty list. The status is the rejected one even though the list is printed.
    const programrun::Outcome o = Run({QStringLiteral("-gethiddevice"), QStringLiteral("-chiptype:mcu")});
    EXPECT_EQ(o.status, kRejected) << o.err.constData();
    const QRegularExpression line(
        QStringLiteral("^Name:[^\\n]*,PID:0x[0-9a-f]+,VID:0x[0-9a-f]+,Usage:0x[0-9a-f]+,UsagePage:0x[0-9a-f]+$"));
    for (const QByteArray& text : o.out.split('\n')) {
        // Output that ends in a line feed leaves an empty last piece after the split.
        if (!text.isEmpty()) {
            EXPECT_TRUE(line.match(QString::fromUtf8(text)).hasMatch()) << text.constData();
        }
    }
    EXPECT_TRUE(o.out.isEmpty() || o.out.endsWith('\n'));
    // Listing devices still settles and stores the chip type: the name mcu gives 28.
    EXPECT_EQ(StoredChip(), 28);
}

TEST_F(Program, AMissingComPortEndsWith17)
{
    const programrun::Outcome o = Run({QStringLiteral("-com:250"), QStringLiteral("-bin:") + firmware});
    EXPECT_EQ(o.status, 17) << o.err.constData();
    // The run may print other text around this line, so the output is searched and not compared as
    // a whole.
    EXPECT_TRUE(o.out.contains("Failed to open COM250. Check whether COM is busy or does not exist.\n"))
        << o.out.constData();
}

TEST_F(Program, TheTranslatedTextsAreUsedWhenTheTranslationIsOn)
{
    // Changing one flag in the shipped table keeps its chip types, without which the run would be
    // refused for the table instead.
    WriteFile(QStringLiteral("configure/config_all_chip_type.ini"),
              testsupport::ReadAll(testsupport::SourcePath(QStringLiteral("configure/config_all_chip_type.ini")))
                  .replace("TRANSLATE=0", "TRANSLATE=1"));
    QTranslator chinese;
    ASSERT_TRUE(chinese.load(QStringLiteral(EMBERVOX_QM_PATH)));
    // Context and source text, including the line end, are the lookup key. A text that is not in
    // the translation gives an empty string, which the assertion catches before it could weaken
    // the comparison.
    const QString parameterError =
        chinese.translate("MyStringClass::StringClass", "Parameter error. Check the parameters.\n");
    ASSERT_FALSE(parameterError.isEmpty());
    const QString interval = chinese.translate(
        "MyStringClass::StringClass",
        "Burn Interval is out of range.The maximum value is 30 and the minimum value is 1.");
    ASSERT_FALSE(interval.isEmpty());
    // The layout is that of the English block. The parameter text is expected to bring its own
    // line end, so the added one makes the blank line.
    Expect({{QStringLiteral("-burninterval:99")}, kRejected,
            interval.toUtf8() + kRule + "\n" + parameterError.toUtf8() + "\n" + kRule + "\n"});
}

}  // namespace
