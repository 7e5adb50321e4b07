#pragma once
// The HID service: lists the HID interfaces present and opens one for reports.
// Linux answers through hidapi (listing) and the hidraw node (reports); tests install a simulated bus.
//
// Report contract, the same for every implementation: byte 0 of every report buffer is the report id,
// for numbered and unnumbered (id 0) reports alike, in both directions.
#include <QByteArray>
#include <QString>
#include <QVector>
#include <cstdint>
#include <memory>

namespace platform {

// What a query of one interface gave. Each query can fail on its own; the flags say which succeeded.
struct HidInterfaceInfo {
    QByteArray path;            // the interface path, also what Open takes
    bool opened = false;        // the interface could be opened for queries; nothing else is known otherwise
    bool productOk = false;
    QString product;            // as long as the device gives it; callers cut it to their limit
    bool attributesOk = false;
    uint16_t vid = 0;
    uint16_t pid = 0;
    bool descriptorOk = false;  // the report descriptor (collection data) could be read
    bool capsOk = false;        // the top-level collection's capabilities could be taken from it
    uint16_t usage = 0;
    uint16_t usagePage = 0;
};

enum class HidListError {
    None,
    SizeQuery,       // the size of the interface list could not be asked for
    ListQuery,       // the interface list itself could not be read
    ListChanged,     // a device came or went while the list was read; ask again
};

class IHidDevice {
public:
    virtual ~IHidDevice() = default;
    // Writes one output report (report[0] is its id). Returns `length` when the report went out,
    // 0 when it did not complete within `timeoutMs`, -1 on an error (the device may have gone).
    virtual int Write(const uint8_t* report, int length, int timeoutMs) = 0;
    // Reads the next input report sent by the device (interrupt pipe) into `buffer`, id at byte 0.
    // Returns its length, 0 when none arrived within `timeoutMs`, -1 on an error.
    virtual int Read(uint8_t* buffer, int length, int timeoutMs) = 0;
    // Asks the device for its current input report; buffer[0] holds the wanted report id on entry.
    // Returns the length of a completed report, 0 when none is available, -1 on an error.
    virtual int GetInputReport(uint8_t* buffer, int length) = 0;
};

// All operations may be called from any thread. Devices are closed when their object is destroyed;
// Write, Read and GetInputReport of one device may run at the same time on different threads.
class IHidBackend {
public:
    virtual ~IHidBackend() = default;
    // Fills `out` with the present interfaces, one record per path, in the system's order.
    virtual HidListError List(QVector<HidInterfaceInfo>& out) = 0;
    // Opens the interface for reports (readWrite) or for queries only. Null when it cannot be opened.
    virtual std::unique_ptr<IHidDevice> Open(const QByteArray& path, bool readWrite) = 0;
};

// The service in force: the injected one, else the system's.
IHidBackend& HidBackend();
// nullptr restores the system's service. The caller keeps ownership and outlives every user.
void SetHidBackend(IHidBackend* backend);

}  // namespace platform
