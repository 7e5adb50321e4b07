// The controller factory: the first-match table for every chip-type id, the Wi-Fi controller as the
// default family once registered, and no controller at all for a family this build does not have.
#include "controllers/wifi/wifiburnctrl.h"
#include "controllers/wifi/wifiregistration.h"
#include "engine/burnctrlfactory.h"

#include "common/test_support.h"

#include <QSet>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The table written out by hand, independent of the chip-type predicates.
ControllerKind ExpectedKind(int id)
{
    const QSet<int> wifi{3, 4, 5, 7, 12, 13, 16, 17, 18, 19, 29, 30, 31, 32, 38, 39, 40};
    if (wifi.contains(id)) {
        return ControllerKind::Wifi;
    }
    if (id == 6 || id == 9 || id == 11) {
        return ControllerKind::Z9;
    }
    if (id == 8 || id == 15 || id == 33) {
        return ControllerKind::JLink;  // 33 shares the J-Link window, so it gets its controller too
    }
    if (id == 41 || id == 42) {
        return ControllerKind::ComDfu;  // before the DFU test, whose set also holds 41 and 42
    }
    if (id == 10 || id == 14 || id == 20 || id == 35 || id == 36 || id == 37 || id == 100) {
        return ControllerKind::Dfu;
    }
    if (id == 28) {
        return ControllerKind::Mcu;
    }
    if (id >= 22 && id <= 27) {
        return ControllerKind::Ulvo;
    }
    return ControllerKind::Wifi;  // 0, 1, 2, 21, 34, 43-99, 101 and every other id
}

TEST(ControllerFactory, EveryIdFromZeroTo101GetsItsFamily)
{
    for (int id = 0; id <= 101; ++id) {
        EXPECT_EQ(ControllerKindFor(id), ExpectedKind(id)) << "chip type " << id;
    }
    EXPECT_EQ(ControllerKindFor(-1), ControllerKind::Wifi);
    EXPECT_EQ(ControllerKindFor(1000), ControllerKind::Wifi);
}

TEST(ControllerFactory, TheDefaultFamilyIsBuiltByTheEngine)
{
    testsupport::TempAppDir appDir;
    wifi::RegisterWifiFamily();
    BurnCtrlFactory factory;
    for (const int id : {3, 21, 99, 0, 101}) {
        const std::unique_ptr<BurnCtrl> ctrl(factory.CreateBurnCtrl(id));
        ASSERT_NE(ctrl, nullptr) << id;
        EXPECT_NE(dynamic_cast<WifiBurnCtrl*>(ctrl.get()), nullptr) << id;
        EXPECT_EQ(ctrl->GetChipType(), id);
        EXPECT_EQ(ctrl->parent(), nullptr);
    }
}

// A family of a later subsystem that did not register gets no controller, never the Wi-Fi one.
TEST(ControllerFactory, AnUnregisteredFamilyGetsNoControllerAndAClearText)
{
    testsupport::TempAppDir appDir;
    BurnCtrlFactory factory;
    for (const int id : {6, 8, 41, 10, 100, 28, 22}) {
        if (BurnCtrlFactory::IsRegistered(ControllerKindFor(id))) {
            continue;  // registered by the test program itself
        }
        EXPECT_EQ(factory.CreateBurnCtrl(id), nullptr) << id;
        EXPECT_TRUE(UnsupportedChipTypeText(id).endsWith(QStringLiteral("is not supported by this build.")));
        EXPECT_TRUE(UnsupportedChipTypeText(id).startsWith(QStringLiteral("Chip type %1 (").arg(id)));
    }
}

TEST(ControllerFactory, ARegisteredCreatorIsUsedForItsFamilyOnly)
{
    testsupport::TempAppDir appDir;
    int made = 0;
    BurnCtrlFactory::RegisterCreator(ControllerKind::Mcu, [&made](int chipType) -> BurnCtrl* {
        ++made;
        return new WifiBurnCtrl(chipType);  // stands in for the family's class
    });
    BurnCtrlFactory factory;
    const std::unique_ptr<BurnCtrl> mcu(factory.CreateBurnCtrl(28));
    EXPECT_NE(mcu, nullptr);
    EXPECT_EQ(made, 1);
    const std::unique_ptr<BurnCtrl> wifi(factory.CreateBurnCtrl(3));
    EXPECT_EQ(made, 1);
    BurnCtrlFactory::RegisterCreator(ControllerKind::Mcu, nullptr);
    EXPECT_EQ(factory.CreateBurnCtrl(28), nullptr);
}

// A family made of stages builds a stage of another family for its own chip type: the kind chooses the
// creator, the chip type goes to it unchanged, and a kind not in the build gives nothing.
TEST(ControllerFactory, AControllerOfAGivenKindIsMadeForAnyChipType)
{
    testsupport::TempAppDir appDir;
    QList<int> madeFor;
    BurnCtrlFactory::RegisterCreator(ControllerKind::Dfu, [&madeFor](int chipType) -> BurnCtrl* {
        madeFor << chipType;
        return new WifiBurnCtrl(chipType);  // stands in for the DFU family's class
    });
    BurnCtrlFactory factory;
    const std::unique_ptr<BurnCtrl> stage(factory.CreateBurnCtrlOfKind(ControllerKind::Dfu, 41));
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(stage->GetChipType(), 41);
    EXPECT_EQ(madeFor, QList<int>{41});
    // The chip type's own family is not asked: 41 is a COM-then-DFU chip, yet the DFU creator ran.
    EXPECT_EQ(ControllerKindFor(41), ControllerKind::ComDfu);

    wifi::RegisterWifiFamily();
    const std::unique_ptr<BurnCtrl> wifi(factory.CreateBurnCtrlOfKind(ControllerKind::Wifi, 41));
    EXPECT_NE(dynamic_cast<WifiBurnCtrl*>(wifi.get()), nullptr);  // the default family
    EXPECT_EQ(madeFor.size(), 1);

    BurnCtrlFactory::RegisterCreator(ControllerKind::Dfu, nullptr);
    EXPECT_EQ(factory.CreateBurnCtrlOfKind(ControllerKind::Dfu, 41), nullptr);
}

}  // namespace
