/*
 * Turns the chip's settings into the command file texts and arguments of a commander run, and
 * interprets what the commander printed. Options are checked against a fixed table, which also
 * sets their order; one that is not in it is left out without a message. The functions keep no
 * state between calls, so everything a run depends on comes in as parameters.
 */
#include "controllers/jlink/jlinkcommandfiles.h"

#include "platform/appdir.h"

#include <QVector>
#include <algorithm>

namespace jlink {

const QString kEraseScriptsKey = QStringLiteral("JLinkEraseScripts/scripts");
const QString kEraseRunCountKey = QStringLiteral("JLinkEraseScripts/JLinkEraseFileNumber");
// The closing slash matters: groups are searched as text within the keys, and "JLinkErase" alone
// would also match "JLinkEraseScripts/scripts".
const QString kEraseOptionGroup = QStringLiteral("JLinkErase/");
const QString kBurnScriptsKey = QStringLiteral("JLinkBurnScript/scripts");
const QString kBurnOptionGroup = QStringLiteral("JLinkBurn/");
const QString kScriptFileOption = QStringLiteral("JLinkScriptFile");

namespace {

struct AllowedOption {
    QString name;
    QStringList values;
};

// In the order the options go on the command line.
const QVector<AllowedOption>& AllowedOptions()
{
    // The two erase scripts form one value, compared whole with its comma, so either name alone is
    // refused.
    static const QVector<AllowedOption> options{
        {QStringLiteral("device"), {QStringLiteral("RISC-V")}},
        {QStringLiteral("if"), {QStringLiteral("SWD")}},
        {QStringLiteral("speed"), {QStringLiteral("1000"), QStringLiteral("4000")}},
        {kScriptFileOption,
         {QStringLiteral("ConnectCore1.JLinkScript"),
          QStringLiteral("eflash0_chip_erase.JLinkScript,eflash1_chip_erase.JLinkScript")}},
        {QStringLiteral("autoconnect"), {QStringLiteral("1")}},
    };
    return options;
}

// An unknown name ranks behind the whole table; "device" gives 0 and "speed" 2.
int OptionRank(const QString& name)
{
    const QVector<AllowedOption>& options = AllowedOptions();
    for (int i = 0; i < options.size(); ++i) {
        if (options.at(i).name == name) {
            return i;
        }
    }
    return options.size();
}

// A comma-separated value comes back from the settings as a list; its text is the items rejoined.
QStringList ValueItems(const QSettings& settings, const QString& key)
{
    return settings.value(key).toStringList();
}

QString AddressText(uint32_t address)
{
    return QStringLiteral("0x") + QString::number(address, 16);
}

}  // namespace

// Name and value must both match exactly, including case: speed 4000 passes, 2000 does not.
bool IsAllowedJLinkParam(const QString& name, const QString& value)
{
    for (const AllowedOption& option : AllowedOptions()) {
        if (option.name == name) {
            return option.values.contains(value);
        }
    }
    return false;
}

QByteArray EraseScriptText(const QStringList& lines)
{
    QByteArray text;
    for (const QString& line : lines) {
        text += line.toLatin1();
        text += '\n';
    }
    return text;
}

QString LoadbinLine(const QString& imagePath, uint32_t address)
{
    return QStringLiteral("loadbin ") + imagePath + QLatin1Char(' ') + AddressText(address);
}

// The core is connected and halted before the configured lines run, and these come before the
// download. The final q makes the commander quit by itself.
QByteArray BurnScriptText(const QStringList& configuredLines, const QString& imagePath, uint32_t address)
{
    QByteArray text("connect\nh\n");
    for (const QString& line : configuredLines) {
        text += line.toLatin1();
        text += '\n';
    }
    // The path is encoded as UTF-8, unlike the configured lines, which can only carry Latin-1
    // characters.
    text += LoadbinLine(imagePath, address).toUtf8();
    text += "\nq\n";
    return text;
}

QStringList BuildCommanderArgs(const QSettings& settings, const QString& group, const QString& scriptFolder,
                               int eraseRun, const QString& commandFile)
{
    QStringList keys;
    for (const QString& key : settings.allKeys()) {
        if (key.contains(group)) {
            keys.append(key);
        }
    }
    // Sorts by table rank, then by key, so the command line does not depend on the order in the
    // settings. The name is the part after the first slash: "JLinkBurn/speed" gives "speed".
    std::stable_sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) {
        const int ra = OptionRank(a.section(QLatin1Char('/'), 1, 1));
        const int rb = OptionRank(b.section(QLatin1Char('/'), 1, 1));
        return ra != rb ? ra < rb : a < b;
    });

    QStringList args;
    for (const QString& key : qAsConst(keys)) {
        const QString name = key.section(QLatin1Char('/'), 1, 1);
        const QStringList items = ValueItems(settings, key);
        const QString value = items.join(QLatin1Char(','));
        // The whole value is checked before a script is picked from it, since the table holds the
        // joined form.
        if (!IsAllowedJLinkParam(name, value)) {
            continue;
        }
        QString argument = value;
        if (name == kScriptFileOption) {
            // Erase run 1 with the value
            // "eflash0_chip_erase.JLinkScript,eflash1_chip_erase.JLinkScript" takes the second
            // name; a negative number keeps the value whole.
            if (eraseRun >= 0) {
                if (eraseRun >= items.size()) {
                    continue;  // no script named for this run: the run goes without one
                }
                argument = items.at(eraseRun);
            }
            argument = platform::JoinPath(scriptFolder, argument);
        }
        args << QLatin1Char('-') + name << argument;
    }
    args << commandFile;
    return args;
}

QString DecodeCommanderOutput(const QByteArray& output)
{
    // Text ends at the first zero byte, so output that begins with one decodes to an empty string,
    // which the erase phase takes as a failure.
    const int zero = output.indexOf('\0');
    return QString::fromLocal8Bit(zero < 0 ? output : output.left(zero));
}

bool IsLoadbinConfirmed(const QString& output, const QString& imagePath)
{
    // The "O.K." must stand at the start of the line right after this image's own download line,
    // with either line ending; a confirmation for another path does not count.
    const QString head = QStringLiteral("Downloading file [") + imagePath + QStringLiteral("]...");
    return output.contains(head + QStringLiteral("\r\nO.K.")) || output.contains(head + QStringLiteral("\nO.K."));
}

}  // namespace jlink
