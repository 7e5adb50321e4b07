// The hash check: the loader computes the SHA-256 of a flash range and the host compares it with its
// own digest of the image. A difference fails the run.
#include "controllers/wifi/wifiburnctrl.h"

#include "controllers/wifi/wifireceive.h"
#include "foundation/framescanner.h"

#include <QtEndian>

namespace {
constexpr int kRefused = 15;
constexpr int kHashReplyLength = 46;  // the length field: CRC over 44 bytes, two bytes after it
constexpr int kDigestOffset = 12;
constexpr int kDigestSize = 32;
}  // namespace

// State 29: the 48-byte hash reply, or a refusal of the command.
void WifiBurnCtrl::HandleHashReply()
{
    uint8_t frame[kHashReplyFrameSize];
    int remaining = 0;
    const int found = FindHashReplyFrame(rxBuffer, rxLength, frame, &remaining);
    if (found == 0 || found == 2) {
        WifiReceive::CutBytes(rxBuffer, rxLength, rxLength - remaining - kHashReplyFrameSize, kHashReplyFrameSize);
        if (qFromLittleEndian<uint16_t>(frame + 4) != kHashReplyLength) {
            WriteLogLine(QStringLiteral("hash reply with length %1 ignored").arg(qFromLittleEndian<uint16_t>(frame + 4)));
            return;
        }
        const QByteArray received(reinterpret_cast<const char*>(frame + kDigestOffset), kDigestSize);
        WriteLogLine(QStringLiteral("cal hash: ") + QString::fromLatin1(hashExpected.toHex()) +
                     QStringLiteral(" recv hash: ") + QString::fromLatin1(received.toHex()));
        FinishHashCheck(!hashExpected.isEmpty() && received == hashExpected);
        return;
    }
    WifiFrames::Reply reply;
    if (rxLength >= WifiFrames::kReplyFrameSize && TakeReply(reply) && reply.status == WifiFrames::kStatusRefused) {
        FailCommand();
    }
}

void WifiBurnCtrl::FinishHashCheck(bool equal)
{
    PrintLine(equal ? tr("check hash successful.") : tr("check hash fail."));
    if (!equal) {
        KillAllTimer();
        outputPending = true;
        SetState(7);
        currentImageIndex = 0;
        SetResult(kRefused);
        EndRunOnFailure(true);
        return;
    }
    ContinueAfterToolJob();
}
