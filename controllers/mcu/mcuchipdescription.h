#pragma once
// An MCU model as the folder "config_mcu" of the configure folder describes it: the chip list
// (config/config.ini: the model's chip code, its description file, the chip ids that name it) and the
// model's description file (loader, SRAM, main area, debugger files, chip id place, erase base,
// protect areas). Numbers marked hexadecimal take an optional "0x"; text that does not parse gives 0.
#include "engine/mcurecords.h"
#include "foundation/records.h"

#include <QList>
#include <QString>

#include <cstdint>

struct McuModelDescription {
    QString model;
    int chipCode = 0;
    QString descriptionFile;      // absolute
    QString loaderPath;           // absolute, empty when the description names none
    uint32_t loaderAddress = 0;
    SramAddrInfo sram;
    uint32_t targetAddress = 0;   // where a single plain image goes
    MainAreaInfo mainArea;
    uint32_t infoStartAddress = 0;
    bool isMultiFileBurn = false;
    JtagTargetInfo jtagFiles;     // the texts of group JTAGInfo as written
    ChipIdAddrInfo chipId;
    int eraseBaseNum = 1;         // 0, missing or not a number gives 1
    uint32_t parameterStartAddress = 0;
    // The protect-area texts: first start, first end, second start, second end (hexadecimal).
    QString protectAreaTexts[4];
    QList<uint32_t> chipIds;      // the ids of group chipIdToChipName that name this model
};

namespace McuChipDescription {

// [configure]/config_mcu
QString ConfigFolder();
// Base-16 text with an optional "0x"; 0 when it does not parse.
uint32_t HexValue(const QString& text);

// Reads `model` (its name as config.ini's chip list shows it); false with a user text when the chip
// list, the model or its description cannot be read. A model's per-model save file
// (config/<model>_save.ini), when it holds protect areas, replaces the description's.
bool Load(const QString& model, McuModelDescription& description, QString& error);

// The chip ids that name `model` in the chip list's group chipIdToChipName: what its chip answers to
// the chip id request. None when the list cannot be read or names no id for it (the automatic model).
QList<uint32_t> ChipIds(const QString& model);

// The debugger files as the controller takes them: the text parameter file below JTAG/target, the ELF
// files below JTAG, the target files as written.
JtagTargetInfo ControllerJtagInfo(const McuModelDescription& description);

// The protect areas as [start, end) ranges, in order; none when the first start text is empty.
QList<AddrRange> ProtectAreas(const McuModelDescription& description);

}  // namespace McuChipDescription
