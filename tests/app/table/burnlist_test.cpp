// Burn lists a family would burn nothing of, or burn one image over another of, on the command line of
// every family: a plain image or a loader with an image of a type the family does not write, and a
// package whose flash images share a range. Each row is one real run against the family's simulated
// board (faultrun.h) with a package of the tests' own encoder (the program's writer refuses such
// packages). The run must end before the board is touched: status 240 (-16), the reason on the console
// (for an overlap both images and the shared range), the file-error block as its one and last outcome,
// nothing reported written, and the board's journal empty.
#include "faultrun.h"

#include "common/test_support.h"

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

}  // namespace
