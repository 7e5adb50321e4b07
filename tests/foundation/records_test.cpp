/*
 * Checks the plain records for image files and USB devices: their default values, the conversion
 * of text fields to numbers, and that changing a copy leaves its source alone. Index, sizes and
 * address are held as text, and the accessors give 0 where that text cannot be converted.
 */
#include "foundation/records.h"

#include <gtest/gtest.h>

namespace {

TEST(Records, DefaultsAreNullPathsFileTypeOneAndEmptyUsbTexts)
{
    const BinFileInfo bin;
    for (const QString* text : {&bin.filePath, &bin.fileName, &bin.fileIndex, &bin.fileSize, &bin.burnAddr, &bin.burnSize}) {
        EXPECT_TRUE(text->isNull());
    }
    EXPECT_EQ(bin.fileType, 1);
    EXPECT_EQ(bin.GetBurnAddr(), 0u);
    EXPECT_EQ(bin.GetFileSize(), 0);

    const UsbDeviceInfo usb;
    EXPECT_EQ(usb.vid + usb.pid + usb.usage + usb.usagePage, 0);
    for (const QString* text : {&usb.productName, &usb.devicePathId, &usb.usbLocation}) {
        EXPECT_TRUE(text->isEmpty());
        // A QString can be empty without being null; these must be, unlike the null texts of
        // BinFileInfo above.
        EXPECT_FALSE(text->isNull());
    }
}

TEST(Records, NumberAccessorsUseTheLowerCaseHexPrefixRule)
{
    // Text starting with 0x is read as hexadecimal, other text as decimal, so 0X200000 fails and
    // gives 0. 0x1FFFFFFFF needs 33 bits: it fits the signed accessors but gives 0 in the unsigned
    // ones, as does -5.
    struct Case {
        const char* text;
        qint64 asSigned64;   // GetFileIndex / GetFileSize
        uint32_t asUnsigned32;  // GetBurnAddr / GetBurnSize
    };
    const Case cases[] = {
        {"0x200000", 2097152, 2097152u},
        {"2097152", 2097152, 2097152u},
        {"0X200000", 0, 0u},
        {"0x1FFFFFFFF", 8589934591LL, 0u},
        {"0xFFFFFFFF", 4294967295LL, 4294967295u},
        {"-5", -5, 0u},
        {"", 0, 0u},
        {"12abc", 0, 0u},
    };
    for (const Case& c : cases) {
        BinFileInfo bin;
        bin.fileIndex = bin.fileSize = bin.burnAddr = bin.burnSize = QString::fromLatin1(c.text);
        EXPECT_EQ(bin.GetFileIndex(), c.asSigned64) << c.text;
        EXPECT_EQ(bin.GetFileSize(), c.asSigned64) << c.text;
        EXPECT_EQ(bin.GetBurnAddr(), c.asUnsigned32) << c.text;
        EXPECT_EQ(bin.GetBurnSize(), c.asUnsigned32) << c.text;
    }
}

TEST(Records, CopiesAreIndependent)
{
    BinFileInfo source;
    source.filePath = QStringLiteral("/fw/app.bin");
    source.burnAddr = QStringLiteral("0x1000");
    source.fileType = 0;
    BinFileMap map{{0, source}};
    BinFileInfo copy = map.value(0);
    copy.filePath = QStringLiteral("/fw/other.bin");
    copy.fileType = 7;
    EXPECT_EQ(source.filePath, QStringLiteral("/fw/app.bin"));
    EXPECT_EQ(map.value(0).filePath, QStringLiteral("/fw/app.bin"));
    EXPECT_EQ(map.value(0).fileType, 0);
    EXPECT_EQ(copy.GetBurnAddr(), 0x1000u);
}

}  // namespace
