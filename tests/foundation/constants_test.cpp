/*
 * Pins down shared string constants whose spacing, escaping or length is easily broken, then
 * checks the form of the start stamp and that the settings folder lies under the application
 * folder.
 */
#include "common/test_support.h"
#include "foundation/common_constants.h"
#include "foundation/configure_dir.h"
#include "foundation/result_constants.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

TEST(Constants, ValuesThatAreEasyToGetWrong)
{
    EXPECT_EQ(SEPARATOR_LINE.size(), 54);
    // Size and count both being 54 means the line holds nothing but equals signs.
    EXPECT_EQ(SEPARATOR_LINE.count(QLatin1Char('=')), 54);
    EXPECT_EQ(SET_RESULT, QStringLiteral("Set result "));
    EXPECT_EQ(SERIAL_COMM_KEY.toUtf8(), QByteArray("Hardware\\DeviceMap\\SerialComm"));
    // Unescaped this is \\.\COM7, the device form Windows needs for ports above COM9.
    EXPECT_EQ(COM_DEVICE_PATH.arg(7).toUtf8(), QByteArray("\\\\.\\COM7"));
    EXPECT_EQ(JLINK_DEVICE, JLINK_GROUP + QStringLiteral("Device"));
    EXPECT_EQ(JLINK_IF, QStringLiteral("JLink/If"));
    EXPECT_EQ(JLINK_SPEED, QStringLiteral("JLink/Speed"));
    EXPECT_EQ(EFUSE_NAME, QStringLiteral("efuse_name"));
    EXPECT_EQ(INTERRUPT_HASH, QStringLiteral("interrupt #"));
    EXPECT_EQ(INTERRUPT_DOLLAR, QStringLiteral("interrupt $"));
    EXPECT_EQ(NEW_TAG, QStringLiteral("new"));
}

TEST(Constants, StartStampAndSettingsFolder)
{
    // The anchors make it exactly an underscore and 14 digits.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^_\\d{14}$")).match(g_startTimeStamp).hasMatch())
        << g_startTimeStamp.toStdString();
    testsupport::TempAppDir app;
    EXPECT_EQ(GetConfigureDir(), app.path() + QStringLiteral("/configure"));
}

}  // namespace
