// The system's USB service: every call reaches libusb. Without USB device nodes (as in a container),
// libusb 1.0.26 still starts and simply lists no device; the DFU search then finds none.
#include "platform/usb.h"
#include "platform/usblibusb.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

TEST(LibusbBackend, IsTheServiceInForceUntilAnotherIsInstalledAndForwardsToLibusb)
{
    platform::IUsbBackend& usb = platform::UsbBackend();
    EXPECT_NE(dynamic_cast<platform::LibusbBackend*>(&usb), nullptr);
    EXPECT_STREQ(usb.ErrorName(LIBUSB_ERROR_ACCESS), "LIBUSB_ERROR_ACCESS");
    EXPECT_STREQ(usb.ErrorName(LIBUSB_ERROR_PIPE), "LIBUSB_ERROR_PIPE");

    platform::UsbContext* context = nullptr;
    const int r = usb.Init(&context);
    if (r != LIBUSB_SUCCESS) {
        // Some libusb builds refuse to start without USB: the host reports the name of the error.
        EXPECT_STRNE(usb.ErrorName(r), "**UNKNOWN**");
        return;
    }
    platform::UsbDevice** list = nullptr;
    const ssize_t n = usb.GetDeviceList(context, &list);
    ASSERT_GE(n, 0);
    if (!QFileInfo::exists(QStringLiteral("/dev/bus/usb"))) {
        EXPECT_EQ(n, 0);
    }
    for (ssize_t i = 0; i < n; ++i) {
        libusb_device_descriptor d{};
        EXPECT_EQ(usb.GetDeviceDescriptor(list[i], &d), 0);
        EXPECT_NE(usb.GetBusNumber(list[i]), 0);
    }
    usb.FreeDeviceList(list, 1);
    usb.Exit(context);
}

}  // namespace
