/*
 * Receives numbered messages in a slot and re-emits each as a named signal, or frees what the
 * message carries when it cannot be delivered. SlotSendMsg decides whether delivery is still
 * possible, and Dispatch matches the id, trying the configurable communication id before the fixed
 * commands. A payload therefore either goes out with a signal or is released here.
 */
#include "engine/burnctrlworker.h"

#include "engine/messageids.h"
#include "engine/messagepayload.h"

#include <QThread>

namespace BurnCtrlWorkerClass {

BurnCtrlWorker::BurnCtrlWorker(QObject* parent) : QObject(parent)
{
    // Qt can queue an argument only if its type is known to the meta-type system, so this runs
    // before a message can be queued to the object.
    platform::RegisterWinMetaTypes();
}

BurnCtrlWorker::~BurnCtrlWorker() = default;

void BurnCtrlWorker::SlotSendMsg(long int msg, WPARAM wParam, LPARAM lParam)
{
    QThread* home = thread();
    // The message is also dropped when the object has no thread or its thread is not running.
    if (!accepting || home == nullptr || !home->isRunning()) {
        FreeDroppedPayload(msg, communicationId, wParam);
        return;
    }
    // A count rather than a flag: a slot that runs a nested event loop can bring in a second
    // message, taking the depth from 1 to 2 and back to 1 while the outer one is still being
    // handled.
    ++dispatchDepth;
    if (!Dispatch(msg, wParam, lParam)) {
        FreeDroppedPayload(msg, communicationId, wParam);
    }
    --dispatchDepth;
}

// Returns false when the id is not one the dispatcher knows.
bool BurnCtrlWorker::Dispatch(long msg, WPARAM wParam, LPARAM lParam)
{
    // Received data first: its id may coincide with a command id.
    if (msg == communicationId) {
        emit SignalCommunication(wParam, lParam);
        return true;
    }
    switch (msg) {
    case MSG_KILL_ALL_TIMER: emit SignalKillAllTimer(); break;
    case MSG_SHOW_RESULT: emit SignalShowResult(); break;
    case MSG_SET_RESULT: emit SignalSetResult(wParam); break;
    case MSG_SET_RESULT_FROM_A_TO_B: emit SignalSetResultFromAToB(wParam, lParam); break;
    case MSG_RESET_UI_AND_FSM: emit SignalResetUIAndFSM(); break;
    case MSG_INIT_BURN_CMD: emit SignalInitBurnCmd(); break;
    case MSG_START_CONNECT: emit SignalStartConnect(); break;
    case MSG_RESET_BURN_STATE: emit SignalResetBurnState(); break;
    case MSG_COMMON_ACTION1: emit SignalCommonAction1(); break;
    case MSG_COMMON_ACTION2: emit SignalCommonAction2(); break;
    case MSG_COMMON_ACTION3: emit SignalCommonAction3(); break;
    case MSG_EXIT_APP: emit SignalExitApp(wParam, lParam); break;
    case MSG_CLOSE_JLINK: emit SignalCloseJlink(); break;
    case MSG_EXPORT: emit SignalExport(wParam); break;
    case MSG_ERASE_ALL: emit SignalEraseAll(); break;
    case MSG_ERASE: emit SignalErase(wParam); break;
    case MSG_MCU_REOPEN: emit SignalMcuReopen(); break;
    case MSG_START_BURN: emit SignalStartBurn(); break;
    case MSG_GET_PARAMETER: emit SignalGetParameter(wParam, lParam); break;
    case MSG_SET_PARAMETER: emit SignalSetParameter(); break;
    default: return false;
    }
    return true;
}

}  // namespace BurnCtrlWorkerClass
