#include "platform/hidlinux.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include <cerrno>
#include <fcntl.h>
#include <hidapi.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <vector>

namespace platform {
namespace {

// hidapi's hidraw back end keeps global state (its init flag, udev context and last-error strings):
// one listing at a time in the process.
QMutex g_enumerateMutex;

// True when the report descriptor declares report ids, so the device's reports carry their id in
// front of the data. Only short items can hold a Report ID (global item, tag 8).
bool DescriptorUsesReportIds(const uint8_t* d, int size)
{
    int i = 0;
    while (i < size) {
        const uint8_t prefix = d[i];
        if (prefix == 0xFE) {  // long item: prefix, data size, tag, data
            if (i + 1 >= size) {
                break;
            }
            i += 3 + d[i + 1];
            continue;
        }
        static const int kDataSizes[4] = {0, 1, 2, 4};
        if ((prefix & 0xFC) == 0x84) {
            return true;
        }
        i += 1 + kDataSizes[prefix & 0x03];
    }
    return false;
}

bool ReadUsesReportIds(int fd)
{
    int size = 0;
    if (::ioctl(fd, HIDIOCGRDESCSIZE, &size) < 0 || size <= 0) {
        return false;
    }
    hidraw_report_descriptor desc{};
    desc.size = static_cast<uint32_t>(qMin(size, HID_MAX_DESCRIPTOR_SIZE));
    if (::ioctl(fd, HIDIOCGRDESC, &desc) < 0) {
        return false;
    }
    return DescriptorUsesReportIds(desc.value, static_cast<int>(desc.size));
}

// 1 when the node is ready for `events`, 0 when it was not within `timeoutMs`, -1 on an error.
int WaitReady(int fd, short events, int timeoutMs)
{
    pollfd p{fd, events, 0};
    const int ready = ::poll(&p, 1, timeoutMs);
    if (ready == 0) {
        return 0;
    }
    return (ready < 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) ? -1 : 1;
}

class HidrawDevice : public IHidDevice {
public:
    explicit HidrawDevice(int fd) : fd_(fd), numbered_(ReadUsesReportIds(fd)) {}
    ~HidrawDevice() override { ::close(fd_); }
    HidrawDevice(const HidrawDevice&) = delete;
    HidrawDevice& operator=(const HidrawDevice&) = delete;

    // hidraw takes the report id in byte 0 for every report (0 for devices without ids) and writes
    // synchronously; the kernel bounds the transfer with its own USB time-out.
    int Write(const uint8_t* report, int length, int timeoutMs) override
    {
        if (report == nullptr || length <= 0) {
            return -1;
        }
        const int ready = WaitReady(fd_, POLLOUT, timeoutMs);
        if (ready <= 0) {
            return ready;
        }
        const ssize_t n = ::write(fd_, report, static_cast<size_t>(length));
        if (n == length) {
            return length;
        }
        return (n < 0 && errno == ETIMEDOUT) ? 0 : -1;
    }

    int Read(uint8_t* buffer, int length, int timeoutMs) override
    {
        if (buffer == nullptr || length <= 1) {
            return -1;
        }
        const int ready = WaitReady(fd_, POLLIN, timeoutMs);
        if (ready <= 0) {
            return ready;
        }
        // Reports of a device without ids come without their id byte: put the 0 in front.
        uint8_t* target = numbered_ ? buffer : buffer + 1;
        const int room = numbered_ ? length : length - 1;
        const ssize_t n = ::read(fd_, target, static_cast<size_t>(room));
        if (n < 0) {
            return errno == EAGAIN ? 0 : -1;
        }
        if (numbered_) {
            return static_cast<int>(n);
        }
        buffer[0] = 0;
        return static_cast<int>(n) + 1;
    }

    // The kernel keeps the report id in byte 0 of the answer, numbered or not.
    int GetInputReport(uint8_t* buffer, int length) override
    {
        if (buffer == nullptr || length <= 0) {
            return -1;
        }
        const int n = ::ioctl(fd_, HIDIOCGINPUT(length), buffer);
        if (n >= 0) {
            return n;
        }
        return (errno == ETIMEDOUT || errno == EAGAIN) ? 0 : -1;
    }

private:
    const int fd_;
    const bool numbered_;
};

}  // namespace

HidListError LinuxHidBackend::List(QVector<HidInterfaceInfo>& out)
{
    out.clear();
    QMutexLocker lock(&g_enumerateMutex);
    if (hid_init() != 0) {
        return HidListError::ListQuery;
    }
    hid_device_info* all = hid_enumerate(0, 0);
    // hidraw reports every top-level collection of a node under the same path: the first one is kept,
    // as the node is what gets opened.
    QSet<QByteArray> seen;
    for (hid_device_info* d = all; d != nullptr; d = d->next) {
        if (d->path == nullptr) {
            continue;
        }
        const QByteArray path(d->path);
        if (seen.contains(path)) {
            continue;
        }
        seen.insert(path);
        HidInterfaceInfo info;
        info.path = path;
        info.opened = ::access(d->path, F_OK) == 0;
        if (d->product_string != nullptr) {
            info.productOk = true;
            info.product = QString::fromWCharArray(d->product_string);
        }
        info.attributesOk = true;
        info.vid = d->vendor_id;
        info.pid = d->product_id;
        info.descriptorOk = true;
        info.capsOk = true;
        info.usage = d->usage;
        info.usagePage = d->usage_page;
        out.append(info);
    }
    hid_free_enumeration(all);
    return HidListError::None;
}

std::unique_ptr<IHidDevice> LinuxHidBackend::Open(const QByteArray& path, bool readWrite)
{
    if (path.isEmpty()) {
        return nullptr;
    }
    const int flags = (readWrite ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC;
    const int fd = ::open(path.constData(), flags);
    if (fd < 0) {
        return nullptr;
    }
    return std::make_unique<HidrawDevice>(fd);
}

}  // namespace platform
