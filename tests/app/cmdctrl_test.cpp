#include "app/cmdctrl.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

TEST(CmdCtrl, OneDriverWithoutParentReachableFromTheLowerLayers)
{
    CmdCtrlBase::SetInstanceProvider(nullptr);
    CmdCtrl::RegisterInstanceProvider();
    CmdCtrlBase* fromBelow = CmdCtrlBase::Instance();

    CmdCtrl* driver = CmdCtrl::GetInstance();
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(fromBelow, driver);
    EXPECT_EQ(CmdCtrl::GetInstance(), driver);
    EXPECT_EQ(driver->parent(), nullptr);
    EXPECT_EQ(driver->thread(), QCoreApplication::instance()->thread());

    // Made once, it registers itself again if the registration was lost.
    CmdCtrlBase::SetInstanceProvider(nullptr);
    CmdCtrl::RegisterInstanceProvider();
    EXPECT_EQ(CmdCtrlBase::Instance(), driver);
}

}  // namespace
