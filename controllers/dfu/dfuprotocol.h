#pragma once
// The USB DFU 1.1 pieces the host reads and names: the functional descriptor, the status answer, the
// state and status texts, the device quirks, and the helpers that read descriptor lists and string
// descriptors. Pure functions, no USB access.
#include <QByteArray>
#include <QString>

#include <cstdint>

namespace Dfu {

// Class requests.
constexpr uint8_t kDetach = 0;
constexpr uint8_t kDnload = 1;
constexpr uint8_t kGetStatus = 3;
constexpr uint8_t kClrStatus = 4;
constexpr uint8_t kAbort = 6;
constexpr uint8_t kRequestOut = 0x21;
constexpr uint8_t kRequestIn = 0xA1;

// Descriptor types and the DFU interface class.
constexpr uint8_t kFunctionalDescriptorType = 0x21;
constexpr uint8_t kInterfaceClass = 0xFE;
constexpr uint8_t kInterfaceSubClass = 0x01;
constexpr uint8_t kRuntimeProtocol = 1;
constexpr uint8_t kDfuModeProtocol = 2;
constexpr uint16_t kDfuSeVersion = 0x011a;

// States.
constexpr uint8_t kAppIdle = 0;
constexpr uint8_t kAppDetach = 1;
constexpr uint8_t kIdle = 2;
constexpr uint8_t kDnloadSync = 3;
constexpr uint8_t kDnBusy = 4;
constexpr uint8_t kDnloadIdle = 5;
constexpr uint8_t kManifestSync = 6;
constexpr uint8_t kManifest = 7;
constexpr uint8_t kManifestWaitReset = 8;
constexpr uint8_t kUploadIdle = 9;
constexpr uint8_t kError = 10;

constexpr uint8_t kStatusOk = 0;
constexpr uint8_t kStatusUnknown = 14;

// Quirk bits.
constexpr uint16_t kQuirkPollTimeout = 0x01;  // the device's poll time is wrong: wait 5 ms
constexpr uint16_t kQuirkForceVersion = 0x02;  // report DFU version 1.1
constexpr uint16_t kQuirkRawSerial = 0x04;     // the serial number string is raw bytes

constexpr uint8_t kWillDetach = 0x08;  // bmAttributes: the device detaches by itself

}  // namespace Dfu

// The DFU functional descriptor, 9 bytes little-endian.
struct DfuFunctionalDescriptor {
    uint8_t bLength = 0;
    uint8_t bDescriptorType = 0;
    uint8_t bmAttributes = 0;
    uint16_t wDetachTimeOut = 0;
    uint16_t wTransferSize = 0;
    uint16_t bcdDFUVersion = 0;

    static constexpr int kSize = 9;
    // The fields of up to 9 bytes; bytes that did not come stay 0.
    static DfuFunctionalDescriptor FromBytes(const uint8_t* bytes, int length);
};

// One DFU_GETSTATUS answer.
struct DfuStatus {
    uint8_t bStatus = 0;
    uint32_t bwPollTimeout = 0;
    uint8_t bState = 0;
};

QString DfuStateToString(int state);
QString DfuStatusToString(int status);
// "DFU state(%u) = %s, status(%u) = %s\n"
QString DfuStateLine(const DfuStatus& status);

uint16_t GetDfuQuirks(uint16_t vendor, uint16_t product, uint16_t bcdDevice);

// Whether an alternate setting counts as DFU mode: protocol 2, or one of the devices that report
// another protocol in DFU mode.
bool FixDfuMode(bool dfuMode, uint16_t dfuVersion, uint8_t protocol, uint16_t vendor, uint16_t product,
                int interfacesInConfiguration);

// Copies the first descriptor of `type` of the list (its bLength, at most `maxLength` and at most what
// is left of the list) into `target`; the bytes copied, or -1 when there is none. A descriptor with
// bLength 0 ends the walk with -1 and sets `invalid`.
int FindDescriptor(const uint8_t* list, int length, uint8_t type, uint8_t* target, int maxLength,
                   bool* invalid = nullptr);

// A UTF-16LE string payload folded to 8-bit text: each unit gives its low byte, or '?' when its high
// byte is not 0.
QByteArray FoldUtf16(const uint8_t* payload, int bytes);

// "USB(a)USB(b)..." of the hub ports from the root; empty without ports.
QString UsbPortPathText(const uint8_t* ports, int count);
