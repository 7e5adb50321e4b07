#pragma once
// One direction of a line of `rate` bytes per second. The line clock runs while bytes are under
// way: it starts when data shows up on an idle line and then advances by one byte time per byte
// handed over, so a block takes its full time on the line however late the loop wakes up, and a
// pause is not banked as credit (stop-and-wait protocols would beat the line rate otherwise).
#include <QtGlobal>
#include <cmath>
#include <limits>

namespace boardsim {

class LinePacer {
public:
    explicit LinePacer(qint64 bytesPerSecond) : rate_(bytesPerSecond) {}

    bool Limited() const { return rate_ > 0; }

    // Bytes the line has carried by `nowUs` that have not been handed over yet.
    qint64 Allowance(qint64 nowUs)
    {
        if (!Limited()) {
            return std::numeric_limits<qint64>::max();
        }
        if (idle_) {
            lineUs_ = qMax(lineUs_, nowUs - ByteUs());  // the first byte of a new burst
        }
        // A thousandth of a byte of slack: on an idle line `now - (now - byte time)` may round to just
        // under one byte time, and then stays there for seconds, so no byte would ever go out.
        return static_cast<qint64>((nowUs - lineUs_) / ByteUs() + 1e-3);
    }
    void Use(qint64 bytes)
    {
        idle_ = false;
        lineUs_ += bytes * ByteUs();
    }
    // Nothing is waiting on the line any more.
    void MarkIdle() { idle_ = true; }

    // Microseconds (at least 1) until the line has carried `bytes` more bytes.
    qint64 UsUntilBytes(qint64 nowUs, qint64 bytes) const
    {
        const double us = lineUs_ + static_cast<double>(qMax<qint64>(1, bytes)) * ByteUs() - static_cast<double>(nowUs);
        return qMax<qint64>(1, static_cast<qint64>(std::ceil(us)));
    }
    // Microseconds (at least 1) until input of `waiting` bytes, all already in the terminal, should be
    // read. A large amount is read before its last bytes have crossed the line: a pseudo-terminal holds
    // only about 4 KiB and is refilled from the host's further bytes only after a read has made room,
    // so waiting for all of them would make that read come up short (the line seemingly idle in the
    // middle of a burst) and restart the line clock at every refill.
    qint64 UsUntilReadable(qint64 nowUs, qint64 waiting) const
    {
        return UsUntilBytes(nowUs, waiting > 2 * kRefillReserve ? waiting - kRefillReserve : waiting);
    }
    // Milliseconds (at least 1) until the line carries its next byte.
    int MsUntilNextByte(qint64 nowUs) const { return static_cast<int>((UsUntilBytes(nowUs, 1) + 999) / 1000); }

    // Bytes left in the terminal when a large input (more than twice this) is read: time for the
    // kernel to refill it (11 ms at 921600 baud) before the line would run dry. Smaller input, a
    // 1024-byte block for one, is read in one go, so each costs no more than one wake-up.
    static constexpr qint64 kRefillReserve = 1024;

private:
    double ByteUs() const { return 1e6 / static_cast<double>(rate_); }

    qint64 rate_;
    double lineUs_ = 0;
    bool idle_ = true;
};

}  // namespace boardsim
