// End to end: every way a good USB DFU board can meet the command line ends with the truth. Each row is
// one run of the program, as a process, against one simulated board (EMBERVOX_SIM; for COM-then-DFU
// the board simulator plays the serial side): plain, automatic and HID DFU, every chip type of the
// family with and without a loader, a board that starts in its application or in DFU mode, one that is
// manifestation-tolerant or not, one image or several, a board that takes a second to enumerate again,
// burn and erase-all, and COM-then-DFU with and without the USB ids. A good row exits 0 with the success
// block alone and every image in the flash mirror (compared with cmp); the one combination that cannot
// be burnt - several images in automatic mode into a board that goes back to its application after each
// one - fails with the failure block alone. The rows run side by side, each in a folder of its own.
#include "../programrun.h"
#include "common/test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

constexpr int kParallelRuns = 6;
constexpr int kRunLimitMs = 240000;  // only stops a hang: a good row ends in seconds
constexpr int kCom = 7;

using Image = programrun::PackageImage;
const Image kLoader = {QStringLiteral("loader.bin"), 0x0, 3000, 0};
const Image kApp = {QStringLiteral("app.bin"), 0x10000, 20000, 1};
const Image kData = {QStringLiteral("data.bin"), 0x30000, 4096, 1};

const QString kIds = QStringLiteral("-vid:0xfff0 -pid:0x0001 -usage:1 -usagepage:0xff00");
const QString kSlow = QStringLiteral("reenumerate_ms = 1000");

enum class Job { Burn, EraseAll };
enum class Ends { Pass, Fail };

struct Row {
    const char* name;
    QString args;   // the route's options, blank-separated
    QString board;  // the USB board's bench keys, one per line
    QList<Image> images;
    Job job = Job::Burn;
    Ends ends = Ends::Pass;
    bool comDfu = false;  // the board simulator plays the serial side, the bench board the USB side
};

// One row's run: its folder, its boards, the program, and the verdict.
class RouteRun : public programrun::TableRun {
public:
    explicit RouteRun(const Row& row) : TableRun(kRunLimitMs), row_(row)
    {
        app_ = work_.filePath(QStringLiteral("app"));
        com_ = work_.filePath(QStringLiteral("com"));
        QDir().mkpath(com_);
        programrun::CopyShippedConfiguration(app_);
        env_ = programrun::Environment(app_, com_);
    }
    ~RouteRun() override
    {
        if (serialSide_.state() != QProcess::NotRunning) {
            serialSide_.kill();
            serialSide_.waitForFinished(3000);
        }
    }

    bool Start() override
    {
        const QString package = Package();
        // A used board: old bytes over its whole flash.
        testsupport::WriteUsedFlash(Path("board.flash"), 0x80000, 20);
        QString bench = QStringLiteral("[board]\ntype = usbdfu\nserial = 0123456789ABCDEF\nport = 1-1\n"
                                       "flash = board.flash\nflash_size = 0x80000\nkeep_flash = yes\n"
                                       "journal = board.jsonl\n");
        QStringList args{QStringLiteral("-console")};
        if (row_.comDfu) {
            const QByteArray ready = testsupport::StartSimulator(
                serialSide_, QStringLiteral(BOARDSIM_EXECUTABLE),
                {QStringLiteral("--pty-link"), com_ + QStringLiteral("/COM%1").arg(kCom), QStringLiteral("--chip"),
                 QStringLiteral("41"), QStringLiteral("--usb-file"), Path("usb.present")});
            if (!ready.startsWith("READY")) {
                ADD_FAILURE() << row_.name << ": the board simulator did not start";
                return false;
            }
            bench += QStringLiteral("start = dfu\nmagic = 0xDEADBEEF\npresent_file = usb.present\n");
            args << QStringLiteral("-com:%1").arg(kCom) << QStringLiteral("-timeout:20000");
        }
        bench += row_.board + QLatin1Char('\n');
        if (!Write(Path("bench.ini"), bench.toUtf8())) {
            return false;
        }
        env_.insert(QStringLiteral("EMBERVOX_SIM"), Path("bench.ini"));
        args << row_.args.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (row_.job == Job::EraseAll) {
            args << QStringLiteral("-onlyeraseall");
        }
        args << QStringLiteral("-bin:") + package;
        Launch(args, env_);
        return true;
    }

    // Empty when the run ended as the row says, else what went wrong.
    QString Verdict() override
    {
        const QString out = QString::fromUtf8(program.readAll());
        QStringList wrong;
        const int successBlocks = out.count(QStringLiteral("All images burnt successfully."));
        const int failureBlocks = out.count(QStringLiteral("Images burn failed"));
        const int status = Status();
        if (row_.ends == Ends::Pass) {
            if (status != 0) {
                wrong << QStringLiteral("exit status %1").arg(status);
            }
            if (successBlocks != 1 || failureBlocks != 0) {
                wrong << QStringLiteral("%1 success and %2 failure blocks").arg(successBlocks).arg(failureBlocks);
            }
            // A good board hears no frame it cannot take: no error of a request sent to a board that left.
            for (const char* text : {"Error during download", " failed!", "Upgrade failed.", "LIBUSB_ERROR"}) {
                if (out.contains(QLatin1String(text))) {
                    wrong << QStringLiteral("\"%1\" printed").arg(QLatin1String(text));
                }
            }
        } else {
            if (status != 74) {
                wrong << QStringLiteral("exit status %1, not 74").arg(status);
            }
            if (successBlocks != 0 || failureBlocks != 1) {
                wrong << QStringLiteral("%1 success and %2 failure blocks").arg(successBlocks).arg(failureBlocks);
            }
        }
        wrong << FlashVerdict();
        wrong.removeAll(QString());
        return wrong.isEmpty() ? QString() : wrong.join(QStringLiteral("; ")) + QStringLiteral("\n") + out.right(4000);
    }

    QString Label() const override { return QString::fromLatin1(row_.name); }

private:
    QString Path(const char* name) const { return work_.filePath(QString::fromLatin1(name)); }

    static bool Write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
            ADD_FAILURE() << "cannot write " << path.toStdString();
            return false;
        }
        return true;
    }

    QString Package()
    {
        const QString package = Path("board.fwpkg");
        programrun::WritePackage(row_.images, work_.path(), package);
        return package;
    }

    QString FlashVerdict() const
    {
        const QString flash = Path("board.flash");
        QStringList wrong;
        if (row_.job == Job::EraseAll) {
            // The board's own account: the erase-all frame reached it and it took it.
            const QByteArray journal = testsupport::ReadAll(Path("board.jsonl"));
            if (!journal.contains("\"command\":\"0x2DD2\",\"erase\":\"0xFFFFFFFF\"")) {
                wrong << QStringLiteral("the board never had the erase-all frame");
            }
            if (testsupport::ReadAll(flash) != QByteArray(0x80000, '\xFF')) {
                wrong << QStringLiteral("the flash is not erased");
            }
            return wrong.join(QStringLiteral("; "));
        }
        int imageNumber = 0;
        for (const Image& image : row_.images) {
            if (image.type == 0) {
                continue;  // a loader runs from RAM
            }
            const bool burnt = programrun::SameBytesAt(work_.filePath(image.name), flash,
                                                       image.address, image.size);
            // A failing row burns its first image and stops before the next one.
            const bool expected = row_.ends == Ends::Pass || imageNumber == 0;
            if (burnt != expected) {
                wrong << QStringLiteral("%1 is %2 flash").arg(image.name,
                                                                burnt ? QStringLiteral("in") : QStringLiteral("not in"));
            }
            ++imageNumber;
        }
        return wrong.join(QStringLiteral("; "));
    }

    Row row_;
    QTemporaryDir work_;
    QString app_;
    QString com_;
    QProcessEnvironment env_;
    QProcess serialSide_;
};

QList<Row> Rows()
{
    const QString runtime = QStringLiteral("start = runtime\n");
    const QString dfu = QStringLiteral("start = dfu\n");
    const QString hid = QStringLiteral("start = hid-dfu\n");
    const QString tolerant = QStringLiteral("manifest_tolerant = yes\n");
    const QString strict = QStringLiteral("manifest_tolerant = no\n");
    const QString loader = QStringLiteral("needs_loader = yes\n");
    const QString auto10 = QStringLiteral("-dfu -autodfu ") + kIds;
    return {
        // Plain DFU: the HID switch brings a board out of its application; the application is awaited
        // after the last image only, and a loader chip's board is found again running its loader.
        {"plain 10, application, not tolerant", QStringLiteral("-dfu ") + kIds, runtime + strict, {kLoader, kApp}},
        {"plain 10, tolerant, two images, slow", QStringLiteral("-dfu ") + kIds, runtime + tolerant + kSlow,
         {kApp, kData}},
        {"plain 10, in DFU mode, no ids, two images", QStringLiteral("-dfu"), dfu + strict, {kApp, kData}},
        {"plain 14, in DFU mode, not tolerant", QStringLiteral("-chiptype:dfu14 ") + kIds, dfu + strict, {kApp}},
        {"plain 35, application, tolerant", QStringLiteral("-chiptype:dfu35 ") + kIds, runtime + tolerant, {kApp}},
        {"plain 20, application, not tolerant", QStringLiteral("-chiptype:dfu20 -usblocation:1-1 ") + kIds,
         runtime + strict + loader, {kLoader, kApp}},
        {"plain 36, application, not tolerant, two images, slow", QStringLiteral("-chiptype:dfu36 ") + kIds,
         runtime + strict + loader + kSlow, {kLoader, kApp, kData}},
        {"plain 36, in DFU mode, tolerant", QStringLiteral("-chiptype:dfu36 ") + kIds, dfu + tolerant + loader,
         {kLoader, kApp}},
        {"plain 37, application, not tolerant, two images", QStringLiteral("-chiptype:dfu37 ") + kIds,
         runtime + strict + loader, {kLoader, kApp, kData}},
        {"plain 10, erase all", QStringLiteral("-dfu ") + kIds, runtime + strict, {kApp}, Job::EraseAll},
        {"plain 36, erase all, not tolerant", QStringLiteral("-chiptype:dfu36 ") + kIds, runtime + strict + loader,
         {kLoader, kApp}, Job::EraseAll},
        {"plain 20, erase all, tolerant", QStringLiteral("-chiptype:dfu20 -usblocation:1-1 ") + kIds,
         dfu + tolerant + loader, {kLoader, kApp}, Job::EraseAll},
        {"plain 37, erase all, tolerant", QStringLiteral("-chiptype:dfu37 ") + kIds, runtime + tolerant + loader,
         {kLoader, kApp}, Job::EraseAll},
        // Automatic DFU: the board is detached or already in DFU mode; one back in its application after
        // its last image has reached its end.
        {"auto 10, application, not tolerant", auto10, runtime + strict + QStringLiteral("reenumerate_ms = 300"),
         {kApp}},
        {"auto 10, in DFU mode, not tolerant", auto10, dfu + strict, {kApp}},
        {"auto 10, in DFU mode, tolerant", auto10, dfu + tolerant, {kApp}},
        {"auto 10, application, tolerant, slow", auto10, runtime + tolerant + kSlow, {kApp}},
        {"auto 10, in DFU mode, tolerant, two images", auto10, dfu + tolerant, {kApp, kData}},
        {"auto 14, in DFU mode, not tolerant", QStringLiteral("-chiptype:dfu14 -autodfu ") + kIds, dfu + strict,
         {kApp}},
        {"auto 20, in DFU mode, not tolerant", QStringLiteral("-chiptype:dfu20 -autodfu -usblocation:1-1 ") + kIds,
         dfu + strict + loader, {kLoader, kApp}},
        {"auto 36, application, tolerant, two images, slow", QStringLiteral("-chiptype:dfu36 -autodfu ") + kIds,
         runtime + tolerant + loader + kSlow, {kLoader, kApp, kData}},
        {"auto 36, erase all, not tolerant", QStringLiteral("-chiptype:dfu36 -autodfu ") + kIds,
         dfu + strict + loader, {kLoader, kApp}, Job::EraseAll},
        {"auto 10, not tolerant, two images: fails", auto10, dfu + strict, {kApp, kData}, Job::Burn, Ends::Fail},
        // HID DFU: frames and images in HID reports.
        {"hid 37, two images", QStringLiteral("-chiptype:dfu37 -hiddfu ") + kIds, hid + loader,
         {kLoader, kApp, kData}},
        {"hid 10", QStringLiteral("-chiptype:dfu10 -hiddfu ") + kIds, hid, {kApp}},
        {"hid 37, erase all", QStringLiteral("-chiptype:dfu37 -hiddfu ") + kIds, hid + loader, {kLoader, kApp},
         Job::EraseAll},
        // COM-then-DFU: the loader over the serial port, the images over USB DFU.
        {"comdfu 41, tolerant", QStringLiteral("-chiptype:comdfu41"), tolerant, {kLoader, kApp}, Job::Burn,
         Ends::Pass, true},
        {"comdfu 41, tolerant, with ids", QStringLiteral("-chiptype:comdfu41 -vid:0xfff0 -pid:0x0001"), tolerant,
         {kLoader, kApp}, Job::Burn, Ends::Pass, true},
        {"comdfu 41, not tolerant, two images", QStringLiteral("-chiptype:comdfu41"), strict, {kLoader, kApp, kData},
         Job::Burn, Ends::Pass, true},
        {"comdfu 42, not tolerant, vid, slow", QStringLiteral("-chiptype:comdfu42 -vid:0xfff0"), strict + kSlow,
         {kLoader, kApp, kData}, Job::Burn, Ends::Pass, true},
    };
}

TEST(DfuRoutes, EveryGoodBoardEndsWithTheTruth)
{
    std::vector<std::unique_ptr<programrun::TableRun>> runs;
    for (const Row& row : Rows()) {
        runs.push_back(std::make_unique<RouteRun>(row));
    }
    programrun::RunTable(runs, kParallelRuns);
}

}  // namespace
