/*
 * Records the calls made on a burn controller, so that tests can check which steps ran, in what
 * order and on which thread. Each override opens a Scope, which logs the call under the mutex and
 * runs a hook if the test set one; most overrides then reach the base class only if their name is
 * in forwardToBase. The slots that take a request or a data block always go on to the base class.
 * The log, the sent bytes and the running count are shared between threads and guarded by one
 * mutex. SignalLog collects the emitted signals in the same spirit.
 */
#include "testctrl.h"

#include "common/test_support.h"
#include "engine/messagepayload.h"

#include <QTimer>
#include <condition_variable>

namespace enginetest {

TestCtrl::TestCtrl(int chipType) : BurnCtrl(chipType, nullptr) {}

// Shutdown has to run here and not be left to the base destructor: by then the overrides, the
// mutex and the call list would be gone, while a worker could still be using them.
TestCtrl::~TestCtrl()
{
    Shutdown();
}

TestCtrl::Scope::Scope(TestCtrl* c, const QString& name, quint64 w, qint64 l, const QByteArray& data) : ctrl(c)
{
    std::function<void()> hook;
    {
        // The lock covers only this block. The hook runs after it, because a hook that calls
        // Calls() or SentBytes() would otherwise lock the same non-recursive mutex twice and hang.
        std::lock_guard<std::mutex> lock(ctrl->mutex);
        ctrl->calls.append({name, QThread::currentThread(), w, l, data});
        // Counts open scopes, not threads: a recorded call made from inside another one on the
        // same thread also gives 2.
        ctrl->maxConcurrent = qMax(ctrl->maxConcurrent, ++ctrl->running);
        base = ctrl->forwardToBase.contains(name);
        hook = ctrl->during.value(name);
    }
    // The hook runs before the base version and while the call counts as running, so a test can
    // hold a call open here and look for overlaps.
    if (hook) {
        hook();
    }
}

// Runs at the end of the override, so the time spent in the base version counts as running too.
TestCtrl::Scope::~Scope()
{
    std::lock_guard<std::mutex> lock(ctrl->mutex);
    --ctrl->running;
}

QList<Call> TestCtrl::Calls() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return calls;
}

// Takes no lock itself, since Calls() does so and returns a copy. Locking here as well would hang.
QStringList TestCtrl::Names() const
{
    QStringList names;
    for (const Call& c : Calls()) {
        names << c.name;
    }
    return names;
}

int TestCtrl::Count(const QString& name) const
{
    return Names().count(name);
}

QByteArray TestCtrl::SentBytes() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return sent;
}

// Without a worker, or when already on its thread, fn runs in place. Otherwise it is handed to the
// worker's thread.
void TestCtrl::OnWorker(const std::function<void()>& fn)
{
    if (GetWorker() == nullptr || IsWorkerThread()) {
        fn();
        return;
    }
    testsupport::RunOnThreadOf(GetWorker(), fn);
}

void TestCtrl::UseShortDelays()
{
    // Starts from the default table, so a delay that is not set below keeps its normal length.
    TimeoutTable table;
    table.randomNumberWaitMs = 40;
    table.nextPacketWaitMs = 2;
    table.longWaitMs = 20;
    table.shortWaitMs = 20;
    table.ymodemStepMs = 20;
    table.replyMs = 20;
    table.eraseMs = 20;
    table.timerStopPauseMs = 1;
    table.resetAfterSuccessDelayMs = 100;
    table.exitAppDelayMs = 100;
    table.dfuAfterFailureDelayMs = 100;
    SetTimeoutTable(table);
}

SignalLog::SignalLog(BurnCtrl* ctrl)
{
    // Passing this as the context ends the connections with the log and delivers on the log's
    // thread. A signal emitted on another thread is therefore queued, and shows up only once the
    // log's thread has processed its events.
    connect(ctrl, &BurnCtrl::SignalInsertPlainText, this, [this](const QString& t) { texts << t; });
    connect(ctrl, &BurnCtrl::SignalNotifyState, this, [this](uint k, uint v) { notes << qMakePair(k, v); });
    connect(ctrl, &BurnCtrl::SignalSetResult, this, [this](uint code) { stageResults << code; });
    connect(ctrl, &BurnCtrl::SignalMergeCurrentCharFormat, this,
            [this](const QTextCharFormat& f) { formats << f; });
    connect(ctrl, &BurnCtrl::SignalAutoDisconnect, this, [this](WPARAM, LPARAM) { ++autoDisconnects; });
    connect(ctrl, &BurnCtrl::SignalOpenComFail, this, [this] { ++openComFails; });
}

// The scope is a named variable so that it lives until the override returns. The call must be
// written with BurnCtrl:: in front, or it would come back to the override and recurse. Extra
// arguments become the recorded values, and ## drops the comma when there are none.
#define RECORDED(name, call, ...)                                                                  \
    Scope scope(this, QStringLiteral(name), ##__VA_ARGS__);                                          \
    if (scope.base) {                                                                                \
        call;                                                                                        \
    }

void TestCtrl::StartConnectTimerOut() { RECORDED("StartConnectTimerOut", BurnCtrl::StartConnectTimerOut()) }
void TestCtrl::KillAllTimer() { RECORDED("KillAllTimer", BurnCtrl::KillAllTimer()) }
void TestCtrl::ResetUIAndFSM() { RECORDED("ResetUIAndFSM", BurnCtrl::ResetUIAndFSM()) }
void TestCtrl::InitBurnCmd() { RECORDED("InitBurnCmd", BurnCtrl::InitBurnCmd()) }
void TestCtrl::StartConnect() { RECORDED("StartConnect", BurnCtrl::StartConnect()) }
void TestCtrl::ResetBurnState() { RECORDED("ResetBurnState", BurnCtrl::ResetBurnState()) }
// The code is stored as an unsigned 64-bit value, so -2 is recorded as 18446744073709551614.
// Compare it with the same cast.
void TestCtrl::SetResult(int code) { RECORDED("SetResult", BurnCtrl::SetResult(code), static_cast<quint64>(code)) }
void TestCtrl::CommonAction1() { RECORDED("CommonAction1", BurnCtrl::CommonAction1()) }
void TestCtrl::CommonAction2() { RECORDED("CommonAction2", BurnCtrl::CommonAction2()) }
void TestCtrl::CommonAction3() { RECORDED("CommonAction3", BurnCtrl::CommonAction3()) }
void TestCtrl::EraseAll() { RECORDED("EraseAll", BurnCtrl::EraseAll()) }
void TestCtrl::McuReopen() { RECORDED("McuReopen", BurnCtrl::McuReopen()) }
void TestCtrl::RetryAfterTimeout() { RECORDED("RetryAfterTimeout", BurnCtrl::RetryAfterTimeout()) }
void TestCtrl::ResetDevice() { RECORDED("ResetDevice", BurnCtrl::ResetDevice()) }
void TestCtrl::SlotCloseJlink() { RECORDED("SlotCloseJlink", BurnCtrl::SlotCloseJlink()) }
void TestCtrl::SlotSetParameter() { RECORDED("SlotSetParameter", BurnCtrl::SlotSetParameter()) }

// Written out because the macro returns nothing. When not forwarded it answers 0, the same value
// as an accepted burn.
int TestCtrl::StartBurn()
{
    Scope scope(this, QStringLiteral("StartBurn"));
    return scope.base ? BurnCtrl::StartBurn() : 0;
}

// Records what would go to the port; the base version writes it too when forwarded.
int TestCtrl::SendData(const char* data, quint64 length)
{
    Scope scope(this, QStringLiteral("SendData"), length, 0, QByteArray(data, static_cast<int>(length)));
    {
        // The Scope constructor has released the mutex by now, so it can be locked again. A hook
        // on SendData runs before this point and does not yet see these bytes in SentBytes().
        std::lock_guard<std::mutex> lock(mutex);
        sent.append(data, static_cast<int>(length));
    }
    return scope.base ? BurnCtrl::SendData(data, length) : 0;
}

int TestCtrl::SlotCommunication(WPARAM block, LPARAM length)
{
    const char* bytes = reinterpret_cast<const char*>(static_cast<quintptr>(block));
    // The bytes are copied before the base call, which frees the block. A null block or a length
    // of 0 or less is recorded as empty data.
    const QByteArray copy = (bytes != nullptr && length > 0) ? QByteArray(bytes, static_cast<int>(length)) : QByteArray();
    Scope scope(this, QStringLiteral("SlotCommunication"), block, length, copy);
    return BurnCtrl::SlotCommunication(block, length);  // frees the block
}

// Goes to the base class whatever forwardToBase says, and only the request value is recorded, not
// what it refers to.
void TestCtrl::SlotExport(WPARAM request)
{
    Scope scope(this, QStringLiteral("SlotExport"), request);
    BurnCtrl::SlotExport(request);
}

void TestCtrl::SlotEraseMemory(WPARAM request)
{
    Scope scope(this, QStringLiteral("SlotEraseMemory"), request);
    BurnCtrl::SlotEraseMemory(request);
}

// The request and the tag are recorded as the two numbers of the call, and the base version then
// runs in every case.
void TestCtrl::SlotGetParameter(WPARAM request, LPARAM tag)
{
    Scope scope(this, QStringLiteral("SlotGetParameter"), request, tag);
    BurnCtrl::SlotGetParameter(request, tag);
}

}  // namespace enginetest
