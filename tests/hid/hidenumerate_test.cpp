/*
 * Checks how enumeration fills a map, keyed by device path, from a simulated HID bus. The fixture
 * installs the bus as the backend; a test adds devices, sets which queries work or queues list
 * errors, and then calls EnumerateHidDevices. An empty text means success, otherwise the text
 * names the failed step. The map belongs to the caller and keeps its entries from one call to the
 * next.
 */
#include "foundation/hidenumerate.h"
#include "sim/simhid.h"

#include <gtest/gtest.h>

#include <memory>

using platform::HidListError;
using platform::SimHidBackend;
using platform::SimHidDevice;

namespace {

class HidEnumerate : public ::testing::Test {
protected:
    // The returned pointer lets a test change the device after it is on the bus, for example to
    // make it vanish.
    std::shared_ptr<SimHidDevice> AddDevice(const char* path, uint16_t vid, uint16_t pid, uint16_t page,
                                            uint16_t usage, const QString& product)
    {
        auto d = std::make_shared<SimHidDevice>(QByteArray(path), vid, pid, page, usage, product);
        bus.Add(d);
        return d;
    }

    // Declared before the installer, so the bus exists when its address is taken and is destroyed
    // only after the installer is gone.
    SimHidBackend bus;
    platform::ScopedHidBackend installed{&bus};
};

TEST_F(HidEnumerate, NoDeviceGivesNoEntryAndNoError)
{
    HidDeviceMap map;
    EXPECT_EQ(EnumerateHidDevices(map), QString());
    EXPECT_TRUE(map.isEmpty());
}

TEST_F(HidEnumerate, FieldsFollowTheQueriesThatWorked)
{
    // The five flags before listed go to SetQueryable; the members from listed on are the expected
    // result. Only a failed open or descriptor query keeps a device out of the map. The other
    // failures just leave their own fields at 0 or empty, so without caps only page and usage are
    // 0.
    struct Case {
        const char* path;
        bool opened, product, attributes, descriptor, caps;
        bool listed;
        int vid, pid, page, usage;
        const char* name;
    };
    const Case cases[] = {
        {"/dev/a-all", true, true, true, true, true, true, 0x1234, 0x5678, 0xFF00, 1, "Dongle"},
        {"/dev/b-unopenable", false, true, true, true, true, false, 0, 0, 0, 0, ""},
        {"/dev/c-no-descriptor", true, true, true, false, true, false, 0, 0, 0, 0, ""},
        {"/dev/d-no-product", true, false, true, true, true, true, 0x1234, 0x5678, 0xFF00, 1, ""},
        {"/dev/e-no-attributes", true, true, false, true, true, true, 0, 0, 0xFF00, 1, "Dongle"},
        {"/dev/f-no-caps", true, true, true, true, false, true, 0x1234, 0x5678, 0, 0, "Dongle"},
        {"/dev/g-nothing-but-descriptor", true, false, false, true, false, true, 0, 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        // All devices offer the same values, so a 0 or an empty name in the result can come only
        // from a query that failed.
        AddDevice(c.path, 0x1234, 0x5678, 0xFF00, 1, QStringLiteral("Dongle"))
            ->SetQueryable(c.opened, c.product, c.attributes, c.descriptor, c.caps);
    }
    HidDeviceMap map;
    // One call covers all the cases, so a device that cannot be queried must not hide the others.
    ASSERT_EQ(EnumerateHidDevices(map), QString());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const QString key = QString::fromUtf8(c.path);
        ASSERT_EQ(map.contains(key), c.listed);
        if (!c.listed) {
            continue;
        }
        const UsbDeviceInfo info = map.value(key);
        EXPECT_EQ(info.vid, c.vid);
        EXPECT_EQ(info.pid, c.pid);
        EXPECT_EQ(info.usagePage, c.page);
        EXPECT_EQ(info.usage, c.usage);
        EXPECT_EQ(info.productName, QString::fromUtf8(c.name));
        EXPECT_TRUE(info.devicePathId.isEmpty());
        EXPECT_TRUE(info.usbLocation.isEmpty());
    }
}

TEST_F(HidEnumerate, ProductNameIsCutAt127CharactersAndAtAnEmbeddedNul)
{
    // The limit is inclusive: 200 characters are cut to 127, while the name of exactly 127 comes
    // through whole.
    AddDevice("/dev/long", 1, 2, 3, 4, QString(200, QLatin1Char('x')));
    // Joining the NUL as a QChar gives a string of seven characters, so there really is text
    // behind it to cut off.
    AddDevice("/dev/nul", 1, 2, 3, 4, QStringLiteral("abc") + QChar(0) + QStringLiteral("def"));
    AddDevice("/dev/exact", 1, 2, 3, 4, QString(127, QLatin1Char('y')));
    HidDeviceMap map;
    ASSERT_EQ(EnumerateHidDevices(map), QString());
    EXPECT_EQ(map.value(QStringLiteral("/dev/long")).productName, QString(127, QLatin1Char('x')));
    EXPECT_EQ(map.value(QStringLiteral("/dev/nul")).productName, QStringLiteral("abc"));
    EXPECT_EQ(map.value(QStringLiteral("/dev/exact")).productName, QString(127, QLatin1Char('y')));
}

TEST_F(HidEnumerate, ListThatChangesWhileReadIsAskedForAgain)
{
    AddDevice("/dev/hidraw0", 1, 2, 3, 4, QStringLiteral("p"));
    // The two queued errors answer the first two list requests and the third succeeds, hence the
    // count of 3.
    bus.QueueListErrors({HidListError::ListChanged, HidListError::ListChanged});
    HidDeviceMap map;
    EXPECT_EQ(EnumerateHidDevices(map), QString());
    EXPECT_EQ(bus.ListCount(), 3);
    EXPECT_TRUE(map.contains(QStringLiteral("/dev/hidraw0")));
}

TEST_F(HidEnumerate, ListThatNeverSettlesEndsWithTheListError)
{
    QList<HidListError> unsettled;
    for (int i = 0; i < 100; ++i) {
        unsettled.append(HidListError::ListChanged);
    }
    bus.QueueListErrors(unsettled);
    HidDeviceMap map;
    EXPECT_EQ(EnumerateHidDevices(map), QStringLiteral("Failed to get HID device interface list. \n"));
    // A count below the 100 queued errors proves that enumeration gave up by itself and did not
    // just run until the queue was empty.
    EXPECT_LT(bus.ListCount(), 100);
}

TEST_F(HidEnumerate, ListQueryFailuresGiveTheirTextsAndLeaveTheMap)
{
    AddDevice("/dev/hidraw0", 1, 2, 3, 4, QStringLiteral("p"));
    HidDeviceMap map;
    // This entry shows that a failed call neither clears the map nor adds the device that is on
    // the bus.
    map.insert(QStringLiteral("/dev/old"), UsbDeviceInfo());
    bus.QueueListErrors({HidListError::SizeQuery});
    EXPECT_EQ(EnumerateHidDevices(map), QStringLiteral("Failed to get size of HID device interface list. \n"));
    bus.QueueListErrors({HidListError::ListQuery});
    QString error;
    EnumerateHidDevices(error, map);
    EXPECT_EQ(error, QStringLiteral("Failed to get HID device interface list. \n"));
    EXPECT_EQ(map.keys(), QStringList{QStringLiteral("/dev/old")});
}

TEST_F(HidEnumerate, SecondCallReplacesPresentDevicesAndKeepsGoneOnes)
{
    auto stays = AddDevice("/dev/stays", 1, 2, 3, 4, QStringLiteral("before"));
    auto goes = AddDevice("/dev/goes", 5, 6, 7, 8, QStringLiteral("gone soon"));
    HidDeviceMap map;
    ASSERT_EQ(EnumerateHidDevices(map), QString());
    // The product query now fails, so the name must become empty: an entry is replaced as a whole,
    // not merged with the old one. The vanished device keeps its entry, so a caller that wants
    // only present devices has to pass an empty map.
    stays->SetQueryable(true, false, true, true, true);
    goes->Vanish();
    ASSERT_EQ(EnumerateHidDevices(map), QString());
    EXPECT_EQ(map.size(), 2);
    EXPECT_EQ(map.value(QStringLiteral("/dev/stays")).productName, QString());
    EXPECT_EQ(map.value(QStringLiteral("/dev/goes")).productName, QStringLiteral("gone soon"));
}

}  // namespace
