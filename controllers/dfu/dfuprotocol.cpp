/*
 * Decodes what a DFU device reports and puts it into words, without touching the bus. The probe
 * uses FindDescriptor to pick the functional descriptor out of a raw list, FromBytes to split it
 * into fields, and GetDfuQuirks and FixDfuMode to allow for devices that depart from the standard.
 * No function keeps state between calls, so their order is free.
 */
#include "controllers/dfu/dfuprotocol.h"

#include <QStringList>

#include <cstring>

DfuFunctionalDescriptor DfuFunctionalDescriptor::FromBytes(const uint8_t* bytes, int length)
{
    // The zeroed copy lets every field be read without a length check; null or empty input gives a
    // descriptor of zeros.
    uint8_t raw[kSize] = {};
    if (bytes != nullptr && length > 0) {
        std::memcpy(raw, bytes, static_cast<size_t>(qMin(length, kSize)));
    }
    DfuFunctionalDescriptor d;
    d.bLength = raw[0];
    d.bDescriptorType = raw[1];
    d.bmAttributes = raw[2];
    d.wDetachTimeOut = static_cast<uint16_t>(raw[3] | (raw[4] << 8));
    // Little-endian: bytes 0x00 0x08 give 0x0800, 2048 bytes.
    d.wTransferSize = static_cast<uint16_t>(raw[5] | (raw[6] << 8));
    d.bcdDFUVersion = static_cast<uint16_t>(raw[7] | (raw[8] << 8));
    return d;
}

QString DfuStateToString(int state)
{
    static const char* const names[] = {"appIDLE",          "appDETACH",     "dfuIDLE",
                                        "dfuDNLOAD-SYNC",   "dfuDNBUSY",     "dfuDNLOAD-IDLE",
                                        "dfuMANIFEST-SYNC", "dfuMANIFEST",   "dfuMANIFEST-WAIT-RESET",
                                        "dfuUPLOAD-IDLE",   "dfuERROR"};
    // The names stand in the order of the state numbers, and kError, 10, is the last index. A new
    // state needs both changed.
    if (state < 0 || state > Dfu::kError) {
        return QStringLiteral("unknown state %1").arg(state);
    }
    return QString::fromLatin1(names[state]);
}

QString DfuStatusToString(int status)
{
    static const char* const texts[] = {
        "No error condition exists.",
        "File is not for use by this device.",
        "File is for this device but fails some vendor-specific tests.",
        "Device is unable to write memory.",
        "Memory erase function failed.",
        "Memory erase check failed.",
        "Memory programing failed.",
        "Failed to verify programmed memory.",
        "Cannot program memory due to received address that is out of range.",
        "Received DFU_DNLOAD with wLength = 0, but the device does not think that it has all data yet.",
        "Device's firmware is corrupt, and cannot return to runtime (non-DFU) operations.",
        "iString indicates a vendor specific error.",
        "Unexpected USB reset signalling detected by device.",
        "Unexpected power on reset detected by device.",
        "An unknown error occurred.",
        "Device stalled an unexpected request.",
    };
    // The table has 16 texts, so 15 is the last index.
    if (status < 0 || status > 15) {
        return QStringLiteral("INVALID");
    }
    return QString::fromLatin1(texts[status]);
}

QString DfuStateLine(const DfuStatus& status)
{
    return QStringLiteral("DFU state(%1) = %2, status(%3) = %4\n")
        .arg(status.bState)
        .arg(DfuStateToString(status.bState))
        .arg(status.bStatus)
        .arg(DfuStatusToString(status.bStatus));
}

// The first match decides, and 0 means no quirk. Some entries also need an exact bcdDevice, so
// another release of the same product gets none.
uint16_t GetDfuQuirks(uint16_t vendor, uint16_t product, uint16_t bcdDevice)
{
    if ((vendor == 0x1d50 || vendor == 0x1457) && product >= 0x5117 && product <= 0x5126) {
        return 0x01;
    }
    if (vendor == 0x16c0 && (product == 0x0762 || product == 0x076b || product == 0x076c)) {
        return 0x01;
    }
    if (vendor == 0x1eaf && product == 0x0003 && bcdDevice == 0x0200) {
        return 0x02;
    }
    if (vendor == 0x0908 && (product == 0x02c4 || product == 0x02c5) && bcdDevice == 0x0000) {
        return 0x01;
    }
    if (vendor == 0x0763 && product == 0x2806) {
        return 0x01;
    }
    if (vendor == 0x0763 && product == 0x0189) {
        // Several bits at once; 0x04 among them is kQuirkRawSerial.
        return 0x1c;
    }
    return 0;
}

// Can turn DFU mode on but never off: without a match the caller's value is returned.
bool FixDfuMode(bool dfuMode, uint16_t dfuVersion, uint8_t protocol, uint16_t vendor, uint16_t product,
                int interfacesInConfiguration)
{
    if (dfuVersion == Dfu::kDfuSeVersion && protocol == 0) {
        return true;
    }
    if (vendor == 0x1fc9 && product == 0x000c && protocol == 1) {
        return true;
    }
    if (vendor == 0x0b0e && protocol == 0 && interfacesInConfiguration == 1) {
        return true;
    }
    return dfuMode;
}

int FindDescriptor(const uint8_t* list, int length, uint8_t type, uint8_t* target, int maxLength, bool* invalid)
{
    if (invalid != nullptr) {
        *invalid = false;
    }
    if (list == nullptr || target == nullptr) {
        return -1;
    }
    int p = 0;
    // The length and type bytes must both lie inside the list before they are read.
    while (p + 2 <= length) {
        const int descriptorLength = list[p];
        // A length of 0 would keep the walk on the same spot forever.
        if (descriptorLength == 0) {
            if (invalid != nullptr) {
                *invalid = true;
            }
            return -1;
        }
        if (list[p + 1] == type) {
            // A descriptor of 9 bytes with 7 left in the list gives 7, so the caller must expect a
            // short copy.
            const int n = qMin(qMin(descriptorLength, maxLength), length - p);
            std::memcpy(target, list + p, static_cast<size_t>(n));
            return n;
        }
        p += descriptorLength;
    }
    return -1;
}

QByteArray FoldUtf16(const uint8_t* payload, int bytes)
{
    QByteArray text;
    // Steps by whole units, so an odd last byte is dropped. Bytes 0x41 0x00 give 'A'; 0x41 0x04
    // give '?'.
    for (int i = 0; i + 1 < bytes; i += 2) {
        text.append(payload[i + 1] == 0 ? static_cast<char>(payload[i]) : '?');
    }
    return text;
}

QString UsbPortPathText(const uint8_t* ports, int count)
{
    QString path;
    for (int i = 0; i < count; ++i) {
        path += QStringLiteral("USB(%1)").arg(ports[i]);
    }
    return path;
}
