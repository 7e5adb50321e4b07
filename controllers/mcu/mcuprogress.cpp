#include "controllers/mcu/mcuprogress.h"

namespace mcu {

namespace {

// Downloads share 80 % (the read-backs the rest) when verifying, 100 % otherwise; sums are the
// 32-bit unsigned sums of the entry sizes, the last division is a floating one.
double ByteWeighted(const StationProgressInput& in)
{
    const int k = in.fileCounter;
    if (k >= in.sizes.size()) {
        return in.verify ? in.percent / 5 + 80 : 0;
    }
    uint32_t done = 0;
    uint32_t total = 0;
    for (int i = 0; i < in.sizes.size(); ++i) {
        total += in.sizes.at(i);
        if (i < k) {
            done += in.sizes.at(i);
        }
    }
    if (total == 0) {
        return 0;
    }
    const uint32_t part = static_cast<uint32_t>(in.percent) * in.sizes.at(k) / 100;
    return static_cast<double>(part + done) / total * (in.verify ? 80 : 100);
}

}  // namespace

std::optional<double> StationProgress(const StationProgressInput& in)
{
    const int k = in.fileCounter;
    if (in.listHasLoader || !in.loaderChip) {
        if (k > in.sizes.size()) {
            return std::nullopt;
        }
        return ByteWeighted(in);
    }
    // A loader, one image, its read-back.
    if (k > 2) {
        return std::nullopt;
    }
    if (k == 0) {
        return in.percent / 5;
    }
    if (k - 1 >= in.sizes.size()) {
        return in.percent / 5 + 80;
    }
    return in.percent * (in.verify ? 0.6 : 0.8) + 20;
}

int ToStationScale(double percent)
{
    const double capped = percent > 99 ? 99 : (percent < 0 ? 0 : percent);
    return static_cast<int>(capped / 100 * kStationProgressMax);
}

}  // namespace mcu
