#pragma once
// The command line's MCU run. It has no window to choose a model, so the chip's settings file
// (config_mcu/config_setting.ini, group "mcu_command_line") names the model and the choices the MCU
// window would offer; the model's description gives the rest. The run's images follow the window's
// rules: a single plain image goes to the description's target address, and every image leaves out
// the bytes inside the first protect area.
#include "engine/mcurecords.h"
#include "foundation/records.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

namespace EmbervoxSpace {
class BurnCtrlMcu;
}

namespace mcu {

struct HeadlessChoices {
    QString model;
    int transferMethod = 0;
    bool verify = true;
    bool run = false;
    int debuggerModel = 0;
    int frequency = 0;
    int i2cRate = 0;
    int spiRate = 0;
    int canBaudRate = 0;
    // Pauses of the controller set in group "mcu_delays" (by their names without "mcu.", in ms), for
    // benches and tests whose boards need no settling time.
    QHash<QString, int> delays;
};

// The choices of the settings file; false with a user text when the model is missing.
bool ReadHeadlessChoices(const QString& settingsFile, HeadlessChoices& choices, QString& error);

// An image row without the bytes inside [area.start, area.end): the part before the area and the part
// after it, each its own byte range of the file; the row as it is when it misses the area (or its
// numbers do not read).
QList<BinFileInfo> SplitAroundArea(const BinFileInfo& image, const AddrRange& area);

// A HEX file's row becomes the flat image it describes, written to `imagePath` (erased bytes 0xFF
// where no record writes), at the address of its first data record. False with a user text when the
// file cannot be read or is no HEX file.
bool ConvertHexRow(BinFileInfo& row, const QString& imagePath, QString& error);

// Hands the controller the model, connection and file rows of a command-line run (the port and the
// baud rate from the command line), as the MCU window would. False with a user text.
bool ConfigureHeadlessRun(EmbervoxSpace::BurnCtrlMcu& ctrl, int comNumber, int baudRate,
                          const QMap<int, BinFileInfo>& files, QString& error);

}  // namespace mcu
