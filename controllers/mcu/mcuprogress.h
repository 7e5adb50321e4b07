#pragma once
// A station's progress over a whole MCU burn, from the library's percent of the running operation.
// The bar runs 0..32767; the burn sets it to the end itself.
#include <QList>

#include <cstdint>
#include <optional>

namespace mcu {

constexpr int kStationProgressMax = 32767;

struct StationProgressInput {
    int percent = 0;
    int fileCounter = 0;        // operations that reached 100 % since the burn started
    bool verify = false;
    bool listHasLoader = false;
    bool loaderChip = false;    // chips 0x40001-0x40003
    QList<uint32_t> sizes;      // the entries' byte counts, in burn order
};

// The overall value in percent (0-100), or nothing when this report moves no bar.
std::optional<double> StationProgress(const StationProgressInput& in);
// The value on the bar: capped at 99 %, then scaled to 0..32767.
int ToStationScale(double percent);

}  // namespace mcu
