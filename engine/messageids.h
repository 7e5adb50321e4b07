#pragma once
// Message ids of the controller's dispatcher. Windows, stations and the command-line driver post them
// as (id, WPARAM, LPARAM) triples; received port data travels under the controller's communication id.

enum BurnCtrlMessageId : long {
    MSG_COMMUNICATION = 1037,
    MSG_KILL_ALL_TIMER = 1297,
    MSG_SHOW_RESULT = 1298,
    MSG_SET_RESULT = 1299,
    MSG_SET_RESULT_FROM_A_TO_B = 1300,
    MSG_RESET_UI_AND_FSM = 1301,
    MSG_INIT_BURN_CMD = 1302,
    MSG_START_CONNECT = 1303,
    MSG_RESET_BURN_STATE = 1306,
    MSG_COMMON_ACTION1 = 1309,
    MSG_COMMON_ACTION2 = 1310,
    MSG_COMMON_ACTION3 = 1311,
    MSG_EXIT_APP = 1312,
    MSG_CLOSE_JLINK = 1313,
    MSG_EXPORT = 1314,
    MSG_ERASE_ALL = 1315,
    MSG_ERASE = 1316,
    MSG_MCU_REOPEN = 1317,
    MSG_START_BURN = 1318,
    MSG_GET_PARAMETER = 1319,
    MSG_SET_PARAMETER = 1320,
};

// The LPARAM that makes MSG_EXIT_APP end the program; any other tag is ignored.
constexpr long long kExitAppTag = 4;
// The LPARAM that senders of range requests (MSG_EXPORT, MSG_ERASE, MSG_GET_PARAMETER) pass.
constexpr long long kRangeRequestTag = 8;
