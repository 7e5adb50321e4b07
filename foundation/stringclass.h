#pragma once
// The 84 user texts shared by controllers, windows and the command line, translated once when the
// instance is built; an instance made before the translator is installed stays English.
#include <QObject>
#include <QString>

namespace MyStringClass {

class StringClass : public QObject {
    Q_OBJECT
public:
    explicit StringClass(QObject* parent = nullptr);
    ~StringClass() override;

    // Member n is text n of the table; read them directly.
    QString noFileSelected; // 0: "No file selected. Please confirm."
    QString comWillDisconnect; // 1: "COM will disconnect and button will disable if you click OK. Are you sure you want to continue?"
    QString connectionLost; // 2: "Connection lost"
    QString failedToOpenFile; // 3: "Failed to open file."
    QString failedToOpenCom; // 4: "Failed to open COM%1. Check whether COM is busy or does not exist."
    QString setResult; // 5: "Set result "
    QString allImagesBurnt; // 6: "All images burnt successfully."
    QString imagesBurnFailed; // 7: "Images burn failed.\n"
    QString startBurning; // 8: "Start burning "
    QString overwriteExistingFile; // 9: "Overwrite existing file."
    QString cmdFailed; // 10: "Cmd failed."
    QString ackFailReturn; // 11: "ACK fail return:%1"
    QString uploadEnd; // 12: "Upload end."
    QString waitConnectSuccessTimeout; // 13: "Wait connect success flag timeout."
    QString disconnectLine; // 14: "Disconnect" + "\r\n"
    QString connectingLine; // 15: "Connecting..." + "\n"
    QString noValidCom; // 16: "No valid COM."
    QString connect; // 17: "Connect"
    QString burnFilesFilterAll; // 18: "Burn Files(*.hbin *.hnv *.bin *.fwpkg *.tlv *.hex *.xml)"
    QString pleaseConnectFirst; // 19: "Please connect first."
    QString burningPleaseWait; // 20: "Burning\u2026Please wait."
    QString pleaseSelectBurnFile; // 21: "Please select burn file."
    QString burnFilesFilterBin; // 22: "Burn Files(*.hbin *.hnv *.bin *.hex);;All Files(*.*)"
    QString recalibrateBoard; // 23: "Recalibrate your board if RadioConfig file is programmed."
    QString comNotOpen; // 24: "COM not open."
    QString busy; // 25: "Embervox is busy. Please wait until it is idle."
    QString configFilesFilter; // 26: "Burn Files(*.txt;*.ini);;All Files(*.*)"
    QString overwriteExistingConfig; // 27: "Overwrite existing config?"
    QString outOfMemory; // 28: "Out of memory."
    QString tooManyImages; // 29: "Too many images: a package holds at most 255." (the format's limit)
    QString crcError; // 30: "CRC error."
    QString tooManyLoaders; // 31: "Too many loaders. Burning will fail."
    QString loadComConfig; // 32: "Load com config?"
    QString invalidPathExits; // 33: "Invalid path exits.\n"
    QString incorrectIpPort; // 34: "Incorrect IP address and port"
    QString programParametersOrReboot; // 35: "Whether to program the parameters or reeboot. If yes, forbid terminating or powering off during the programming process."
    QString parameterError; // 36: "Parameter error. Check the parameters.\n"
    QString failedToOpenFileCheckPath; // 37: "Failed to open file. Check the file path.\n"
    QString efuseIrreversible; // 38: "The EFUSE will be changed irreversibly. Are you sure you want to continue?"
    QString information; // 39: "Information"
    QString settings; // 40: "Settings"
    QString jlinkSettings; // 41: "J-Link Settings"
    QString usbSettings; // 42: "USB Settings"
    QString importConfig; // 43: "Import Config"
    QString saveConfig; // 44: "Save Config"
    QString saveAsConfig; // 45: "Save As Config"
    QString language; // 46: "Language"
    QString error; // 47: "error"
    QString noValidFlashFile; // 48: "No valid flash file."
    QString loadExistingConfig; // 49: "Load existing config?"
    QString burnIntervalMs; // 50: "Burn Interval(MS)"
    QString yes; // 51: "yes"
    QString no; // 52: "no"
    QString outputConfigFile; // 53: "Output config file?"
    QString disconnect; // 54: "Disconnect"
    QString normal; // 55: "normal"
    QString eraseAll; // 56: "erase all"
    QString noErase; // 57: "no erase"
    QString maintenance; // 58: "maintenance"
    QString changeChip; // 59: "Change chip"
    QString about; // 60: "About"
    QString startBurn; // 61: "Start burn"
    QString stopBurn; // 62: "Stop burn"
    QString exportText; // 63: "Export"
    QString stop; // 64: "Stop"
    QString assertText; // 65: "Assert"
    QString failedToReadFile; // 66: "Failed to read the %1 file. Please obtain the file read permission or release the occupation and try again."
    QString fileFormatError; // 67: "%1 file format error, please confirm whether the file is damaged."
    QString failedToOpenFileWrite; // 68: "Failed to open the %1 file. Please obtain file write permission or unoccupy and try again."
    QString failedToReadChipInfo; // 69: "Failed to read the %1 file. The chip information cannot be displayed. Please obtain file read permission or restart the tool after unoccupying it."
    QString fileMissingChipInfo; // 70: "The %1 file does not exist and the chip information cannot be displayed. Please re-decompress the compressed package. If it is still missing, please re-download the release package."
    QString ok; // 71: "OK"
    QString cancel; // 72: "Cancel"
    QString open; // 73: "Open"
    QString close; // 74: "Close"
    QString stopButton; // 75: "Stop"
    QString start; // 76: "Start"
    QString burnIntervalOutOfRange; // 77: "Burn Interval is out of range.The maximum value is 30 and the minimum value is 1."
    QString burnModeUsb; // 78: "Burn mode is USB"
    QString burnModeUart; // 79: "Burn mode is UART"
    QString eraseModeIs; // 80: "Erase mode is %1"
    QString failedToWriteFile; // 81: "Failed to write the %1 file. Please obtain file write permission or unoccupy and try again."
    QString createNewFile; // 82: "Create new file"
    QString saveSplitFile; // 83: "Save spilt file"
};

}  // namespace MyStringClass

// Built before main, so the package routines always warn in English.
extern const MyStringClass::StringClass* const g_stringClass;
