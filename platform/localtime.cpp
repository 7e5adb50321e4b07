/*
 * Reads the time from a replacement clock when one is set, otherwise from the system, and copies
 * it to the caller only on success.
 */
#include "platform/localtime.h"

#include <QMutex>
#include <QMutexLocker>

#include <ctime>

namespace platform {
namespace {

QMutex g_clockMutex;
LocalClock g_clockOverride;

bool SystemLocalTime(LocalTimeFields& out)
{
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) {
        return false;
    }
    tm local{};
    if (localtime_r(&now.tv_sec, &local) == nullptr) {
        return false;
    }
    // tm counts years from 1900 and months from 0, so 125 and 0 become 2025 and 1.
    out.year = local.tm_year + 1900;
    out.month = local.tm_mon + 1;
    out.day = local.tm_mday;
    out.hour = local.tm_hour;
    out.minute = local.tm_min;
    out.second = local.tm_sec;
    out.millisecond = static_cast<int>(now.tv_nsec / 1000000);
    return true;
}

}  // namespace

bool CurrentLocalTime(LocalTimeFields& out)
{
    LocalClock clock;
    {
        // Only the copy is locked, so a clock may itself call SetLocalClock without a deadlock.
        QMutexLocker lock(&g_clockMutex);
        clock = g_clockOverride;
    }
    LocalTimeFields fields;
    const bool ok = clock ? clock(fields) : SystemLocalTime(fields);
    if (ok) {
        out = fields;
    }
    return ok;
}

void SetLocalClock(LocalClock clock)
{
    QMutexLocker lock(&g_clockMutex);
    g_clockOverride = std::move(clock);
}

}  // namespace platform
