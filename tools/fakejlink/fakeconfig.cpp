/*
 * Builds the configuration from an INI file and environment variables, the environment winning key
 * by key. LoadConfig takes the paths first, then the numbers, and hands the fault text to
 * ParseFaults last; the first bad value stops it with a reason. Fields set before that point keep
 * their new values, so the config is fit for use only after a true return. A numeric setting left
 * empty keeps the default already in the config.
 */
#include "fakeconfig.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

namespace fakejlink {
namespace {

const QStringList kKinds{QStringLiteral("fail"), QStringLiteral("silent"), QStringLiteral("hang"),
                         QStringLiteral("hang-child"), QStringLiteral("slow"), QStringLiteral("crash"),
                         QStringLiteral("lf"), QStringLiteral("nul")};
// The empty entry admits a fault without an "@" part, whose capture is empty.
const QStringList kPlaces{QString(), QStringLiteral("erase"), QStringLiteral("loadbin")};

// Takes decimal or 0x-prefixed hexadecimal: "4096" and "0x1000" both give 4096. Parsing in 64 bits
// lets a number above 32 bits be refused instead of cut short; value is untouched on failure.
bool ParseNumber(const QString& text, uint32_t& value)
{
    bool ok = false;
    const QString t = text.trimmed();
    const qulonglong v = t.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive) ? t.mid(2).toULongLong(&ok, 16)
                                                                                 : t.toULongLong(&ok, 10);
    if (!ok || v > 0xFFFFFFFFull) {
        return false;
    }
    value = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

// Appends to the list without clearing it, and faults parsed before a bad item stay in it. Empty
// text succeeds and adds nothing.
bool ParseFaults(const QString& text, QList<Fault>& faults, QString& error)
{
    // The captures are kind, place, range and argument: "hang@loadbin#2-3=500" gives "hang",
    // "loadbin", "2-3" and "500".
    static const QRegularExpression form(QStringLiteral(
        "^([a-z-]+)(?:@([a-z]+))?(?:#(\\*|\\d+(?:-\\d+)?|\\d+\\+))?(?:=(\\d+))?$"));
    for (const QString& part : text.split(QRegularExpression(QStringLiteral("[,;]")), Qt::SkipEmptyParts)) {
        const QString item = part.trimmed().toLower();
        if (item.isEmpty()) {
            continue;
        }
        const QRegularExpressionMatch m = form.match(item);
        if (!m.hasMatch() || !kKinds.contains(m.captured(1)) || !kPlaces.contains(m.captured(2))) {
            error = QStringLiteral("unknown fault \"%1\"").arg(item);
            return false;
        }
        Fault fault;
        fault.kind = m.captured(1);
        fault.where = m.captured(2);
        const QString range = m.captured(3);
        // With no range, the defaults of Fault stay and only run 1 is struck. "#3" means 3 to 3,
        // and "#3+" means 3 with no end.
        if (range == QStringLiteral("*")) {
            fault.first = 1;
            fault.last = -1;
        } else if (range.endsWith(QLatin1Char('+'))) {
            fault.first = range.chopped(1).toInt();
            fault.last = -1;
        } else if (range.contains(QLatin1Char('-'))) {
            fault.first = range.section(QLatin1Char('-'), 0, 0).toInt();
            fault.last = range.section(QLatin1Char('-'), 1, 1).toInt();
        } else if (!range.isEmpty()) {
            fault.first = fault.last = range.toInt();
        }
        fault.arg = m.captured(4).toInt();
        faults.append(fault);
    }
    return true;
}

bool LoadConfig(const QString& programDir, Config& config, QString& error)
{
    QString iniPath = qEnvironmentVariable("FAKEJLINK_CONFIG");
    if (iniPath.isEmpty()) {
        iniPath = QDir(programDir).filePath(QStringLiteral("fakejlink.ini"));
    }
    const QSettings ini(iniPath, QSettings::IniFormat);
    const QDir iniDir = QFileInfo(iniPath).absoluteDir();
    // QSettings splits an unquoted INI value at its commas into a list, so the pieces are joined
    // again; toString would give an empty text for "fail,silent".
    auto value = [&](const char* key, const char* env) {
        const QString fromEnv = qEnvironmentVariable(env);
        if (!fromEnv.isEmpty()) {
            return fromEnv;
        }
        const QString fromIni = ini.value(QString::fromLatin1(key)).toStringList().join(QLatin1Char(','));
        return fromIni;
    };
    // A relative path from the INI file counts from that file's folder; one from the environment
    // is passed on as given.
    auto path = [&](const char* key, const char* env) {
        const QString fromEnv = qEnvironmentVariable(env);
        if (!fromEnv.isEmpty()) {
            return fromEnv;
        }
        const QString fromIni = ini.value(QString::fromLatin1(key)).toString();
        return fromIni.isEmpty() ? QString() : iniDir.absoluteFilePath(fromIni);
    };

    config.flashFile = path("flash", "FAKEJLINK_FLASH");
    config.journalFile = path("journal", "FAKEJLINK_JOURNAL");
    config.stateFile = path("state", "FAKEJLINK_STATE");
    if (config.stateFile.isEmpty() && !config.flashFile.isEmpty()) {
        config.stateFile = config.flashFile + QStringLiteral(".runs");
    }
    const QString base = value("flash_base", "FAKEJLINK_FLASH_BASE");
    if (!base.isEmpty() && !ParseNumber(base, config.flashBase)) {
        error = QStringLiteral("flash_base \"%1\" is not a number").arg(base);
        return false;
    }
    const QString size = value("flash_size", "FAKEJLINK_FLASH_SIZE");
    // The upper limit also keeps the size within an int, to which FakeFlash casts it.
    if (!size.isEmpty() && (!ParseNumber(size, config.flashSize) || config.flashSize == 0 ||
                            config.flashSize > 0x10000000u)) {
        error = QStringLiteral("flash_size \"%1\" is not a size from 1 byte to 256 MiB").arg(size);
        return false;
    }
    const QString limit = value("hang_limit_ms", "FAKEJLINK_HANG_LIMIT_MS");
    if (!limit.isEmpty()) {
        uint32_t ms = 0;
        if (!ParseNumber(limit, ms) || ms > 3600000u) {
            error = QStringLiteral("hang_limit_ms \"%1\" is not a time up to an hour").arg(limit);
            return false;
        }
        config.hangLimitMs = static_cast<int>(ms);
    }
    return ParseFaults(value("fault", "FAKEJLINK_FAULT"), config.faults, error);
}

}  // namespace fakejlink
