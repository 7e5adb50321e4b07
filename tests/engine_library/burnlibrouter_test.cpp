// The burn library's callbacks reach the controller that opened the device and nobody else; a
// removed owner is never called again, not even by a callback already on its way.
#include "common/test_support.h"
#include "engine/library/burnlibrouter.h"
#include "sim/simbench.h"
#include "sim/simburnlib.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// The number is only a key to tell entries apart; no object lives at that address.
platform::BurnHandle H(quintptr id)
{
    return reinterpret_cast<platform::BurnHandle>(id);
}

// Logs are counted by call, while percents are summed, so a single report of 30 reads as 30. The
// handlers hold references to the caller's counters, so the entry must leave the process-wide
// router before those counters go out of scope.
BurnLibRouter::Handlers Counting(std::atomic<int>& logs, std::atomic<int>& percents)
{
    BurnLibRouter::Handlers h;
    h.log = [&logs](const char*, const char*) { ++logs; };
    h.progress = [&percents](int p) { percents += p; };
    return h;
}

TEST(BurnLibRouter, CallbacksReachOnlyTheOwnerOfTheHandle)
{
    BurnLibRouter& router = BurnLibRouter::Instance();
    int a = 0;
    int b = 0;
    std::atomic<int> logsA{0}, percentsA{0}, logsB{0}, percentsB{0};
    router.Add(H(0x10), &a, Counting(logsA, percentsA));
    router.Add(H(0x20), &b, Counting(logsB, percentsB));
    BurnLibRouter::OnProgress(H(0x10), 30);
    BurnLibRouter::OnLog(H(0x20), 0, "text", nullptr);
    BurnLibRouter::OnProgress(H(0x99), 50);  // unknown: ignored
    BurnLibRouter::OnProgress(nullptr, 50);
    EXPECT_EQ(percentsA, 30);
    EXPECT_EQ(logsB, 1);
    EXPECT_EQ(percentsB + logsA, 0);

    // Remove needs both the handle and its owner to match, so this call must change nothing.
    // RemoveOwner below needs the owner alone.
    router.Remove(H(0x10), &b);  // not b's entry
    EXPECT_TRUE(router.Contains(H(0x10)));
    router.RemoveOwner(&a);
    EXPECT_FALSE(router.Contains(H(0x10)));
    BurnLibRouter::OnProgress(H(0x10), 30);
    EXPECT_EQ(percentsA, 30);
    router.Remove(H(0x20), &b);
    EXPECT_FALSE(router.Contains(H(0x20)));
}

// The handler stays busy for 100 ms, and the removal begins only once it is inside. RemoveOwner
// must block until the handler returns; otherwise handlerDone would still be false, and a handler
// could go on using locals of an owner already gone.
TEST(BurnLibRouter, RemovingAnOwnerWaitsForItsCallbackInFlight)
{
    BurnLibRouter& router = BurnLibRouter::Instance();
    int owner = 0;
    std::atomic<bool> inHandler{false};
    std::atomic<bool> handlerDone{false};
    BurnLibRouter::Handlers h;
    h.progress = [&](int) {
        inHandler = true;
        QThread::msleep(100);
        handlerDone = true;
    };
    router.Add(H(0x30), &owner, std::move(h));
    std::thread library([] { BurnLibRouter::OnProgress(H(0x30), 1); });
    while (!inHandler) {
        QThread::msleep(1);
    }
    router.RemoveOwner(&owner);
    EXPECT_TRUE(handlerDone);
    library.join();
}

// The query takes no handle, so the calling thread alone decides whose answer counts. A thread
// without a query gets false, and removing the owner removes its query too.
TEST(BurnLibRouter, TheCancelQueryIsTheCallingThreadsOwners)
{
    BurnLibRouter& router = BurnLibRouter::Instance();
    int owner = 0;
    router.SetCancelQuery(&owner, QThread::currentThread(), [] { return true; });
    EXPECT_TRUE(BurnLibRouter::OnCancelQuery());
    // Starts as true, so the false expected below can only come from the call.
    bool elsewhere = true;
    std::thread other([&] { elsewhere = BurnLibRouter::OnCancelQuery(); });
    other.join();
    EXPECT_FALSE(elsewhere);
    router.RemoveOwner(&owner);
    EXPECT_FALSE(BurnLibRouter::OnCancelQuery());
}

// Both rounds write to the same journal, so the count goes from 1 to 2: one registration for each
// library, none for the repeated call. The second library may sit at the address of the first, so
// an address alone could not tell them apart.
TEST(BurnLibRouter, RegistersOnceWithEachLibraryInForce)
{
    QTemporaryDir dir;
    platform::sim::BenchBoard board;
    board.name = QStringLiteral("b");
    board.type = QStringLiteral("serlib");
    board.benchFolder = dir.path();
    board.values = {{QStringLiteral("com"), QStringLiteral("4")}, {QStringLiteral("journal"), QStringLiteral("j.jsonl")}};
    platform::sim::Bench bench;
    bench.boards.append(board);
    auto count = [&] {
        return testsupport::ReadAll(dir.filePath(QStringLiteral("j.jsonl"))).count("\"event\":\"RegisterCallback\"");
    };
    for (int round = 0; round < 2; ++round) {
        platform::sim::SimBurnLibrary lib;
        QString error;
        ASSERT_TRUE(lib.AddBoards(bench, error));
        platform::ScopedBurnLibrary scope(&lib);
        BurnLibRouter::Instance().EnsureRegistered();
        BurnLibRouter::Instance().EnsureRegistered();
        EXPECT_EQ(count(), round + 1);
    }
}

}  // namespace
