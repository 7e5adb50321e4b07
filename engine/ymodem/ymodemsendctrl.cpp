/*
 * Binds the base controller's send steps straight to the port: PrepareSend sets up the single
 * image and the connected state, and from then on each received block goes to ProcessReceived and
 * is released afterwards.
 */
#include "engine/ymodem/ymodemsendctrl.h"

#include "engine/messagepayload.h"

YmodemSendCtrl::YmodemSendCtrl(int chipTypeValue, QObject* parent) : BurnCtrl(chipTypeValue, parent) {}

YmodemSendCtrl::~YmodemSendCtrl()
{
    Shutdown();
}

void YmodemSendCtrl::PrepareSend(const QString& path)
{
    SetFilePath(0, path);
    fileTypeMap[0] = 0;
    currentImageIndex = 0;
    connected = true;
    portManager.SetReadThreshold(0);
}

int YmodemSendCtrl::SlotCommunication(WPARAM block, LPARAM length)
{
    auto* data = reinterpret_cast<uint8_t*>(static_cast<quintptr>(block));
    // A null block or a length outside 1 to kRxBufferSize is not processed, but it still reaches
    // the release below.
    if (data != nullptr && length > 0 && length <= kRxBufferSize) {
        uint32_t n = static_cast<uint32_t>(length);
        ProcessReceived(data, &n);
    }
    FreeReceivedBlock(block);
    return 0;
}
