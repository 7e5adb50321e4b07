#pragma once
// The command-line vocabulary: 50 options, each a dash and a word, those with a value ending in ':'.
// Every argument is lower-cased and claimed by the first option, in table order, whose text occurs
// anywhere in it. Plain code: an argument list in, the option record and the walk's outcome out.
#include <QString>
#include <QStringList>

// What the options set. The defaults are those of a run without options.
struct CmdOptions {
    int chipType = 3;
    bool chipTypeFixed = false;  // "-chiptype:" was given; later chip options change nothing
    int parity = 0;
    int bootMode = 0;  // 0 ROM boot, 1 flash boot
    int passiveConnect = 0;
    QString binPath;
    int comNum = 0;
    int baudRate = 115200;
    int dataBits = 8;
    int stopBits = 0;
    int flowControl = 0;
    bool formal = true;
    int eraseMode = 0;
    bool onlyEraseAll = false;
    int burnInterval = 10;  // ms between connect ticks
    int forceRead = 0;
    int clearLog = 0;
    int forceReadValue = 10;
    int timeout = 60000;  // connect time-out, ms
    int show = 0;
    QStringList onlyBurnNames;  // lower case; empty means every image
    bool resetAfterBurn = false;
    bool resetOption = false;  // "-reset" in one of its accepted forms was given
    bool beforeReset = false;
    bool checkHashAll = false;
    bool checkHash = false;
    QStringList checkHashNames;
    bool showVersion = false;
    QString ipAddr;  // not empty: the run uses TCP
    int ipPort = 0;
    bool exportFlash = false;
    QString exportTarget;
    QString exportAddr;
    QString exportSize;
    bool readEfuse = false;
    QString efuseStartBit;
    QString efuseBitWidth;
    int vid = 0;
    int pid = 0;
    QString devicePathId;
    QString usbLocation;
    int usage = 0;
    int usagePage = 0;
    QString jlinkPath;
    bool jlinkPathGiven = false;
    bool autoDfu = false;
    bool hidDfu = false;
    int packageSize = 1024;
    bool switchAfterLoader = false;
    QString sleAddress;
    QString sleAddressType;
    bool listHidDevices = false;
    // The option texts of the table that claimed the arguments, in order (an option given twice is
    // listed twice): what the run was asked for, whatever the values.
    QStringList given;

    // Does nothing once the chip type is fixed.
    void SetChipType(int id)
    {
        if (!chipTypeFixed) {
            chipType = id;
        }
    }
};

// The option texts in the order they are tried. The first 17 are the first stage, the rest the second.
const QStringList& CmdOptionTable();
constexpr int kFirstStageOptionCount = 17;
// Index in CmdOptionTable of the first option whose text occurs in the lower-cased argument; -1 if none.
int MatchOption(const QString& loweredArgument);

// Applies one argument to the record. `recognised` becomes true when an option claims the argument,
// false when none does or the option refuses its form or value; `console` is set by "-console".
// Text meant for standard output is appended to `printed`: the burn-interval range message (without a
// line end), or else the refused argument by name ("Unknown argument "<argument>"." when no option
// takes it, "Invalid value in "<argument>"." when its option refuses its value or form). "-baud:", "-signalbaud:" and "-timeout:" take a decimal
// number from 1; "-addr:" and "-size:" a number of 32 bits (hex with "0x"); any other value is refused. Values are the lower-cased text after the first ':', trimmed; the paths of "-bin:",
// "-target:" and "-jlinkpath:" keep the case they were given in.
void ParseOption(const QString& argument, CmdOptions& options, bool& recognised, bool& console, QString& printed);

struct CmdLineParse {
    bool recognised = false;
    bool console = false;
    QString printed;
    int argumentsRead = 0;  // the walk stops after the first argument that is not recognised
};
// Walks the arguments (program name excluded) in order until one is not recognised.
CmdLineParse ParseCommandLine(const QStringList& arguments, CmdOptions& options);
