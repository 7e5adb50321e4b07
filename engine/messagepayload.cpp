/*
 * Frees heap payloads whose addresses travel in WPARAM. FreeDroppedPayload picks the release that
 * matches the message id and leaves other ids' values alone.
 */
#include "engine/messagepayload.h"

#include "engine/mcurecords.h"
#include "engine/messageids.h"

void FreeReceivedBlock(WPARAM block)
{
    delete[] reinterpret_cast<char*>(static_cast<quintptr>(block));
}

void FreeRangeRequest(WPARAM request)
{
    delete reinterpret_cast<McuRangeRequest*>(static_cast<quintptr>(request));
}

void FreeDroppedPayload(long msgId, long communicationId, WPARAM wParam)
{
    if (wParam == 0) {
        return;
    }
    // Tested outside the switch because this id is known only at run time.
    if (msgId == communicationId) {
        FreeReceivedBlock(wParam);
        return;
    }
    switch (msgId) {
    case MSG_EXPORT:
    case MSG_ERASE:
    case MSG_GET_PARAMETER:
        FreeRangeRequest(wParam);
        break;
    default:
        break;
    }
}
