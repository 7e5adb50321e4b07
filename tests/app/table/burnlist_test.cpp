// Burn lists a family would burn nothing of, or burn one image over another of, on the command line of
// every family: a plain image or a loader with an image of a type the family does not write, and a
// package whose flash images share a range. Each row is one real run against the family's simulated
// board (faultrun.h) with a package of the tests' own encoder (the program's writer refuses such
// packages). The run must end before the board is touched: status 240 (-16), the reason on the console
// (for an overlap both images and the shared range), the file-error block as its one and last outcome,
// nothing reported written, no burn record, and the board's journal empty. Lists the check lets through
// are burnt, with the images that must stay whole in the board's flash mirror.
#include "faultrun.h"

#include "common/burnrecords.h"
#include "common/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

namespace {

using faulttable::FaultRow;
using faulttable::Job;
using Image = programrun::PackageImage;

constexpr int kRefused = 240;
// Refused before the board: the program's start alone.
constexpr int kBoundMs = 0;
// A burn row's bound: the boards answer at once; the time goes to the program and the simulators on a
// loaded machine.
constexpr int kBurnBoundMs = 30000;

// The burn records a run left in the program's optLog/.
int RecordsIn(const QString& appDir)
{
    int records = 0;
    const QDir folder(appDir + QStringLiteral("/optLog"));
    for (const QString& name : folder.entryList(QDir::Files)) {
        records += testsupport::ReadAll(folder.filePath(name)).count("烧写时间：");
    }
    return records;
}

class BurnListRun : public faulttable::FaultRun {
public:
    BurnListRun(const FaultRow& row, QByteArray reason) : FaultRun(row), reason_(std::move(reason)) {}

    QString Verdict() override
    {
        const QByteArray out = program.readAll();
        QStringList problems;
        if (Status() != kRefused) {
            problems.append(QStringLiteral("exit status %1, not %2").arg(Status()).arg(kRefused));
        }
        if (!out.contains(reason_)) {
            problems.append(QStringLiteral("the reason \"%1\" is missing").arg(QString::fromUtf8(reason_)));
        }
        const int blocks = out.count(familyrun::kSuccessText) + out.count(familyrun::kSleSuccessText) +
                           out.count(familyrun::kFailureText) + out.count(familyrun::kParameterText) +
                           out.count(familyrun::kFileErrorText);
        if (blocks != 1 || !familyrun::Framed(out, familyrun::kFileErrorText) ||
            !out.trimmed().endsWith(QByteArray(54, '='))) {
            problems.append(QStringLiteral("the file-error block is not the one and last outcome"));
        }
        // The bench boards journal every call they get: a refused run leaves none but what the
        // program's start makes of them (the library's callbacks, a USB board's power-on).
        for (const char* journal : {"board.jsonl", "uboot.jsonl", "mcu.jsonl", "dfu.jsonl", "usb.jsonl", "jlink.jsonl"}) {
            for (const QByteArray& line : testsupport::ReadAll(Path(QLatin1String(journal))).split('\n')) {
                const QJsonObject event = QJsonDocument::fromJson(line).object();
                const bool setUp = event.value(QStringLiteral("event")) == QStringLiteral("RegisterCallback") ||
                                   event.value(QStringLiteral("why")) == QStringLiteral("power on");
                if (!line.trimmed().isEmpty() && !setUp) {
                    problems.append(QStringLiteral("the board was touched: %1 holds %2")
                                        .arg(QLatin1String(journal), QString::fromUtf8(line.left(200))));
                    break;
                }
            }
        }
        if (const int records = RecordsIn(app_); records != 0) {
            problems.append(QStringLiteral("%1 burn records; a refusal before the board writes none").arg(records));
        }
        if (ElapsedMs() > kBoundMs + SlackMs(kBoundMs)) {
            problems.append(QStringLiteral("took %1 ms").arg(ElapsedMs()));
        }
        if (problems.isEmpty()) {
            return QString();
        }
        return problems.join(QStringLiteral("; ")) + QStringLiteral("\n") + QString::fromUtf8(out.right(3000));
    }

private:
    QByteArray reason_;
};

struct Row {
    FaultRow run;
    QByteArray reason;
};

Row NothingWritten(const char* family, const char* what, int chipType, const QList<Image>& images)
{
    return {{family, what, "before the board", QString(), Job::Burn, kRefused, kBoundMs, chipType, {}, images},
            "No valid flash file. Nothing would be written to the board"};
}

Row Overlapping(const char* family, int chipType, const QList<Image>& images, const QByteArray& range)
{
    return {{family, "flash images overlapping", "before the board", QString(), Job::Burn, kRefused, kBoundMs, chipType,
             {}, images},
            "a.bin and b.bin overlap in flash at " + range};
}

void RunRows(const QList<Row>& rows)
{
    std::vector<std::unique_ptr<programrun::TableRun>> runs;
    for (const Row& row : rows) {
        runs.push_back(std::make_unique<BurnListRun>(row.run, row.reason));
    }
    programrun::RunTable(runs, faulttable::kParallelRuns);
}

const Image kLoader{QStringLiteral("loader.bin"), 0x0, 6144, 0};
const Image kPlain{QStringLiteral("fw.bin"), 0, 65536, -1};

// Every family whose list can hold nothing it writes: a plain image where the family writes package
// types only, a loader alone or with a type the family skips, boot entries without a partition.
TEST(BurnListTable, ARunThatWouldWriteNothingIsRefusedBeforeTheBoardInEveryFamily)
{
    const Image skipped{QStringLiteral("x.bin"), 0x10000, 4096, 5};
    RunRows({
        NothingWritten("wifi", "a loader alone", 3, {kLoader}),
        NothingWritten("serlib", "a plain image", 9, {kPlain}),
        NothingWritten("serlib", "a plain image", 6, {kPlain}),
        NothingWritten("serlib", "a plain image", 11, {kPlain}),
        NothingWritten("serlib", "a loader and a type it skips", 9, {kLoader, skipped}),
        NothingWritten("netboot", "boot entries alone", 0,
                       {{QStringLiteral("boot.spec"), 0x0, 2048, 41}, {QStringLiteral("first.img"), 0x0, 30000, 42}}),
        NothingWritten("dfu", "a loader alone", 14, {kLoader}),
        NothingWritten("dfu", "a loader alone", 36, {kLoader}),
        NothingWritten("comdfu", "a loader alone", 0, {kLoader}),
        NothingWritten("jlink", "a loader alone", 15, {{QStringLiteral("loader.bin"), 0x30000, 2048, 0}}),
    });
}

// Every family that burns images at their flash addresses: a.bin (8 KiB at 0x10000) and b.bin (4 KiB at
// 0x11000) share b's range. The SLE family sends images to the board's own upgrade areas, addressed by
// no field of the package: it has no row.
TEST(BurnListTable, FlashImagesThatOverlapAreRefusedBeforeTheBoardInEveryFamily)
{
    const auto pair = [](uint32_t base, int type) {
        return QList<Image>{{QStringLiteral("a.bin"), base, 8192, type}, {QStringLiteral("b.bin"), base + 0x1000, 4096, type}};
    };
    RunRows({
        Overlapping("wifi", 3, QList<Image>{kLoader} + pair(0x10000, 1), "0x11000-0x11fff"),
        Overlapping("serlib", 9, QList<Image>{kLoader} + pair(0x10000, 20), "0x11000-0x11fff"),
        Overlapping("netboot", 0, QList<Image>{{QStringLiteral("u-boot.img"), 0x0, 30000, 45}} + pair(0x100000, 46),
                    "0x101000-0x101fff"),
        Overlapping("mcu", 0, pair(0x08010000, 1), "0x8011000-0x8011fff"),
        Overlapping("dfu", 14, QList<Image>{kLoader} + pair(0x10000, 1), "0x11000-0x11fff"),
        Overlapping("comdfu", 0, QList<Image>{kLoader} + pair(0x10000, 1), "0x11000-0x11fff"),
        Overlapping("jlink", 8, QList<Image>{{QStringLiteral("loader.bin"), 0x30000, 2048, 0}} + pair(0x10000, 1),
                    "0x11000-0x11fff"),
    });
}

// The boards that erase an image's whole burn size before writing it (Wi-Fi, USB DFU, COM-then-DFU):
// b.bin (4 KiB at 0x12000) is written first, then a.bin (8 KiB at 0x10000) whose burn size of 12 KiB
// would wipe b. The images' bytes do not overlap; the erase does.
TEST(BurnListTable, ABurnSizeErasedOverAnImageWrittenBeforeItIsRefusedWhereTheBoardErasesIt)
{
    const QList<Image> images{kLoader, {QStringLiteral("b.bin"), 0x12000, 4096, 1},
                              {QStringLiteral("a.bin"), 0x10000, 8192, 1, 0x3000}};
    const auto erased = [&images](const char* family, int chipType) -> Row {
        return {{family, "a burn size erased over an image before it", "before the board", QString(), Job::Burn,
                 kRefused, kBoundMs, chipType, {}, images},
                "b.bin and a.bin overlap in flash at 0x12000-0x12fff: the board erases 0x10000-0x12fff before it writes a.bin"};
    };
    RunRows({erased("wifi", 3), erased("dfu", 14), erased("dfu", 36), erased("comdfu", 0)});
}

// What the Wi-Fi, USB DFU and COM-then-DFU boards are told to erase before an image: its burn size
// rounded up to whole 4 KiB, everything from it on for a burn size of 0xF0FFFFFF or more, the whole
// chip for 0xFFFFFFFF. Each must miss the images written before it. And an empty image, whose burn size
// the board would erase before waiting for bytes that never come, is refused by name.
TEST(BurnListTable, WhatTheBoardErasesBeforeAnImageIsCheckedAsTheBoardIsToldIt)
{
    const Image a{QStringLiteral("A.bin"), 0x10000, 0x1000, 1};
    struct Case {
        const char* what;
        QList<Image> images;
        QByteArray reason;
    };
    const QList<Case> cases = {
        {"a burn size rounded up to 4 KiB over an image before it",
         {kLoader, a, {QStringLiteral("B.bin"), 0xF800, 0x400, 1, 0x401}},
         "A.bin and B.bin overlap in flash at 0x10000-0x107ff: the board erases 0xf800-0x107ff before it writes B.bin"},
        {"a burn size of 0xFFFFFFFF after an image",
         {kLoader, a, {QStringLiteral("B.bin"), 0x40000, 0x1000, 1, static_cast<int>(0xFFFFFFFFu)}},
         "B.bin would make the board erase the whole chip before it is written"},
        {"a burn size erasing to the end of the flash",
         {kLoader, {QStringLiteral("A.bin"), 0x50000, 0x1000, 1}, {QStringLiteral("B.bin"), 0x40000, 0x1000, 1,
                                                                    static_cast<int>(0xF1000000u)}},
         "A.bin and B.bin overlap in flash at 0x50000-0x50fff: the board erases from 0x40000 to the end of the flash "
         "before it writes B.bin"},
        {"an empty entry whose burn size covers an image",
         {kLoader, a, {QStringLiteral("E.bin"), 0x10000, 0, 1, 0x2000}},
         "E.bin (type 1) is empty: it holds no bytes to burn"},
    };
    QList<Row> rows;
    for (const Case& c : cases) {
        for (const auto& [family, chipType] : {std::pair{"wifi", 3}, {"dfu", 14}, {"dfu", 36}, {"comdfu", 0}}) {
            rows.append({{family, c.what, "before the board", QString(), Job::Burn, kRefused, kBoundMs, chipType, {},
                          c.images},
                         c.reason});
        }
    }
    RunRows(rows);
}

// A Wi-Fi burn followed by a read-back, a hash check or an eFuse read still writes its images: its list
// is checked as a plain burn's is, B.bin's erase rounded up over A.bin included.
TEST(BurnListTable, ABurnFollowedByOtherWorkChecksItsListAsAPlainBurnDoes)
{
    const QList<Image> images{kLoader, {QStringLiteral("A.bin"), 0x10000, 0x1000, 1},
                              {QStringLiteral("B.bin"), 0xF800, 0x400, 1, 0x401}};
    QList<Row> rows;
    for (const auto& [what, job] : {std::pair{"a burn, then a read-back", Job::ReadBack},
                                    {"a burn, then a hash check", Job::HashCheck},
                                    {"a burn, then an eFuse read", Job::EfuseRead}}) {
        rows.append({{"wifi", what, "before the board", QString(), job, kRefused, kBoundMs, 3, {}, images},
                     "A.bin and B.bin overlap in flash at 0x10000-0x107ff"});
    }
    RunRows(rows);
}

// Every file type the Wi-Fi and USB DFU families send to the main flash at its burn address (the
// ordinary image command, area code 0) is checked against the images before it: one over A.bin is
// refused. COM-then-DFU sends its images by the USB DFU stage.
TEST(BurnListTable, EveryTypeAFamilyWritesToFlashIsCheckedAgainstTheImagesBeforeIt)
{
    const Image a{QStringLiteral("A.bin"), 0x10000, 0x1000, 1};
    QList<int> types{2, 6, 13, 17, 25, 28, 29, 30, 31, 33, 40, 41, 42, 43, 44, 100, 101, 103};
    QList<Row> rows;
    const auto over = [&a](const char* family, int chipType, int type) -> Row {
        const QByteArray name = QByteArray("T") + QByteArray::number(type) + ".bin";
        return {{family, "an image over A.bin", "before the board", QString(), Job::Burn, kRefused, kBoundMs, chipType,
                 {}, {kLoader, a, {QString::fromLatin1(name), 0x10800, 0x400, type}}},
                "overlap in flash at 0x10800-0x10bff"};
    };
    for (int type : types) {
        rows.append(over("wifi", 3, type));
        rows.append(over("dfu", 14, type));
    }
    rows.append(over("wifi", 3, 32));  // the Wi-Fi board's area code 0; USB DFU sends it to area 4
    rows.append(over("comdfu", 0, 13));
    rows.append(over("comdfu", 0, 17));
    RunRows(rows);
}

// A burn that passes: status 0, the success block its one and last outcome, every image of the row in
// the board's flash mirror at its address (the bytes the package holds, from the tests' own generator;
// a plain file's own bytes), and at most one burn record (the serial library records a station's boards
// only). The board is a used one (faultrun.h): an image written where it was not erased is not whole.
class WholeRun : public faulttable::FaultRun {
public:
    // `base`: the address of the mirror's first byte. `records`: the burn records the run must write,
    // each a pass (-1: at most one, of any result).
    WholeRun(const FaultRow& row, QString mirror, QList<Image> images, uint32_t base = 0, int records = -1)
        : FaultRun(row), mirror_(std::move(mirror)), images_(std::move(images)), base_(base), records_(records)
    {
    }

    QString Verdict() override
    {
        const QByteArray out = program.readAll();
        QStringList problems;
        if (Status() != 0) {
            problems.append(QStringLiteral("exit status %1, not 0").arg(Status()));
        }
        const int blocks = out.count(familyrun::kSuccessText) + out.count(familyrun::kFailureText) +
                           out.count(familyrun::kParameterText) + out.count(familyrun::kFileErrorText);
        if (blocks != 1 || !familyrun::Framed(out, familyrun::kSuccessText) ||
            !out.trimmed().endsWith(QByteArray(54, '='))) {
            problems.append(QStringLiteral("the success block is not the one and last outcome"));
        }
        const QByteArray flash = testsupport::ReadAll(Path(mirror_));
        for (const Image& image : images_) {
            const QByteArray bytes = image.type < 0 ? testsupport::ReadAll(Path(image.name))
                                                    : familyrun::Bytes(image.size, image.address);
            if (flash.mid(static_cast<int>(image.address - base_), image.size) != bytes) {
                problems.append(QStringLiteral("%1 is not whole in %2 at 0x%3")
                                    .arg(image.name, mirror_)
                                    .arg(image.address, 0, 16));
            }
        }
        if (const int records = RecordsIn(app_); records > 1) {
            problems.append(QStringLiteral("%1 burn records for one run").arg(records));
        }
        if (records_ >= 0) {
            const QList<recordstest::BurnRecord> records = recordstest::ReadBurnRecords(app_);
            const bool passes = std::all_of(records.cbegin(), records.cend(),
                                            [](const recordstest::BurnRecord& r) { return r.result == QStringLiteral("成功"); });
            if (records.size() != records_ || !passes) {
                problems.append(QStringLiteral("%1 burn records (%2 passes); the run writes %3 pass")
                                    .arg(records.size())
                                    .arg(std::count_if(records.cbegin(), records.cend(),
                                                       [](const recordstest::BurnRecord& r) {
                                                           return r.result == QStringLiteral("成功");
                                                       }))
                                    .arg(records_));
            }
        }
        if (problems.isEmpty()) {
            return QString();
        }
        return problems.join(QStringLiteral("; ")) + QStringLiteral("\n") + QString::fromUtf8(out.right(3000));
    }

private:
    QString mirror_;
    QList<Image> images_;
    uint32_t base_;
    int records_;
};

// Images sent to RAM or to an area the board keeps apart from its flash (the image command's area code)
// may share A.bin's address: the board burns them and A.bin stays whole.
TEST(BurnListTable, ImagesTheBoardKeepsOutOfItsFlashLeaveTheImagesBeforeThemWhole)
{
    const Image a{QStringLiteral("A.bin"), 0x10000, 0x1000, 1};
    const auto kept = [&a](const char* family, int chipType, const char* flash, const QList<int>& types) {
        QList<Image> images{kLoader, a};
        for (int type : types) {
            images.append({QStringLiteral("K%1.bin").arg(type), 0x10000, 0x800, type, 0x2000});
        }
        FaultRow row{family, "images kept out of the flash at A.bin's address", "none", QString(), Job::Burn, 0, 0,
                     chipType, {}, images};
        return std::make_unique<WholeRun>(row, QLatin1String(flash), QList<Image>{a});
    };
    std::vector<std::unique_ptr<programrun::TableRun>> runs;
    runs.push_back(kept("wifi", 3, "flash.bin", {3, 7, 14, 15}));
    runs.push_back(kept("dfu", 14, "dfu.flash", {3, 14, 15, 32}));
    runs.push_back(kept("comdfu", 0, "usb.flash", {32}));
    programrun::RunTable(runs, faulttable::kParallelRuns);
}

// In erase-all mode the board erases its main flash whole with the first image sent there. An image for
// an area it keeps apart (file type 14), listed first, erases that area only; A.bin after it must still
// get the main flash's erase.
TEST(BurnListTable, EraseAllModeErasesTheMainFlashAlsoAfterAnImageForAnotherArea)
{
    const Image a{QStringLiteral("A.bin"), 0x10000, 0x8000, 1};
    const FaultRow row{"wifi", "erase all, a type 14 image first, on a used board", "none", QString(), Job::Burn, 0, 0,
                       3, {QStringLiteral("-erasemode:1")},
                       {kLoader, {QStringLiteral("T.bin"), 0x0, 0x800, 14}, a}};
    std::vector<std::unique_ptr<programrun::TableRun>> runs;
    runs.push_back(std::make_unique<WholeRun>(row, QStringLiteral("flash.bin"), QList<Image>{a}));
    programrun::RunTable(runs, faulttable::kParallelRuns);
}

// A plain file (no package) longer than the 2 MiB burn size it used to be given whatever its length: the
// board erased 2 MiB and wrote 3 MiB, the last MiB over old bytes, and the run passed. Nobody gave this
// file a burn size, so the one it gets covers it: on a used board every byte of the file is in flash,
// with one pass recorded.
TEST(BurnListTable, APlainFileLongerThanTwoMiBIsBurntWholeOnAUsedBoard)
{
    const QList<Image> plain{{QStringLiteral("fw.bin"), 0, 0x300000, -1}};
    std::vector<std::unique_ptr<programrun::TableRun>> runs;
    for (const auto& [family, chipType, mirror] : {std::tuple{"wifi", 3, "flash.bin"}, {"dfu", 14, "dfu.flash"},
                                                   {"comdfu", 0, "usb.flash"}}) {
        const FaultRow row{family, "a 3 MiB plain file on a used board", "the burn", QString(), Job::Burn, 0,
                           kBurnBoundMs, chipType, {}, plain};
        runs.push_back(std::make_unique<WholeRun>(row, QLatin1String(mirror), plain, 0, 1));
    }
    programrun::RunTable(runs, faulttable::kParallelRuns);
}

// An Intel HEX file where the family burns binary images only: its text would be burnt, cut to the
// size of its data, and pass. Only the MCU family converts HEX files.
TEST(BurnListTable, AnIntelHexFileIsRefusedBeforeTheBoardWhereTheFamilyBurnsBinaryImages)
{
    const auto hex = [](const char* family, int chipType) -> Row {
        return {{family, "an Intel HEX file", "before the board", QString(), Job::Burn, kRefused, kBoundMs, chipType, {},
                 {{QStringLiteral("fw.hex"), 0, 65536, -1}}},
                "fw.hex is an Intel HEX file: this chip type burns binary images only"};
    };
    RunRows({hex("wifi", 3), hex("dfu", 14), hex("comdfu", 0), hex("jlink", 15), hex("serlib", 9)});
}

// ---- MCU (chip type 28) -------------------------------------------------------------------------------
// The MCU's command line burns with the model and link of config_mcu/config_setting.ini (the shipped
// EVM2001: main flash at 0x08000000, a 1 KiB erase unit). Over its boot ROM every file type goes to
// flash at its burn address, a loader entry too, and the host first erases from the address on, the
// image's length rounded up to the unit; over a debugger a loader entry is not sent.

constexpr uint32_t kMcuFlash = 0x08000000;

// An MCU run over the link `transferMethod` (0 UART, 2 JTAG) of the command line's settings.
class McuListRun : public BurnListRun {
public:
    McuListRun(const FaultRow& row, QByteArray reason, int transferMethod)
        : BurnListRun(row, std::move(reason)), transferMethod_(transferMethod)
    {
    }
    bool Start() override
    {
        if (!Prepare()) {
            return false;
        }
        QSettings settings(app_ + QStringLiteral("/configure/config_mcu/config_setting.ini"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("mcu_command_line/TRANSFER_METHOD"), transferMethod_);
        settings.sync();
        Launch(args_, env_);
        return true;
    }

private:
    int transferMethod_;
};

FaultRow McuRow(const char* what, const QList<Image>& images, int status = kRefused)
{
    return {"mcu", what, "before the board", QString(), Job::Burn, status, kBoundMs, 0, {}, images};
}

// An image of each type the MCU writes, over a.bin (8 KiB at 0x08010000): x.bin (4 KiB at 0x08011000)
// would overwrite a.bin's second half. A loader entry goes first in the package's burn order.
TEST(BurnListTable, McuAnImageOfEachTypeOverAnEarlierOneIsRefusedBeforeTheBoard)
{
    const QList<int> types{0, 3, 7, 13, 17, 28, 32, 44};
    QList<QByteArray> kinds;  // the rows' names, kept while the table runs
    std::vector<std::unique_ptr<programrun::TableRun>> runs;
    for (const int type : types) {
        kinds.append("type " + QByteArray::number(type) + " over a.bin");
    }
    for (int i = 0; i < types.size(); ++i) {
        const QList<Image> images{{QStringLiteral("a.bin"), 0x08010000, 8192, 1},
                                  {QStringLiteral("x.bin"), 0x08011000, 4096, types[i]}};
        const QByteArray pair = types[i] == 0 ? "x.bin and a.bin" : "a.bin and x.bin";
        runs.push_back(std::make_unique<McuListRun>(McuRow(kinds[i].constData(), images),
                                                    pair + " overlap in flash at 0x8011000-0x8011fff", 0));
    }
    programrun::RunTable(runs, faulttable::kParallelRuns);
}

// What the MCU erases is counted, not only what it writes: b.bin (0x100 bytes at 0x08000000), burnt
// after a.bin (0x100 bytes at 0x08000200), is erased for a whole 1 KiB unit from its address, over a.bin.
// An empty entry is named before the board, a loader entry too (the MCU burns it). Over JTAG a loader
// alone is nothing written.
TEST(BurnListTable, McuTheEraseRoundedToItsUnitAndEmptyEntriesAreRefusedBeforeTheBoard)
{
    std::vector<std::unique_ptr<programrun::TableRun>> runs;
    runs.push_back(std::make_unique<McuListRun>(
        McuRow("an erase rounded to 1 KiB over an earlier image",
               {{QStringLiteral("a.bin"), 0x08000200, 0x100, 1}, {QStringLiteral("b.bin"), 0x08000000, 0x100, 1}}),
        "a.bin and b.bin overlap in flash at 0x8000200-0x80002ff: the board erases 0x8000000-0x80003ff before it "
        "writes b.bin",
        0));
    runs.push_back(std::make_unique<McuListRun>(
        McuRow("an empty loader entry",
               {{QStringLiteral("a.bin"), 0x08010000, 8192, 1}, {QStringLiteral("e.bin"), 0x08020000, 0, 0}}),
        "e.bin (type 0, a loader) is empty: it holds no bytes to burn.", 0));
    runs.push_back(std::make_unique<McuListRun>(
        McuRow("an empty image", {{QStringLiteral("a.bin"), 0x08010000, 8192, 1}, {QStringLiteral("e.bin"), 0x08020000, 0, 13}}),
        "e.bin (type 13) is empty: it holds no bytes to burn.", 0));
    runs.push_back(std::make_unique<McuListRun>(
        McuRow("a loader alone over JTAG", {{QStringLiteral("loader.bin"), kMcuFlash, 4096, 0}}),
        "No valid flash file. Nothing would be written to the board", 2));
    programrun::RunTable(runs, faulttable::kParallelRuns);
}

// What the check lets through is burnt whole: a loader alone over the boot ROM goes to flash like any
// image; b.bin is written first, then a.bin below it, whose erase ends where b.bin begins.
TEST(BurnListTable, McuListsTheCheckLetsThroughAreBurntWithEveryImageInFlash)
{
    std::vector<std::unique_ptr<programrun::TableRun>> runs;
    const auto burnt = [](const FaultRow& row) {
        return std::make_unique<WholeRun>(row, QStringLiteral("mcu.flash"), row.images, kMcuFlash);
    };
    runs.push_back(burnt(McuRow("a loader alone over UART", {{QStringLiteral("loader.bin"), kMcuFlash, 4096, 0}}, 0)));
    runs.push_back(burnt(McuRow("two images in erase units of their own",
                                {{QStringLiteral("b.bin"), 0x08000400, 0x200, 1}, {QStringLiteral("a.bin"), kMcuFlash, 0x300, 1}},
                                0)));
    programrun::RunTable(runs, faulttable::kParallelRuns);
}

// ---- The serial library, network boot and J-Link families: what their boards erase and write ------------
//
// Their boards erase whole 4 KiB sectors before they write an image: the serial library's those that its
// burn size (the length the host hands over) and its bytes cover, the network boot's and the J-Link
// commander's those that its bytes cover. Every area and partition code lands in the one flash. A.bin is
// written first in each row; what comes after it either is refused before the board, named, or leaves
// A.bin whole in the board's flash mirror.


struct FamilyBoard {
    const char* family;
    int chipType;
    QString mirror;
    QList<Image> before;  // what the family's list needs before A.bin: the serial library's loader
    int flashType;        // the type of A.bin and B.bin
};

const FamilyBoard kSerialLibrary{"serlib", 9, QStringLiteral("board.flash"), {kLoader}, 20};
const FamilyBoard kNetworkBoot{"netboot", 0, QStringLiteral("uboot.flash"), {}, 46};
const FamilyBoard kJLink{"jlink", 8, QStringLiteral("jlink.flash"), {}, 1};

// The row's images: the family's own first, then `images`.
QList<Image> ListOf(const FamilyBoard& board, const QList<Image>& images)
{
    return board.before + images;
}

std::unique_ptr<programrun::TableRun> Refused(const FamilyBoard& board, const char* what, const QList<Image>& images,
                                              const QByteArray& reason, int chipType = -1)
{
    return std::make_unique<BurnListRun>(
        FaultRow{board.family, what, "before the board", QString(), Job::Burn, kRefused, kBoundMs,
                 chipType < 0 ? board.chipType : chipType, {}, ListOf(board, images)},
        reason);
}

// `whole`: the images that must be whole in the mirror after the burn; all of `images` when empty.
std::unique_ptr<programrun::TableRun> Burnt(const FamilyBoard& board, const char* what, const QList<Image>& images,
                                            int chipType = -1, const QList<Image>& whole = {})
{
    return std::make_unique<WholeRun>(FaultRow{board.family, what, "the burn", QString(), Job::Burn, 0, kBurnBoundMs,
                                               chipType < 0 ? board.chipType : chipType, {}, ListOf(board, images)},
                                      board.mirror, whole.isEmpty() ? images : whole);
}

void RunAll(std::vector<std::unique_ptr<programrun::TableRun>>& runs)
{
    programrun::RunTable(runs, faulttable::kParallelRuns);
}

const uint32_t kA = 0x10000;
Image ImageA(const FamilyBoard& board, int size = 0x1000)
{
    return {QStringLiteral("A.bin"), kA, size, board.flashType};
}

// Each type the family's sender writes to flash, as an image over A.bin: refused, naming both and the
// range. A loader goes to the front of a package's list, so it comes first there.
TEST(BurnListTable, EachTypeTheFamilyWritesToFlashOverAnImageIsRefusedBeforeTheBoard)
{
    std::vector<std::unique_ptr<programrun::TableRun>> runs;
    const auto over = [&runs](const FamilyBoard& board, int type, int chipType = -1) {
        const Image image{QStringLiteral("t%1.bin").arg(type), kA, 0x800, type};
        const bool loader = type == 0;
        const QByteArray names = loader ? image.name.toUtf8() + " and A.bin" : "A.bin and " + image.name.toUtf8();
        runs.push_back(Refused(board, "an image over A.bin",
                               loader ? QList<Image>{image, ImageA(board)} : QList<Image>{ImageA(board), image},
                               names + " overlap in flash at 0x10000-0x107ff", chipType));
    };
    // The serial library downloads these to flash; their area codes all land in the one flash.
    for (const int type : {18, 20, 22, 26, 100, 101, 103}) {
        over(kSerialLibrary, type);
    }
    over(kSerialLibrary, 22, 6);
    over(kSerialLibrary, 100, 11);
    // The network boot writes every type but its boot entries to a partition: one of each partition code
    // (45 0, 46 1, 47 2, 48 3, 50 4), a loader and a type of no code of its own.
    for (const int type : {0, 1, 45, 46, 47, 48, 50}) {
        over(kNetworkBoot, type);
    }
    // The J-Link commander loads every image at its address; chips 15 and 33 leave loaders out only. One
    // of each kind of image that other families keep out of flash: RAM or eFuse, calibration or
    // parameter area, pre-loader, a loader's companion, network boot entry.
    over(kJLink, 0);
    over(kJLink, 1);
    for (const int type : {3, 13, 28, 30, 41}) {
        over(kJLink, type, 15);
    }
    for (const int type : {7, 32}) {
        over(kJLink, type, 33);
    }
    RunAll(runs);
}

// The types each family does not write to flash, every one at A.bin's address after it: the burn passes
// and A.bin is whole. Their sizes differ from A.bin's, so their bytes differ too.
TEST(BurnListTable, TheTypesAFamilyKeepsOutOfFlashLeaveAnImageAtTheirAddressWhole)
{
    const auto at = [](std::initializer_list<int> types) {
        QList<Image> images;
        for (const int type : types) {
            images.append({QStringLiteral("t%1.bin").arg(type), kA, 0x100 + type, type});
        }
        return images;
    };
    std::vector<std::unique_ptr<programrun::TableRun>> runs;
    // Skipped by the serial library, or sent to RAM with the loader (pre-loader, companions).
    runs.push_back(Burnt(kSerialLibrary, "types kept out of flash",
                         QList<Image>{ImageA(kSerialLibrary)} +
                             at({1, 2, 3, 4, 6, 7, 13, 14, 15, 17, 25, 28, 29, 30, 31, 32, 40, 41, 42, 43, 44, 102}),
                         -1, {ImageA(kSerialLibrary)}));
    // The boot entries only start U-Boot.
    runs.push_back(Burnt(kNetworkBoot, "boot entries", QList<Image>{ImageA(kNetworkBoot)} + at({40, 41, 42, 43, 44}),
                         -1, {ImageA(kNetworkBoot)}));
    // Chips 15 and 33 leave loaders out (a package puts them first).
    for (const int chipType : {15, 33}) {
        runs.push_back(Burnt(kJLink, "a loader", at({0}) + QList<Image>{ImageA(kJLink)}, chipType, {ImageA(kJLink)}));
    }
    RunAll(runs);
}

// Whole 4 KiB sectors. The sector before A.bin's: B.bin at 0xF800 (0x400 bytes, burn size 0x401) erases
// 0xF000-0xFFFF and A.bin stays whole (a board that erased 4 KiB from 0xF800 would wipe its first half).
// B.bin in A.bin's own sector is refused, and so is a burn size that reaches it; images in sectors of
// their own both stay whole.
TEST(BurnListTable, ImagesInOneSectorAreRefusedAndImagesInSectorsOfTheirOwnStayWhole)
{
    std::vector<std::unique_ptr<programrun::TableRun>> runs;
    for (const FamilyBoard* board : {&kSerialLibrary, &kNetworkBoot, &kJLink}) {
        const int type = board->flashType;
        runs.push_back(Burnt(*board, "the sector before an image's",
                             {ImageA(*board), {QStringLiteral("B.bin"), 0xF800, 0x400, type, 0x401}}));
        runs.push_back(Refused(*board, "two images in one sector",
                               {ImageA(*board, 0x800), {QStringLiteral("B.bin"), 0x10800, 0x800, type}},
                               "A.bin and B.bin overlap in flash at 0x10000-0x107ff: the board erases 0x10000-0x10fff "
                               "before it writes B.bin"));
        runs.push_back(Burnt(*board, "sectors of their own",
                             {ImageA(*board, 0x800), {QStringLiteral("B.bin"), 0x11000, 0x800, type}}));
    }
    // The serial library hands the burn size over: the board erases the sectors it covers.
    runs.push_back(Refused(kSerialLibrary, "a burn size reaching an image's sector",
                           {ImageA(kSerialLibrary), {QStringLiteral("B.bin"), 0xF800, 0x400, 20, 0x801}},
                           "A.bin and B.bin overlap in flash at 0x10000-0x10fff: the board erases 0xf000-0x10fff "
                           "before it writes B.bin (the whole 4 KiB sectors its burn size and its bytes cover)"));
    RunAll(runs);
}

// An entry of 0 bytes the family would write: the board would still erase for it (the serial library
// its burn size), so it is refused before the board, named, with no burn record.
TEST(BurnListTable, AnEmptyEntryIsRefusedByNameBeforeTheBoard)
{
    std::vector<std::unique_ptr<programrun::TableRun>> runs;
    for (const FamilyBoard* board : {&kSerialLibrary, &kNetworkBoot, &kJLink}) {
        const QByteArray reason = QStringLiteral("E.bin (type %1) is empty: it holds no bytes to burn.")
                                      .arg(board->flashType)
                                      .toUtf8();
        runs.push_back(Refused(*board, "an empty entry",
                               {ImageA(*board), {QStringLiteral("E.bin"), kA, 0, board->flashType, 0x1000}}, reason));
    }
    // The SLE board places its images itself; an empty one would replace its image with nothing.
    runs.push_back(std::make_unique<BurnListRun>(
        FaultRow{"sle", "an empty entry", "before the board", QString(), Job::Burn, kRefused, kBoundMs, 0, {},
                 {{QStringLiteral("P0.bin"), 0x10000, 3000, 1}, {QStringLiteral("E.bin"), 0x20000, 0, 1, 0x1000}}},
        "E.bin (type 1) is empty: it holds no bytes to burn."));
    RunAll(runs);
}

}  // namespace
