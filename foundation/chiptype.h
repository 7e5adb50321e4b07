#pragma once
// The chip-type id decides the window, the controller, the frame magic and the time-outs.
#include <QMap>
#include <QString>
#include <cstdint>

struct ChipTypeInfo {
    int configId = 0;
    int baudRate = 0;
    QString chipName;
    QString atReset;
    int atResetBaud = 0;
};

using ChipAttributeMap = QMap<int, uint32_t>;

constexpr int kBaudSwitchFrameSize = 18;
constexpr int kMaxChipTypeRows = 100;

extern int g_currentChipTypeId;
extern QMap<int, ChipTypeInfo> g_chipTypeTable;  // keyed by row number of the table file
extern uint32_t g_frameMagic;
// [0] keeps the start-up defaults, [1] is the working copy the windows patch.
extern uint8_t g_baudSwitchFrames[2][kBaudSwitchFrameSize];

extern int g_timeoutFactor;
extern int g_eraseTimeoutMs;
extern int g_longWaitTimeoutMs;
extern int g_replyTimeoutMs;
extern int g_ymodemStepTimeoutMs;
extern int g_normalStepTimeoutMs;
extern int g_spiInitTimeoutMs;
extern int g_shortWaitTimeoutMs;

void LoadCurrentChipType();
void SaveCurrentChipType();
void LoadChipTypeTable();
// Why the table that LoadChipTypeTable read cannot be used ("The chip-type table <path> cannot be
// read: <reason>."): missing, not a readable file, not a settings file, or listing no chip type. Every
// chip name then reads as the default chip type, so a run chosen by name would drive the wrong
// family. Empty when the table loaded rows.
QString ChipTypeTableProblem();
QString ChipIdToName(int id);
int ChipNameToId(const QString& name);
void GetChipAtReset(int id, QString& atReset, int& atResetBaud);
// "config_all_chip_type.ini" in the settings folder: the chip-type table and the language switch.
QString GetChipTypeTablePath();
// The per-chip folder: settings folder + "config_" + chip name of the current chip type.
QString GetChipConfigDir();
QString GetChipSettingPath();
ChipAttributeMap LoadChipAttributes();
bool IsChipAttrBit0Set(const ChipAttributeMap& attributes);
bool IsChipAttrBit1Set(const ChipAttributeMap& attributes);
void LoadTimeoutConfig();

bool IsWifiChipType(int id);
bool IsChipType13Or31(int id);
bool IsZ9ChipType(int id);
bool IsComDfuChipType(int id);
bool IsDfuChipType(int id);
bool IsUlvoChipType(int id);
bool UsesDeadbeefMagic();
