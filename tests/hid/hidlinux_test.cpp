#include "platform/hidlinux.h"

#include <QSet>

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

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

// Windows and stations list devices from their own threads at once; the library underneath keeps
// global state, so every listing must still succeed and agree (the sanitizer builds see a clash).
TEST(LinuxHidBackend, ListingsFromManyThreadsAtOnceAllSucceedAndAgree)
{
    platform::LinuxHidBackend backend;
    QVector<platform::HidInterfaceInfo> reference;
    ASSERT_EQ(backend.List(reference), platform::HidListError::None);
    std::atomic<int> failures{0};
    std::atomic<int> disagreements{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                QVector<platform::HidInterfaceInfo> out;
                if (backend.List(out) != platform::HidListError::None) {
                    ++failures;
                } else if (out.size() != reference.size()) {
                    ++disagreements;
                }
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(disagreements.load(), 0);
}

}  // namespace
