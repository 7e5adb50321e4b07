/*
 * Plays the host end of a USB DFU conversation against whatever backend it is given, and builds
 * the CRC-protected command frames sent over it. A Host owns one backend context and at most one
 * open handle, which the transfer methods use, so OpenFirst must succeed before them. A download
 * runs in layers: Job sends the command frame and image through Block, which pairs each DNLOAD
 * request with GETSTATUS polling. Results travel back as a Status holding the transfer result next
 * to the device's reply.
 */
#include "simhost.h"

#include "foundation/crc.h"

#include <QThread>

namespace usbsimtest {

QByteArray Le32(uint32_t v)
{
    QByteArray b;
    for (int i = 0; i < 4; ++i) {
        b.append(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
    return b;
}

QByteArray Le16(uint16_t v)
{
    return Le32(v).left(2);
}

// The length field counts the whole frame: 4 magic, 2 length, 2 command and 2 CRC bytes make 10,
// plus the payload. A 2-byte payload thus gives 12. The CRC covers everything before itself and
// goes last, low byte first.
QByteArray Frame(uint32_t magic, uint16_t command, const QByteArray& payload)
{
    QByteArray f = Le32(magic) + Le16(static_cast<uint16_t>(10 + payload.size())) + Le16(command) + payload;
    const uint16_t crc = Crc16Xmodem(reinterpret_cast<const uint8_t*>(f.constData()), static_cast<unsigned>(f.size()));
    return f + Le16(crc);
}

QByteArray BurnFrame(uint32_t address, uint32_t size, uint32_t eraseSize, uint8_t area)
{
    QByteArray payload = Le32(address) + Le32(size) + Le32(eraseSize);
    payload.append(static_cast<char>(area));
    // The area byte is followed by its complement, so area 1 is sent as 01 FE.
    payload.append(static_cast<char>(~area & 0xFF));
    return Frame(0xF5E6D7C8, 0x2DD2, payload);
}

Host::Host(platform::IUsbBackend& usb) : usb_(usb)
{
    usb_.Init(&context_);
}

Host::~Host()
{
    // The handle belongs to the context, so it has to be closed before the context is released.
    Close();
    usb_.Exit(context_);
}

// A vid of 0 matches any device. A device that fails to open is passed over and the search goes
// on.
bool Host::OpenFirst(uint16_t vid)
{
    Close();
    platform::UsbDevice** list = nullptr;
    const ssize_t n = usb_.GetDeviceList(context_, &list);
    for (ssize_t i = 0; i < n && handle_ == nullptr; ++i) {
        libusb_device_descriptor d{};
        if (usb_.GetDeviceDescriptor(list[i], &d) != 0 || (vid != 0 && d.idVendor != vid)) {
            continue;
        }
        if (usb_.Open(list[i], &handle_) == 0) {
            descriptor_ = d;
            address_ = usb_.GetDeviceAddress(list[i]);
        } else {
            handle_ = nullptr;
        }
    }
    if (n >= 0) {
        // Freeing with 1 also drops the list's device references; an open handle holds its own,
        // and the address was read beforehand.
        usb_.FreeDeviceList(list, 1);
    }
    return handle_ != nullptr;
}

void Host::Close()
{
    if (handle_ != nullptr) {
        usb_.Close(handle_);
        handle_ = nullptr;
    }
}

int Host::ListCount()
{
    platform::UsbDevice** list = nullptr;
    const ssize_t n = usb_.GetDeviceList(context_, &list);
    if (n >= 0) {
        usb_.FreeDeviceList(list, 1);
    }
    return static_cast<int>(n);
}

int Host::Out(uint8_t request, uint16_t value, const QByteArray& data, uint16_t interfaceNumber)
{
    // The transfer takes a mutable buffer, hence the copy.
    QByteArray copy = data;
    return usb_.ControlTransfer(handle_, 0x21, request, value, interfaceNumber,
                                reinterpret_cast<unsigned char*>(copy.data()), static_cast<uint16_t>(copy.size()), 1000);
}

int Host::In(uint8_t request, uint16_t value, QByteArray& data, uint16_t length, uint16_t interfaceNumber)
{
    data = QByteArray(length, '\0');
    const int r = usb_.ControlTransfer(handle_, 0xA1, request, value, interfaceNumber,
                                       reinterpret_cast<unsigned char*>(data.data()), length, 1000);
    // On an error data ends up empty, while the return value keeps the error code.
    data.resize(r > 0 ? r : 0);
    return r;
}

int Host::GetDescriptor(uint8_t type, uint8_t index, QByteArray& data, uint16_t length, uint16_t language)
{
    data = QByteArray(length, '\0');
    // The type goes in the high byte: type 3, index 2 becomes 0x0302.
    const int r = usb_.ControlTransfer(handle_, 0x80, 6, static_cast<uint16_t>((type << 8) | index), language,
                                       reinterpret_cast<unsigned char*>(data.data()), length, 1000);
    data.resize(r > 0 ? r : 0);
    return r;
}

Status Host::GetStatus(uint16_t interfaceNumber)
{
    Status s;
    QByteArray answer;
    s.result = In(kGetStatus, 0, answer, 6, interfaceNumber);
    if (s.result == 6) {
        s.status = static_cast<uint8_t>(answer[0]);
        // The poll delay is 24 bits, low byte first: 10 27 00 means 10000 ms.
        s.pollMs = static_cast<uint8_t>(answer[1]) | (static_cast<uint8_t>(answer[2]) << 8)
                   | (static_cast<uint32_t>(static_cast<uint8_t>(answer[3])) << 16);
        s.state = static_cast<uint8_t>(answer[4]);
    }
    return s;
}

Status Host::Block(uint16_t blockNumber, const QByteArray& data, uint16_t interfaceNumber)
{
    Status s;
    s.result = Out(kDnload, blockNumber, data, interfaceNumber);
    if (s.result < 0) {
        return s;
    }
    for (int polls = 0; polls < 100; ++polls) {
        s = GetStatus(interfaceNumber);
        // State 5 is dfuDNLOAD-IDLE, ready for the next block, and 10 is dfuERROR. After 100 polls
        // the last status is returned whatever its state.
        if (s.result != 6 || s.state == 5 || s.state == 10) {
            break;
        }
        QThread::msleep(s.pollMs);
    }
    return s;
}

// The zero-padded frame is block 0 and the image follows from block 1. With 1024-byte blocks, 2500
// bytes go out as 1024, 1024 and 452, the last unpadded, and block 4 closes the download.
// blockSize must be positive.
Status Host::Job(const QByteArray& frame, const QByteArray& image, int blockSize)
{
    QByteArray block0 = frame;
    block0.append(QByteArray(blockSize - frame.size(), '\0'));
    Status s = Block(0, block0);
    uint16_t number = 1;
    for (int at = 0; s.state == 5 && at < image.size(); at += blockSize) {
        s = Block(number++, image.mid(at, blockSize));
    }
    if (s.state != 5) {
        return s;
    }
    s.result = Out(kDnload, number);
    if (s.result < 0) {
        return s;
    }
    for (int polls = 0; polls < 100; ++polls) {
        s = GetStatus();
        // States 6 and 7 are the manifestation phase; leaving them, or a failed status request,
        // ends the wait.
        if (s.result != 6 || (s.state != 6 && s.state != 7)) {
            break;
        }
        QThread::msleep(s.pollMs + 1);
    }
    return s;
}

}  // namespace usbsimtest
