// The start of an image transfer. The YMODEM steps themselves come with the sender.
#include "engine/burnctrl.h"

int BurnCtrl::StartBurn()
{
    const int check = CheckBeforeBurn();
    if (check != 0) {
        return check;
    }
    BeginBurnRecord();
    SetState(9);
    emit SignalSetProgressRange(0, 0x7FFF);
    StartTimeoutTimer();
    return 0;
}

void BurnCtrl::BuildYmodemHeader(uint8_t*& buffer, int& length)
{
    buffer = nullptr;
    length = 0;
}

void BurnCtrl::ProcessReceived(uint8_t*, uint32_t*) {}
