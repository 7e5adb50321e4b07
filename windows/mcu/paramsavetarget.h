#pragma once
// Where the parameter dialog may put a parameter image. The image replaces its target whole, so files
// the tool itself reads or keeps are refused: the chip description and chip list, the model's save and
// choices files, the converted HEX image of a burn and the controllers' read-back scratch files.
#include <QString>
#include <QStringList>

namespace McuParamSaveTarget {

// The folder of the MCU configuration, <configure>/config_mcu.
QString McuConfigDir();
// The file offered until the user picks one: <configure>/config_mcu/temp/parameter.bin.
QString DefaultPath();

// The tool's own files for the open description and model.
QStringList ReservedFiles(const QString& descriptionPath, const QString& chipModelName);

// True when `path` names one of `reserved` (after resolving links and "..") or a scratch file: a
// read-back file ("uploadFileTemp*" or "Readback*" in config_mcu/temp) or any file in the folder of a
// window's or a controller's own files there (foundation/runscratch.h).
bool IsReserved(const QString& path, const QStringList& reserved);

}  // namespace McuParamSaveTarget
