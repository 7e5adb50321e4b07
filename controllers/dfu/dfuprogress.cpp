/*
 * Turns byte counts into the progress bar's text and the progress value, and picks the pace of the
 * bus search. The bar remembers its last column and second between calls, so Reset must come
 * before a new run for its first call to be sure to print.
 */
#include "controllers/dfu/dfuprogress.h"

QStringList DfuProgressBar::Update(const QString& action, quint64 done, quint64 total, qint64 nowSeconds)
{
    // Keeps an overrun below full: 100 of 50 becomes 100 of 101, which draws 24 columns and 99%.
    if (total < done) {
        total = done + 1;
    }
    if (total == 0) {
        total = 1;
    }
    const quint64 step = done * kColumns / total;
    if (step == lastStep_ && nowSeconds == lastSecond_) {
        return {};
    }
    lastStep_ = step;
    lastSecond_ = nowSeconds;
    const quint64 drawn = qMin<quint64>(step, kColumns);
    QString bar;
    for (quint64 i = 0; i < kColumns; ++i) {
        bar += i < drawn ? QLatin1Char('=') : QLatin1Char(' ');
    }
    QStringList lines;
    lines << QStringLiteral("\r%1\t[%2] %3% %4 bytes")
                 .arg(action, bar)
                 .arg(done * 100 / total, 3)
                 .arg(done, 12);
    if (step >= kColumns) {
        lines << QStringLiteral("\n%1 done.\n").arg(action);
    }
    return lines;
}

void DfuProgressBar::Reset()
{
    lastStep_ = ~quint64(0);
    lastSecond_ = -1;
}

int DfuProgressCount::Add(qint64& counter, qint64 bytes, qint64 total)
{
    counter += bytes;
    // Just an exact hit restarts the counter; an overshoot stays at kFull through the bound below.
    if (counter == total) {
        counter = 0;
        return kFull;
    }
    if (total == 0 || counter == 0) {
        return 0;
    }
    const float share = static_cast<float>(counter) / static_cast<float>(total) * kFull;
    return qBound(0, static_cast<int>(share), kFull);
}

DfuSearchPlan DfuSearchPlanFor(bool multipleBurn, int dfuMode, bool cmdLine, int connectTimeoutMs)
{
    if (multipleBurn) {
        return {100, 600};
    }
    if (dfuMode == 1 && cmdLine) {
        // A timeout of 10000 ms gives 80 passes.
        return {100, qMax(0, connectTimeoutMs / 125)};
    }
    if (dfuMode == 1) {
        return {20, 500};
    }
    return {500, 60};
}
