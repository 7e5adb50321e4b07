// Burn lists a family would burn nothing of, or burn one image over another of, on the command line of
// every family: a plain image or a loader with an image of a type the family does not write, and a
// package whose flash images share a range. Each row is one real run against the family's simulated
// board (faultrun.h) with a package of the tests' own encoder (the program's writer refuses such
// packages). The run must end before the board is touched: status 240 (-16), the reason on the console
// (for an overlap both images and the shared range), the file-error block as its one and last outcome,
// nothing reported written, and the board's journal empty.
#include "faultrun.h"

#include "common/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

using faulttable::FaultRow;
using faulttable::Job;
using Image = programrun::PackageImage;

constexpr int kRefused = 240;
// Refused before the board: the program's start alone.
constexpr int kBoundMs = 0;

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
        NothingWritten("mcu", "a loader alone", 0, {{QStringLiteral("loader.bin"), 0x08000000, 4096, 0}}),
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

// ---- The serial library, network boot and J-Link families: what their boards erase and write ------------
//
// Their boards erase whole 4 KiB sectors before they write an image: the serial library's those that its
// burn size (the length the host hands over) and its bytes cover, the network boot's and the J-Link
// commander's those that its bytes cover. Every area and partition code lands in the one flash. A.bin is
// written first in each row; what comes after it either is refused before the board, named, or leaves
// A.bin whole in the board's flash mirror.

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

// A refusal before the board writes no burn record.
class RefusedRun : public BurnListRun {
public:
    using BurnListRun::BurnListRun;

    QString Verdict() override
    {
        QString verdict = BurnListRun::Verdict();
        if (const int records = RecordsIn(app_); records != 0) {
            verdict.prepend(QStringLiteral("%1 burn records; a refusal before the board writes none\n").arg(records));
        }
        return verdict;
    }
};

// A burn that passes: status 0, the success block its one and last outcome, every image of the row in
// the board's flash mirror at its address (the bytes the package holds, from the tests' own generator),
// and at most one burn record (the serial library records a station's boards only).
class WholeRun : public faulttable::FaultRun {
public:
    WholeRun(const FaultRow& row, QString mirror, QList<Image> images)
        : FaultRun(row), mirror_(std::move(mirror)), images_(std::move(images))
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
            if (flash.mid(static_cast<int>(image.address), image.size) != familyrun::Bytes(image.size, image.address)) {
                problems.append(QStringLiteral("%1 is not whole in %2 at 0x%3")
                                    .arg(image.name, mirror_)
                                    .arg(image.address, 0, 16));
            }
        }
        if (const int records = RecordsIn(app_); records > 1) {
            problems.append(QStringLiteral("%1 burn records for one run").arg(records));
        }
        if (problems.isEmpty()) {
            return QString();
        }
        return problems.join(QStringLiteral("; ")) + QStringLiteral("\n") + QString::fromUtf8(out.right(3000));
    }

private:
    QString mirror_;
    QList<Image> images_;
};

// A burn row's bound: the boards answer at once; the time goes to the program and the simulators on a
// loaded machine.
constexpr int kBurnBoundMs = 30000;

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
    return std::make_unique<RefusedRun>(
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
                           "before it writes B.bin (its burn size is 0x801)"));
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
    RunAll(runs);
}

}  // namespace
