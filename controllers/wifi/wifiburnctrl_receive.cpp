// The receive path of the Wi-Fi controller: every block from the port is appended to the receive
// buffer, stray replies and echoes are taken out, the state's handler runs, and what the device printed
// goes to the log. Bytes stay in the buffer until a handler marks its step done (outputPending), so a
// reply that arrives in pieces is seen whole.
#include "controllers/wifi/wifiburnctrl.h"

#include "controllers/wifi/wifireceive.h"
#include "engine/messagepayload.h"
#include "engine/ymodem/ymodemblock.h"
#include "foundation/dataconvert.h"
#include "foundation/framescanner.h"

#include <QtEndian>
#include <cstring>

namespace {
constexpr int kShortBufferLimit = 11;  // up to this many bytes cannot hold a reply frame
constexpr int kEchoResetThreshold = 100;
}  // namespace

int WifiBurnCtrl::SlotCommunication(WPARAM block, LPARAM length)
{
    auto* bytes = reinterpret_cast<uint8_t*>(static_cast<quintptr>(block));
    if (state == 0 || bytes == nullptr || length <= 0) {
        FreeReceivedBlock(block);
        return 0;
    }
    const int n = static_cast<int>(qMin<LPARAM>(length, kRxBufferSize));
    AppendRx(bytes, n);
    bool connecting = state == 2 || state == 3;
    SlotCommunicationSub(bytes, connecting, static_cast<uint>(n));
    return 0;
}

void WifiBurnCtrl::SlotCommunicationSub(uint8_t*& block, bool& connecting, uint length)
{
    if (connectSettling) {
        SettleReceived();
        FreeReceivedBlock(static_cast<WPARAM>(reinterpret_cast<quintptr>(block)));
        block = nullptr;
        return;
    }
    if (state == 7 && switchReplyAwaited) {
        TakeSwitchReply();  // before the device output is judged: the answer holds zero bytes
    } else if (state == 7) {
        DropReplyFrames();
    }
    const bool waitForEcho = chipType == 29 && !RemoveEchoOfLastFrame(block, static_cast<int>(length));
    if (!waitForEcho) {
        echoLength = 0;
        outputPending = false;
        uint32_t bufferLength = static_cast<uint32_t>(rxLength);
        ProcessReceived(rxBuffer, &bufferLength);
        PrintDeviceOutput(connecting);
    }
    FreeReceivedBlock(static_cast<WPARAM>(reinterpret_cast<quintptr>(block)));
    block = nullptr;
}

// While the controller idles, replies that nobody waits for (late answers, duplicates) are dropped
// so that only the device's text remains.
int WifiBurnCtrl::DropReplyFrames()
{
    int dropped = 0;
    for (;;) {
        uint8_t frame[kReplyFrameSize];
        int remaining = 0;
        const int found = FindReplyFrame(rxBuffer, rxLength, frame, &remaining);
        if (found != 0 && found != 2) {
            return dropped;
        }
        const int frameLength = qFromLittleEndian<uint16_t>(frame + 4);
        if (!WifiReceive::CutBytes(rxBuffer, rxLength, rxLength - remaining - frameLength, frameLength)) {
            return dropped;
        }
        WifiFrames::Reply reply;
        if (WifiFrames::ParseReply(frame, kReplyFrameSize, reply)) {
            ++dropped;
        }
    }
}

// Boards that echo what they receive send the last frame back; cut it out before the bytes are judged.
// False when an echo has only partly arrived: processing waits for the rest.
bool WifiBurnCtrl::RemoveEchoOfLastFrame(uint8_t*& block, int length)
{
    if (length == 1 && (block[0] == Ymodem::kAck || block[0] == Ymodem::kReady) && rxLength > kEchoResetThreshold) {
        std::memset(rxBuffer, 0, static_cast<size_t>(rxLength));
        rxBuffer[0] = block[0];
        rxLength = 1;
        echoLength = 0;
    }
    return WifiReceive::RemoveEcho(rxBuffer, rxLength, echoPattern, echoLength) != WifiReceive::EchoResult::Incomplete;
}

void WifiBurnCtrl::PrintDeviceOutput(bool connecting)
{
    if (!outputPending || state <= 6) {
        return;
    }
    if (connecting) {
        if (connectSettling) {
            // The start of a handshake answer may end the connecting bytes; its rest is counted while
            // settling.
            KeepPossibleReplyStart();
            outputPending = false;
            return;
        }
        EmptyRx();
    }
    const QByteArray text = WifiReceive::PrintableOutput(rxBuffer, rxLength);
    if (!text.isEmpty() && !clearLog && echoDeviceOutput) {
        PrintMessage(QString::fromLatin1(text));
    }
    outputPending = false;
    EmptyRx();
}

void WifiBurnCtrl::KeepPossibleReplyStart()
{
    const int keep = kReplyFrameSize - 1;
    if (rxLength > keep) {
        WifiReceive::CutBytes(rxBuffer, rxLength, 0, rxLength - keep);
    }
}

void WifiBurnCtrl::EmptyRx()
{
    // Bytes past rxLength are kept zero, so only the used part needs clearing.
    std::memset(rxBuffer, 0, static_cast<size_t>(qBound(0, rxLength, kRxBufferSize)));
    rxLength = 0;
}

void WifiBurnCtrl::ProcessReceived(uint8_t* data, uint32_t* length)
{
    if (data == nullptr || length == nullptr || *length > static_cast<uint32_t>(kRxBufferSize)) {
        return;
    }
    // The family's handlers work on the receive buffer itself: they cut frames out of it.
    switch (state) {
    case 3:
        WaitForConsole();
        break;
    case 9:
        if (ContainsByte(rxBuffer, static_cast<uint32_t>(rxLength), Ymodem::kReady)) {
            StartImageTransfer();
        }
        break;
    case 10:
        HandleBlock0Answer();
        break;
    case 11:
        HandleDataBlockAnswer();
        break;
    case 12:
        HandleLastBlockAnswer();
        break;
    case 13:
        HandleEotAnswer();
        break;
    case 14:
        HandleEndBlockAnswer();
        break;
    case 22:
        HandleCommandReply();
        break;
    case 27:
        HandleBaudSwitchReply();
        break;
    case 16:
        HandleReadBackBlockZero();
        break;
    case 17:
        HandleReadBackData();
        break;
    case 19:
        HandleReadBackEnd();
        break;
    case 21:
        HandleReadBackCommandReply();
        break;
    case 28:
        HandleEfuseText();
        break;
    case 29:
        HandleHashReply();
        break;
    case 2:
    case 5:
    case 8:
    case 15:
    case 20:
    case 23:
    case 24:
    case 25:
    case 26:
        HandleReplyFrameStates();
        break;
    default:
        BurnCtrl::ProcessReceived(data, length);
        break;
    }
}

bool WifiBurnCtrl::TakeReply(WifiFrames::Reply& reply, int* cutAt)
{
    for (;;) {
        uint8_t frame[kReplyFrameSize];
        int remaining = 0;
        const int found = FindReplyFrame(rxBuffer, rxLength, frame, &remaining);
        if (found != 0 && found != 2) {
            return false;
        }
        const int frameLength = qFromLittleEndian<uint16_t>(frame + 4);
        const int at = rxLength - remaining - frameLength;
        if (!WifiReceive::CutBytes(rxBuffer, rxLength, at, frameLength)) {
            return false;
        }
        if (WifiFrames::ParseReply(frame, kReplyFrameSize, reply)) {
            if (cutAt != nullptr) {
                *cutAt = at;
            }
            return true;
        }
        if (found == 0) {
            return false;
        }
    }
}

// States that wait for a reply frame. While connecting, a short buffer ending in 'C' also connects: the
// board is already in its loader and asks for data.
void WifiBurnCtrl::HandleReplyFrameStates()
{
    const bool connecting = state == 2 || state == 5;
    if (rxLength <= kShortBufferLimit) {
        if (connecting && rxLength > 0 && rxBuffer[rxLength - 1] == Ymodem::kReady) {
            ConnectSuccess(true);
        }
        return;
    }
    WifiFrames::Reply reply;
    int replyAt = 0;
    while (TakeReply(reply, &replyAt)) {
        if (!connecting) {
            HandleReplyInState(reply);
            return;
        }
        CountHandshakeAnswers(1);
        enableAtReset = false;
        if (reply.status == WifiFrames::kStatusRefused) {
            NoteRefusedHandshake();
            continue;  // the ROM is not ready yet; the next tick asks again
        }
        replyProductType = reply.code;
        // The ROM asks for the loader with 'C' as soon as it has replied; it often arrives in the
        // same block, right behind the reply.
        ConnectSuccess(replyAt < rxLength && rxBuffer[replyAt] == Ymodem::kReady);
        return;
    }
}

void WifiBurnCtrl::HandleReplyInState(const WifiFrames::Reply& reply)
{
    switch (state) {
    case 8:
        if (NextBoardAnswersProbe(reply)) {
            break;
        }
        confirmRetryCount = 0;
        RunConfirmConnectCycle();
        break;
    case 15:
        HandleEndReply(reply);
        break;
    case 20:
        HandleReadBackEndReply(reply);
        break;
    case 23:
    case 24:
    case 25:
    case 26:
        HandleToolReply(reply);
        break;
    default:
        break;
    }
}
