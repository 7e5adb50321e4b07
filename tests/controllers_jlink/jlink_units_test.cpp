// What the commander is given and how its output is judged: the allowed options, the option lists
// built from a settings file, the command files byte for byte, the confirmation text, and the names
// images take in the work folder.
#include "controllers/jlink/jlinkcommandfiles.h"
#include "controllers/jlink/jlinkimages.h"

#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The options check accepts this text only as a whole; the settings fixture splits it at the comma
// into one script for each erase run.
const QString kErasePair = QStringLiteral("eflash0_chip_erase.JLinkScript,eflash1_chip_erase.JLinkScript");

TEST(JLinkOptions, OnlyTheListedPairsPassWholeAndCaseSensitive)
{
    struct Case {
        const char* name;
        QString value;
        bool allowed;
    };
    // Name and value are compared as they stand, without trimming or case folding: "4000" passes,
    // "4000 " does not. One half of the erase pair is refused as well, so a value has to be
    // checked before it is split.
    const Case cases[] = {
        {"device", QStringLiteral("RISC-V"), true},
        {"device", QStringLiteral("risc-v"), false},
        {"Device", QStringLiteral("RISC-V"), false},
        {"if", QStringLiteral("SWD"), true},
        {"if", QStringLiteral("JTAG"), false},
        {"speed", QStringLiteral("1000"), true},
        {"speed", QStringLiteral("4000"), true},
        {"speed", QStringLiteral("2000"), false},
        {"speed", QStringLiteral("4000 "), false},
        {"JLinkScriptFile", QStringLiteral("ConnectCore1.JLinkScript"), true},
        {"JLinkScriptFile", kErasePair, true},
        {"JLinkScriptFile", QStringLiteral("eflash0_chip_erase.JLinkScript"), false},
        {"jlinkscriptfile", QStringLiteral("ConnectCore1.JLinkScript"), false},
        {"autoconnect", QStringLiteral("1"), true},
        {"autoconnect", QStringLiteral("0"), false},
        {"CommandFile", QStringLiteral("x"), false},
        {"", QString(), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(jlink::IsAllowedJLinkParam(QString::fromLatin1(c.name), c.value), c.allowed)
            << c.name << " = " << c.value.toStdString();
    }
}

// The options go through a real INI file: SetUp writes it and each test opens it again, so values
// arrive in the types QSettings gives back.
class JLinkArgs : public ::testing::Test {
protected:
    void SetUp() override
    {
        // QSettings writes pending changes when it is destroyed at the latest, so the file is
        // complete once SetUp returns.
        QSettings s(path(), QSettings::IniFormat);
        // Written in an order of its own: the option list keeps one fixed order whatever the file says.
        s.setValue(QStringLiteral("JLinkBurn/autoconnect"), QStringLiteral("1"));
        // This speed is not an allowed one, so the burn options must come out with no -speed at
        // all rather than with a replacement.
        s.setValue(QStringLiteral("JLinkBurn/speed"), QStringLiteral("2000"));
        s.setValue(QStringLiteral("JLinkBurn/JLinkScriptFile"), QStringLiteral("ConnectCore1.JLinkScript"));
        s.setValue(QStringLiteral("JLinkBurn/if"), QStringLiteral("SWD"));
        s.setValue(QStringLiteral("JLinkBurn/device"), QStringLiteral("RISC-V"));
        // This name is not on the allowed list; let through, it would put a second command file
        // beside the one passed in by the caller.
        s.setValue(QStringLiteral("JLinkBurn/CommandFile"), QStringLiteral("/tmp/other.txt"));
        s.setValue(QStringLiteral("JLinkErase/speed"), QStringLiteral("4000"));
        s.setValue(QStringLiteral("JLinkErase/JLinkScriptFile"), kErasePair.split(QLatin1Char(',')));
        // This entry and the next sit in groups of their own and must not turn up among the
        // options.
        s.setValue(QStringLiteral("JLinkEraseScripts/JLinkEraseFileNumber"), 3);
        s.setValue(QStringLiteral("JLinkBurnScript/scripts"), QStringLiteral("r"));
    }
    QString path() const { return dir.filePath(QStringLiteral("config.ini")); }

    QTemporaryDir dir;
    const QString scripts = QStringLiteral("/cfg/JLinkScript");
    const QString command = QStringLiteral("/app/tempFileJlink/scripts.txt");
};

TEST_F(JLinkArgs, BurnRunsGetTheAllowedOptionsInFixedOrderAndTheCommandFileLast)
{
    const QSettings s(path(), QSettings::IniFormat);
    // With index -1 the script value is used as one name and not picked from a list. Of the seven
    // entries in the group's reach, speed 2000 and CommandFile drop out, and the script name gets
    // the scripts folder in front.
    EXPECT_EQ(jlink::BuildCommanderArgs(s, jlink::kBurnOptionGroup, scripts, -1, command),
              (QStringList{QStringLiteral("-device"), QStringLiteral("RISC-V"), QStringLiteral("-if"),
                           QStringLiteral("SWD"), QStringLiteral("-JLinkScriptFile"),
                           QStringLiteral("/cfg/JLinkScript/ConnectCore1.JLinkScript"), QStringLiteral("-autoconnect"),
                           QStringLiteral("1"), command}));
}

// The erase script value is one allowed text with a comma in it; the settings hand it back as a
// two-item list, and each erase run takes its own item.
TEST_F(JLinkArgs, EachEraseRunTakesItsOwnScriptFileAndARunWithoutOneGoesWithout)
{
    const QSettings s(path(), QSettings::IniFormat);
    const auto run = [&](int i) { return jlink::BuildCommanderArgs(s, jlink::kEraseOptionGroup, scripts, i, command); };
    EXPECT_EQ(run(0), (QStringList{QStringLiteral("-speed"), QStringLiteral("4000"), QStringLiteral("-JLinkScriptFile"),
                                   QStringLiteral("/cfg/JLinkScript/eflash0_chip_erase.JLinkScript"), command}));
    EXPECT_EQ(run(1), (QStringList{QStringLiteral("-speed"), QStringLiteral("4000"), QStringLiteral("-JLinkScriptFile"),
                                   QStringLiteral("/cfg/JLinkScript/eflash1_chip_erase.JLinkScript"), command}));
    // Index 2 lies past the two-item list, so the -JLinkScriptFile switch is left out together
    // with its value; a switch without a value would take the command file as its argument. The
    // speed stays.
    EXPECT_EQ(run(2), (QStringList{QStringLiteral("-speed"), QStringLiteral("4000"), command}));
}

TEST(JLinkCommandFiles, EraseAndBurnFilesByteForByte)
{
    EXPECT_EQ(jlink::EraseScriptText({QStringLiteral("connect"), QStringLiteral("h"), QStringLiteral("erase"),
                                      QStringLiteral("q")}),
              QByteArray("connect\nh\nerase\nq\n"));
    // The two UTF-8 bytes C3 A9 are one character, which the erase file holds as the single
    // Latin-1 byte E9. The burn file below keeps its path in UTF-8, so the two writers cannot
    // share one encoding step.
    EXPECT_EQ(jlink::EraseScriptText({QString::fromUtf8("exec note=\xC3\xA9")}), QByteArray("exec note=\xE9\n"));
    // No lines give an empty file, not a lone line feed.
    EXPECT_EQ(jlink::EraseScriptText({}), QByteArray());

    struct Case {
        QStringList lines;
        QString path;
        uint32_t address;
        QByteArray expected;
    };
    // Extra lines go between "h" and the loadbin line, so they take effect before the download.
    // The address is written as lower-case hex without padding, 0x00A000 becoming 0xa000, and
    // 0xFFFFFFFF has to survive as an unsigned value.
    const Case cases[] = {
        {{}, QStringLiteral("/w/app.bin"), 0x00A000, "connect\nh\nloadbin /w/app.bin 0xa000\nq\n"},
        {{}, QStringLiteral("/w/app.bin"), 0, "connect\nh\nloadbin /w/app.bin 0x0\nq\n"},
        {{}, QStringLiteral("/w/app.bin"), 0xFFFFFFFFu, "connect\nh\nloadbin /w/app.bin 0xffffffff\nq\n"},
        {{QStringLiteral("r"), QStringLiteral("sleep 10")}, QStringLiteral("/w/app.bin"), 0x10000000,
         "connect\nh\nr\nsleep 10\nloadbin /w/app.bin 0x10000000\nq\n"},
        {{}, QString::fromUtf8("/w/\xC3\xA4pp.bin"), 0x400, "connect\nh\nloadbin /w/\xC3\xA4pp.bin 0x400\nq\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(jlink::BurnScriptText(c.lines, c.path, c.address), c.expected) << c.expected.constData();
    }
}

TEST(JLinkOutput, OnlyTheExactConfirmationOfThisImagePasses)
{
    const QString path = QStringLiteral("/app/tempFileJlink/app.bin");
    struct Case {
        QByteArray output;
        bool confirmed;
    };
    // O.K. must be the line straight after the one that names this image, with either kind of line
    // end. A line between them, another case or a longer path such as app.bin.old fails. In the
    // row with the zero byte the decoder stops there, so the O.K. behind it is not seen; that row
    // is joined from pieces because a plain literal would be cut at the zero byte on its way into
    // the QByteArray.
    const Case cases[] = {
        {"J-Link>loadbin x\r\nDownloading file [/app/tempFileJlink/app.bin]...\r\nO.K.\r\n", true},
        {"Downloading file [/app/tempFileJlink/app.bin]...\nO.K.\n", true},
        {"Downloading file [/app/tempFileJlink/app.bin]...\r\nError: Programming failed.\r\n", false},
        {"Downloading file [/app/tempFileJlink/app.bin]...\r\nProgramming\r\nO.K.\r\n", false},
        {"Downloading file [/app/tempFileJlink/app.bin]...\r\no.k.\r\n", false},
        {"Downloading file [/app/tempFileJlink/app.bin.old]...\r\nO.K.\r\n", false},
        {"downloading file [/app/tempFileJlink/app.bin]...\r\nO.K.\r\n", false},
        {QByteArray("Downloading file [/app/tempFileJlink/app.bin]...\r\n") + '\0' + "O.K.\r\n", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(jlink::IsLoadbinConfirmed(jlink::DecodeCommanderOutput(c.output), path), c.confirmed)
            << c.output.toStdString();
    }
    // The length 7 counts three letters, the zero byte and three more letters; without it the
    // array would already end after "abc" and prove nothing about the decoder.
    EXPECT_EQ(jlink::DecodeCommanderOutput(QByteArray("abc\0def", 7)), QStringLiteral("abc"));
}

TEST(JLinkWorkNames, OnlyPlainFileNamesAreUsed)
{
    struct Case {
        QString name;
        bool plain;
    };
    // An image's path ends up inside a loadbin line, so a line break in its name would add
    // commands of its own to the file. Two dots are refused anywhere, even in "a..b", and a space
    // is accepted inside a name but not at its end. U+2028 is a line separator too, though it is
    // no control character like \n.
    const Case cases[] = {
        {QStringLiteral("app.bin"), true},
        {QStringLiteral("my app.bin"), true},
        {QString::fromUtf8("\xE5\x9B\xBA\xE4\xBB\xB6.bin"), true},
        {QString(), false},
        {QStringLiteral("."), false},
        {QStringLiteral(".."), false},
        {QStringLiteral("../x.bin"), false},
        {QStringLiteral("a..b"), false},
        {QStringLiteral("sub/x.bin"), false},
        {QStringLiteral("sub\\x.bin"), false},
        {QStringLiteral("/etc/passwd"), false},
        {QStringLiteral("x.bin\nq\nerase"), false},
        {QStringLiteral("x.bin\r"), false},
        {QStringLiteral("x\tbin"), false},
        {QStringLiteral("-speed"), false},
        {QStringLiteral("app.bin "), false},
        {QString(QChar(0x2028)) + QStringLiteral("x"), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(jlink::IsPlainFileName(c.name), c.plain) << c.name.toStdString();
    }
}

TEST(JLinkWorkNames, EveryImageGetsATargetOfItsOwn)
{
    // The set is shared by all calls below and grows with each, so their order matters: a name is
    // free or taken depending on the calls before it.
    QSet<QString> taken;
    const auto name = [&](const QString& entryName, const QString& path, int key) {
        BinFileInfo entry;
        entry.fileName = entryName;
        entry.filePath = path;
        return jlink::WorkFileName(entry, key, taken);
    };
    EXPECT_EQ(name(QStringLiteral("app.bin"), QStringLiteral("/p/pkg.fwpkg"), 0), QStringLiteral("app.bin"));
    // Differing from app.bin only in case counts as taken, since both would be one file on a file
    // system that ignores case. The fallback is built from the key, here 1.
    EXPECT_EQ(name(QStringLiteral("APP.BIN"), QStringLiteral("/p/pkg.fwpkg"), 1), QStringLiteral("image1.bin"));
    // Without an entry name the last part of the file path is used.
    EXPECT_EQ(name(QString(), QStringLiteral("/p/boot.bin"), 2), QStringLiteral("boot.bin"));
    EXPECT_EQ(name(QStringLiteral("../evil.bin"), QStringLiteral("/p/pkg.fwpkg"), 3), QStringLiteral("image3.bin"));
    // The name is plain and not yet taken, but the command file in the work folder is called
    // scripts.txt, and an image of that name would collide with it. DTCM.bin is turned down in the
    // same way.
    EXPECT_EQ(name(QStringLiteral("scripts.txt"), QStringLiteral("/p/pkg.fwpkg"), 4), QStringLiteral("image4.bin"));
    EXPECT_EQ(name(QStringLiteral("DTCM.bin"), QStringLiteral("/p/pkg.fwpkg"), 5), QStringLiteral("image5.bin"));
    // The entry name was handed out by the fourth call, and key 3 leads to the same fallback, so a
    // number is appended, starting at 2.
    EXPECT_EQ(name(QStringLiteral("image3.bin"), QStringLiteral("/p/pkg.fwpkg"), 3), QStringLiteral("image3_2.bin"));
    EXPECT_EQ(name(QString(), QString(), 7), QStringLiteral("image7.bin"));
    // Eight calls leave eight entries: each name handed out is recorded, fallbacks included, while
    // the names that were turned down are not.
    EXPECT_EQ(taken.size(), 8);
}

}  // namespace
