// Every call into the burn library is bounded (platform/burnlibbound.h): a call that hangs, also one
// that ignores Cancel, is given up after its own wait plus the margin, or a moment after a Stop; its
// caller gets the failure value, its device is dropped, and the owner hears why through its log.
#include "common/test_support.h"
#include "engine/library/burnlibrouter.h"
#include "platform/burnlib.h"
#include "platform/burnlibbound.h"

#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::BurnHandle;

const BurnHandle kDevice = reinterpret_cast<BurnHandle>(0x40);

// A device handle no earlier test of this process has given up.
BurnHandle FreshDevice()
{
    static quintptr next = 0x1000;
    next += 0x10;
    return reinterpret_cast<BurnHandle>(next);
}

// A library whose DownloadToFlash does what the test says: hang until released (deaf to Cancel), or
// send signs of life for a while and then return 1. Every other call returns at once.
class FakeLibrary final : public platform::IBurnLibrary {
public:
    enum class Download { Hang, Progress, KeepAlive };

    void RegisterCallback(platform::BurnLogCallback log, platform::BurnCancelQuery cancelQuery,
                          platform::BurnProgressCallback progress) override
    {
        log_ = log;
        cancelQuery_ = cancelQuery;
        progress_ = progress;
    }
    int SetChipType(int) override { return 1; }
    BurnHandle OpenSerialPort(const char*, int, int, int) override { return kDevice; }
    BurnHandle OpenUsbAndSerialPort(int, int, const char*, const char*, int) override { return kDevice; }
    BurnHandle OpenUsb(int, int, const char*, int, int) override { return kDevice; }
    int DestroyDevice(BurnHandle) override { return Reached(); }
    int SetHandshakeTimeout(BurnHandle, int) override { return 1; }
    int SetPerPacketSize(BurnHandle, int) override { return Reached(); }
    int SetIsReady(BurnHandle, int) override { return 1; }
    int SetIsReset(BurnHandle, int) override { return 1; }
    int BootDownload(BurnHandle, const char*, int, int, const char*, const char*) override { return 1; }
    int DownloadToFlash(BurnHandle handle, const char*, int, int, uint32_t, uint32_t, int, int) override
    {
        ++downloads;
        askedStop = cancelQuery_ != nullptr && cancelQuery_();
        if (mode == Download::Hang) {
            std::unique_lock<std::mutex> lock(mutex_);
            released_.wait(lock, [this] { return released; });
            return 1;
        }
        // Signs of life every 20 ms for `lifeMs`, each well inside the bound.
        for (int waited = 0; waited < lifeMs; waited += 20) {
            QThread::msleep(20);
            if (mode == Download::Progress) {
                progress_(handle, waited * 100 / lifeMs);
            } else {
                log_(handle, 0, "#", "#");
            }
        }
        return 1;
    }
    int EraseAllFlash(BurnHandle, const char*, uint32_t) override { return 1; }
    int UploadFile(BurnHandle, uint32_t, uint32_t, const char*) override { return 1; }
    int Reset(BurnHandle) override { return 1; }
    int Cancel(BurnHandle) override
    {
        ++cancels;
        return 1;
    }
    int DownloadSmartHomeBoot(BurnHandle, const char*, const char*, const char*) override { return 1; }
    int RefreshSmartHomeUboot(BurnHandle, const char*, int) override { return 1; }
    int StartTftpServer(BurnHandle, const char*, int, int) override { return 1; }
    int CloseTftpServer(BurnHandle) override { return 1; }
    int DownloadFileToFlashPartition(BurnHandle, const char*, int, uint32_t) override { return 1; }
    int SendBytes(BurnHandle, const char*, int) override { return 1; }
    int SetLinkParameters(int, int, int, int, int) override { return 1; }
    int SetCalcCheckSumFile(const char*) override { return 1; }
    int SetOpenocdParamTxtFile(const char*) override { return 1; }
    BurnHandle OpenJtag(int, const char*, const char*, int, int, int, const char*) override { return kDevice; }
    int SendCmd(BurnHandle, const uint8_t*, int, uint8_t*, int, int) override { return 1; }
    int EraseFlash(BurnHandle, uint32_t, uint32_t) override { return 1; }
    int ReadFlashToFile(BurnHandle, int, const char*, uint32_t, uint32_t) override { return 1; }
    int DownloadTargetBinByElf(BurnHandle, const char*, const char*, uint32_t) override { return 1; }
    int DownloadAllinoneBin(BurnHandle, const char*, uint32_t) override { return 1; }

    void Release()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            released = true;
        }
        released_.notify_all();
    }
    // Hangs the next DownloadToFlash again and forgets what was reached.
    void Reset()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released = false;
        reached = 0;
    }

    Download mode = Download::Hang;
    int lifeMs = 0;
    std::atomic<int> downloads{0};
    std::atomic<int> cancels{0};
    std::atomic<int> reached{0};
    std::atomic<bool> askedStop{false};

private:
    int Reached()
    {
        ++reached;
        return 1;
    }

    platform::BurnLogCallback log_ = nullptr;
    platform::BurnCancelQuery cancelQuery_ = nullptr;
    platform::BurnProgressCallback progress_ = nullptr;
    std::mutex mutex_;
    std::condition_variable released_;
    bool released = false;
};

class BurnCallBound : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::BurnCallBounds bounds;
        bounds.marginMs = 300;
        bounds.boardWaitMs = 200;
        bounds.eraseMs = 200;
        bounds.stopGraceMs = 300;
        platform::SetBurnCallBounds(bounds);
        BurnLibRouter::Instance().EnsureRegistered();
        BurnLibRouter::Handlers handlers;
        handlers.log = [this](const char* info, const char*) {
            std::lock_guard<std::mutex> lock(logMutex);
            logs.emplace_back(info);
        };
        BurnLibRouter::Instance().Add(device, this, std::move(handlers));
    }

    void TearDown() override
    {
        library.Release();
        EXPECT_TRUE(platform::WaitForStuckBurnCalls(5000)) << "a released call never came back";
        BurnLibRouter::Instance().RemoveOwner(this);
        platform::SetBurnCallBounds(platform::BurnCallBounds());
    }

    int Download() { return Download(device); }
    static int Download(BurnHandle handle)
    {
        return platform::BurnLibrary().DownloadToFlash(handle, "image", 0, 0, 0, 16, 0, 0);
    }

    std::vector<std::string> Logs()
    {
        std::lock_guard<std::mutex> lock(logMutex);
        return logs;
    }

    const BurnHandle device = FreshDevice();
    FakeLibrary library;
    platform::ScopedBurnLibrary scope{&library};
    std::mutex logMutex;
    std::vector<std::string> logs;
};

TEST_F(BurnCallBound, AHungCallIsGivenUpAfterItsWaitAndItsDeviceIsDropped)
{
    platform::BurnLibrary().SetHandshakeTimeout(device, 400);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(Download(), 0);
    // Its own wait (the handshake time-out) and the margin: 0.7 s, and not much more.
    EXPECT_GE(clock.elapsed(), 700);
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_GE(platform::StuckBurnCalls(), 1);  // the hung call (and the Cancel sent after it, while it runs)
    const std::vector<std::string> heard = Logs();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard.front(), "The burn library has not returned from DownloadToFlash within 1 s: the call is given up.");
    EXPECT_TRUE(testsupport::WaitFor([this] { return library.cancels == 1; }, 5000)) << "the library was not asked to let go";

    // The device is dropped: nothing more reaches the library through it, and destroying it succeeds.
    EXPECT_EQ(Download(), 0);
    EXPECT_EQ(platform::BurnLibrary().SetPerPacketSize(device, 4096), 0);
    EXPECT_EQ(platform::BurnLibrary().DestroyDevice(device), 1);
    EXPECT_EQ(library.downloads, 1);
    EXPECT_EQ(library.reached, 0);

    library.Release();
    EXPECT_TRUE(platform::WaitForStuckBurnCalls(5000));
}

// The library holds a given-up device (and the port it opened) until the stuck call returns. Then,
// once its owner has destroyed it, the wrapper destroys it in the library, whichever came first, so
// the port opens again; meanwhile the device reads as held.
TEST_F(BurnCallBound, AGivenUpDeviceIsFreedInTheLibraryOnceItsCallHasReturned)
{
    for (const bool destroyFirst : {true, false}) {
        SCOPED_TRACE(destroyFirst ? "destroyed while the call is stuck" : "destroyed after the call returned");
        const BurnHandle handle = FreshDevice();
        library.Reset();
        platform::BurnLibrary().SetHandshakeTimeout(handle, 100);
        EXPECT_EQ(Download(handle), 0);
        EXPECT_TRUE(platform::BurnDeviceHeld(handle));
        EXPECT_TRUE(platform::BurnDeviceGivenUp(handle));
        EXPECT_FALSE(platform::BurnDeviceHeld(FreshDevice()));
        EXPECT_FALSE(platform::BurnDeviceGivenUp(FreshDevice()));
        if (destroyFirst) {
            EXPECT_EQ(platform::BurnLibrary().DestroyDevice(handle), 1);
            EXPECT_EQ(library.reached, 0);  // the stuck call still holds it
        }
        library.Release();
        ASSERT_TRUE(platform::WaitForStuckBurnCalls(5000));
        EXPECT_FALSE(platform::BurnDeviceHeld(handle));
        if (!destroyFirst) {
            EXPECT_EQ(library.reached, 0);  // its owner has not destroyed it yet
            EXPECT_EQ(platform::BurnLibrary().DestroyDevice(handle), 1);
        }
        EXPECT_EQ(library.reached, 1) << "the library never let go of the device";
        EXPECT_FALSE(platform::BurnDeviceGivenUp(handle));
        // Forgotten as given up: a device the library hands out again under the same handle works.
        EXPECT_EQ(platform::BurnLibrary().SetPerPacketSize(handle, 4096), 1);
        EXPECT_EQ(library.reached, 2);
    }
}

TEST_F(BurnCallBound, SignsOfLifeKeepACallGoingButKeepAliveLinesDoNot)
{
    const BurnHandle other = FreshDevice();
    platform::BurnLibrary().SetHandshakeTimeout(device, 100);
    platform::BurnLibrary().SetHandshakeTimeout(other, 100);
    // Progress for three times the bound (0.4 s): the call returns what the library said.
    library.mode = FakeLibrary::Download::Progress;
    library.lifeMs = 1200;
    EXPECT_EQ(Download(), 1);
    EXPECT_TRUE(Logs().empty());
    // Bare "#" lines are the library's keep-alive, no progress: the call is given up.
    library.mode = FakeLibrary::Download::KeepAlive;
    EXPECT_EQ(Download(other), 0);
    library.lifeMs = 0;
}

TEST_F(BurnCallBound, AStopEndsAHungCallAfterTheGraceEvenWithoutALimit)
{
    // A station waits for its board without a limit (-1): only a Stop ends such a call.
    platform::BurnLibrary().SetHandshakeTimeout(device, -1);
    std::atomic<int> result{-1};
    std::thread worker([&] { result = Download(); });
    ASSERT_TRUE(testsupport::WaitFor([this] { return library.downloads == 1; }, 5000));
    QThread::msleep(1000);  // well past every time bound but the absent one
    EXPECT_EQ(result, -1);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(platform::BurnLibrary().Cancel(device), 1);
    ASSERT_TRUE(testsupport::WaitFor([&] { return result != -1; }, 5000));
    EXPECT_GE(clock.elapsed(), 300);
    worker.join();
    EXPECT_EQ(result, 0);
    const std::vector<std::string> heard = Logs();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard.front(), "The burn library has not returned from DownloadToFlash 1 s after the stop: the call is given up.");
}

// The library asks its cancel query on the thread that runs the call; the query an owner registered
// for the thread that made the call answers it, and a Stop seen there ends a hung call too.
TEST_F(BurnCallBound, TheCancelQueryOfTheCallingThreadAnswersAndStopsAHungCall)
{
    platform::BurnLibrary().SetHandshakeTimeout(device, -1);
    std::atomic<bool> stop{true};
    BurnLibRouter::Instance().SetCancelQuery(this, QThread::currentThread(), [&stop] { return stop.load(); });
    EXPECT_EQ(Download(), 0);
    EXPECT_TRUE(library.askedStop);
    const std::vector<std::string> heard = Logs();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_NE(heard.front().find("after the stop"), std::string::npos) << heard.front();
}

}  // namespace
