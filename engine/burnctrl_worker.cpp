// The controller's worker thread and dispatcher: starting, wiring, stopping, and the helpers that let
// code run on the worker thread.
#include "engine/burnctrl.h"

#include "engine/messageids.h"
#include "engine/workeranswer.h"
#include "foundation/cmdctrl_base.h"
#include "engine/port/serialport.h"
#include "engine/port/tcpport.h"
#include "foundation/globalhelpers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>

using BurnCtrlWorkerClass::BurnCtrlWorker;

bool BurnCtrl::StartWorkerThread(bool withThread)
{
    // A thread stopped from one of its own handlers is waited for first, outside the lock: its
    // handler may still need it.
    ReapRetiredThread();
    // Held throughout, so a handler stopping the worker on the worker thread either finishes before
    // this start looks at the pointers or finds the new worker complete.
    QMutexLocker lock(&workerMutex);
    if (worker) {
        return true;
    }
    abortWaits = false;
    BurnCtrlWorker* w = new BurnCtrlWorker(nullptr);
    worker = w;
    if (withThread) {
        if (workerThread == nullptr) {
            workerThread = new MyThreadClass::MyThread(nullptr);
        }
        w->moveToThread(workerThread);
        w->SetCommunicationId(communicationId);
        connect(workerThread, &QThread::finished, w, &QObject::deleteLater);
        dispatchThread = workerThread;
    } else {
        dispatchThread = w->thread();
    }

    // A stage of a two-stage controller takes messages only from that controller, which decides which
    // stage runs: a window's or the driver's message would start a stage behind its back.
    const bool takesOwnerMessages = !isSubCtrl;
    if (takesOwnerMessages && IsCmdLine()) {
        if (CmdCtrlBase* driver = CmdCtrlBase::Instance()) {
            connect(driver, &CmdCtrlBase::SignalSendMsg, w, &BurnCtrlWorker::SlotSendMsg);
        }
    } else if (takesOwnerMessages && ownerWindow) {
        connect(ownerWindow.data(), SIGNAL(SignalSendMsgInBurnDlg(long, WPARAM, LPARAM)), w,
                SLOT(SlotSendMsg(long, WPARAM, LPARAM)));
    }
    connect(this, &BurnCtrl::SignalSendMsg, w, &BurnCtrlWorker::SlotSendMsg, Qt::QueuedConnection);
    if (PortBase* serial = portManager.GetSerialPort()) {
        connect(serial, &PortBase::SignalSendMsg, w, &BurnCtrlWorker::SlotSendMsg);
        // Queued behind the blocks the port handed on before it.
        connect(serial, &PortBase::SignalPortLost, w, [this] { HandlePortLost(kSerialPortType); }, Qt::QueuedConnection);
    }
    if (PortBase* tcp = portManager.GetTcpPort()) {
        connect(tcp, &PortBase::SignalSendMsg, w, &BurnCtrlWorker::SlotSendMsg);
        connect(tcp, &PortBase::SignalPortLost, w, [this] { HandlePortLost(kTcpPortType); }, Qt::QueuedConnection);
    }
    ConnectSignalsOf(w);

    if (withThread) {
        workerThread->start(QThread::InheritPriority);
        workerRunning = true;
    }
    return true;
}

BurnCtrlWorker* BurnCtrl::GetWorker() const
{
    QMutexLocker lock(&workerMutex);
    return worker.data();
}

MyThreadClass::MyThread* BurnCtrl::WorkerThread() const
{
    QMutexLocker lock(&workerMutex);
    return workerThread;
}

void BurnCtrl::ConnectWorkerSignals()
{
    if (BurnCtrlWorker* w = GetWorker()) {
        ConnectSignalsOf(w);
    }
}

void BurnCtrl::ConnectSignalsOf(BurnCtrlWorker* w)
{
    const auto direct = Qt::DirectConnection;
    connect(w, &BurnCtrlWorker::SignalCommunication, this, &BurnCtrl::SlotCommunication, direct);
    connect(w, &BurnCtrlWorker::SignalKillAllTimer, this, &BurnCtrl::SlotKillAllTimer, direct);
    connect(w, &BurnCtrlWorker::SignalResetUIAndFSM, this, &BurnCtrl::SlotResetUIAndFSM, direct);
    connect(w, &BurnCtrlWorker::SignalInitBurnCmd, this, &BurnCtrl::SlotInitBurnCmd, direct);
    connect(w, &BurnCtrlWorker::SignalStartConnect, this, &BurnCtrl::SlotStartConnect, direct);
    connect(w, &BurnCtrlWorker::SignalResetBurnState, this, &BurnCtrl::SlotResetBurnState, direct);
    connect(w, &BurnCtrlWorker::SignalSetResult, this, &BurnCtrl::SlotSetResult, direct);
    connect(w, &BurnCtrlWorker::SignalShowResult, this, &BurnCtrl::SlotShowResult, direct);
    connect(w, &BurnCtrlWorker::SignalSetResultFromAToB, this, &BurnCtrl::SlotSetResultFromAToB, direct);
    connect(w, &BurnCtrlWorker::SignalExitApp, this, &BurnCtrl::SlotExitApp, direct);
    connect(w, &BurnCtrlWorker::SignalCloseJlink, this, &BurnCtrl::SlotCloseJlink, direct);
    connect(w, &BurnCtrlWorker::SignalExport, this, &BurnCtrl::SlotExport, direct);
    connect(w, &BurnCtrlWorker::SignalCommonAction1, this, &BurnCtrl::SlotCommonAction1, direct);
    connect(w, &BurnCtrlWorker::SignalCommonAction2, this, &BurnCtrl::SlotCommonAction2, direct);
    connect(w, &BurnCtrlWorker::SignalCommonAction3, this, &BurnCtrl::SlotCommonAction3, direct);
    connect(w, &BurnCtrlWorker::SignalEraseAll, this, &BurnCtrl::SlotEraseAll, direct);
    connect(w, &BurnCtrlWorker::SignalMcuReopen, this, &BurnCtrl::SlotMcuReopen, direct);
    connect(w, &BurnCtrlWorker::SignalStartBurn, this, &BurnCtrl::SlotStartBurn, direct);
    connect(w, &BurnCtrlWorker::SignalErase, this, &BurnCtrl::SlotEraseMemory, direct);
    connect(w, &BurnCtrlWorker::SignalGetParameter, this, &BurnCtrl::SlotGetParameter, direct);
    connect(w, &BurnCtrlWorker::SignalSetParameter, this, &BurnCtrl::SlotSetParameter, direct);
}

void BurnCtrl::StopThread()
{
    workerRunning = false;
    StopWorker();
    ClosePort();
}

void BurnCtrl::Shutdown()
{
    stopRequested = true;
    cancelFlag = 1;
    // A family may be blocked in a library or device call on the worker; it must return before the
    // worker can be joined.
    CancelBurn();
    workerRunning = false;
    StopWorker();
    ReapRetiredThread();
    DestroyTimersNow(false);
    ClosePort();
}

// Closes the dispatcher so nothing queued runs any more, removes the timers on their own thread,
// ends the worker thread and frees both. Worker and thread pointers are cleared at once.
void BurnCtrl::StopWorker()
{
    abortWaits = true;
    QMutexLocker lock(&workerMutex);
    QPointer<BurnCtrlWorker> w = worker;
    MyThreadClass::MyThread* t = workerThread;
    if (BurnCtrlWorker* closing = w.data()) {
        closing->Close();
        // The port is closed while it is still connected: a block it is handing on right now reaches
        // the closed dispatcher, which frees it, instead of going out to no receiver at all.
        ClosePort();
        DisconnectSenders(closing);
    }
    if (t != nullptr && QThread::currentThread() == t) {
        // Asked from a handler on the worker thread itself: the thread cannot wait for itself, so it
        // ends when this handler returns and cleans up after itself. Everything is torn down before
        // the owner can see the cleared pointers (under the lock), so a restart from the owner's
        // thread never picks up the retiring thread or has its new worker cleared by this one. What
        // is queued to the closed dispatcher is delivered first, so received blocks are freed.
        DestroyTimersNow(true);
        if (BurnCtrlWorker* closing = w.data()) {
            QCoreApplication::sendPostedEvents(closing, QEvent::MetaCall);
        }
        t->quit();
        {
            QMutexLocker retire(&retireMutex);
            delete retiringThread;  // an earlier one, long finished
            retiringThread = t;
        }
        worker.clear();
        workerThread = nullptr;
        dispatchThread = nullptr;
        return;
    }
    worker.clear();
    workerThread = nullptr;
    lock.unlock();
    if (t == nullptr) {
        DestroyTimersNow(false);
        if (BurnCtrlWorker* local = w.data()) {
            if (local->IsDispatching()) {
                local->deleteLater();  // deleting it now would pull it from under its own emission
            } else {
                if (local->thread() == QThread::currentThread()) {
                    QCoreApplication::sendPostedEvents(local, QEvent::MetaCall);  // frees received blocks
                }
                delete local;
            }
        }
        dispatchThread = nullptr;
        return;
    }
    if (t->isRunning()) {
        if (w) {
            QMetaObject::invokeMethod(
                w.data(),
                [this, t] {
                    DestroyTimersNow(false);
                    t->quit();
                },
                Qt::QueuedConnection);
        } else {
            t->quit();
        }
        t->wait();
    }
    DestroyTimersNow(false);
    dispatchThread = nullptr;
    delete w.data();  // null when the thread's end already deleted it
    delete t;
}

// Nothing new is queued to the closing dispatcher: what is queued already runs before the thread's end
// (and frees its payload, received blocks included), while anything queued behind that end would be
// dropped with its payload.
void BurnCtrl::DisconnectSenders(BurnCtrlWorker* w)
{
    for (QObject* sender : {static_cast<QObject*>(portManager.GetSerialPort()),
                            static_cast<QObject*>(portManager.GetTcpPort()), static_cast<QObject*>(this),
                            static_cast<QObject*>(CmdCtrlBase::Instance()), ownerWindow.data()}) {
        if (sender != nullptr) {
            QObject::disconnect(sender, nullptr, w, nullptr);
        }
    }
}

// Waits for and frees a worker thread that was stopped from one of its own handlers.
void BurnCtrl::ReapRetiredThread()
{
    MyThreadClass::MyThread* t = nullptr;
    {
        QMutexLocker lock(&retireMutex);
        if (retiringThread == nullptr || retiringThread == QThread::currentThread()) {
            return;
        }
        t = retiringThread;
        retiringThread = nullptr;
    }
    t->wait();
    delete t;
}

bool BurnCtrl::IsWorkerThread() const
{
    const QThread* home = dispatchThread.load();
    return home == nullptr || home == QThread::currentThread();
}

void BurnCtrl::RunInWorker(std::function<void()> fn)
{
    if (IsWorkerThread()) {
        fn();
        return;
    }
    BurnCtrlWorker* w = GetWorker();
    if (w == nullptr) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(w, std::move(fn), Qt::QueuedConnection);
}

void BurnCtrl::TellWorker(std::function<void()> request)
{
    if (IsWorkerThread()) {
        request();
        return;
    }
    BurnCtrlWorker* w = GetWorker();
    if (w == nullptr) {
        request();
        return;
    }
    // Queued behind the messages posted to the same dispatcher before it, so it sees what they did.
    QMetaObject::invokeMethod(
        w,
        [w, request = std::move(request)] {
            if (!w->IsClosed()) {
                request();
            }
        },
        Qt::QueuedConnection);
}

void BurnCtrl::AskWorker(QObject* context, std::function<int()> request, std::function<void(int)> answer)
{
    if (context == nullptr) {
        return;
    }
    if (IsWorkerThread() && context->thread() == QThread::currentThread()) {
        answer(request());
        return;
    }
    // The carrier lives as long as the request does; the answer it emits is queued to the context's
    // thread, and a context gone by then takes nothing.
    auto carrier = std::make_shared<WorkerAnswer>();
    connect(carrier.get(), &WorkerAnswer::SignalAnswer, context, std::move(answer), Qt::QueuedConnection);
    TellWorker([carrier, request = std::move(request)] { emit carrier->SignalAnswer(request()); });
}

int BurnCtrl::RefusalOfBoardRequest()
{
    if (!started) {
        return kRequestRefusedNotStarted;
    }
    return IsAtRest() ? 0 : kRequestRefusedBusy;
}

bool BurnCtrl::SleepSliced(int ms, bool honourStopRequest)
{
    QDeadlineTimer deadline(qMax(ms, 0));
    for (;;) {
        if (abortWaits || (honourStopRequest && (stopRequested || cancelFlag != 0))) {
            return false;
        }
        const qint64 left = deadline.remainingTime();
        if (left <= 0) {
            return true;
        }
        QThread::msleep(static_cast<unsigned long>(qMin<qint64>(left, 10)));
    }
}

void BurnCtrl::SlotExitApp(WPARAM code, LPARAM tag)
{
    if (tag != kExitAppTag) {
        return;
    }
    if (!SleepSliced(timeouts.exitAppDelayMs)) {
        return;  // the controller stopped meanwhile
    }
    ExitApp(static_cast<int>(static_cast<quint32>(code)));
}

void BurnCtrl::EndProgramWithResult()
{
    if (commandLineRunEnded.exchange(true)) {
        WriteLogLine(QStringLiteral("the run has ended already: result ") + QString::number(result) + QStringLiteral(" not ended again"));
        return;
    }
    ExitApp(result);
}
