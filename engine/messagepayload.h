#pragma once
// Ownership of what a message triple carries by address: the receiver of a message owns its payload
// and frees it here, whether it handles the message or drops it.
#include "platform/wintypes.h"

// A received data block (heap array made by a port) travelling under the communication id.
void FreeReceivedBlock(WPARAM block);
// The McuRangeRequest of MSG_EXPORT, MSG_ERASE and MSG_GET_PARAMETER; 0 is no request.
void FreeRangeRequest(WPARAM request);
// Frees whatever a message that nobody will handle carries.
void FreeDroppedPayload(long msgId, long communicationId, WPARAM wParam);
