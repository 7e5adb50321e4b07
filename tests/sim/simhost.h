#pragma once
// A few DFU host steps over the USB service, for driving simulated boards in tests. Deliberately
// plain: every step is one libusb call, and the frames come from a builder of the tests' own.
#include "platform/usb.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace usbsimtest {

constexpr uint8_t kDnload = 1;
constexpr uint8_t kGetStatus = 3;

// magic, length, command, payload, CRC-16/XMODEM (foundation's CRC, not the simulator's).
QByteArray Frame(uint32_t magic, uint16_t command, const QByteArray& payload);
QByteArray Le32(uint32_t v);
QByteArray Le16(uint16_t v);
// A 0x2DD2 frame: address, size, erase size, area, complement.
QByteArray BurnFrame(uint32_t address, uint32_t size, uint32_t eraseSize, uint8_t area = 0);

struct Status {
    int result = 0;  // of the control transfer
    uint8_t status = 0xFF;
    uint32_t pollMs = 0;
    uint8_t state = 0xFF;
};

class Host {
public:
    explicit Host(platform::IUsbBackend& usb);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Opens the first listed device with this vendor id (any when 0); false when none.
    bool OpenFirst(uint16_t vid = 0);
    void Close();
    bool IsOpen() const { return handle_ != nullptr; }
    platform::UsbDeviceHandle* Handle() const { return handle_; }
    int ListCount();  // devices listed now
    uint8_t Address() const { return address_; }
    libusb_device_descriptor Descriptor() const { return descriptor_; }

    int Out(uint8_t request, uint16_t value, const QByteArray& data = QByteArray(), uint16_t interfaceNumber = 0);
    int In(uint8_t request, uint16_t value, QByteArray& data, uint16_t length, uint16_t interfaceNumber = 0);
    int GetDescriptor(uint8_t type, uint8_t index, QByteArray& data, uint16_t length = 255, uint16_t language = 0);
    Status GetStatus(uint16_t interfaceNumber = 0);
    // Sends a block and polls until the device is idle again or in error; the last status.
    Status Block(uint16_t blockNumber, const QByteArray& data, uint16_t interfaceNumber = 0);
    // A whole job: the frame as block 0 of `blockSize` bytes, the image in blocks from 1, the
    // completion packet and the manifestation polls. The last status.
    Status Job(const QByteArray& frame, const QByteArray& image, int blockSize = 4096);

private:
    platform::IUsbBackend& usb_;
    platform::UsbContext* context_ = nullptr;
    platform::UsbDeviceHandle* handle_ = nullptr;
    uint8_t address_ = 0;
    libusb_device_descriptor descriptor_{};
};

}  // namespace usbsimtest
