#pragma once
// One direction of a line of `rate` bytes per second. Credit for idle time is capped at one
// millisecond's worth, so a block sent after a pause still takes its full time on the line, as on
// a UART (a larger burst would let stop-and-wait protocols beat the line rate).
#include <QtGlobal>
#include <limits>

namespace boardsim {

class LinePacer {
public:
    explicit LinePacer(qint64 bytesPerSecond) : rate_(bytesPerSecond) {}

    bool Limited() const { return rate_ > 0; }
    // Bytes that may pass at `nowUs`.
    qint64 Allowance(qint64 nowUs)
    {
        if (!Limited()) {
            return std::numeric_limits<qint64>::max();
        }
        const double cap = qMax(1.0, rate_ / 1000.0);
        credit_ = qMin(cap, credit_ + (nowUs - lastUs_) * static_cast<double>(rate_) / 1e6);
        lastUs_ = nowUs;
        return static_cast<qint64>(credit_);
    }
    void Use(qint64 bytes)
    {
        if (Limited()) {
            credit_ -= static_cast<double>(bytes);
        }
    }
    // Milliseconds (at least 1) until the next byte may pass.
    int MsUntilNextByte() const
    {
        const double missing = 1.0 - credit_;
        return qMax(1, static_cast<int>(missing * 1000.0 / static_cast<double>(rate_) + 0.999));
    }

private:
    qint64 rate_;
    double credit_ = 0;
    qint64 lastUs_ = 0;
};

}  // namespace boardsim
