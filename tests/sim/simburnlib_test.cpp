// The simulated burn library: a serial library board that really takes a loader and programs its
// flash, the handshake bounded by the handle's time-out, Cancel from another thread, the faults,
// the journal, callbacks from a thread of the library's own, and the "unavailable" default.
#include "common/test_support.h"
#include "platform/burnlib.h"
#include "platform/commap.h"
#include "sim/simbench.h"
#include "sim/simburnboard.h"
#include "sim/simburnlib.h"
#include "sim/simservices.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace {

using platform::BurnHandle;
using platform::sim::SimBurnLibrary;

// What the library called back, from whichever thread.
struct Callbacks {
    // Guards every field below: the callbacks arrive on a thread of the library while the test
    // reads from its own, so each access, clearing included, takes this lock first.
    std::mutex mutex;
    QList<int> percents;
    QList<QByteArray> infos;
    QList<BurnHandle> handles;
    std::set<std::thread::id> threads;
};
// The callbacks are plain functions with no user pointer, so what they collect has to live in one
// object shared by all tests. A function-local static is initialised once even if two threads
// reach it together.
Callbacks& Seen()
{
    static Callbacks c;
    return c;
}
void OnProgress(BurnHandle handle, int percent)
{
    std::lock_guard<std::mutex> lock(Seen().mutex);
    Seen().percents.append(percent);
    Seen().handles.append(handle);
    Seen().threads.insert(std::this_thread::get_id());
}
// The text is copied because the pointer belongs to the caller. The handle list is shared with
// OnProgress, so its last entry is from the latest callback of either kind.
void OnLog(BurnHandle handle, int, const char* info, const char*)
{
    std::lock_guard<std::mutex> lock(Seen().mutex);
    Seen().infos.append(QByteArray(info));
    Seen().handles.append(handle);
    Seen().threads.insert(std::this_thread::get_id());
}
}  // namespace

namespace {

class SimBurnLibTest : public ::testing::Test {
public:
    // The collected callbacks outlive a test, so they are cleared here; otherwise a check such as
    // "contains the keep-alive line" could pass on what an earlier test left.
    void SetUp() override
    {
        std::lock_guard<std::mutex> lock(Seen().mutex);
        Seen().percents.clear();
        Seen().infos.clear();
        Seen().handles.clear();
        Seen().threads.clear();
    }

    // A library with one serial library board on COM7 with the extra bench keys given.
    void MakeLibrary(const QMap<QString, QString>& keys = {})
    {
        // The board is built in memory, without a bench file, so benchFolder must be set by hand
        // for the relative flash and journal names to resolve into the test's folder. Calling this
        // again replaces the library, and handles from the earlier one must not be used
        // afterwards.
        platform::sim::BenchBoard board;
        board.name = QStringLiteral("board7");
        board.type = QStringLiteral("serlib");
        board.benchFolder = dir.path();
        board.values = {{QStringLiteral("type"), QStringLiteral("serlib")},
                        {QStringLiteral("com"), QStringLiteral("7")},
                        {QStringLiteral("flash"), QStringLiteral("board7.flash")},
                        {QStringLiteral("flash_size"), QStringLiteral("0x10000")},
                        {QStringLiteral("journal"), QStringLiteral("board7.jsonl")}};
        // Inserting into the map replaces an existing key, so a caller can override a default such
        // as flash_size as well as add a key.
        for (auto it = keys.begin(); it != keys.end(); ++it) {
            board.values.insert(it.key(), it.value());
        }
        platform::sim::Bench bench;
        bench.boards.append(board);
        lib = std::make_unique<SimBurnLibrary>();
        QString error;
        ASSERT_TRUE(lib->AddBoards(bench, error)) << error.toStdString();
        lib->RegisterCallback(&OnLog, nullptr, &OnProgress);
        // The board answers a handshake only if the library is set to its chip. A new library
        // needs this again, since the setting went with the old one.
        lib->SetChipType(0x30002);
    }

    QString Write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    }
    // An image with its side file (hashed here with Qt; the board hashes with OpenSSL).
    QByteArray ImageSpec(const QString& name, const QByteArray& bytes)
    {
        // The spec is "image|side file", where the side file holds the 32 raw bytes of the image's
        // SHA-256, not hex text. Callers pass constData() of the returned temporary straight into
        // a call; that pointer is valid only until the full expression ends.
        const QString image = Write(name, bytes);
        const QString side = Write(name + QStringLiteral(".sha"), QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
        return (image + QLatin1Char('|') + side).toUtf8();
    }
    // A loader spec has five fields. The three bars add three empty ones after the image and its
    // side file.
    QByteArray LoaderSpec() { return ImageSpec(QStringLiteral("loader.bin"), QByteArray(3000, 'L')) + "|||"; }

    // Brings a board to the state where it takes images: a download without a running loader
    // fails. Failures are recorded with EXPECT, so the handle comes back either way, and the
    // caller has to destroy it.
    BurnHandle OpenAndBoot()
    {
        BurnHandle h = lib->OpenSerialPort("COM7", 115200, 0, 0);
        EXPECT_NE(h, nullptr);
        EXPECT_EQ(lib->BootDownload(h, LoaderSpec().constData(), 0, 0, nullptr, nullptr), 1);
        return h;
    }
    QByteArray Flash() const { return testsupport::ReadAll(dir.filePath(QStringLiteral("board7.flash"))); }
    QList<QJsonObject> Journal(const QString& event = QString()) const
    {
        // Reads the journal file afresh on each call, so it shows events up to that moment. An
        // empty event name returns all of them. The empty piece after the final newline is
        // skipped.
        QList<QJsonObject> lines;
        for (const QByteArray& line : testsupport::ReadAll(dir.filePath(QStringLiteral("board7.jsonl"))).split('\n')) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            if (!line.isEmpty() && (event.isEmpty() || object.value(QStringLiteral("event")).toString() == event)) {
                lines.append(object);
            }
        }
        return lines;
    }

    // Members are destroyed in reverse order, so the library goes first and the folder with its
    // flash and journal files is deleted after it. Swapping these two lines would remove the files
    // under a live library.
    QTemporaryDir dir;
    std::unique_ptr<SimBurnLibrary> lib;
};

TEST(UnavailableBurnLibrary, OpensFailAndNothingPretendsToBurn)
{
    // Nothing is installed here, so this is the default library. Its opens return null and its
    // transfers return 0, the same failure values a caller handles with a real board.
    platform::IBurnLibrary& lib = platform::BurnLibrary();
    EXPECT_EQ(lib.OpenSerialPort("COM7", 115200, 0, 0), nullptr);
    EXPECT_EQ(lib.OpenUsb(0x1234, 0x5678, "-1", 1, 30000), nullptr);
    EXPECT_EQ(lib.OpenUsbAndSerialPort(1, 2, "-1", "COM3", 30000), nullptr);
    EXPECT_EQ(lib.OpenJtag(0, "t", "c", 0, 1000, 4444, "f"), nullptr);
    EXPECT_EQ(lib.DownloadToFlash(nullptr, "x", 0, 0, 0, 1, 0, 0), 0);
    EXPECT_EQ(lib.EraseAllFlash(nullptr, nullptr, 0), 0);
    EXPECT_STREQ(platform::kBurnLibraryUnavailableText, "The burn library is not available on this system.");
}

TEST_F(SimBurnLibTest, LoaderThenImageLandsInFlashWithProgressFromTheLibrarysThread)
{
    MakeLibrary();
    const BurnHandle h = OpenAndBoot();
    QByteArray image(10000, '\0');
    for (int i = 0; i < image.size(); ++i) {
        // Bytes step by 7 modulo 256 (i = 37 gives 259, stored as 3), so neighbouring bytes differ
        // and a block written at a wrong offset is likely to show up in the comparison.
        image[i] = static_cast<char>(i * 7);
    }
    // The reset request must come before the download, as the reset after it is what ends the
    // loader and makes the second download below fail.
    EXPECT_EQ(lib->SetIsReset(h, 1), 1);
    EXPECT_EQ(lib->DownloadToFlash(h, ImageSpec(QStringLiteral("app.bin"), image).constData(), 0, 0, 0x2000, 0x4000, 0, 0), 1);

    const QByteArray flash = Flash();
    ASSERT_EQ(flash.size(), 0x10000);
    // The image takes 0x2710 bytes from 0x2000, ending at 0x4710. Everything before and after it,
    // including the rest of the 0x4000 burn length, must still read as erased.
    EXPECT_EQ(flash.mid(0x2000, image.size()), image);
    EXPECT_EQ(flash.left(0x2000), QByteArray(0x2000, '\xFF'));
    EXPECT_EQ(flash.mid(0x2000 + image.size()), QByteArray(0x10000 - 0x2000 - image.size(), '\xFF'));
    {
        std::lock_guard<std::mutex> lock(Seen().mutex);
        // Not a single callback may have run on the calling thread; code that touches its own
        // state from a callback has to allow for that.
        EXPECT_EQ(Seen().threads.count(std::this_thread::get_id()), 0u);
        EXPECT_EQ(Seen().percents.last(), 100);
        EXPECT_TRUE(Seen().infos.contains("#"));  // keep-alive lines the callers must skip
    }
    // The reset after the download started the application: the loader is gone and nothing answers
    // the next image's handshake.
    lib->SetHandshakeTimeout(h, 100);
    EXPECT_EQ(lib->DownloadToFlash(h, ImageSpec(QStringLiteral("b.bin"), "bb").constData(), 0, 0, 0, 16, 0, 0), 0);
    EXPECT_EQ(Journal(QStringLiteral("handshake-failed")).size(), 1);
    EXPECT_EQ(lib->DestroyDevice(h), 1);

    const QList<QJsonObject> written = Journal(QStringLiteral("DownloadToFlash"));
    // The second download failed at the handshake but is journalled too, so the count is two and
    // the results tell them apart.
    ASSERT_EQ(written.size(), 2);
    EXPECT_EQ(written[0].value(QStringLiteral("address")).toInt(), 0x2000);
    EXPECT_EQ(written[0].value(QStringLiteral("result")).toInt(), 1);
    EXPECT_EQ(Journal(QStringLiteral("OpenSerialPort"))[0].value(QStringLiteral("port")).toString(), QStringLiteral("COM7"));
    EXPECT_EQ(Journal(QStringLiteral("SetChipType"))[0].value(QStringLiteral("chip_code")).toInt(), 0x30002);
    EXPECT_EQ(lib->MisuseCount(), 0);
}

TEST_F(SimBurnLibTest, RefusesWhatARealBoardWouldRefuse)
{
    struct Case {
        const char* name;
        // The spec is made by a function and not stored as text because it writes files into the
        // folder of the running test, which does not exist until the case is run.
        std::function<QByteArray(SimBurnLibTest&)> spec;
        uint32_t length;
        bool boot;
    };
    const QList<Case> cases = {
        {"no loader running", [](SimBurnLibTest& t) { return t.ImageSpec(QStringLiteral("a.bin"), "abc"); }, 16, false},
        {"side file of other bytes",
         [](SimBurnLibTest& t) {
             // The side file is hashed from "abc" and the image is then overwritten with "abd" of
             // the same length, so only the hash can reveal the change.
             const QByteArray spec = t.ImageSpec(QStringLiteral("a.bin"), "abc");
             t.Write(QStringLiteral("a.bin"), "abd");
             return spec;
         },
         16, true},
        {"image larger than its burn size", [](SimBurnLibTest& t) { return t.ImageSpec(QStringLiteral("a.bin"), QByteArray(32, 'x')); }, 16, true},
        {"missing image", [](SimBurnLibTest& t) { return (t.dir.filePath(QStringLiteral("none.bin")) + "|x").toUtf8(); }, 16, true},
        {"outside the flash", [](SimBurnLibTest& t) { return t.ImageSpec(QStringLiteral("a.bin"), "abc"); }, 0x20000, true},
    };
    for (const Case& c : cases) {
        MakeLibrary();
        const BurnHandle h = lib->OpenSerialPort("COM7", 115200, 0, 0);
        if (c.boot) {
            ASSERT_EQ(lib->BootDownload(h, LoaderSpec().constData(), 0, 0, nullptr, nullptr), 1) << c.name;
        }
        // The three image bytes would fit at 0xFFF0, but the burn length takes the range to
        // 0x1FFF0, past the flash end at 0x10000. The length alone is enough for a refusal.
        const uint32_t address = std::string(c.name) == "outside the flash" ? 0xFFF0 : 0;
        EXPECT_EQ(lib->DownloadToFlash(h, c.spec(*this).constData(), 0, 0, address, c.length, 0, 0), 0) << c.name;
        // Each refusal must come before any programming, so the flash still reads as fully erased.
        EXPECT_EQ(Flash(), QByteArray(0x10000, '\xFF')) << c.name;
        lib->DestroyDevice(h);
    }
    // A loader spec must have its five fields.
    MakeLibrary();
    const BurnHandle h = lib->OpenSerialPort("COM7", 115200, 0, 0);
    // An image spec has two fields, so it is turned down as a loader even though the file and its
    // hash match.
    EXPECT_EQ(lib->BootDownload(h, ImageSpec(QStringLiteral("l.bin"), "L").constData(), 0, 0, nullptr, nullptr), 0);
    lib->DestroyDevice(h);
}

TEST_F(SimBurnLibTest, HandshakeWaitsForTheBoardWithinTheHandlesTimeout)
{
    MakeLibrary({{QStringLiteral("fault"), QStringLiteral("late=150")}});
    BurnHandle h = lib->OpenSerialPort("COM7", 115200, 0, 0);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(lib->BootDownload(h, LoaderSpec().constData(), 0, 0, nullptr, nullptr), 1);
    // The board starts answering after 150 ms. The bound sits 10 ms lower, leaving room for timer
    // rounding while still proving that the call waited.
    EXPECT_GE(clock.elapsed(), 140);
    lib->DestroyDevice(h);

    // A handle whose time-out ends long before the board answers gives up (a board far later than the
    // time-out, so that a slow machine cannot let it answer in time).
    MakeLibrary({{QStringLiteral("fault"), QStringLiteral("late=60000")}});
    h = lib->OpenSerialPort("COM7", 115200, 0, 0);
    lib->SetHandshakeTimeout(h, 40);
    clock.restart();
    EXPECT_EQ(lib->BootDownload(h, LoaderSpec().constData(), 0, 0, nullptr, nullptr), 0);  // gone before the board
    // Half of the board's 60 seconds: returning within it shows that the 40 ms time-out ended the
    // wait, with plenty of room for a slow machine.
    EXPECT_LT(clock.elapsed(), 30000);
    lib->DestroyDevice(h);

    // A board of another chip never understands the handshake.
    lib->SetChipType(0x30005);
    h = lib->OpenSerialPort("COM7", 115200, 0, 0);
    lib->SetHandshakeTimeout(h, 300);
    clock.restart();
    EXPECT_EQ(lib->BootDownload(h, LoaderSpec().constData(), 0, 0, nullptr, nullptr), 0);
    EXPECT_GE(clock.elapsed(), 290);
    lib->DestroyDevice(h);
}

TEST_F(SimBurnLibTest, CancelFromAnotherThreadEndsAnUnlimitedWaitAndEveryLaterTransfer)
{
    // An absent board together with a time-out of -1, which means no limit, leaves Cancel as the
    // only way for the call to return.
    MakeLibrary({{QStringLiteral("fault"), QStringLiteral("absent")}});
    const BurnHandle h = lib->OpenSerialPort("COM7", 115200, 0, 0);
    lib->SetHandshakeTimeout(h, -1);
    // The pause lets the transfer start waiting before it is cancelled. Should Cancel come first
    // on a busy machine, the outcome is the same, because a cancelled handle stays cancelled.
    std::thread canceller([&] {
        QThread::msleep(80);
        lib->Cancel(h);
    });
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(lib->BootDownload(h, LoaderSpec().constData(), 0, 0, nullptr, nullptr), 0);
    EXPECT_LT(clock.elapsed(), 2000);
    canceller.join();
    clock.restart();
    // Cancelling is permanent for the handle: the next transfer fails at once, although its
    // time-out is still unlimited. The spec names no real files, and what counts is the quick
    // return.
    EXPECT_EQ(lib->DownloadToFlash(h, "x|y", 0, 0, 0, 16, 0, 0), 0);
    EXPECT_LT(clock.elapsed(), 200);
    EXPECT_EQ(lib->DestroyDevice(h), 1);
    EXPECT_EQ(lib->MisuseCount(), 0);
}

TEST_F(SimBurnLibTest, InjectedFaultsStrikeTheNthCall)
{
    // Occurrences are counted separately for each call name. The open in OpenAndBoot is the first
    // one, so the fault strikes the open after DestroyDevice; of the three downloads only the
    // middle one fails.
    MakeLibrary({{QStringLiteral("fault"), QStringLiteral("fail@DownloadToFlash#2, fail@OpenSerialPort#2")}});
    BurnHandle h = OpenAndBoot();
    const QByteArray spec = ImageSpec(QStringLiteral("a.bin"), "abcd");
    EXPECT_EQ(lib->DownloadToFlash(h, spec.constData(), 0, 0, 0, 16, 0, 0), 1);
    EXPECT_EQ(lib->DownloadToFlash(h, spec.constData(), 0, 0, 0, 16, 0, 0), 0);
    EXPECT_EQ(lib->DownloadToFlash(h, spec.constData(), 0, 0, 0, 16, 0, 0), 1);
    lib->DestroyDevice(h);
    EXPECT_EQ(lib->OpenSerialPort("COM7", 115200, 0, 0), nullptr);
    // Index 1 is the second download. The fault field sets an injected failure apart from a
    // refusal by the board's own checks.
    EXPECT_EQ(Journal(QStringLiteral("DownloadToFlash"))[1].value(QStringLiteral("fault")).toString(), QStringLiteral("fail"));

    // A refusal is the board's answer: a board that answers late refuses once it has answered, and
    // answers the next call on that open at once.
    MakeLibrary({{QStringLiteral("fault"), QStringLiteral("late=150, fail@BootDownload#1")}});
    h = lib->OpenSerialPort("COM7", 115200, 0, 0);
    QElapsedTimer answered;
    answered.start();
    EXPECT_EQ(lib->BootDownload(h, LoaderSpec().constData(), 0, 0, nullptr, nullptr), 0);
    EXPECT_GE(answered.elapsed(), 140);
    // At 20 ms the handle would give up long before another 150 ms delay was over, so success here
    // proves that the board's lateness is spent once per open.
    lib->SetHandshakeTimeout(h, 20);
    EXPECT_EQ(lib->BootDownload(h, LoaderSpec().constData(), 0, 0, nullptr, nullptr), 1);
    EXPECT_TRUE(Journal(QStringLiteral("handshake-failed")).isEmpty());
    lib->DestroyDevice(h);

    // The board leaves at 50 %: half the image is written, and it answers no more on this open.
    MakeLibrary({{QStringLiteral("fault"), QStringLiteral("leave@DownloadToFlash=50")}});
    h = OpenAndBoot();
    // Packets of 1024 bytes split the 8192-byte image into eight, so 50 percent falls exactly
    // after the fourth, at 4096. Other packet sizes could move the point where the written part
    // ends.
    lib->SetPerPacketSize(h, 1024);
    // The board does not answer after leaving; the short time-out lets the BootDownload further
    // down fail quickly.
    lib->SetHandshakeTimeout(h, 50);
    const QByteArray image(8192, 'i');
    const QByteArray big = ImageSpec(QStringLiteral("big.bin"), image);
    EXPECT_EQ(lib->DownloadToFlash(h, big.constData(), 0, 0, 0, 0x4000, 0, 0), 0);
    EXPECT_EQ(Flash().left(4096), image.left(4096));
    EXPECT_EQ(Flash().mid(4096, 4096), QByteArray(4096, '\xFF'));
    EXPECT_EQ(lib->BootDownload(h, LoaderSpec().constData(), 0, 0, nullptr, nullptr), 0);
    lib->DestroyDevice(h);

    // A stall holds the call until it is cancelled.
    MakeLibrary({{QStringLiteral("fault"), QStringLiteral("stall@BootDownload")}});
    h = lib->OpenSerialPort("COM7", 115200, 0, 0);
    // Cancel comes after 50 ms, and the thread is joined before the handle is destroyed, so it
    // cannot be cancelling a handle that is already gone.
    std::thread canceller([&] {
        QThread::msleep(50);
        lib->Cancel(h);
    });
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(lib->BootDownload(h, LoaderSpec().constData(), 0, 0, nullptr, nullptr), 0);
    EXPECT_LT(clock.elapsed(), 2000);
    canceller.join();
    lib->DestroyDevice(h);

    // A deaf call holds on past Cancel for its time, then returns the cancel's failure.
    MakeLibrary({{QStringLiteral("fault"), QStringLiteral("deaf@BootDownload=600")}});
    h = lib->OpenSerialPort("COM7", 115200, 0, 0);
    std::thread early([&] {
        QThread::msleep(50);
        lib->Cancel(h);
    });
    clock.start();
    EXPECT_EQ(lib->BootDownload(h, LoaderSpec().constData(), 0, 0, nullptr, nullptr), 0);
    // Cancel arrives at about 50 ms, yet the call must last for most of its 600 ms. This is the
    // opposite bound to the stall above, where Cancel ends the call promptly.
    EXPECT_GE(clock.elapsed(), 550);
    early.join();
    EXPECT_EQ(Journal(QStringLiteral("BootDownload")).last().value(QStringLiteral("fault")).toString(), QStringLiteral("deaf"));
    lib->DestroyDevice(h);
}

TEST_F(SimBurnLibTest, HandlesAreNeverReusedAndMisuseIsCounted)
{
    MakeLibrary({{QStringLiteral("fault"), QStringLiteral("latecallback@DestroyDevice=10")}});
    const BurnHandle first = lib->OpenSerialPort("COM7", 115200, 0, 0);
    EXPECT_EQ(lib->OpenSerialPort("COM7", 115200, 0, 0), nullptr);  // the port is taken
    EXPECT_EQ(lib->OpenSerialPort("COM8", 115200, 0, 0), nullptr);  // no board there
    EXPECT_EQ(lib->DestroyDevice(first), 1);
    const BurnHandle second = lib->OpenSerialPort("COM7", 115200, 0, 0);
    // The library hands out a new value after each close. That is what lets it recognise the old
    // handle below as stale instead of acting on the board's new owner.
    EXPECT_NE(second, first);
    EXPECT_EQ(lib->Reset(first), 0);
    EXPECT_EQ(lib->Cancel(first), 0);
    // Only the two calls on the destroyed handle count. The refused opens of a taken port and of
    // an empty one are ordinary failures.
    EXPECT_EQ(lib->MisuseCount(), 2);
    EXPECT_EQ(Journal(QStringLiteral("misuse")).size(), 2);
    // The late callback of the destroyed handle still comes.
    EXPECT_TRUE(testsupport::WaitFor([] {
        std::lock_guard<std::mutex> lock(Seen().mutex);
        return Seen().infos.contains("late log line");
    }));
    {
        std::lock_guard<std::mutex> lock(Seen().mutex);
        // The callback names the destroyed handle even though the port has since been opened
        // again, so a receiver has to compare handles before using what it is told.
        EXPECT_EQ(Seen().handles.last(), first);
    }
    lib->DestroyDevice(second);
}

TEST_F(SimBurnLibTest, EraseAllAndReadBack)
{
    MakeLibrary();
    BurnHandle h = OpenAndBoot();
    const QByteArray image(5000, 'z');
    ASSERT_EQ(lib->DownloadToFlash(h, ImageSpec(QStringLiteral("z.bin"), image).constData(), 0, 0, 0x100, 0x2000, 0, 0), 1);
    const QString readBack = dir.filePath(QStringLiteral("read.bin"));
    // UploadFile goes from the board to the host: it reads 5000 bytes of flash from 0x100 into the
    // named file.
    EXPECT_EQ(lib->UploadFile(h, 0x100, 5000, readBack.toUtf8().constData()), 1);
    EXPECT_EQ(testsupport::ReadAll(readBack), image);
    // 0xFF00 + 0x200 is 0x10100, which is 0x100 past the end, and the whole read is refused rather
    // than shortened.
    EXPECT_EQ(lib->UploadFile(h, 0xFF00, 0x200, readBack.toUtf8().constData()), 0);  // leaves the flash
    EXPECT_EQ(lib->EraseAllFlash(h, nullptr, 0), 1);
    EXPECT_EQ(Flash(), QByteArray(0x10000, '\xFF'));
    lib->DestroyDevice(h);
}

// A download erases the whole aligned 4 KiB sectors that hold any byte of its address plus the larger of
// the length the host hands over and the image's size (what the burn-list check counts), and nothing
// beyond them. Each row writes its first image, then the second, and reads back both.
TEST_F(SimBurnLibTest, ADownloadErasesTheWholeSectorsItsLengthAndItsBytesCover)
{
    // `size` is the number of bytes in the file and `length` the burn length given to the call.
    // The erase covers whichever is larger, so rows vary the two separately.
    struct Image {
        uint32_t address;
        int size;
        uint32_t length;
    };
    const struct {
        const char* what;
        Image first;
        Image second;
        bool firstKept;
    } rows[] = {
        // The sector before the first image's: from an unaligned address, it ends where the first begins.
        {"a burn size ending in the sector before", {0x4000, 0x1000, 0x1000}, {0x3800, 0x400, 0x401}, true},
        // Two images in one sector: the second's erase takes the whole sector.
        {"one sector shared", {0x4000, 0x800, 0x800}, {0x4800, 0x100, 0x100}, false},
        // The length reaches a sector the bytes do not.
        {"a burn size past the bytes", {0x5000, 0x100, 0x100}, {0x4000, 0x100, 0x1001}, false},
        // A length of 0 and an empty image erase nothing.
        {"nothing to erase", {0x4000, 0x800, 0x800}, {0x4800, 0, 0}, true},
        // The flash's last sector.
        {"the flash's last sector", {0xF000, 0x800, 0x800}, {0xF800, 0x100, 0x800}, false},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        MakeLibrary();
        const BurnHandle h = OpenAndBoot();
        const QByteArray first(row.first.size, 'a');
        const QByteArray second(row.second.size, 'b');
        // The number gives every row its own image files.
        ++n;
        ASSERT_EQ(lib->DownloadToFlash(h, ImageSpec(QStringLiteral("a%1.bin").arg(n), first).constData(), 0, 0,
                                       row.first.address, row.first.length, 0, 0),
                  1);
        ASSERT_EQ(lib->DownloadToFlash(h, ImageSpec(QStringLiteral("b%1.bin").arg(n), second).constData(), 0, 0,
                                       row.second.address, row.second.length, 0, 0),
                  1);
        const QByteArray flash = Flash();
        EXPECT_EQ(flash.mid(row.second.address, second.size()), second);
        EXPECT_EQ(flash.mid(row.first.address, first.size()) == first, row.firstKept);
        if (!row.firstKept) {
            // The two images never overlap, so a lost first image must read as FF throughout.
            // Anything else would mean that only part of its sector was erased.
            EXPECT_EQ(flash.mid(row.first.address, first.size()), QByteArray(first.size(), '\xFF'));
        }
        lib->DestroyDevice(h);
    }
}

// The erased sectors, against bytes already in the flash: the board's flash file holds a pattern.
TEST_F(SimBurnLibTest, ADownloadLeavesEveryByteOutsideItsSectors)
{
    QByteArray before(0x10000, '\0');
    for (int i = 0; i < before.size(); ++i) {
        // Each value lasts seven bytes before it rises, so the old contents differ from an erased
        // flash almost everywhere and vary along every sector.
        before[i] = static_cast<char>(i / 7);
    }
    {
        // The inner scope closes the file before the board opens it. The pattern is exactly as
        // long as flash_size, and keep_flash makes the board start from it.
        QFile file(dir.filePath(QStringLiteral("board7.flash")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(before);
    }
    MakeLibrary({{QStringLiteral("keep_flash"), QStringLiteral("1")}});
    const BurnHandle h = OpenAndBoot();
    const QByteArray image(0x300, 'i');
    ASSERT_EQ(lib->DownloadToFlash(h, ImageSpec(QStringLiteral("i.bin"), image).constData(), 0, 0, 0x2900, 0x1800, 0, 0), 1);
    QByteArray expected = before;
    expected.replace(0x2000, 0x3000, QByteArray(0x3000, '\xFF'));  // 0x2900 + 0x1800 ends in the sector at 0x4000
    // The order matters: the three sectors are set to FF first, then the image is laid over 0x2900
    // to 0x2BFF. The rest of the burn length, up to 0x4100, stays erased and does not get its old
    // bytes back.
    expected.replace(0x2900, image.size(), image);
    EXPECT_EQ(Flash(), expected);
    lib->DestroyDevice(h);
}

TEST(SimulatedServices, ABenchWithALibraryBoardReplacesTheBurnLibraryUntilRemoved)
{
    QTemporaryDir dir;
    platform::sim::Bench bench;
    platform::sim::BenchBoard board;
    board.name = QStringLiteral("b");
    board.type = QStringLiteral("serlib");
    board.benchFolder = dir.path();
    board.values = {{QStringLiteral("type"), QStringLiteral("serlib")}, {QStringLiteral("com"), QStringLiteral("3")}};
    bench.boards.append(board);
    QString error;
    ASSERT_TRUE(platform::sim::InstallSimulatedServices(bench, error)) << error.toStdString();
    // The library that the program reaches through the platform is the simulated one itself, so
    // the calls below need no simulator types.
    EXPECT_EQ(&platform::InstalledBurnLibrary(), platform::sim::ActiveSimBurnLibrary());
    const BurnHandle h = platform::BurnLibrary().OpenSerialPort("COM3", 115200, 0, 0);
    EXPECT_NE(h, nullptr);
    platform::BurnLibrary().DestroyDevice(h);
    platform::sim::RemoveSimulatedServices();
    EXPECT_EQ(platform::sim::ActiveSimBurnLibrary(), nullptr);
    // The same open that just worked now returns null: removing the services brings back the
    // unavailable default.
    EXPECT_EQ(platform::BurnLibrary().OpenSerialPort("COM3", 115200, 0, 0), nullptr);

    // A serial library board needs its COM number.
    bench.boards[0].values.remove(QStringLiteral("com"));
    EXPECT_FALSE(platform::sim::InstallSimulatedServices(bench, error));
    EXPECT_TRUE(error.contains(QStringLiteral("com"))) << error.toStdString();
}

}  // namespace

namespace {

// The boards of a bench sit on their COM numbers as plugged adapters would: every port list offers
// them beside the devices of the COM folder, and they go with the simulated services.
TEST(SimulatedServices, TheBenchsComPortsJoinThePortListUntilRemoved)
{
    // The folder supplies devices COM7 and COM13. The bench adds 11, 12 and 13, so 13 exists in
    // both and tests the overlap; the last two boards have no COM number and must add no port.
    testsupport::ComPortAppDir app;
    app.AddComPort(7);
    app.AddComPort(13);
    platform::sim::Bench bench;
    QString error;
    const QString file = app.writeFile(
        QStringLiteral("bench.ini"),
        "[serlib11]\ntype = serlib\ncom = 11\n"
        "[uboot12]\ntype = uboot\ncom = 12\nvid = 0x12d1\npid = 0x3a11\n"
        "[mcu13]\ntype = mcu\ncom = 13\nchip_code = 131073\nflash_base = 0x08000000\nflash_size = 0x48000\n"
        "[mcu_usb]\ntype = mcu\nusb_modes = 1\n"
        "[dfu1]\ntype = usbdfu\nstart = runtime\nport = 1-1\n");
    ASSERT_TRUE(platform::sim::LoadBench(file, bench, error)) << error.toStdString();
    ASSERT_TRUE(platform::sim::InstallSimulatedServices(bench, error)) << error.toStdString();
    QStringList names = platform::ListComPortNames();
    names.sort();
    // Names sort as text, which puts COM11 before COM7. COM13 is listed once although two sources
    // offer it.
    EXPECT_EQ(names.join(QLatin1Char(',')), QStringLiteral("COM11,COM12,COM13,COM7"));
    // A port is service-only when the bench is its sole source, which is true of 11 and 12. COM7
    // comes from the folder alone.
    EXPECT_TRUE(platform::IsServiceOnlyComPort(11));
    EXPECT_TRUE(platform::IsServiceOnlyComPort(12));
    EXPECT_FALSE(platform::IsServiceOnlyComPort(13)) << "the COM folder has a device COM13 too";
    EXPECT_FALSE(platform::IsServiceOnlyComPort(7));

    platform::sim::RemoveSimulatedServices();
    names = platform::ListComPortNames();
    names.sort();
    // Only the bench's ports go. COM13 stays because its device in the folder was there all along.
    EXPECT_EQ(names.join(QLatin1Char(',')), QStringLiteral("COM13,COM7"));
}

TEST(SimulatedServices, TheShippedExampleBenchServesItsBoard)
{
    QTemporaryDir dir;
    // The example is copied because its relative paths resolve against the bench file's folder:
    // run in place, it would write its flash file into the source tree.
    const QString copy = dir.filePath(QStringLiteral("serlib.ini"));
    ASSERT_TRUE(QFile::copy(testsupport::SourcePath(QStringLiteral("sim/examples/serlib.ini")), copy));
    platform::sim::Bench bench;
    QString error;
    ASSERT_TRUE(platform::sim::LoadBench(copy, bench, error)) << error.toStdString();
    ASSERT_TRUE(platform::sim::InstallSimulatedServices(bench, error)) << error.toStdString();
    const BurnHandle h = platform::BurnLibrary().OpenSerialPort("COM7", 115200, 0, 0);
    EXPECT_NE(h, nullptr);
    platform::BurnLibrary().DestroyDevice(h);
    platform::sim::RemoveSimulatedServices();
    // The flash file remains after the services are removed, and its place beside the copy
    // confirms how the path was resolved.
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("board7.flash"))));
}

}  // namespace
