#pragma once
// Records the MCU windows, the multi-station burner and the serial library window hand to their
// controller: connection settings, addresses from the chip description and range requests.
#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <cstdint>

struct McuConnectParam {
    QString comName;
    int baudRate = 0;
    int chipCode = 0;
    int i2cRate = 0;
    int spiRate = 0;
    int canBaudRate = 0;
    int i2cParam = 0;
    int debuggerModel = 0;
    int frequency = 0;
};

struct ChipIdAddrInfo {
    uint32_t chipIdAddress = 0;
    uint32_t chipIdSize = 0;
};

// RAM range for the loader, end included.
struct SramAddrInfo {
    uint32_t startAddress = 0;
    uint32_t endAddress = 0;
};

struct MainAreaInfo {
    uint32_t startAddress = 0;
    uint32_t sizeKiB = 0;
};

// One piece of work posted with MSG_EXPORT, MSG_ERASE or MSG_GET_PARAMETER: the sender allocates it
// with new, puts its address in WPARAM, and the controller that receives it deletes it.
struct McuRangeRequest {
    uint32_t address = 0;
    uint32_t length = 0;  // bits for a get-parameter request
    QString text;         // read-back target file, or the information-area name
};

// Half-open address range [start, end), compared unsigned.
struct AddrRange {
    uint32_t start = 0;
    uint32_t end = 0;
};

inline bool operator==(const AddrRange& a, const AddrRange& b)
{
    return a.start == b.start && a.end == b.end;
}

// One named bit field of an MCU parameter or information area.
struct ParameterInfo {
    QString name;
    int bitWidth = 0;        // bits the field takes in the packed area image
    uint32_t value = 0;      // the value to write (description default, decoded, then edited)
    uint32_t readValue = 0;  // the value found on the chip at the first read of the area
    int enableValue = -1;    // the value that means enabled or unprotected; -1 when none
    int reserved = 0;
    bool flag = true;
};

struct ParameterBuff {
    uint32_t address = 0;
    QByteArray data;
    bool flagA = false;
    bool flagB = false;
};

Q_DECLARE_METATYPE(McuConnectParam)
Q_DECLARE_METATYPE(SramAddrInfo)
Q_DECLARE_METATYPE(ParameterInfo)
Q_DECLARE_METATYPE(ParameterBuff)
