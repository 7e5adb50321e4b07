// The option matcher: table order, substring claims, values, and the forms each option refuses.
#include "app/cmdoptions.h"
#include "common/test_support.h"
#include "foundation/chiptype.h"

#include <gtest/gtest.h>

namespace {

// Runs argument lists through ParseCommandLine and checks the options record and the parse report
// that come back; two tests call MatchOption and the option table directly. Parse starts from a
// default CmdOptions on each call, so nothing carries over between calls, and it overwrites the
// caller's report, so one CmdLineParse can be reused. The tests lead from table order and
// matching, through defaults, value forms and refused values, to the point where the walk over the
// arguments stops. The last test also depends on the global chip-type table, which must be loaded
// before a chip name can be looked up.
CmdOptions Parse(const QStringList& args, CmdLineParse* outcome = nullptr)
{
    CmdOptions options;
    const CmdLineParse parse = ParseCommandLine(args, options);
    if (outcome != nullptr) {
        *outcome = parse;
    }
    return options;
}

// An option claims an argument when its text occurs anywhere in it, so if one entry lay inside
// another, both could claim the same argument. The closing colon keeps near neighbours apart:
// "-addr:" does not occur in "-address:", nor "-usage:" in "-usagepage:". A new option has to pass
// the same pairwise check.
TEST(CmdOptionTable, FiftyOptionsNoneInsideAnotherSeventeenInTheFirstStage)
{
    const QStringList& table = CmdOptionTable();
    // Fatal on purpose: the element reads below need a table of this size.
    ASSERT_EQ(table.size(), 50);
    EXPECT_EQ(table.first(), QStringLiteral("-chiptype:"));
    // The constant is a count, so the last first-stage option sits at count - 1 and the next stage
    // begins at the count itself. An entry added before that border without raising the constant
    // breaks this pair of checks.
    EXPECT_EQ(table.at(kFirstStageOptionCount - 1), QStringLiteral("-timeout:"));
    EXPECT_EQ(table.at(kFirstStageOptionCount), QStringLiteral("-console"));
    EXPECT_EQ(table.last(), QStringLiteral("-burninterval:"));
    for (int i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table.at(i), table.at(i).toLower());
        EXPECT_TRUE(table.at(i).startsWith(QLatin1Char('-')));
        // An entry must find itself and not an earlier one, which proves that nothing further up
        // the table takes its text.
        EXPECT_EQ(MatchOption(table.at(i)), i) << table.at(i).toStdString();
        for (int j = 0; j < table.size(); ++j) {
            if (i != j) {
                EXPECT_FALSE(table.at(i).contains(table.at(j)))
                    << table.at(j).toStdString() << " inside " << table.at(i).toStdString();
            }
        }
    }
}

// Table order decides, not the position in the argument: "-onlyburn:-chiptype:x" begins with one
// option but goes to "-chiptype:", the first entry of the table.
TEST(CmdOptionTable, TheEarliestOptionInTheTableClaimsAnArgumentHoldingTwo)
{
    struct Case {
        const char* lowered;
        const char* claimedBy;  // nullptr: no option
    };
    // The misses at the end count as much as the hits: "-bins" begins like the "-bin:" arguments
    // above but has no colon, so it stays unclaimed, and an empty argument matches nothing.
    const Case cases[] = {
        {"-bin:/fw/app-z9.bin", "-z9"},             // the image path holds another option's text
        {"-bin:/fw/-com:3.fwpkg", "-com:"},
        {"-onlyburn:-chiptype:x", "-chiptype:"},
        {"-usagepage:0xff00", "-usagepage:"},
        {"-usage:1", "-usage:"},
        {"-addresstype:1", "-addresstype:"},
        {"-address:0a:1b", "-address:"},
        {"-addr:0x100", "-addr:"},
        {"x-romboot", "-romboot"},                   // anywhere in the argument
        {"-beforereset", "-beforereset"},
        {"-kt45dfu", "-kt45dfu"},
        {"-dfu", "-dfu"},
        {"-2ms", "-2ms"},
        {"-console", "-console"},
        {"-bins", nullptr},
        {"--help", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        const int index = MatchOption(QString::fromLatin1(c.lowered));
        if (c.claimedBy == nullptr) {
            EXPECT_EQ(index, -1) << c.lowered;
        } else {
            // Must stop the test on -1, because the next line uses the index to read the table.
            ASSERT_GE(index, 0) << c.lowered;
            EXPECT_EQ(CmdOptionTable().at(index), QString::fromLatin1(c.claimedBy)) << c.lowered;
        }
    }
}

// Other tests lean on these values: a refused "-burninterval:0" has to leave 10, and an unknown
// chip name has to leave chip type 3.
TEST(CmdOptions, WithoutOptionsTheRecordHoldsTheDefaults)
{
    const CmdOptions o;
    EXPECT_EQ(o.chipType, 3);
    EXPECT_EQ(o.baudRate, 115200);
    EXPECT_EQ(o.dataBits, 8);
    EXPECT_EQ(o.stopBits, 0);
    EXPECT_EQ(o.burnInterval, 10);
    EXPECT_EQ(o.forceReadValue, 10);
    EXPECT_EQ(o.timeout, 60000);
    EXPECT_EQ(o.packageSize, 1024);
    EXPECT_TRUE(o.formal);
    EXPECT_FALSE(o.chipTypeFixed);
}

// Option names are taken in any case. The image, target and J-Link paths keep theirs, because a
// lowered path names a different file on a case-sensitive file system, while image names, the host
// and the device id are lowered.
TEST(CmdOptions, ValuesAreLowerCasedAndTrimmedButPathsKeepTheirCase)
{
    // The "-BIN:" value has a blank at each end, and the path expected below has neither.
    const CmdOptions o = Parse({QStringLiteral("-COM:3"), QStringLiteral("-BIN: /Fw/Dir:2/A.FWPKG "),
                                QStringLiteral("-Target:/Out/Read.BIN"), QStringLiteral("-onlyburn:App.BIN"),
                                QStringLiteral("-IPADDR:Host.Local"), QStringLiteral("-devicepathid:ABC"),
                                QStringLiteral("-JLinkPath:/Opt/SEGGER")});
    EXPECT_EQ(o.comNum, 3);
    EXPECT_EQ(o.binPath, QStringLiteral("/Fw/Dir:2/A.FWPKG"));  // after the first ':' only
    EXPECT_EQ(o.exportTarget, QStringLiteral("/Out/Read.BIN"));
    EXPECT_EQ(o.jlinkPath, QStringLiteral("/Opt/SEGGER"));
    EXPECT_TRUE(o.jlinkPathGiven);
    EXPECT_EQ(o.onlyBurnNames, QStringList{QStringLiteral("app.bin")});
    EXPECT_EQ(o.ipAddr, QStringLiteral("host.local"));
    EXPECT_EQ(o.devicePathId, QStringLiteral("abc"));
}

// The accepted form differs by option: "-vid:" takes hexadecimal with 0x, "-pid:" is given in
// decimal, and "-erasemode:" keeps a minus sign. "-usage:0x" has a prefix but no digits, so it
// gives 0 and the walk goes on.
TEST(CmdOptions, NumbersAreReadInTheirFormAndBadNumbersBecomeZero)
{
    const CmdOptions o =
        Parse({QStringLiteral("-baud:921600"), QStringLiteral("-signalbaud:460800"), QStringLiteral("-vid:0x1A2B"),
               QStringLiteral("-pid:4660"), QStringLiteral("-usagepage:0xff00"), QStringLiteral("-usage:0x"),
               QStringLiteral("-erasemode:-1"), QStringLiteral("-timeout:1500"), QStringLiteral("-ipport:0x10"),
               QStringLiteral("-packagesize:2048"), QStringLiteral("-forceread:5"), QStringLiteral("-addr:0xFFFFFFFF"),
               QStringLiteral("-size:4096")});
    EXPECT_EQ(o.baudRate, 460800);  // the later "-signalbaud:" writes the same field
    EXPECT_EQ(o.vid, 0x1A2B);
    EXPECT_EQ(o.pid, 4660);
    EXPECT_EQ(o.usagePage, 0xFF00);
    EXPECT_EQ(o.usage, 0);
    EXPECT_EQ(o.eraseMode, -1);
    EXPECT_EQ(o.timeout, 1500);
    // The export range stays text in the record, lower-cased but not converted. 0xFFFFFFFF is the
    // largest address that fits in 32 bits.
    EXPECT_EQ(o.exportAddr, QStringLiteral("0xffffffff"));
    EXPECT_EQ(o.exportSize, QStringLiteral("4096"));
    // The port is read as decimal only, so "0x10" is a bad number and gives 0, not 16.
    EXPECT_EQ(o.ipPort, 0);
    EXPECT_EQ(o.packageSize, 2048);
    // One argument fills two fields: the switch goes to 1 and the 5 replaces the default
    // forceReadValue of 10.
    EXPECT_EQ(o.forceRead, 1);
    EXPECT_EQ(o.forceReadValue, 5);
}

// A baud rate or time-out that is not a number from 1, or an export range beyond 32 bits, would reach
// the board as baud 0, an instant time-out or a cut address: the walk stops there and names it.
TEST(CmdOptions, NumbersThatDoNotFitTheirFieldAreRefused)
{
    // Several values sit just past a limit: 2147483648 is one more than a signed 32-bit integer
    // holds, and 0x100000000 and 4294967296 are both 2^32. The others are empty, not numeric,
    // below 1, a bare "0x" or, for the range options, signed; even "+5" is refused.
    const char* refused[] = {
        "-baud:-1", "-baud:0", "-baud:fast", "-baud:", "-signalbaud:4294967296", "-baud:2147483648",
        "-timeout:0", "-timeout:-5", "-timeout:x", "-addr:0x100000000", "-addr:4294967296", "-addr:",
        "-addr:0x", "-addr:-1", "-size:0x1FFFFFFFF", "-size:ten", "-size:+5",
    };
    for (const char* argument : refused) {
        CmdLineParse parse;
        // A good "-com:3" follows the bad argument, so a count of 1 shows that the walk ended on
        // the refused one and that this one is included in the count.
        Parse({QString::fromLatin1(argument), QStringLiteral("-com:3")}, &parse);
        EXPECT_FALSE(parse.recognised) << argument;
        EXPECT_EQ(parse.argumentsRead, 1) << argument;
        // The message quotes the argument as it was typed: "-size:0x1FFFFFFFF" comes back with its
        // capitals.
        EXPECT_EQ(parse.printed, QStringLiteral("Invalid value in \"%1\".\n").arg(QString::fromLatin1(argument)));
    }
    CmdLineParse parse;
    // These are the last values that still fit: 1 for the baud rate, 2147483647 for the time-out
    // and 4294967295 for the size. Address 0 is valid, unlike a baud rate or time-out of 0.
    const CmdOptions o = Parse({QStringLiteral("-BAUD:1"), QStringLiteral("-timeout:2147483647"),
                                QStringLiteral("-addr:0"), QStringLiteral("-size:4294967295")},
                               &parse);
    EXPECT_TRUE(parse.recognised);
    EXPECT_EQ(o.baudRate, 1);
    EXPECT_EQ(o.timeout, 2147483647);
    EXPECT_EQ(o.exportSize, QStringLiteral("4294967295"));
}

// Which forms of "-reset", "-checkhash" and "-burninterval:" are taken.
TEST(CmdOptions, ResetCheckHashAndBurnIntervalAcceptOnlyTheirForms)
{
    // The expected fields are given for refused arguments too, since a refusal must leave the
    // defaults: no reset and an interval of 10.
    struct Case {
        const char* argument;
        bool recognised;
        bool resetAfterBurn;
        int burnInterval;
    };
    // "-reset" alone or with 5 turns the reset on; with 0 or an empty value it is accepted but
    // leaves it off. The interval runs from 1 to 30, so 0 and 31 are refused, and "-2ms" writes 2
    // to the same field. "x-reset" is claimed by its option but refused, because here the text has
    // to start the argument.
    const Case cases[] = {
        {"-reset", true, true, 10},       {"-RESET:5", true, true, 10},   {"-reset:0", true, false, 10},
        {"-reset:", true, false, 10},     {"-reset:x", false, false, 10}, {"x-reset", false, false, 10},
        {"-burninterval:30", true, false, 30}, {"-burninterval:1", true, false, 1},
        {"-burninterval:0", false, false, 10}, {"-burninterval:31", false, false, 10},
        {"-burninterval:x", false, false, 10}, {"-2ms", true, false, 2},
        {"-checkhash", true, false, 10},  {"-checkhash:app", true, false, 10},
        {"-checkhash:", false, false, 10}, {"-checkhash: ", false, false, 10}, {"x-checkhash", false, false, 10},
    };
    for (const Case& c : cases) {
        CmdLineParse parse;
        const CmdOptions o = Parse({QString::fromLatin1(c.argument)}, &parse);
        EXPECT_EQ(parse.recognised, c.recognised) << c.argument;
        EXPECT_EQ(o.resetAfterBurn, c.resetAfterBurn) << c.argument;
        EXPECT_EQ(o.burnInterval, c.burnInterval) << c.argument;
        // Holds for "-burninterval:x" as well: text that is no number gets the range message,
        // which ends without a line break, unlike the general one.
        const bool outOfRange = QByteArray(c.argument).startsWith("-burninterval:") && !c.recognised;
        // A form the option refuses is named, unless the option says why itself.
        const QString named = c.recognised ? QString()
                                           : QStringLiteral("Invalid value in \"%1\".\n").arg(QLatin1String(c.argument));
        EXPECT_EQ(parse.printed, outOfRange ? QStringLiteral("Burn Interval is out of range.The maximum value is 30 "
                                                             "and the minimum value is 1.")
                                            : named)
            << c.argument;
    }

    CmdLineParse parse;
    const CmdOptions all = Parse({QStringLiteral("-checkhash")}, &parse);
    EXPECT_TRUE(all.checkHash && all.checkHashAll);
    // Repeated options add up, one name each, and giving a name means that not all images are
    // checked.
    const CmdOptions named = Parse({QStringLiteral("-checkhash:App"), QStringLiteral("-checkhash:nv")}, &parse);
    EXPECT_TRUE(named.checkHash);
    EXPECT_FALSE(named.checkHashAll);
    EXPECT_EQ(named.checkHashNames, (QStringList{QStringLiteral("app"), QStringLiteral("nv")}));
    const CmdOptions reset = Parse({QStringLiteral("-reset:0")}, &parse);
    // Set even though the table above expects resetAfterBurn to stay false for "-reset:0": giving
    // the option and asking for the reset are recorded apart.
    EXPECT_TRUE(reset.resetOption);
}

// An argument no option takes is named, as a refused value is; the walk stops there.
TEST(CmdOptions, AnUnknownArgumentIsNamed)
{
    // Each of these misses every entry: one lacks the dash, "-COMX:3" does not contain "-com:",
    // and the empty argument is reported as a pair of empty quotes.
    for (const char* argument : {"-frobnicate", "bin:fw.fwpkg", "-COMX:3", ""}) {
        CmdLineParse parse;
        Parse({QStringLiteral("-com:3"), QString::fromLatin1(argument), QStringLiteral("-baud:9600")}, &parse);
        EXPECT_FALSE(parse.recognised) << argument;
        EXPECT_EQ(parse.argumentsRead, 2) << argument;
        EXPECT_EQ(parse.printed, QStringLiteral("Unknown argument \"%1\".\n").arg(QLatin1String(argument))) << argument;
    }
}

// The argument that stops the walk is counted, so 3 of the 5 are read. What came before it stays
// applied and what follows has no effect: comNum is 4, not 9.
TEST(CmdOptions, TheWalkStopsAtTheFirstArgumentNotRecognised)
{
    CmdLineParse parse;
    const CmdOptions o =
        Parse({QStringLiteral("-console"), QStringLiteral("-com:4"), QStringLiteral("-foo"),
               QStringLiteral("-com:9"), QStringLiteral("-jlinkpath:x")},
              &parse);
    EXPECT_FALSE(parse.recognised);
    EXPECT_TRUE(parse.console);
    EXPECT_EQ(parse.argumentsRead, 3);
    EXPECT_EQ(o.comNum, 4);
    EXPECT_FALSE(o.jlinkPathGiven);

    const CmdOptions all = Parse({QStringLiteral("-flashboot:0"), QStringLiteral("-show"),
                                  QStringLiteral("-informal"), QStringLiteral("-clearlog")},
                                 &parse);
    EXPECT_TRUE(parse.recognised);
    EXPECT_EQ(parse.argumentsRead, 4);
    EXPECT_EQ(all.bootMode, 1);  // the value of "-flashboot:" is not read
    EXPECT_EQ(all.show, 1);
    EXPECT_FALSE(all.formal);
    EXPECT_EQ(all.clearLog, 1);
}

TEST(CmdOptions, ChipOptionsAndTheFixedChipType)
{
    testsupport::TempAppDir app;
    app.writeFile(QStringLiteral("configure/config_all_chip_type.ini"),
                  "[ZOQCHIPTYPECONFIG]\nCONFIG_ID_NUM=2\nCONFIG_ID1=11\nCHIP_NAME1=SerLib11\n"
                  "CONFIG_ID2=40\nCHIP_NAME2=wifi40\n");
    // Reads the ini file written above, so the order matters: without the loaded table "serlib11"
    // could not turn into 11.
    LoadChipTypeTable();
    struct Case {
        QStringList args;
        int chipType;
        bool autoDfu;
        bool hidDfu;
    };
    // "-chiptype:" beats the family switches in either order. An unknown name still fixes the
    // type, at the default 3, so a later "-sle" does not move it to 21. "-autodfu" and "-hiddfu"
    // switch each other off and the later one wins; both choose type 10 unless the type is fixed,
    // as with wifi40.
    const Case cases[] = {
        {{QStringLiteral("-chiptype:serlib11"), QStringLiteral("-z9")}, 11, false, false},
        {{QStringLiteral("-z9"), QStringLiteral("-chiptype:SERLIB11")}, 11, false, false},
        {{QStringLiteral("-chiptype:nosuchchip")}, 3, false, false},
        {{QStringLiteral("-chiptype:nosuchchip"), QStringLiteral("-sle")}, 3, false, false},
        {{QStringLiteral("-z9")}, 6, false, false},
        {{QStringLiteral("-sle")}, 21, false, false},
        {{QStringLiteral("-kt41dfu")}, 14, false, false},
        {{QStringLiteral("-kt45dfu")}, 10, false, false},
        {{QStringLiteral("-autodfu"), QStringLiteral("-hiddfu")}, 10, false, true},
        {{QStringLiteral("-hiddfu"), QStringLiteral("-autodfu")}, 10, true, false},
        {{QStringLiteral("-chiptype:wifi40"), QStringLiteral("-autodfu")}, 40, true, false},
    };
    for (const Case& c : cases) {
        const CmdOptions o = Parse(c.args);
        const std::string name = c.args.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(o.chipType, c.chipType) << name;
        // Works out the expected flag from the first and last argument, which is enough while a
        // case has at most two. With three, a "-chiptype" in the middle would be overlooked.
        EXPECT_EQ(o.chipTypeFixed, c.args.first().startsWith(QLatin1String("-chiptype")) ||
                                       c.args.last().startsWith(QLatin1String("-chiptype")))
            << name;
        EXPECT_EQ(o.autoDfu, c.autoDfu) << name;
        EXPECT_EQ(o.hidDfu, c.hidDfu) << name;
    }
    // The table is global, so these two rows would otherwise remain for tests that run later in
    // the same process.
    g_chipTypeTable.clear();
}

}  // namespace
