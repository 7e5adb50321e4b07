// The pure pieces of the DFU host: descriptor walks, string folding, quirks, state and status names,
// the progress bar and count, and the search table.
#include "controllers/dfu/dfuprogress.h"
#include "controllers/dfu/dfuprotocol.h"

#include <gtest/gtest.h>

namespace {

TEST(DfuProtocol, FindDescriptorWalksByLength)
{
    // An interface association (8 bytes), a HID class descriptor that is also type 0x21, then nothing else.
    const QByteArray list = QByteArray::fromHex("0b0800000000000000000009211101000122" "1c00");
    // The buffer holds exactly the nine bytes asked for. The return value is the count really
    // copied, so a caller must check it before reading the later fields.
    uint8_t out[9] = {};
    // The first length byte, 0x0b, carries the walk from offset 0 to 11, where the type byte is
    // 0x21. With the list cut to 15 bytes below, 15 - 11 leaves 4 to copy.
    EXPECT_EQ(FindDescriptor(reinterpret_cast<const uint8_t*>(list.constData()), list.size(), 0x21, out, 9), 9);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(out), 9), list.mid(11, 9));
    // Only what is left of the list is copied.
    EXPECT_EQ(FindDescriptor(reinterpret_cast<const uint8_t*>(list.constData()), 15, 0x21, out, 9), 4);
    EXPECT_EQ(FindDescriptor(reinterpret_cast<const uint8_t*>(list.constData()), list.size(), 0x30, out, 9), -1);
    bool invalid = false;
    // A zero length byte gives the walk nothing to step over. It must stop with -1 and set the
    // flag, although the bytes 09 21 follow later in the list.
    const QByteArray broken = QByteArray::fromHex("0004000921");
    EXPECT_EQ(FindDescriptor(reinterpret_cast<const uint8_t*>(broken.constData()), broken.size(), 0x21, out, 9, &invalid),
              -1);
    EXPECT_TRUE(invalid);
}

TEST(DfuProtocol, FunctionalDescriptorFieldsAndFolding)
{
    // Two-byte fields are little-endian: e8 03 is 0x03e8 = 1000, 00 08 is 0x0800 = 2048, and 10 01
    // is 0x0110.
    const QByteArray raw = QByteArray::fromHex("09210be8030008" "1001");
    const DfuFunctionalDescriptor d =
        DfuFunctionalDescriptor::FromBytes(reinterpret_cast<const uint8_t*>(raw.constData()), raw.size());
    EXPECT_EQ(d.bLength, 9);
    EXPECT_EQ(d.bmAttributes & Dfu::kWillDetach, Dfu::kWillDetach);
    EXPECT_EQ(d.wDetachTimeOut, 1000);
    EXPECT_EQ(d.wTransferSize, 2048);
    EXPECT_EQ(d.bcdDFUVersion, 0x0110);
    // Five bytes end just before the transfer size, which starts at offset 5, so that field must
    // read as zero and not as bytes past the given size.
    const DfuFunctionalDescriptor shortOne =
        DfuFunctionalDescriptor::FromBytes(reinterpret_cast<const uint8_t*>(raw.constData()), 5);
    EXPECT_EQ(shortOne.wTransferSize, 0);

    const QByteArray utf16 = QByteArray::fromHex("41004200e9003a04");  // "AB", e-acute, a Cyrillic letter
    // U+00E9 fits in one byte and stays as e9; U+043A does not and becomes a question mark.
    EXPECT_EQ(FoldUtf16(reinterpret_cast<const uint8_t*>(utf16.constData()), utf16.size()), QByteArray("AB\xe9?"));
    const uint8_t ports[] = {1, 4, 2};
    EXPECT_EQ(UsbPortPathText(ports, 3), QStringLiteral("USB(1)USB(4)USB(2)"));
    EXPECT_EQ(UsbPortPathText(ports, 0), QString());
}

TEST(DfuProtocol, QuirksModesAndNames)
{
    EXPECT_EQ(GetDfuQuirks(0x1d50, 0x5118, 0), 0x01);
    EXPECT_EQ(GetDfuQuirks(0x1457, 0x5127, 0), 0);
    // Same two IDs, but the third argument decides: 0x0200 gets the quirk and 0x0201 does not.
    EXPECT_EQ(GetDfuQuirks(0x1eaf, 0x0003, 0x0200), 0x02);
    EXPECT_EQ(GetDfuQuirks(0x1eaf, 0x0003, 0x0201), 0);
    // Quirks are bits that can be combined: 0x1c is 0x10, 0x08 and 0x04 together.
    EXPECT_EQ(GetDfuQuirks(0x0763, 0x0189, 7), 0x1c);
    EXPECT_TRUE(FixDfuMode(false, 0x011a, 0, 1, 1, 2));
    // This call and the next differ only in the last argument, which alone turns the answer from
    // true to false.
    EXPECT_TRUE(FixDfuMode(false, 0x0110, 0, 0x0b0e, 1, 1));
    EXPECT_FALSE(FixDfuMode(false, 0x0110, 0, 0x0b0e, 1, 2));
    EXPECT_EQ(DfuStateToString(8), QStringLiteral("dfuMANIFEST-WAIT-RESET"));
    EXPECT_EQ(DfuStatusToString(6), QStringLiteral("Memory programing failed."));
    // DFU status codes run from 0 to 15, so 16 is the first value past the name table.
    EXPECT_EQ(DfuStatusToString(16), QStringLiteral("INVALID"));
    DfuStatus s;
    s.bState = 10;
    s.bStatus = 3;
    EXPECT_EQ(DfuStateLine(s), QStringLiteral("DFU state(10) = dfuERROR, status(3) = Device is unable to write memory.\n"));
}

TEST(DfuProgress, BarPrintsOnAColumnOrASecondAndEndsOnce)
{
    // One bar serves all the calls below, and each result depends on the column and second
    // remembered from earlier ones, so their order matters.
    DfuProgressBar bar;
    QStringList lines = bar.Update(QStringLiteral("Download"), 0, 1, 100);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], QStringLiteral("\rDownload\t[                         ]   0%            0 bytes"));
    EXPECT_TRUE(bar.Update(QStringLiteral("Download"), 10, 1000, 100).isEmpty()) << "same column, same second";
    EXPECT_EQ(bar.Update(QStringLiteral("Download"), 10, 1000, 101).size(), 1) << "a new second";
    // The second is still 101, so only the column can cause this line: 500 of 5096 over 25 columns
    // is 2.45, drawn as two marks.
    lines = bar.Update(QStringLiteral("Download"), 500, 1000 + 4096, 101);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(QLatin1String("[==    ")));
    // Reaching the total returns the full bar and the closing line together.
    lines = bar.Update(QStringLiteral("Download"), 1000, 1000, 101);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("\rDownload\t[=========================] 100%         1000 bytes"));
    EXPECT_EQ(lines[1], QStringLiteral("\nDownload done.\n"));
}

TEST(DfuProgress, CountReachesTheFullValueExactlyAtTheTotal)
{
    // The caller owns the running sum, and Add updates it through the reference.
    qint64 counter = 0;
    EXPECT_EQ(DfuProgressCount::Add(counter, 0, 0), DfuProgressCount::kFull) << "an empty map is complete";
    EXPECT_EQ(DfuProgressCount::Add(counter, 0, 1000), 0);
    EXPECT_EQ(DfuProgressCount::Add(counter, 250, 1000), 8191);
    // The 250 kept from the call before plus 750 makes 1000, the total. That yields the full value
    // and sets the counter back to zero for the next run.
    EXPECT_EQ(DfuProgressCount::Add(counter, 750, 1000), DfuProgressCount::kFull);
    EXPECT_EQ(counter, 0);
}

TEST(DfuSearch, PassTable)
{
    EXPECT_EQ(DfuSearchPlanFor(true, 1, true, 60000).intervalMs, 100);
    // 600 passes of 100 ms fill the 60000 ms given.
    EXPECT_EQ(DfuSearchPlanFor(true, 1, true, 60000).passes, 600);
    EXPECT_EQ(DfuSearchPlanFor(false, 1, true, 60000).passes, 480);  // 481 probes, 100 ms apart
    // A negative time gives zero passes, not a negative count.
    EXPECT_EQ(DfuSearchPlanFor(false, 1, true, -1).passes, 0);
    EXPECT_EQ(DfuSearchPlanFor(false, 1, false, 60000).intervalMs, 20);
    EXPECT_EQ(DfuSearchPlanFor(false, 0, true, 60000).intervalMs, 500);
    EXPECT_EQ(DfuSearchPlanFor(false, 2, false, 60000).passes, 60);
}

}  // namespace
