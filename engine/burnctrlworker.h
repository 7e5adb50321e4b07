#pragma once
// The controller's message dispatcher. It lives in the controller's worker thread and turns each
// queued message triple into one named signal; the controller connects those signals directly to its
// slots, so every operation reached by a message runs on the worker thread, one at a time, in order.
#include "platform/wintypes.h"

#include <QObject>
#include <atomic>

namespace BurnCtrlWorkerClass {

class BurnCtrlWorker : public QObject {
    Q_OBJECT
public:
    explicit BurnCtrlWorker(QObject* parent = nullptr);
    ~BurnCtrlWorker() override;

    void SetCommunicationId(int id) { communicationId = id; }
    int GetCommunicationId() const { return communicationId; }

    // Once closed the dispatcher drops every message (freeing what it carries); used when the
    // controller stops its thread, so nothing still queued runs afterwards.
    void Close() { accepting = false; }
    bool IsClosed() const { return !accepting; }
    // True while a message is being handed on; the dispatcher must then not be deleted directly.
    bool IsDispatching() const { return dispatchDepth.load() > 0; }

signals:
    void SignalCommunication(WPARAM wParam, LPARAM lParam);
    void SignalKillAllTimer();
    void SignalResetUIAndFSM();
    void SignalInitBurnCmd();
    void SignalStartConnect();
    void SignalResetBurnState();
    void SignalSetResult(WPARAM wParam);
    void SignalShowResult();
    void SignalSetResultFromAToB(WPARAM wParam, LPARAM lParam);
    void SignalExitApp(WPARAM wParam, LPARAM lParam);
    void SignalCloseJlink();
    void SignalExport(WPARAM wParam);
    void SignalCommonAction1();
    void SignalCommonAction2();
    void SignalCommonAction3();
    void SignalEraseAll();
    void SignalMcuReopen();
    void SignalStartBurn();
    void SignalErase(WPARAM wParam);
    void SignalGetParameter(WPARAM wParam, LPARAM lParam);
    void SignalSetParameter();

public slots:
    void SlotSendMsg(long int msg, WPARAM wParam, LPARAM lParam);

private:
    bool Dispatch(long msg, WPARAM wParam, LPARAM lParam);

    int communicationId = 0;
    std::atomic<bool> accepting{true};
    std::atomic<int> dispatchDepth{0};
};

}  // namespace BurnCtrlWorkerClass
