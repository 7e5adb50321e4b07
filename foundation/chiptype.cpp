/*
 * Keeps the chosen chip type and what follows from it: the frame magic, the baud-switch frames,
 * the time-outs and the per-chip settings path. Ids, names and reset data come from a table file
 * read into g_chipTypeTable, while the current id is kept in a small settings file of its own.
 * LoadChipTypeTable has to run before LoadCurrentChipType, because the latter ends in
 * LoadTimeoutConfig, which finds the chip's settings folder through its name in the table. The
 * results are globals that later calls read, so a changed id takes effect on the magic and
 * time-outs only when they are loaded again.
 */
#include "foundation/chiptype.h"

#include "foundation/configure_dir.h"
#include "foundation/crc.h"
#include "platform/appdir.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <cstring>

namespace {
constexpr int kInitialFactor = 2;
constexpr uint32_t kDeadbeefMagic = 0xDEADBEEFu;
constexpr uint32_t kOtherMagic = 0xF5E6D7C8u;
const char* const kTableGroup = "ZOQCHIPTYPECONFIG/";

QString ChipTypeFilePath()
{
    return platform::JoinPath(GetConfigureDir(), QStringLiteral("config_chip_type.ini"));
}

// Returns 0 when the file, the key or a numeric value is missing, so 0 stands for "nothing
// stored".
int StoredChipTypeId()
{
    QSettings s(ChipTypeFilePath(), QSettings::IniFormat);
    return s.value(QStringLiteral("ChipType/CurrentChipTypeId")).toInt();
}

// Writes byte by byte, so the order is little-endian on any host: 0x0FF0 becomes F0 0F.
void PutLe16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void PutLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// A missing or non-numeric count reads as 0, and a larger one is cut to kMaxChipTypeRows, which
// bounds the loops over the file's rows.
unsigned TableRowCount(QSettings& s)
{
    const unsigned count = s.value(QString::fromLatin1(kTableGroup) + QStringLiteral("CONFIG_ID_NUM")).toUInt();
    return count > static_cast<unsigned>(kMaxChipTypeRows) ? static_cast<unsigned>(kMaxChipTypeRows) : count;
}

// Row numbers are appended straight to the name and start at 1, as in
// "ZOQCHIPTYPECONFIG/CHIP_NAME3".
QString RowKey(const char* name, unsigned n)
{
    return QString::fromLatin1(kTableGroup) + QString::fromLatin1(name) + QString::number(n);
}

// The map iterates in row order, so when two rows share an id the lower row number wins. The
// pointer is into g_chipTypeTable and dies when the table is loaded again.
const ChipTypeInfo* FirstRowWithId(int id)
{
    for (auto it = g_chipTypeTable.cbegin(); it != g_chipTypeTable.cend(); ++it) {
        if (it.value().configId == id) {
            return &it.value();
        }
    }
    return nullptr;
}

bool InList(int id, std::initializer_list<int> ids)
{
    for (int v : ids) {
        if (v == id) {
            return true;
        }
    }
    return false;
}
}  // namespace

int g_currentChipTypeId = 3;
QMap<int, ChipTypeInfo> g_chipTypeTable;
uint32_t g_frameMagic = 0;
uint8_t g_baudSwitchFrames[2][kBaudSwitchFrameSize] = {};

int g_timeoutFactor = kInitialFactor;
int g_eraseTimeoutMs = kInitialFactor * 30000;
int g_longWaitTimeoutMs = kInitialFactor * 15000;
int g_replyTimeoutMs = kInitialFactor * 15000;
int g_ymodemStepTimeoutMs = kInitialFactor * 2500;
int g_normalStepTimeoutMs = kInitialFactor * 2500;
int g_spiInitTimeoutMs = kInitialFactor * 30000;
int g_shortWaitTimeoutMs = 200;

void LoadCurrentChipType()
{
    const int stored = StoredChipTypeId();
    // The id must be set before UsesDeadbeefMagic and LoadTimeoutConfig run, since both read the
    // global. With nothing stored, 6 is used.
    g_currentChipTypeId = (stored == 0) ? 6 : stored;

    const bool deadbeef = UsesDeadbeefMagic();
    const uint32_t magic = deadbeef ? kDeadbeefMagic : kOtherMagic;
    uint8_t frame[kBaudSwitchFrameSize] = {};
    PutLe32(frame, magic);
    PutLe16(frame + 4, kBaudSwitchFrameSize);
    PutLe16(frame + 6, 0x0FF0);
    PutLe32(frame + 8, 115200);
    frame[12] = 8;
    frame[13] = 1;
    frame[14] = 0;
    frame[15] = 0;
    // 0x64E0 with the 0xDEADBEEF magic, 0xD02F with 0xF5E6D7C8.
    PutLe16(frame + 16, Crc16Xmodem(frame, kBaudSwitchFrameSize - 2));
    std::memcpy(g_baudSwitchFrames[0], frame, sizeof frame);
    // Both copies start equal, so loading again discards whatever was patched into the working
    // copy.
    std::memcpy(g_baudSwitchFrames[1], frame, sizeof frame);
    g_frameMagic = magic;

    LoadTimeoutConfig();
}

// Writes only on a difference, so an unchanged choice leaves the file alone. A defaulted 6 is
// written, because the stored value still reads as 0.
void SaveCurrentChipType()
{
    if (StoredChipTypeId() == g_currentChipTypeId) {
        return;
    }
    QSettings s(ChipTypeFilePath(), QSettings::IniFormat);
    s.setValue(QStringLiteral("ChipType/CurrentChipTypeId"), g_currentChipTypeId);
    s.sync();
}

namespace {
// Why the last table load found no table to use; empty when it loaded rows.
QString g_chipTypeTableProblem;

// A missing file has to be caught here: QSettings treats it as an empty one and reports no error.
QString UnreadableTableReason(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        return QStringLiteral("the file does not exist");
    }
    if (!info.isFile() || !info.isReadable()) {
        return QStringLiteral("it is not a readable file");
    }
    return QString();
}
}  // namespace

void LoadChipTypeTable()
{
    g_chipTypeTable.clear();
    const QString path = GetChipTypeTablePath();
    QString reason = UnreadableTableReason(path);
    QSettings s(path, QSettings::IniFormat);
    if (reason.isEmpty() && s.status() != QSettings::NoError) {
        reason = s.status() == QSettings::FormatError ? QStringLiteral("it is not a settings file")
                                                      : QStringLiteral("it cannot be opened");
    }
    // A count of 0 skips the loop after a failure, leaving the table empty rather than holding
    // rows of an earlier load.
    const unsigned count = reason.isEmpty() ? TableRowCount(s) : 0;
    for (unsigned n = 1; n <= count; ++n) {
        const unsigned id = s.value(RowKey("CONFIG_ID", n)).toUInt();
        // A row with no usable id is skipped but its number is not reused: if row 2 of 3 is blank,
        // the keys are 1 and 3.
        if (id == 0) {
            continue;
        }
        ChipTypeInfo info;
        info.configId = static_cast<int>(id);
        info.chipName = s.value(RowKey("CHIP_NAME", n)).toString();
        info.atReset = s.value(RowKey("AT_RESET", n)).toString();
        info.baudRate = s.value(RowKey("BAUND_RATE", n)).toInt();
        info.atResetBaud = s.value(RowKey("AT_RESET_BAUD", n)).toInt();
        g_chipTypeTable.insert(static_cast<int>(n), info);
    }
    if (reason.isEmpty() && g_chipTypeTable.isEmpty()) {
        reason = QStringLiteral("it lists no chip types");
    }
    // Set on every load, so a good load clears the text of an earlier failure.
    g_chipTypeTableProblem = reason.isEmpty() ? QString()
                                              : QStringLiteral("The chip-type table %1 cannot be read: %2.")
                                                    .arg(QDir::toNativeSeparators(path), reason);
}

QString ChipTypeTableProblem()
{
    return g_chipTypeTableProblem;
}

QString ChipIdToName(int id)
{
    const ChipTypeInfo* row = FirstRowWithId(id);
    return row != nullptr ? row->chipName : QString();
}

// Ignores case. An unknown name gives 3, which a caller can't tell from a real match;
// ChipTypeTableProblem tells whether the table was usable at all.
int ChipNameToId(const QString& name)
{
    const QString wanted = name.toLower();
    for (auto it = g_chipTypeTable.cbegin(); it != g_chipTypeTable.cend(); ++it) {
        if (it.value().chipName.toLower() == wanted) {
            return it.value().configId;
        }
    }
    return 3;
}

// Both outputs are always written; an unknown id gives an empty string and 0.
void GetChipAtReset(int id, QString& atReset, int& atResetBaud)
{
    const ChipTypeInfo* row = FirstRowWithId(id);
    atReset = row != nullptr ? row->atReset : QString();
    atResetBaud = row != nullptr ? row->atResetBaud : 0;
}

QString GetChipTypeTablePath()
{
    return platform::JoinPath(GetConfigureDir(), QStringLiteral("config_all_chip_type.ini"));
}

// An id that is not in the table has an empty name, so the folder is then plain "config_".
QString GetChipConfigDir()
{
    return platform::JoinPath(GetConfigureDir(), QStringLiteral("config_") + ChipIdToName(g_currentChipTypeId));
}

QString GetChipSettingPath()
{
    return platform::JoinPath(GetChipConfigDir(), QStringLiteral("config_setting.ini"));
}

// Reads the file afresh instead of using g_chipTypeTable, and keys the result by chip id, not row.
// If an id is repeated, the last row wins, unlike in FirstRowWithId.
ChipAttributeMap LoadChipAttributes()
{
    ChipAttributeMap map;
    QSettings s(GetChipTypeTablePath(), QSettings::IniFormat);
    const unsigned count = TableRowCount(s);
    for (unsigned n = 1; n <= count; ++n) {
        const unsigned id = s.value(RowKey("CONFIG_ID", n)).toUInt();
        if (id == 0) {
            continue;
        }
        bool ok = false;
        // The text is hexadecimal with or without "0x": "3" sets bits 0 and 1, "10" sets bit 4
        // alone. Text that does not parse counts as no attributes.
        uint32_t bits = s.value(RowKey("ATTRIBUTES", n)).toString().toUInt(&ok, 16);
        map.insert(static_cast<int>(id), ok ? bits : 0u);
    }
    return map;
}

bool IsChipAttrBit0Set(const ChipAttributeMap& attributes)
{
    return (attributes.value(g_currentChipTypeId, 0u) & 0x1u) != 0;
}

bool IsChipAttrBit1Set(const ChipAttributeMap& attributes)
{
    return (attributes.value(g_currentChipTypeId, 0u) & 0x2u) != 0;
}

void LoadTimeoutConfig()
{
    const bool slowChip = (g_currentChipTypeId == 4);
    // Chip type 4 gets five times the waiting time of the others: its erase time-out is 10 * 30000
    // = 300000 ms, against 60000 ms.
    g_timeoutFactor = slowChip ? 10 : 2;
    g_eraseTimeoutMs = g_timeoutFactor * 30000;
    g_longWaitTimeoutMs = g_timeoutFactor * 15000;
    g_replyTimeoutMs = g_timeoutFactor * 15000;

    QSettings s(GetChipSettingPath(), QSettings::IniFormat);
    const QString eraseKey = QStringLiteral("erase_config/eraseTimeout");
    // A value in the chip's own settings replaces the computed one as plain milliseconds; the
    // factor is not applied to it.
    if (s.contains(eraseKey)) {
        g_eraseTimeoutMs = s.value(eraseKey).toInt();
    }
    g_shortWaitTimeoutMs = 200;
    g_ymodemStepTimeoutMs = g_timeoutFactor * 2500;
    const QString spiKey = QStringLiteral("erase_config/spiInitTimeout");
    if (s.contains(spiKey)) {
        g_spiInitTimeoutMs = s.value(spiKey).toInt();
    }
}

bool IsWifiChipType(int id)
{
    return InList(id, {3, 4, 5, 7, 12, 13, 16, 17, 18, 19, 29, 30, 31, 32, 38, 39, 40});
}

bool IsChipType13Or31(int id) { return id == 13 || id == 31; }
bool IsZ9ChipType(int id) { return InList(id, {6, 9, 11}); }
bool IsComDfuChipType(int id) { return id == 41 || id == 42; }
// Includes both ids of IsComDfuChipType, so 41 and 42 answer true to both tests and a caller that
// tells them apart must ask the narrower one first.
bool IsDfuChipType(int id) { return InList(id, {10, 14, 20, 35, 36, 37, 41, 42}); }
bool IsUlvoChipType(int id) { return id >= 22 && id <= 27; }

bool UsesDeadbeefMagic()
{
    const int id = g_currentChipTypeId;
    // Id 4 is in the Wi-Fi list yet uses the other magic: 3 and 41 give 0xDEADBEEF, 4 and 6 give
    // 0xF5E6D7C8.
    return (IsWifiChipType(id) && id != 4) || IsComDfuChipType(id);
}
