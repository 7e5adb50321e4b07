#pragma once
// Everything one station of the multi-station window burns with: the opener's options, its checked
// rows, its memory image, the USB identity and the MCU transfer records. A station keeps one copy and
// pushes it into its controller; the window keeps the copy it hands every station.
#include "engine/mcurecords.h"
#include "foundation/records.h"

#include <QList>
#include <QMap>
#include <QString>
#include <cstdint>

namespace BurnDlg {

struct StationSettings {
    int chipType = 3;
    bool autoBurn = true;
    bool reopenCom = false;
    int bootMode = 0;
    int eraseMode = 0;
    bool passiveConnect = false;
    int connectInterval = 10;  // ms
    // The serial values in the order BurnCtrl::SetComParams takes them.
    int baudRate = 0;
    int dataBits = 0;
    int stopBits = 0;
    int parity = 0;
    int flowCtrl = 0;
    int forceReadTime = 0;
    QMap<int, BinFileInfo> binFileMap;
    bool forceReadFlag = false;
    int confirmConnectSleepTimeout = 100;  // ms
    int confirmConnectWaitTimeout = 200;   // ms
    bool independentBurn = false;
    QString burnFilePath;
    bool hideWaitingResult = false;
    int connectTimeout = 0;  // ms; 0 or less waits for the board without limit
    bool timerHandlerMode = false;
    bool resetAfterSuccess = false;
    int ymodemPackageSize = 1024;
    bool switchBaudRateAfterLoader = false;
    bool useMemoryImage = false;
    MemoryImage memoryImage;  // the opener's bytes, borrowed
    UsbDeviceInfo usbDeviceInfo;
    McuConnectParam mcuConnectParam;
    JtagTargetInfo jtagTargetInfo;
    int mcuConnectType = 0;
    ChipIdAddrInfo chipIdAddrInfo;
    QList<uint32_t> expectedChipIds;  // the chosen model's; none: any chip
    uint32_t limitAddress = 0;        // where a burn must stop; 0: the main area's end
    QList<AddrRange> protectAreas;    // what a burn leaves as it is, its erases included
    int mcuChipCode = 0;
    uint32_t infoStartAddress = 0;
    MainAreaInfo mainFlashInfo;
    SramAddrInfo sramAddrInfo;
    bool isCheck = false;  // read back and verify after burning
    bool isRun = false;    // run the image after burning
    QString loaderPath;
    int loaderAddress = 0;
    QString parameterSavePath;
    int parameterSaveValue = 0;
};

}  // namespace BurnDlg
