#pragma once
// What the J-Link commander is given: its command files and its option list, both built from the
// chip's config.ini, and the one text of its output that confirms an image. No I/O beyond reading
// the settings object handed in.
#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace jlink {

// The settings keys the J-Link family reads from the chip's config.ini.
extern const QString kEraseScriptsKey;      // lines of the erase command file
extern const QString kEraseRunCountKey;     // number of erase runs asked for
extern const QString kEraseOptionGroup;     // "JLinkErase/": options of every erase run
extern const QString kBurnScriptsKey;       // configured lines of the burn command file
extern const QString kBurnOptionGroup;      // "JLinkBurn/": options of every burn run
extern const QString kScriptFileOption;     // "JLinkScriptFile"

// At most this many erase runs, whatever the settings ask for.
constexpr int kMaxEraseRuns = 10;

// Whether the option name and its value may go on the commander's command line: whole texts,
// case counts. Everything else is left out without a message.
bool IsAllowedJLinkParam(const QString& name, const QString& value);

// The erase command file: each configured line in Latin-1 followed by a line feed.
QByteArray EraseScriptText(const QStringList& lines);
// "loadbin <path> 0x<address in lower-case hex without leading zeros>".
QString LoadbinLine(const QString& imagePath, uint32_t address);
// The burn command file of one image: connect, halt, the configured lines (Latin-1), the loadbin
// line (UTF-8), quit; each line ends in a line feed.
QByteArray BurnScriptText(const QStringList& configuredLines, const QString& imagePath, uint32_t address);

// The commander's option list for one run: for every settings key whose name contains `group` and
// whose option name (the part after the first '/') and value form an allowed pair, "-" + name and
// its argument; the command file comes last. The script-file option names a file in `scriptFolder`:
// for an erase run (eraseRun >= 0) the item eraseRun of its comma-separated value, left out when the
// value has no such item; for a burn run (eraseRun < 0) the whole value. Options come in a fixed
// order (device, if, speed, JLinkScriptFile, autoconnect), whatever order the file has.
QStringList BuildCommanderArgs(const QSettings& settings, const QString& group, const QString& scriptFolder,
                               int eraseRun, const QString& commandFile);

// The commander's output as text: cut at the first zero byte, read in the local 8-bit encoding.
QString DecodeCommanderOutput(const QByteArray& output);
// Whether the output confirms the download of `imagePath`: "Downloading file [<path>]..." then, on the
// next line, "O.K." (the line may end in CR LF or, from a commander built for Linux, in LF alone).
bool IsLoadbinConfirmed(const QString& output, const QString& imagePath);

}  // namespace jlink
