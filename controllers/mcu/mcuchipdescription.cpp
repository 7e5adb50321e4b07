/*
 * Builds an MCU model's description from INI files below the configure folder. Load finds the
 * model in the chip list, follows the list's path entry to the description file and copies its
 * values, converting number texts through HexValue or DecimalValue. The protect-area texts may
 * come from a per-model save file instead. ControllerJtagInfo and ProtectAreas then derive paths
 * and ranges from the filled record, so they need a successful Load first. ChipIds reads the chip
 * list by itself.
 */
#include "controllers/mcu/mcuchipdescription.h"

#include "foundation/configure_dir.h"
#include "platform/appdir.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>

namespace McuChipDescription {

namespace {

QString Text(const char* source)
{
    return QCoreApplication::translate("McuChipDescription", source);
}

// The model name of a chip-list key: the text after its first "-", or the whole key.
QString ModelOfKey(const QString& key)
{
    // Only the first dash splits, so the key "1-AB-C" gives "AB-C" and a model name may hold
    // dashes itself.
    const int dash = key.indexOf(QLatin1Char('-'));
    return dash < 0 ? key : key.mid(dash + 1);
}

QString ChipListPath()
{
    return platform::JoinPath(McuChipDescription::ConfigFolder(), QStringLiteral("config/config.ini"));
}

// The caller must not have a group open, since the group name is relative to it. The reference is
// non-const because beginGroup changes the settings object; endGroup restores it before the
// return.
QList<uint32_t> ChipIdsIn(QSettings& list, const QString& model)
{
    QList<uint32_t> ids;
    list.beginGroup(QStringLiteral("chipIdToChipName"));
    for (const QString& key : list.childKeys()) {
        const QStringList names = list.value(key).toString().split(QLatin1Char('|'));
        // The split makes this a whole-name match: "AB1|AB2" names AB1 but not AB.
        if (names.contains(model)) {
            ids.append(McuChipDescription::HexValue(key));
        }
    }
    list.endGroup();
    return ids;
}

// Base 10 is passed explicitly, so "010" is 10, while "0x10" does not parse and gives 0.
uint32_t DecimalValue(const QVariant& value)
{
    bool ok = false;
    const uint v = value.toString().trimmed().toUInt(&ok, 10);
    return ok ? v : 0;
}

}  // namespace

QString ConfigFolder()
{
    return platform::JoinPath(GetConfigureDir(), QStringLiteral("config_mcu"));
}

// Text without the prefix is still base 16: "1000" gives 4096. A result of 0 may stand for a
// written 0, an empty text, garbage or a value past 32 bits; callers cannot tell these apart.
uint32_t HexValue(const QString& text)
{
    QString t = text.trimmed();
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        t = t.mid(2);
    }
    bool ok = false;
    const uint v = t.toUInt(&ok, 16);
    return ok ? v : 0;
}

// Each failed check sets `error` and returns at once. `d` is reset as soon as the chip list is
// known to exist, so a later failure leaves it partly filled; use it only after true.
bool Load(const QString& model, McuModelDescription& d, QString& error)
{
    const QString listPath = ChipListPath();
    if (!QFileInfo(listPath).isFile()) {
        error = Text("The MCU chip list %1 does not exist.").arg(listPath);
        return false;
    }
    QSettings list(listPath, QSettings::IniFormat);
    d = McuModelDescription();
    d.model = model;
    bool found = false;
    list.beginGroup(QStringLiteral("chipName"));
    for (const QString& key : list.childKeys()) {
        // The first matching key wins. A code that does not parse becomes 0 with `found` still
        // true; ConfigureHeadlessRun refuses such a model by its code.
        if (ModelOfKey(key) == model) {
            d.chipCode = static_cast<int>(HexValue(list.value(key).toString()));
            found = true;
            break;
        }
    }
    // The group has to be closed here, or the "path/..." key below would be looked up inside
    // chipName.
    list.endGroup();
    // A key that ends at its first dash yields an empty model name, so an empty `model` can be
    // "found"; it is refused separately.
    if (!found || model.isEmpty()) {
        error = Text("The MCU model \"%1\" is not in %2.").arg(model, listPath);
        return false;
    }
    // Models with "auto" in their name (case-sensitive) share one description entry; the others
    // have an entry under their own name.
    const QString pathKey = model.contains(QLatin1String("auto")) ? QStringLiteral("path/auto") : QStringLiteral("path/") + model;
    const QString relative = list.value(pathKey).toString().trimmed();
    d.chipIds = ChipIdsIn(list, model);
    // Names from the list never lead outside the folder.
    if (relative.isEmpty() || relative.contains(QLatin1String("..")) || QFileInfo(relative).isAbsolute()) {
        error = Text("The MCU model \"%1\" has no usable description path in %2.").arg(model, listPath);
        return false;
    }
    d.descriptionFile = platform::JoinPath(ConfigFolder(), relative);
    if (!QFileInfo(d.descriptionFile).isFile()) {
        error = Text("The description %1 of the MCU model \"%2\" does not exist.").arg(d.descriptionFile, model);
        return false;
    }
    const QSettings s(d.descriptionFile, QSettings::IniFormat);
    const QString loader = s.value(QStringLiteral("loaderInfo/path")).toString().trimmed();
    if (!loader.isEmpty()) {
        d.loaderPath = platform::JoinPath(ConfigFolder(), loader);
    }
    d.loaderAddress = HexValue(s.value(QStringLiteral("loaderInfo/address")).toString());
    d.sram.startAddress = HexValue(s.value(QStringLiteral("loaderInfo/sram_start_address")).toString());
    d.sram.endAddress = HexValue(s.value(QStringLiteral("loaderInfo/sram_end_address")).toString());
    d.targetAddress = HexValue(s.value(QStringLiteral("targetInfo/address")).toString());
    d.mainArea.startAddress = HexValue(s.value(QStringLiteral("mainInfo/startAddress")).toString());
    // The size is decimal and in KiB, unlike the hexadecimal addresses around it: "256" makes
    // BurnLimit add 256 * 1024 = 262144 bytes.
    d.mainArea.sizeKiB = DecimalValue(s.value(QStringLiteral("mainInfo/size")));
    d.infoStartAddress = HexValue(s.value(QStringLiteral("mainInfo/infoStartAddress")).toString());
    d.isMultiFileBurn = s.value(QStringLiteral("mainInfo/isMultiFileBurn")).toBool();
    d.jtagFiles.targetFileJTAG = s.value(QStringLiteral("JTAGInfo/targetFileJTAG")).toString();
    d.jtagFiles.targetFileSWD = s.value(QStringLiteral("JTAGInfo/targetFileSWD")).toString();
    d.jtagFiles.targetFileInfoJTAG = s.value(QStringLiteral("JTAGInfo/targetFileInfoJTAG")).toString();
    d.jtagFiles.targetFileInfoSWD = s.value(QStringLiteral("JTAGInfo/targetFileInfoSWD")).toString();
    d.jtagFiles.targetTxtFile = s.value(QStringLiteral("JTAGInfo/targetTxtFile")).toString();
    d.jtagFiles.targetElfFile = s.value(QStringLiteral("JTAGInfo/targetElfFile")).toString();
    d.jtagFiles.targetInfoElfFile = s.value(QStringLiteral("JTAGInfo/targetInfoElfFile")).toString();
    d.chipId.chipIdAddress = HexValue(s.value(QStringLiteral("parameterInfo/chipIdAddress")).toString());
    d.chipId.chipIdSize = DecimalValue(s.value(QStringLiteral("parameterInfo/chipIdSize")));
    const int eraseBase = static_cast<int>(DecimalValue(s.value(QStringLiteral("parameterInfo/eraseBaseNum"))));
    d.eraseBaseNum = eraseBase > 0 ? eraseBase : 1;
    d.parameterStartAddress = HexValue(s.value(QStringLiteral("parameterInfo/parameterStartAddress")).toString());
    static const char* const kProtectKeys[4] = {"firstProtectAreaStartAddr", "firstProtectAreaEndAddr",
                                                "secondProtectAreaStartAddr", "secondProtectAreaEndAddr"};
    const QSettings save(platform::JoinPath(ConfigFolder(), QStringLiteral("config/") + model.trimmed() +
                                                                QStringLiteral("_save.ini")),
                         QSettings::IniFormat);
    // The first start key alone decides the source of all four texts, so the two files are never
    // mixed. A save file that holds this key with no text therefore makes ProtectAreas return
    // nothing, even when the description lists areas.
    const bool saved = save.contains(QStringLiteral("protectAreaInfo/firstProtectAreaStartAddr"));
    for (int i = 0; i < 4; ++i) {
        const QString key = QStringLiteral("protectAreaInfo/") + QLatin1String(kProtectKeys[i]);
        d.protectAreaTexts[i] = (saved ? save.value(key) : s.value(key)).toString().trimmed();
    }
    return true;
}

QList<uint32_t> ChipIds(const QString& model)
{
    if (model.isEmpty() || !QFileInfo(ChipListPath()).isFile()) {
        return {};
    }
    QSettings list(ChipListPath(), QSettings::IniFormat);
    return ChipIdsIn(list, model);
}

JtagTargetInfo ControllerJtagInfo(const McuModelDescription& d)
{
    const QString jtag = platform::JoinPath(ConfigFolder(), QStringLiteral("JTAG"));
    // The copy carries the JTAG and SWD target file names over unchanged; only the three names set
    // below become paths.
    JtagTargetInfo info = d.jtagFiles;
    info.targetTxtFile = platform::JoinPath(platform::JoinPath(jtag, QStringLiteral("target")), d.jtagFiles.targetTxtFile);
    info.targetElfFile = platform::JoinPath(jtag, d.jtagFiles.targetElfFile);
    info.targetInfoElfFile = platform::JoinPath(jtag, d.jtagFiles.targetInfoElfFile);
    return info;
}

QList<AddrRange> ProtectAreas(const McuModelDescription& d)
{
    // Otherwise two ranges come back, whatever the other texts hold. A missing second pair gives
    // {0, 0}, and ConfigureHeadlessRun then passes on a limit of 0, which BurnLimit takes as not
    // set.
    if (d.protectAreaTexts[0].isEmpty()) {
        return {};
    }
    return {{HexValue(d.protectAreaTexts[0]), HexValue(d.protectAreaTexts[1])},
            {HexValue(d.protectAreaTexts[2]), HexValue(d.protectAreaTexts[3])}};
}

}  // namespace McuChipDescription
