// The MCU controller's pure rules: command bytes, erase steps, station progress, number texts and
// burn windows, the debugger's area mapping, the fixed-width help boxes, the command line's image split
// and chip description, and how each image is sent and what the burn-list check counts for it.
#include "common/burnlistof.h"
#include "common/test_support.h"
#include "controllers/mcu/mcuaddress.h"
#include "controllers/mcu/mcuchipdescription.h"
#include "controllers/mcu/mcucommands.h"
#include "controllers/mcu/mcuerase.h"
#include "controllers/mcu/mcuheadless.h"
#include "controllers/mcu/mcuimagesend.h"
#include "controllers/mcu/mcuprogress.h"
#include "controllers/mcu/mcutexts.h"
#include "foundation/burnlistcheck.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Command bytes as Python's struct.pack('>BII', ...) lays them out.
QByteArray PythonPack(const QString& format, const QStringList& values)
{
    // Python serves as a second, independent encoder. The values are pasted into the script as
    // source, so Python itself evaluates texts such as 0xE4, and the bytes come back as hex so
    // that they pass through text output unchanged.
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"), QStringLiteral("import struct,sys; sys.stdout.write(struct.pack('%1', %2).hex())")
                                            .arg(format, values.join(QLatin1Char(',')))});
    // This has to be an EXPECT: gtest's ASSERT macros return without a value, which a function
    // returning QByteArray does not allow.
    EXPECT_TRUE(python.waitForFinished(60000));  // a loaded machine starts python slowly
    return QByteArray::fromHex(python.readAllStandardOutput());
}

// Addresses and lengths follow the command byte with the highest byte first: erasing 0x10000 bytes
// at 0x10000 is e4 00010000 00010000, nine bytes without padding.
TEST(McuCommands, BytesAreBigEndianAsTheDeviceReadsThem)
{
    EXPECT_EQ(mcu::ReadChipIdCommand(), QByteArray::fromHex("b7"));
    EXPECT_EQ(mcu::ResetCommand(), QByteArray::fromHex("87"));
    EXPECT_EQ(mcu::UnprotectCommand(), QByteArray::fromHex("f6"));
    EXPECT_EQ(mcu::UnprotectInfoCommand(3), QByteArray::fromHex("f903ff"));
    EXPECT_EQ(mcu::RunCommand(0x08001004), PythonPack(QStringLiteral(">BI"), {QStringLiteral("0xBA"), QStringLiteral("0x08001004")}));
    EXPECT_EQ(mcu::EraseCommand(0x10000, 0x10000),
              PythonPack(QStringLiteral(">BII"), {QStringLiteral("0xE4"), QStringLiteral("0x10000"), QStringLiteral("0x10000")}));
    // The first four bytes, highest first, make 0x00020001; the trailing 0xEE must not get into
    // the id.
    const uint8_t reply[5] = {0x00, 0x02, 0x00, 0x01, 0xEE};
    EXPECT_EQ(mcu::ChipIdFromReply(reply), 0x20001u);
    EXPECT_EQ(mcu::ChipIdFromMemory(QByteArray::fromHex("01000200ff")), 0x20001u);  // first four, little-endian
    EXPECT_EQ(mcu::ChipIdFromMemory(QByteArray::fromHex("3412")), 0x1234u);
    EXPECT_EQ(QByteArray(mcu::kResumeCommand).size(), mcu::kResumeCommandLength);
}

TEST(McuErase, LengthsRoundUpAndStepsStayWithin64KiB)
{
    // 5000 needs two units of 4096, so 8192, and an exact multiple stays as it is. Units 1 and 0
    // both mean no rounding, so 0 must never reach a division.
    EXPECT_EQ(mcu::RoundedEraseLength(5000, 4096), 8192);
    EXPECT_EQ(mcu::RoundedEraseLength(8192, 4096), 8192);
    EXPECT_EQ(mcu::RoundedEraseLength(5000, 1), 5000);
    EXPECT_EQ(mcu::RoundedEraseLength(5000, 0), 5000);
    // Rounded up to 1024 this would be 0x100000000, which no longer fits 32 bits, and -1 reports
    // that.
    EXPECT_EQ(mcu::RoundedEraseLength(0xFFFFFFFFll, 1024), -1);
    using S = mcu::EraseStep;
    // A step holds at most 0x10000 bytes and the last one takes the rest: 0x18000 leaves 0x8000
    // for the second. An exact multiple gets no empty extra step.
    EXPECT_EQ(mcu::EraseSteps(0x10000, 0x18000), (QList<S>{{0x10000, 0x10000}, {0x20000, 0x8000}}));
    EXPECT_EQ(mcu::EraseSteps(0x10000, 0x20000), (QList<S>{{0x10000, 0x10000}, {0x20000, 0x10000}}));
    EXPECT_EQ(mcu::EraseSteps(0x10000, 0xFFFF), (QList<S>{{0x10000, 0xFFFF}}));
    EXPECT_EQ(mcu::EraseSteps(0x8000, 0x10001), (QList<S>{{0x8000, 0x10000}, {0x18000, 1}}));  // the start is never aligned
    EXPECT_TRUE(mcu::EraseSteps(0x1000, 0).isEmpty());
    // The first 64 KiB alone would still fit, yet a range that ends beyond the address space gives
    // no steps at all, so nothing is erased partly.
    EXPECT_TRUE(mcu::EraseSteps(0xFFFF0000u, 0x20000).isEmpty());  // past 4 GiB
}

TEST(McuProgress, StationBarFollowsTheWholeBurn)
{
    // fileCounter picks the entry being sent and percent is the progress within it. With verify
    // on, the burn fills the first 80 points: (1000 + 3000 x 0.5) / 4000 x 80 = 50.
    mcu::StationProgressInput in;
    in.verify = true;
    in.sizes = {1000, 3000};
    in.percent = 50;
    in.fileCounter = 1;
    ASSERT_TRUE(mcu::StationProgress(in).has_value());
    EXPECT_DOUBLE_EQ(*mcu::StationProgress(in), 50.0);
    EXPECT_EQ(mcu::ToStationScale(*mcu::StationProgress(in)), 16383);
    // The last 20 points belong to the read-back, so 80 + 50 / 5 = 90. A counter beyond that phase
    // has no progress to report and yields no value.
    in.fileCounter = 2;  // past the last entry: the read-back phase
    EXPECT_DOUBLE_EQ(*mcu::StationProgress(in), 90.0);
    in.fileCounter = 3;
    EXPECT_FALSE(mcu::StationProgress(in).has_value());
    // Without verify the burn spans all 100 points, so the first 1000 of 4000 bytes make 25.
    in.verify = false;
    in.fileCounter = 0;
    in.percent = 100;
    EXPECT_DOUBLE_EQ(*mcu::StationProgress(in), 25.0);
    in.sizes = {0, 0};  // no division by zero
    EXPECT_DOUBLE_EQ(*mcu::StationProgress(in), 0.0);
    EXPECT_EQ(mcu::ToStationScale(100), static_cast<int>(99.0 / 100 * 32767));  // capped below the end

    // A loader chip without a loader entry: loader, image, read-back.
    mcu::StationProgressInput loader;
    // sizes lists only the image, yet the counter has further phases: 0 is the loader with 20
    // points, 1 the image with 60 and 2 the read-back with 20.
    loader.loaderChip = true;
    loader.verify = true;
    loader.sizes = {4000};
    loader.percent = 52;
    // 52 / 5 gives 10, where 52 x 0.2 would give 10.4. The read-back below drops its fraction the
    // same way, while the image phase keeps it and reaches 51.2.
    EXPECT_DOUBLE_EQ(*mcu::StationProgress(loader), 10.0);  // integer division
    loader.fileCounter = 1;
    EXPECT_DOUBLE_EQ(*mcu::StationProgress(loader), 52 * 0.6 + 20);
    loader.fileCounter = 2;
    EXPECT_DOUBLE_EQ(*mcu::StationProgress(loader), 90.0);
    loader.fileCounter = 3;
    EXPECT_FALSE(mcu::StationProgress(loader).has_value());
}

// Spaces around the text are ignored but refused inside it, a minus sign or a stray letter refuses
// the whole text, and 2^32 is too large in hex and decimal alike. The value is compared only for
// accepted rows.
TEST(McuAddress, NumberTextsAreReadStrictly)
{
    struct Row {
        const char* text;
        bool ok;
        uint32_t value;
    };
    const Row rows[] = {
        {"0x8000", true, 0x8000}, {"0X8000", true, 0x8000}, {" 0x08000000 ", true, 0x08000000}, {"4096", true, 4096},
        {"0xFFFFFFFF", true, 0xFFFFFFFF}, {"", false, 0}, {"0x", false, 0}, {"0x8000g", false, 0}, {"12ab", false, 0},
        {"-8", false, 0}, {"0x100000000", false, 0}, {"4294967296", false, 0}, {"0x80 00", false, 0},
    };
    for (const Row& row : rows) {
        uint32_t value = 0;
        EXPECT_EQ(mcu::ParseNumberText(QString::fromLatin1(row.text), value), row.ok) << row.text;
        if (row.ok) {
            EXPECT_EQ(value, row.value) << row.text;
        }
    }
}

TEST(McuAddress, BurnWindowSramAndDebuggerAreas)
{
    const MainAreaInfo main{0x08000000, 256};
    // A first argument of 0 falls back to the end of the main area, 0x08000000 + 256 x 1024 =
    // 0x08040000, while the non-zero one further down becomes the limit itself. The limit is the
    // first address outside the window.
    const qint64 limit = mcu::BurnLimit(0, main);
    EXPECT_EQ(limit, 0x08040000);
    EXPECT_TRUE(mcu::InBurnWindow(0x0803F000, 0x1000, main.startAddress, limit));   // ends exactly at the end
    EXPECT_FALSE(mcu::InBurnWindow(0x0803F000, 0x1001, main.startAddress, limit));  // one byte more
    EXPECT_FALSE(mcu::InBurnWindow(0x07FFFFF8, 8, main.startAddress, limit));
    EXPECT_EQ(mcu::BurnLimit(0x08030000, main), 0x08030000);
    // The end 0x100000008 lies below the limit of 2^33, so the limit is not what refuses this
    // range: crossing 4 GiB is refused in itself.
    EXPECT_FALSE(mcu::InBurnWindow(0xFFFFFFF8, 0x10, 0, qint64(1) << 33));  // no 32-bit wrap
    const SramAddrInfo sram{0x20000000, 0x2000FFFF};
    // Unlike the burn limit, the SRAM end address is inclusive.
    EXPECT_TRUE(mcu::InSram(0x2000FFFF, sram));
    EXPECT_FALSE(mcu::InSram(0x20010000, sram));
    // An address at the info start belongs to area 1 and is counted from there. One byte below it
    // is area 0, counted from the main start, so 0x0803FFFF becomes 0x3FFFF.
    const mcu::FlashLocation info = mcu::DebuggerReadLocation(0x08040000, 0x08040000, 0x08000000);
    EXPECT_EQ(info.area, 1);
    EXPECT_EQ(info.offset, 0u);
    const mcu::FlashLocation below = mcu::DebuggerReadLocation(0x0803FFFF, 0x08040000, 0x08000000);
    EXPECT_EQ(below.area, 0);
    EXPECT_EQ(below.offset, 0x3FFFFu);
}

TEST(McuTexts, HelpBoxesKeepTheirWidth)
{
    const QStringList serial = mcu::SerialOpenHelpLines(QStringLiteral("COM7"));
    ASSERT_EQ(serial.size(), 8);
    EXPECT_EQ(serial.first(), QStringLiteral("Error: Open serial COM7 failed, It may be caused by the following reasons:\n"));
    // The loop starts at 1 since the heading with the port name stands outside the box and may
    // vary in length. A changed text has to be padded again to keep the right border in line.
    for (int i = 1; i < serial.size(); ++i) {
        EXPECT_EQ(serial.at(i).size(), 148) << i;  // 147 columns and the line feed
        EXPECT_TRUE(serial.at(i).endsWith(QStringLiteral("*\n")));
    }
    EXPECT_TRUE(serial.at(2).startsWith(QStringLiteral("* 1. The baud rate")));
    const QStringList debugger = mcu::DebuggerHelpLines();
    ASSERT_EQ(debugger.size(), 8);
    EXPECT_EQ(debugger.first(), QStringLiteral("Connecting to Debugger failed. Please check:\n"));
    for (int i = 1; i < debugger.size(); ++i) {
        EXPECT_EQ(debugger.at(i).size(), 75) << i;
    }
}

TEST(McuHeadless, ImagesLeaveOutTheFirstProtectArea)
{
    BinFileInfo image;
    image.filePath = QStringLiteral("fw.bin");
    image.fileIndex = QStringLiteral("0x40");
    image.fileSize = QStringLiteral("65536");
    image.burnAddr = QStringLiteral("0x0");
    // The area from 0x8000 up to 0xA000 cuts the image at 0x0 to 0x10000 in two. The second part
    // skips 0xA000 bytes in the file as well, so its index is 0x40 + 0xA000 = 0xa040 and its size
    // 0x10000 - 0xA000 = 24576.
    const QList<BinFileInfo> parts = mcu::SplitAroundArea(image, {0x8000, 0xA000});
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0].burnAddr, QStringLiteral("0x0"));
    EXPECT_EQ(parts[0].fileIndex, QStringLiteral("0x40"));
    EXPECT_EQ(parts[0].fileSize, QStringLiteral("32768"));
    EXPECT_EQ(parts[1].burnAddr, QStringLiteral("0xa000"));
    EXPECT_EQ(parts[1].fileIndex, QStringLiteral("0xa040"));
    EXPECT_EQ(parts[1].fileSize, QStringLiteral("24576"));
    EXPECT_EQ(mcu::SplitAroundArea(image, {0x10000, 0x11000}).size(), 1);  // misses the area
    image.burnAddr = QStringLiteral("0x9000");  // starts inside: only the part after it
    const QList<BinFileInfo> inside = mcu::SplitAroundArea(image, {0x8000, 0xA000});
    ASSERT_EQ(inside.size(), 1);
    EXPECT_EQ(inside[0].burnAddr, QStringLiteral("0xa000"));
    // Burning starts 0x1000 later than asked, so the same 0x1000 is added to the index 0x40;
    // without it the wrong bytes would land at 0xa000.
    EXPECT_EQ(inside[0].fileIndex, QStringLiteral("0x1040"));
    EXPECT_EQ(inside[0].fileSize, QString::number(0x19000 - 0xA000));
    image.burnAddr = QStringLiteral("0x8800");
    image.fileSize = QStringLiteral("0x100");
    EXPECT_TRUE(mcu::SplitAroundArea(image, {0x8000, 0xA000}).isEmpty());  // wholly inside
}

TEST(McuChipDescription, TheShippedModelsRead)
{
    // The shipped configuration is copied into a temporary application folder, where the loads
    // below find it. The object must therefore outlive them, and the copy must be finished before
    // the first load.
    testsupport::TempAppDir app;
    QProcess copy;
    copy.start(QStringLiteral("cp"), {QStringLiteral("-r"), testsupport::SourcePath(QStringLiteral("configure/config_mcu")),
                                      app.configureDir()});
    ASSERT_TRUE(copy.waitForFinished(10000));
    McuModelDescription d;
    QString error;
    ASSERT_TRUE(McuChipDescription::Load(QStringLiteral("EVM2001"), d, error)) << error.toStdString();
    EXPECT_EQ(d.chipCode, 0x20001);
    EXPECT_EQ(d.mainArea.startAddress, 0x08000000u);
    EXPECT_EQ(d.mainArea.sizeKiB, 256u);
    EXPECT_EQ(d.eraseBaseNum, 1024);
    EXPECT_EQ(d.chipIds, QList<uint32_t>{0x20001});
    EXPECT_EQ(McuChipDescription::ProtectAreas(d).size(), 2);
    const JtagTargetInfo jtag = McuChipDescription::ControllerJtagInfo(d);
    EXPECT_TRUE(QFileInfo::exists(jtag.targetTxtFile)) << jtag.targetTxtFile.toStdString();
    EXPECT_TRUE(QFileInfo::exists(jtag.targetElfFile)) << jtag.targetElfFile.toStdString();
    // The SWD name is relative to the target folder, while the two paths above are checked as they
    // stand.
    EXPECT_TRUE(QFileInfo::exists(McuChipDescription::ConfigFolder() + QStringLiteral("/JTAG/target/") + jtag.targetFileSWD));
    ASSERT_TRUE(McuChipDescription::Load(QStringLiteral("EVM4001"), d, error)) << error.toStdString();
    EXPECT_TRUE(QFileInfo::exists(d.loaderPath));
    EXPECT_FALSE(McuChipDescription::Load(QStringLiteral("EVM9999"), d, error));
    EXPECT_TRUE(error.contains(QStringLiteral("EVM9999")));

    mcu::HeadlessChoices choices;
    ASSERT_TRUE(mcu::ReadHeadlessChoices(app.configureDir() + QStringLiteral("/config_mcu/config_setting.ini"), choices, error));
    EXPECT_EQ(choices.model, QStringLiteral("EVM2001"));
    EXPECT_EQ(choices.transferMethod, 0);
}

// ---- How images are sent, and what the burn-list check counts -----------------------------------------

constexpr uint32_t kFlash = 0x08000000;
const SramAddrInfo kSram{0x20000000, 0x2000FFFF};

// Derives the flags from the chip code: 0x30001 is all-in-one, and 0x40001 to 0x40003 are loader
// chips. listHasLoader stays at its default, so a test that depends on it sets it afterwards.
mcu::SendSettings Link(bool debugger = false, int chip = 0x20001, int eraseBase = 1024)
{
    mcu::SendSettings s;
    s.debugger = debugger;
    s.allInOne = chip == 0x30001;
    s.loaderChip = chip >= 0x40001 && chip <= 0x40003;
    s.eraseBase = eraseBase;
    s.sram = kSram;
    return s;
}

BinFileInfo Entry(const QString& name, int type, uint32_t address, int size)
{
    BinFileInfo e;
    e.fileName = name;
    e.filePath = QStringLiteral("/nonexistent/") + name;  // the listed size is taken
    e.fileIndex = QStringLiteral("0");
    e.fileSize = QString::number(size);
    e.burnSize = e.fileSize;
    e.burnAddr = QStringLiteral("0x") + QString::number(address, 16);
    e.fileType = type;
    return e;
}

using testsupport::BurnListOf;

TEST(McuImageSend, EachLinkAndChipSendsTheWayTheBurnDoes)
{
    using mcu::ImageSend;
    struct Case {
        const char* what;
        mcu::SendSettings settings;
        bool listHasLoader;
        int type;
        uint32_t address;
        ImageSend send;
        bool hostErases;
    };
    const Case cases[] = {
        {"UART, an image", Link(), false, 1, kFlash, ImageSend::BootRom, true},
        {"UART, a loader entry", Link(), true, 0, kFlash, ImageSend::BootRom, true},
        {"UART, an eFuse type", Link(), false, 7, kFlash, ImageSend::BootRom, true},
        {"UART, into SRAM", Link(), false, 1, 0x20000100, ImageSend::BootRom, false},
        {"SWD, a loader entry", Link(true), true, 0, kFlash, ImageSend::Skipped, false},
        {"SWD, an image", Link(true), true, 1, kFlash, ImageSend::ByElf, false},
        {"all-in-one over UART", Link(false, 0x30001), false, 1, kFlash, ImageSend::AllInOne, false},
        {"all-in-one over SWD", Link(true, 0x30001), false, 1, kFlash, ImageSend::AllInOne, false},
        {"all-in-one over SWD, a loader entry", Link(true, 0x30001), true, 0, kFlash, ImageSend::Skipped, false},
        {"loader chip, no loader entry", Link(false, 0x40001), false, 1, kFlash, ImageSend::BehindLoader, false},
        {"loader chip with a loader entry", Link(false, 0x40002), true, 0, kFlash, ImageSend::ByElf, false},
        {"loader chip over JTAG", Link(true, 0x40003), false, 1, kFlash, ImageSend::ByElf, false},
    };
    // hostErases goes only with the boot ROM writing into flash; a boot ROM send into SRAM has no
    // flash to erase. A debugger skips a loader entry even on an all-in-one chip, so that rule
    // ranks above the chip type.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mcu::SendSettings s = c.settings;
        s.listHasLoader = c.listHasLoader;
        const mcu::ImageSendPlan plan = mcu::PlanImageSend(c.type, c.address, s);
        EXPECT_EQ(plan.send, c.send);
        EXPECT_EQ(plan.hostErases, c.hostErases);
    }
    mcu::EraseSpan span;
    // 0x100 bytes become one unit of 1024, so the span runs from 0x08000200 up to 0x08000600. Zero
    // bytes give no span rather than one unit.
    ASSERT_TRUE(mcu::HostEraseSpan(0x08000200, 0x100, 1024, span));
    EXPECT_EQ(span.start, 0x08000200u);  // from the address, never aligned down
    EXPECT_EQ(span.length, 1024);
    EXPECT_FALSE(mcu::HostEraseSpan(0x08000200, 0, 1024, span));
    EXPECT_FALSE(mcu::HostEraseSpan(0xFFFFFC00u, 0x500, 1024, span));  // past 4 GiB
}

// Every file type reaches flash at its burn address, over the boot ROM a loader entry too: a second
// image of any type over a.bin is refused. Over a debugger a loader entry is not sent at all.
TEST(McuBurnListRule, AnImageOfAnyTypeOverAnotherIsRefused)
{
    // The 256 type values run over both links. a.bin covers 0x08010000 to 0x08011fff and x.bin
    // fills the second half of that, so the reported overlap is x.bin's own range.
    for (const bool debugger : {false, true}) {
        const BurnListRule rule = mcu::BurnListRuleFor(Link(debugger));
        for (int type = 0; type < 256; ++type) {
            SCOPED_TRACE(QStringLiteral("type %1 %2").arg(type).arg(debugger ? "SWD" : "UART").toStdString());
            const BinFileMap list = BurnListOf({Entry(QStringLiteral("a.bin"), 1, 0x08010000, 0x2000),
                                          Entry(QStringLiteral("x.bin"), type, 0x08011000, 0x1000)});
            const QString problem = BurnListProblem(list, rule);
            if (debugger && type == 0) {
                EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
            } else {
                EXPECT_TRUE(problem.startsWith(QStringLiteral("a.bin and x.bin overlap in flash at 0x8011000-0x8011fff")))
                    << problem.toStdString();
            }
        }
    }
}

TEST(McuBurnListRule, TheEraseRoundedUpToTheUnitIsCounted)
{
    // The order matters: a.bin is written first, 0x200 into the flash, and the erase for b.bin
    // then reaches 0x3ff and covers it. Their own bytes do not overlap, so only the rounded length
    // reveals the conflict.
    const BinFileMap list = BurnListOf({Entry(QStringLiteral("a.bin"), 1, 0x08000200, 0x100),
                                  Entry(QStringLiteral("b.bin"), 1, 0x08000000, 0x100)});
    EXPECT_EQ(BurnListProblem(list, mcu::BurnListRuleFor(Link(false, 0x20001, 1024))),
              QStringLiteral("a.bin and b.bin overlap in flash at 0x8000200-0x80002ff: the board erases "
                             "0x8000000-0x80003ff before it writes b.bin (its length, rounded up to the model's "
                             "erase unit), which would wipe a.bin, written before it. Give them burn addresses and "
                             "burn sizes that do not overlap."));
    // A unit of 512 bytes ends before a.bin; no unit erases the bytes only.
    EXPECT_TRUE(BurnListProblem(list, mcu::BurnListRuleFor(Link(false, 0x20001, 512))).isEmpty());
    EXPECT_TRUE(BurnListProblem(list, mcu::BurnListRuleFor(Link(false, 0x20001, 0))).isEmpty());
    // The downloads that erase what they write leave a.bin alone.
    EXPECT_TRUE(BurnListProblem(list, mcu::BurnListRuleFor(Link(true, 0x20001, 1024))).isEmpty());
    EXPECT_TRUE(BurnListProblem(list, mcu::BurnListRuleFor(Link(false, 0x40001, 1024))).isEmpty());
    EXPECT_TRUE(BurnListProblem(list, mcu::BurnListRuleFor(Link(false, 0x30001, 1024))).isEmpty());
    // An erase that ends where the image written before it begins is no overlap.
    const BinFileMap adjacent = BurnListOf({Entry(QStringLiteral("b.bin"), 1, 0x08000400, 0x200),
                                      Entry(QStringLiteral("a.bin"), 1, 0x08000000, 0x300)});
    // a.bin takes 0x300 bytes, rounded to 0x400, so its erase ends at 0x080003ff and b.bin starts
    // on the next byte.
    EXPECT_TRUE(BurnListProblem(adjacent, mcu::BurnListRuleFor(Link())).isEmpty());
}

TEST(McuBurnListRule, LoadersSramAndEmptyEntries)
{
    const BinFileMap loaderOnly = BurnListOf({Entry(QStringLiteral("loader.bin"), 0, kFlash, 0x1000)});
    EXPECT_TRUE(BurnListProblem(loaderOnly, mcu::BurnListRuleFor(Link())).isEmpty()) << "burnt like any image";
    // With its only entry skipped the list would write nothing, and that is reported as a problem
    // instead of passing as an empty burn.
    const QString none = BurnListProblem(loaderOnly, mcu::BurnListRuleFor(Link(true)));
    EXPECT_TRUE(none.startsWith(QStringLiteral("No valid flash file. Nothing would be written to the board: this chip "
                                               "type does not write loader.bin (type 0, a loader)")))
        << none.toStdString();
    // An image in SRAM is written there: a flash image's erase cannot reach it, and it counts as written.
    const BinFileMap sram = BurnListOf({Entry(QStringLiteral("ram.bin"), 1, 0x20000000, 0x800),
                                  Entry(QStringLiteral("a.bin"), 1, kFlash, 0x100)});
    EXPECT_TRUE(BurnListProblem(sram, mcu::BurnListRuleFor(Link())).isEmpty());
    // A loader in SRAM alone still counts as something written, so the message about no valid
    // flash file must not appear.
    EXPECT_TRUE(BurnListProblem(BurnListOf({Entry(QStringLiteral("ram.bin"), 0, 0x20000000, 0x800)}),
                                mcu::BurnListRuleFor(Link()))
                    .isEmpty());
    // An empty entry is named where it would be sent, not where it is skipped.
    const BinFileMap empty = BurnListOf({Entry(QStringLiteral("e.bin"), 0, kFlash, 0), Entry(QStringLiteral("a.bin"), 1, kFlash, 0x100)});
    EXPECT_EQ(BurnListProblem(empty, mcu::BurnListRuleFor(Link())),
              QStringLiteral("e.bin (type 0, a loader) is empty: it holds no bytes to burn. Remove it from the burn "
                             "list, or give it its image."));
    // a.bin keeps this list from writing nothing, so the result depends on the empty loader entry
    // alone.
    EXPECT_TRUE(BurnListProblem(empty, mcu::BurnListRuleFor(Link(true))).isEmpty());
}

// The burn takes what the file holds now: a plain file shorter than its row says erases no more than
// its own bytes, rounded.
TEST(McuBurnListRule, ALengthIsWhatTheBurnTakesOfTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("short.bin"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(0x100, '\x11'));
    file.close();
    // The row claims 0x1000 bytes while the file holds 0x100. The path built by Entry is replaced
    // at once, because only a file that exists can correct the listed size.
    BinFileInfo shortFile = Entry(QString(), 1, kFlash, 0x1000);
    shortFile.filePath = path;
    const ImageFlashWork work = mcu::FlashWorkOf(shortFile, Link());
    EXPECT_TRUE(work.toFlash);
    EXPECT_EQ(work.size, 0x100u);
    EXPECT_EQ(work.eraseStart, kFlash);
    // 0x100 rounds up to one unit of 0x400; taking the row's 0x1000 would have counted four units.
    EXPECT_EQ(work.eraseEnd, kFlash + 0x400u);
    mcu::EntryBytes bytes;
    EXPECT_EQ(mcu::EntryBytesOf(shortFile, 0x100, bytes), mcu::EntryProblem::None);
    EXPECT_EQ(bytes.length, 0x100);
    shortFile.fileIndex = QStringLiteral("0x10");
    // A row starting at 0x10 is not shortened like the one at index 0: its 0x1000 bytes run past
    // the file's 0x100 and are refused.
    EXPECT_EQ(mcu::EntryBytesOf(shortFile, 0x100, bytes), mcu::EntryProblem::PastFileEnd);
    shortFile.fileSize = QStringLiteral("zz");
    EXPECT_EQ(mcu::EntryBytesOf(shortFile, 0x100, bytes), mcu::EntryProblem::NotANumber);
}

}  // namespace
