/*
 * Maps a controller state to the id, length and repetition of its time-out, taking each length
 * from the table, the caller or a chip-type global read afresh on every call.
 */
#include "engine/timeouttable.h"

#include "foundation/chiptype.h"

namespace {
// Only the exact sentinel -1 selects the process value; a configured 0 stays 0.
int Pick(int configured, int processValue)
{
    return configured == TimeoutTable::kUseProcessValue ? processValue : configured;
}
}  // namespace

bool LookupStateWait(int state, const TimeoutTable& table, int confirmConnectWaitMs, StateWait& wait)
{
    const int ymodemStep = Pick(table.ymodemStepMs, g_ymodemStepTimeoutMs);
    const int reply = Pick(table.replyMs, g_replyTimeoutMs);
    switch (state) {
    case 4: wait = {20, Pick(table.longWaitMs, g_longWaitTimeoutMs), false}; return true;
    case 5: wait = {2, table.randomNumberWaitMs, false}; return true;
    case 7: wait = {15, Pick(table.shortWaitMs, g_shortWaitTimeoutMs), false}; return true;
    case 8: wait = {18, confirmConnectWaitMs, false}; return true;
    case 9: wait = {4, ymodemStep, false}; return true;
    case 10: wait = {5, ymodemStep, false}; return true;
    case 11:
    case 12: wait = {6, ymodemStep, false}; return true;
    case 13: wait = {7, ymodemStep, false}; return true;
    case 14: wait = {8, ymodemStep, false}; return true;
    case 15: wait = {19, reply, false}; return true;
    case 17:
    case 28:
    case 29: wait = {16, table.nextPacketWaitMs, true}; return true;
    case 19:
    case 20:
    case 21: wait = {12, reply, false}; return true;
    // Shares wait id 14 with states 23 to 25 but runs for the erase time, so the id alone does not
    // tell the length.
    case 22:
    case 26: wait = {14, Pick(table.eraseMs, g_eraseTimeoutMs), false}; return true;
    case 23:
    case 24:
    case 25: wait = {14, reply, false}; return true;
    // The caller's wait keeps its earlier contents here, so the result must be checked first.
    default: return false;
    }
}
