#include "platform/hidlinux.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

// The system's service must answer on a machine with or without HID devices.
TEST(LinuxHidBackend, ListsOnePathOnceAndRefusesMissingNodes)
{
    platform::LinuxHidBackend backend;
    QVector<platform::HidInterfaceInfo> interfaces;
    ASSERT_EQ(backend.List(interfaces), platform::HidListError::None);
    QSet<QByteArray> paths;
    for (const platform::HidInterfaceInfo& i : interfaces) {
        EXPECT_FALSE(paths.contains(i.path)) << i.path.constData();
        paths.insert(i.path);
    }
    EXPECT_EQ(backend.Open("/nonexistent/hidraw99", true), nullptr);
    EXPECT_EQ(backend.Open(QByteArray(), false), nullptr);
}

}  // namespace
