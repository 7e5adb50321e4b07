// The window factory: the family of every chip-type id in first-match order, the creators it calls,
// and no window where a family's window is not registered.
#include "windows_wifi/wifi_fixtures.h"

#include "mainwindow/burndlg.h"
#include "mainwindow/burndlgfactory.h"
#include "windows/wifi/wifiwindowregistration.h"

#include <QList>
#include <algorithm>
#include <QPair>
#include <initializer_list>
#include <memory>

namespace {

// These are the families other than Wifi. The second test expects none of them to be registered
// when it starts, so a test that registers them has to take them out again.
const WindowKind kLaterKinds[] = {WindowKind::Z9,  WindowKind::JLink, WindowKind::ComDfu,
                                  WindowKind::Dfu, WindowKind::Mcu,   WindowKind::Ulvo};

// The sets as the families define them, written out apart from the product's predicates.
WindowKind ExpectedKind(int id)
{
    auto in = [id](std::initializer_list<int> ids) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
    if (in({3, 4, 5, 7, 12, 13, 16, 17, 18, 19, 29, 30, 31, 32, 38, 39, 40})) {
        return WindowKind::Wifi;
    }
    if (in({6, 9, 11})) {
        return WindowKind::Z9;
    }
    if (in({8, 15, 33})) {
        return WindowKind::JLink;
    }
    // The id lists in this function do not overlap, so the order of the checks has no effect here.
    // 41 stands under ComDfu alone, which states the outcome of the product's first-match rule and
    // not its sets.
    if (in({41, 42})) {
        return WindowKind::ComDfu;
    }
    if (in({10, 14, 20, 35, 36, 37})) {
        return WindowKind::Dfu;
    }
    if (id == 28) {
        return WindowKind::Mcu;
    }
    if (id >= 22 && id <= 27) {
        return WindowKind::Ulvo;
    }
    // Ids below 3 and above 42 end here, and so do the gaps 21 and 34.
    return WindowKind::None;
}

// Puts a recording creator in for every family, the Wi-Fi window included; takes them out again.
class RecordingWindowCreators {
public:
    RecordingWindowCreators()
    {
        for (WindowKind kind : kAllKinds) {
            // The lambda keeps a pointer to this object, so a registration must not outlive it.
            // The factory only sees the returned window; the kind and id it asked for are recorded
            // in calls.
            BurnDlgFactory::RegisterCreator(kind, [this, kind](int chipType) -> BurnDlg::BurnDlg* {
                calls << qMakePair(kind, chipType);
                made = new BurnDlg::BurnDlg(nullptr);
                return made;
            });
        }
    }
    // Without this, a later CreateBurnDlg in the same process would call a lambda whose recorder
    // is gone. It removes the Wifi creator too, so a later test that needs that window has to
    // register it again.
    ~RecordingWindowCreators()
    {
        for (WindowKind kind : kAllKinds) {
            BurnDlgFactory::UnregisterCreator(kind);
        }
    }
    // A copy would not own the registrations, which point at the first object, yet its destructor
    // would remove them.
    RecordingWindowCreators(const RecordingWindowCreators&) = delete;
    RecordingWindowCreators& operator=(const RecordingWindowCreators&) = delete;

    QList<QPair<WindowKind, int>> calls;
    // Not owned: the test's unique_ptr deletes the window, after which this pointer dangles until
    // it is reset.
    BurnDlg::BurnDlg* made = nullptr;

private:
    static constexpr WindowKind kAllKinds[] = {WindowKind::Wifi,   WindowKind::Z9,  WindowKind::JLink,
                                               WindowKind::ComDfu, WindowKind::Dfu, WindowKind::Mcu,
                                               WindowKind::Ulvo};
};

TEST(WindowFactory, EveryIdGetsItsFamilysWindowInFirstMatchOrder)
{
    testsupport::TempAppDir appDir;
    RecordingWindowCreators creators;
    BurnDlgFactory factory;
    // The range runs past both ends of the known ids, so negative and large ids are shown to give
    // no window.
    for (int id = -1; id <= 130; ++id) {
        const WindowKind expected = ExpectedKind(id);
        EXPECT_EQ(WindowKindFor(id), expected) << id;
        creators.calls.clear();
        // Reset for each id, so that a pointer left from the window before cannot take part in the
        // comparison below.
        creators.made = nullptr;
        const std::unique_ptr<BurnDlg::BurnDlg> window(factory.CreateBurnDlg(id));
        if (expected == WindowKind::None) {
            EXPECT_EQ(window, nullptr) << id;
            EXPECT_TRUE(creators.calls.isEmpty()) << id;
            continue;
        }
        // This must stop the test, since first() on an empty list is not allowed.
        ASSERT_EQ(creators.calls.size(), 1) << id;
        EXPECT_EQ(creators.calls.first(), qMakePair(expected, id)) << id;
        EXPECT_EQ(window.get(), creators.made) << id;
        EXPECT_EQ(window->parent(), nullptr) << id;
    }
    for (int id : {21, 34, 99, 0, 43}) {
        EXPECT_EQ(WindowKindFor(id), WindowKind::None) << id;
    }
    EXPECT_EQ(WindowKindFor(41), WindowKind::ComDfu);  // the DFU set holds it too; the earlier row wins
    EXPECT_TRUE(BurnDlgFactory::IsWifiBurnDlgChipType(40));
    EXPECT_FALSE(BurnDlgFactory::IsWifiBurnDlgChipType(6));
    // As a 32-bit unsigned value -3 is 4294967293, which must not pass as a small id.
    EXPECT_FALSE(BurnDlgFactory::IsWifiBurnDlgChipType(0xFFFFFFFDu));  // -3 taken unsigned
}

TEST(WindowFactory, TheWifiWindowIsBuiltInAndUnregisteredFamiliesGiveNoWindow)
{
    wifitest::WifiAppDir appDir{3};
    wifitest::RecordingCreators controllers;
    // Registered explicitly, because RecordingWindowCreators removes the Wifi creator when it goes
    // away and the tests share one process.
    BurnDlg::RegisterWifiWindow();
    for (WindowKind kind : kLaterKinds) {
        EXPECT_FALSE(BurnDlgFactory::IsRegistered(kind)) << WindowKindName(kind).toStdString();
    }
    EXPECT_TRUE(BurnDlgFactory::IsRegistered(WindowKind::Wifi));
    BurnDlgFactory factory;
    // One id from each later family in the order Z9, JLink, ComDfu, Dfu, Mcu, Ulvo, followed by 21
    // and 99, which belong to none.
    for (int id : {6, 8, 41, 20, 28, 22, 21, 99}) {
        EXPECT_EQ(std::unique_ptr<BurnDlg::BurnDlg>(factory.CreateBurnDlg(id)), nullptr) << id;
    }
    const std::unique_ptr<BurnDlg::BurnDlg> window(factory.CreateBurnDlg(3));
    ASSERT_NE(window, nullptr);
    EXPECT_NE(qobject_cast<BurnDlg::WifiBurnDlg*>(window.get()), nullptr);
    // value(0) gives 0 when nothing was requested, so a missing controller fails the check and
    // does not crash.
    EXPECT_EQ(controllers.requested.value(0), 3);

    // An empty registration takes a family out, and so does unregistering; registering brings it back.
    BurnDlgFactory::RegisterCreator(WindowKind::Wifi, nullptr);
    EXPECT_FALSE(BurnDlgFactory::IsRegistered(WindowKind::Wifi));
    EXPECT_EQ(std::unique_ptr<BurnDlg::BurnDlg>(factory.CreateBurnDlg(3)), nullptr);
    BurnDlg::RegisterWifiWindow();
    EXPECT_TRUE(BurnDlgFactory::IsRegistered(WindowKind::Wifi));
    BurnDlgFactory::UnregisterCreator(WindowKind::Wifi);
    EXPECT_FALSE(BurnDlgFactory::IsRegistered(WindowKind::Wifi));
    EXPECT_EQ(std::unique_ptr<BurnDlg::BurnDlg>(factory.CreateBurnDlg(3)), nullptr);
}

}  // namespace
