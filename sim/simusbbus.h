#pragma once
// A simulated USB bus behind the USB service (platform/usb.h): device models sit at port paths, get a
// new address each time they enumerate, can leave and come back, and every handle or device reference
// taken before a device left fails with LIBUSB_ERROR_NO_DEVICE. Thread-safe; install it with
// platform::SetUsbBackend (or ScopedUsbBackend).
//
// Locking: the bus never calls a device model while it holds its own lock, so a model may call the bus
// (Leave, Return) from inside any of its handlers.
#include "platform/usb.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVector>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace platform::sim {

class SimUsbBus;

// One control request as the device sees it.
struct UsbSetup {
    uint8_t requestType = 0;
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;
    uint16_t length = 0;
};

// A device model. Descriptors are read when the device enumerates and kept for that enumeration, as
// the host's USB stack does; a model that changes them must leave and come back.
class SimUsbDevice {
public:
    virtual ~SimUsbDevice() = default;

    virtual QByteArray DeviceDescriptor() = 0;       // the 18-byte device descriptor
    virtual QList<QByteArray> ConfigDescriptors() = 0;  // each whole configuration, as GET_DESCRIPTOR gives it

    // LIBUSB_SUCCESS or a LIBUSB_ERROR code.
    virtual int Open() { return LIBUSB_SUCCESS; }
    virtual int SetAltSetting(int interfaceNumber, int altSetting);
    // Bytes transferred (into `data` for IN requests), or a LIBUSB_ERROR code (PIPE for a stall).
    virtual int Control(const UsbSetup& setup, uint8_t* data, unsigned int timeoutMs) = 0;
    // A USB reset from the host. LIBUSB_ERROR_NOT_FOUND when the device came back as another device.
    virtual int Reset() { return LIBUSB_SUCCESS; }
    // Called at every device listing, before the bus looks at who is present.
    virtual void BeforeListing() {}
};

class SimUsbBus : public IUsbBackend {
public:
    SimUsbBus();
    ~SimUsbBus() override;
    SimUsbBus(const SimUsbBus&) = delete;
    SimUsbBus& operator=(const SimUsbBus&) = delete;

    // ---- The test's (or the board's) side ---------------------------------------------------------
    // Puts a device at a port path (bus number, hub ports from the root). When `present` it enumerates
    // at once; otherwise it waits for Return.
    void Plug(const std::shared_ptr<SimUsbDevice>& device, uint8_t busNumber, const QVector<uint8_t>& ports,
              bool present = true);
    // Takes the device off the bus for good; its handles and references go stale.
    void Unplug(const SimUsbDevice* device);
    // The device leaves the bus (unplugged, reset, rebooting): handles and references go stale.
    void Leave(const SimUsbDevice* device);
    // The device comes back with a new address once `delayMs` have passed and `afterListings` more
    // device listings have been made (both 0: at once). A device on the bus leaves first.
    void Return(const SimUsbDevice* device, int delayMs = 0, int afterListings = 0);
    bool IsPresent(const SimUsbDevice* device) const;
    uint8_t AddressOf(const SimUsbDevice* device) const;  // 0 when absent
    int EnumerationCount(const SimUsbDevice* device) const;

    // ---- What a test checks after the host is done ------------------------------------------------
    int LiveContexts() const;
    int LiveDeviceReferences() const;
    int OpenHandles() const;
    int LiveConfigDescriptors() const;
    int ListingCount() const;

    // "1-3.2" (bus 1, ports 3 then 2) or "USB(3)USB(2)" (bus 1). False when the text is neither.
    static bool ParsePortPath(const QString& text, uint8_t& busNumber, QVector<uint8_t>& ports);

    // ---- IUsbBackend --------------------------------------------------------------------------------
    int Init(UsbContext** context) override;
    void Exit(UsbContext* context) override;
    ssize_t GetDeviceList(UsbContext* context, UsbDevice*** list) override;
    void FreeDeviceList(UsbDevice** list, int unrefDevices) override;
    int GetDeviceDescriptor(UsbDevice* device, libusb_device_descriptor* descriptor) override;
    int GetConfigDescriptor(UsbDevice* device, uint8_t configIndex, libusb_config_descriptor** config) override;
    void FreeConfigDescriptor(libusb_config_descriptor* config) override;
    int Open(UsbDevice* device, UsbDeviceHandle** handle) override;
    void Close(UsbDeviceHandle* handle) override;
    int ClaimInterface(UsbDeviceHandle* handle, int interfaceNumber) override;
    int ReleaseInterface(UsbDeviceHandle* handle, int interfaceNumber) override;
    int SetInterfaceAltSetting(UsbDeviceHandle* handle, int interfaceNumber, int altSetting) override;
    int ControlTransfer(UsbDeviceHandle* handle, uint8_t requestType, uint8_t request, uint16_t value,
                        uint16_t index, unsigned char* data, uint16_t length, unsigned int timeoutMs) override;
    int ResetDevice(UsbDeviceHandle* handle) override;
    UsbDevice* RefDevice(UsbDevice* device) override;
    void UnrefDevice(UsbDevice* device) override;
    uint8_t GetBusNumber(UsbDevice* device) override;
    uint8_t GetDeviceAddress(UsbDevice* device) override;
    int GetPortNumbers(UsbDevice* device, uint8_t* ports, int length) override;
    const char* ErrorName(int code) override;

private:
    using Clock = std::chrono::steady_clock;
    struct Enumeration;  // descriptors read when the device enumerated
    struct Slot;
    struct DeviceRef;
    struct Handle;
    struct ParsedConfig;

    Slot* FindSlot(const SimUsbDevice* device);
    const Slot* FindSlot(const SimUsbDevice* device) const;
    void LeaveLocked(Slot& slot);
    // Devices whose return is due get their descriptors read (outside the lock) and enumerate.
    void BringBackDue();
    void EnumerateIfStillReturning(const SimUsbDevice* device, const QByteArray& deviceDescriptor,
                                   const QList<QByteArray>& configs);
    uint8_t NextAddressLocked(uint8_t busNumber);
    // The device of a current handle, or null (stale or unknown handle) with the error to return.
    std::shared_ptr<SimUsbDevice> CurrentDeviceLocked(const Handle* handle, int& error) const;
    void UnrefLocked(DeviceRef* ref);

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Slot>> slots_;
    struct ContextToken {};
    std::map<UsbContext*, std::unique_ptr<ContextToken>> contexts_;
    std::map<DeviceRef*, std::unique_ptr<DeviceRef>> refs_;
    std::map<Handle*, std::unique_ptr<Handle>> handles_;
    std::map<UsbDevice**, std::unique_ptr<UsbDevice*[]>> lists_;
    std::map<libusb_config_descriptor*, std::unique_ptr<ParsedConfig>> configs_;
    std::map<uint8_t, uint8_t> lastAddress_;  // per bus number
    int listings_ = 0;
    quint64 nextEnumerationId_ = 1;
};

}  // namespace platform::sim
