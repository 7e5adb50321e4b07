// A window's Stop while the burn library hangs in a call that ignores Cancel: the call is given up a
// moment after the Stop, the run ends as stopped, and the log says why. The serial library and network
// boot controllers against the simulated library, behind a library that swallows every Cancel and the
// cancel query, so the simulated board's stalled call never returns by itself.
#include "common/signal_record.h"
#include "common/test_support.h"
#include "common/testpackage.h"
#include "controllers/seriallib/burnctrlz9.h"
#include "controllers/ulvo/burnctrlulvo.h"
#include "engine/messageids.h"
#include "platform/burnlibbound.h"
#include "platform/processexit.h"
#include "sim/simbench.h"
#include "sim/simburnlib.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>

namespace {

using platform::BurnHandle;

// Passes every call to the simulated library but Cancel and the cancel query, which it swallows: a
// stalled call of the simulated board then never returns by itself, as a hung library's would not.
class DeafLibrary final : public platform::IBurnLibrary {
public:
    // Keeps only a reference, so the wrapped library has to outlive this object.
    explicit DeafLibrary(platform::IBurnLibrary& inner) : inner_(inner) {}

    // Lets the stuck calls go at the end of the test.
    void Release()
    {
        // Goes straight to the wrapped library, past this class's own Cancel, which would only
        // count. The lock keeps an open on another thread from changing the set during the loop.
        std::lock_guard<std::mutex> lock(mutex_);
        for (BurnHandle handle : handles_) {
            inner_.Cancel(handle);
        }
    }

    // Atomic, like the two below, because controller threads raise the counters while the test
    // thread polls them.
    std::atomic<int> cancels{0};
    // Calls that went in, of the two that stall in these tests.
    std::atomic<int> downloads{0};
    std::atomic<int> partitionWrites{0};

    void RegisterCallback(platform::BurnLogCallback log, platform::BurnCancelQuery, platform::BurnProgressCallback progress) override
    {
        // The caller's cancel query is replaced by null, so the simulated library has no way to
        // learn from it that a Stop was requested.
        inner_.RegisterCallback(log, nullptr, progress);
    }
    int SetChipType(int code) override { return inner_.SetChipType(code); }
    BurnHandle OpenSerialPort(const char* port, int baud, int stop, int parity) override
    {
        return Opened(inner_.OpenSerialPort(port, baud, stop, parity));
    }
    BurnHandle OpenUsbAndSerialPort(int vid, int pid, const char* serial, const char* port, int ms) override
    {
        return Opened(inner_.OpenUsbAndSerialPort(vid, pid, serial, port, ms));
    }
    BurnHandle OpenUsb(int vid, int pid, const char* serial, int mode, int ms) override
    {
        return Opened(inner_.OpenUsb(vid, pid, serial, mode, ms));
    }
    int DestroyDevice(BurnHandle h) override { return inner_.DestroyDevice(h); }
    int SetHandshakeTimeout(BurnHandle h, int ms) override { return inner_.SetHandshakeTimeout(h, ms); }
    int SetPerPacketSize(BurnHandle h, int bytes) override { return inner_.SetPerPacketSize(h, bytes); }
    int SetIsReady(BurnHandle h, int ready) override { return inner_.SetIsReady(h, ready); }
    int SetIsReset(BurnHandle h, int reset) override { return inner_.SetIsReset(h, reset); }
    int BootDownload(BurnHandle h, const char* spec, int address, int reserved, const char* a, const char* b) override
    {
        return inner_.BootDownload(h, spec, address, reserved, a, b);
    }
    int DownloadToFlash(BurnHandle h, const char* spec, int r1, int r2, uint32_t address, uint32_t length, int r3,
                        int area) override
    {
        // Counted before the call is forwarded: a stalled call does not return, and the test waits
        // for this count to know that it is under way.
        ++downloads;
        return inner_.DownloadToFlash(h, spec, r1, r2, address, length, r3, area);
    }
    int EraseAllFlash(BurnHandle h, const char* spec, uint32_t length) override { return inner_.EraseAllFlash(h, spec, length); }
    int UploadFile(BurnHandle h, uint32_t address, uint32_t length, const char* file) override
    {
        return inner_.UploadFile(h, address, length, file);
    }
    int Reset(BurnHandle h) override { return inner_.Reset(h); }
    int Cancel(BurnHandle) override
    {
        // Nothing reaches the wrapped library; the caller just gets 1 back while the stalled call
        // stays stalled.
        ++cancels;
        return 1;
    }
    int DownloadSmartHomeBoot(BurnHandle h, const char* spec, const char* a, const char* b) override
    {
        return inner_.DownloadSmartHomeBoot(h, spec, a, b);
    }
    int RefreshSmartHomeUboot(BurnHandle h, const char* spec, int transport) override
    {
        return inner_.RefreshSmartHomeUboot(h, spec, transport);
    }
    int StartTftpServer(BurnHandle h, const char* host, int port, int block) override
    {
        return inner_.StartTftpServer(h, host, port, block);
    }
    int CloseTftpServer(BurnHandle h) override { return inner_.CloseTftpServer(h); }
    int DownloadFileToFlashPartition(BurnHandle h, const char* file, int partition, uint32_t address) override
    {
        // Raised ahead of the forwarded call for the same reason as downloads.
        ++partitionWrites;
        return inner_.DownloadFileToFlashPartition(h, file, partition, address);
    }
    int SendBytes(BurnHandle h, const char* bytes, int length) override { return inner_.SendBytes(h, bytes, length); }
    int SetLinkParameters(int a, int b, int c, int d, int e) override { return inner_.SetLinkParameters(a, b, c, d, e); }
    int SetCalcCheckSumFile(const char* file) override { return inner_.SetCalcCheckSumFile(file); }
    int SetOpenocdParamTxtFile(const char* file) override { return inner_.SetOpenocdParamTxtFile(file); }
    BurnHandle OpenJtag(int a, const char* target, const char* config, int b, int frequency, int port,
                        const char* folder) override
    {
        return Opened(inner_.OpenJtag(a, target, config, b, frequency, port, folder));
    }
    int SendCmd(BurnHandle h, const uint8_t* command, int length, uint8_t* reply, int replyLength, int ms) override
    {
        return inner_.SendCmd(h, command, length, reply, replyLength, ms);
    }
    int EraseFlash(BurnHandle h, uint32_t start, uint32_t length) override { return inner_.EraseFlash(h, start, length); }
    int ReadFlashToFile(BurnHandle h, int area, const char* file, uint32_t offset, uint32_t length) override
    {
        return inner_.ReadFlashToFile(h, area, file, offset, length);
    }
    int DownloadTargetBinByElf(BurnHandle h, const char* image, const char* elf, uint32_t address) override
    {
        return inner_.DownloadTargetBinByElf(h, image, elf, address);
    }
    int DownloadAllinoneBin(BurnHandle h, const char* file, uint32_t address) override
    {
        return inner_.DownloadAllinoneBin(h, file, address);
    }

private:
    // The open calls all return through here, so Release can reach each handle. The wrapped open
    // has already finished when the lock is taken, so a slow open does not hold it. Handles stay
    // in the set after DestroyDevice.
    BurnHandle Opened(BurnHandle handle)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        handles_.insert(handle);
        return handle;
    }

    platform::IBurnLibrary& inner_;
    std::mutex mutex_;
    std::set<BurnHandle> handles_;
};

// Runs real controllers against a bench of one simulated board. Each test calls MakeBench first,
// then sets up and starts its controller, and leaves the Stop and the checks to
// StopAndExpectTheEnd. The exit hook, call bounds and installed library are process-wide, so
// TearDown puts them back.
class LibraryStop : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::SetExitHook([](int) { return true; });
        platform::BurnCallBounds bounds;
        // One second of grace is what the expected log text quotes as "1 s"; change both together.
        // The other bounds keep their defaults.
        bounds.stopGraceMs = 1000;
        platform::SetBurnCallBounds(bounds);
    }
    void TearDown() override
    {
        // Null when MakeBench was not reached or stopped at its assertion.
        if (deaf) {
            deaf->Release();
        }
        // The abandoned calls are still running inside the libraries, so they have to be released
        // and waited for before anything below is destroyed.
        EXPECT_TRUE(platform::WaitForStuckBurnCalls(10000)) << "a stuck call never came back";
        // Taken down from the outside in: the scope holds a pointer to the deaf library, which in
        // turn refers to the simulated one.
        scope.reset();
        deaf.reset();
        lib.reset();
        platform::SetBurnCallBounds(platform::BurnCallBounds());
        platform::SetExitHook(nullptr);
    }

    void MakeBench(const QString& type, const QMap<QString, QString>& keys)
    {
        platform::sim::BenchBoard board;
        board.name = QStringLiteral("board7");
        board.type = type;
        board.benchFolder = dir.path();
        board.values = {{QStringLiteral("type"), type},
                        {QStringLiteral("com"), QStringLiteral("7")},
                        {QStringLiteral("flash"), QStringLiteral("board7.flash")},
                        {QStringLiteral("flash_size"), QStringLiteral("0x400000")},
                        {QStringLiteral("journal"), QStringLiteral("board7.jsonl")}};
        // Inserted after the defaults, so a test's key replaces a default of the same name.
        for (auto it = keys.begin(); it != keys.end(); ++it) {
            board.values.insert(it.key(), it.value());
        }
        platform::sim::Bench bench;
        bench.boards.append(board);
        lib = std::make_unique<platform::sim::SimBurnLibrary>();
        QString error;
        ASSERT_TRUE(lib->AddBoards(bench, error)) << error.toStdString();
        deaf = std::make_unique<DeafLibrary>(*lib);
        scope = std::make_unique<platform::ScopedBurnLibrary>(deaf.get());
    }

    // One package file of the images, and the burn list of its entries.
    QMap<int, BinFileInfo> Package(const QList<QPair<int, QString>>& typesAndAddresses)
    {
        QList<testsupport::TestPackageEntry> entries;
        for (const auto& image : typesAndAddresses) {
            // The size is read before the append, so it is the index of the new entry: the first
            // is image0.bin filled with 0x30, the second image1.bin filled with 0x31.
            entries.append({QStringLiteral("image%1.bin").arg(entries.size()), image.first, 0,
                            QByteArray(4096, static_cast<char>(0x30 + entries.size()))});
        }
        QMap<int, BinFileInfo> list;
        EXPECT_TRUE(testsupport::WriteTestPackage(dir.filePath(QStringLiteral("board.fwpkg")), entries, list));
        // Relies on the list being keyed 0, 1, 2 and so on in entry order; operator[] would
        // silently add an entry for a missing key.
        for (int i = 0; i < typesAndAddresses.size(); ++i) {
            list[i].burnAddr = typesAndAddresses.at(i).second;
            // 0x2000 is 8192 bytes, twice the 4096 bytes of data in each image.
            list[i].burnSize = QStringLiteral("0x2000");
        }
        return list;
    }

    // The window's Stop once the stalled call is on its way, then the run's end.
    void StopAndExpectTheEnd(BurnCtrl* ctrl, const char* operation, const std::atomic<int>& stalled)
    {
        // Both recorders are attached before the Stop, so neither the give-up message nor the
        // failure signal that follows it can be missed.
        testsupport::SignalRecord texts(ctrl, &BurnCtrl::SignalInsertPlainText);
        testsupport::SignalRecord failed(ctrl, &BurnCtrl::SignalBurnFileFailed);
        // The count stays at 1 while the call hangs. Stopping earlier would test a Stop between
        // calls instead of one during a call.
        ASSERT_TRUE(testsupport::WaitFor([&stalled] { return stalled.load() == 1; }, 30000));
        ctrl->SetCancelFlag(1);
        ctrl->CancelBurn();
        // The 20 s limit leaves ample room beyond the 1 s grace. The library call itself is still
        // stuck when this succeeds; only TearDown lets it go.
        ASSERT_TRUE(testsupport::WaitFor([&] { return failed.count() >= 1; }, 20000))
            << "the Stop did not end the run";
        QString log;
        // Text may arrive in several pieces, so they are joined before the search.
        for (const QList<QVariant>& args : texts.Calls()) {
            log += args.at(0).toString();
        }
        // For DownloadToFlash the sentence reads "has not returned from DownloadToFlash 1 s after
        // the stop". Only %1 is a placeholder; the 1 after the space is literal text.
        EXPECT_TRUE(log.contains(QStringLiteral("The burn library has not returned from %1 1 s after the stop: the call "
                                                "is given up.")
                                     .arg(QLatin1String(operation))))
            << log.toStdString();
        // Shows that the run did ask the library to cancel and that the request was swallowed, so
        // giving the call up is what ended the run.
        EXPECT_GE(deaf->cancels, 1);
    }

    // Declared first so that it is destroyed last: the board's files and the package are in this
    // folder.
    QTemporaryDir dir;
    testsupport::TempAppDir app;
    std::unique_ptr<platform::sim::SimBurnLibrary> lib;
    std::unique_ptr<DeafLibrary> deaf;
    std::unique_ptr<platform::ScopedBurnLibrary> scope;
};

TEST_F(LibraryStop, TheSerialLibraryWindowsStopEndsAHungDownload)
{
    // The fault makes the simulated DownloadToFlash stall, the same call that the downloads
    // counter watches.
    MakeBench(QStringLiteral("serlib"), {{QStringLiteral("fault"), QStringLiteral("stall@DownloadToFlash#1")}});
    BurnCtrlZ9Class::BurnCtrlZ9 ctrl(9, nullptr);
    // Has to match the bench board's "com" value of 7, or the controller would look for a port the
    // bench does not have.
    ctrl.SetComNum(7);
    ctrl.SetConnectTimeout(3000);
    ctrl.StartWorkerThread(true);
    // With a size of 0x2000 the first image ends well below the second one's start at 0x10000, and
    // both fit in the 0x400000 flash.
    ctrl.BuildBurnCmdList(Package({{0, QStringLiteral("0x0")}, {20, QStringLiteral("0x10000")}}));
    // Sent as a message so that the worker makes the hanging call and this thread stays free to
    // issue the Stop.
    emit ctrl.SignalSendMsg(MSG_START_CONNECT, 0, 0);
    StopAndExpectTheEnd(&ctrl, "DownloadToFlash", deaf->downloads);
    // Reached even if an assertion in the helper fails, since that returns from the helper only.
    // The controller is a local, so its worker must end before the test body does.
    ctrl.Shutdown();
}

TEST_F(LibraryStop, TheNetworkBootWindowsStopEndsAHungPartitionWrite)
{
    // The partition starts at 0x0 and is 0x100000 long, so the single image of 0x2000 at 0x0 lies
    // inside it. The name boot is the one given to SetEraseConfig below.
    MakeBench(QStringLiteral("uboot"), {{QStringLiteral("fault"), QStringLiteral("stall@DownloadFileToFlashPartition#1")},
                                        {QStringLiteral("vid"), QStringLiteral("0x12d1")},
                                        {QStringLiteral("pid"), QStringLiteral("0x3a11")},
                                        {QStringLiteral("partitions"), QStringLiteral("boot@0x0+0x100000")}});
    EmbervoxSpace::BurnCtrlUlvo ctrl(26, nullptr);
    ctrl.SetComNum(7);
    ctrl.SetServerIp(QStringLiteral("192.168.1.10"));
    // Board, server and gateway differ only in their last number, so this mask puts them in one
    // subnet.
    ctrl.SetBoardIpConfig({QStringLiteral("192.168.1.11"), QStringLiteral("255.255.254.0"), QStringLiteral("192.168.1.1")});
    ctrl.SetEraseConfig(1, {{1, QStringLiteral("boot")}});
    ctrl.StartWorkerThread(true);
    // Cleared before the run starts; the helper sets it to 1 for the Stop.
    ctrl.SetCancelFlag(0);
    ctrl.BuildBurnCmdList(Package({{46, QStringLiteral("0x0")}}));
    ctrl.SetEmptyFlash(false);
    emit ctrl.SignalSendMsg(MSG_START_CONNECT, 0, 0);
    // Waits on the partition write counter, as this controller's stalled call is
    // DownloadFileToFlashPartition.
    StopAndExpectTheEnd(&ctrl, "DownloadFileToFlashPartition", deaf->partitionWrites);
    ctrl.Shutdown();
}

}  // namespace
