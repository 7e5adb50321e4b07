#pragma once
// Progress of a USB DFU burn: the text bar a download prints, and the 0 to 0x7fff value of the bytes
// counted so far. One of each per controller, so stations burning at once never share them.
#include <QString>
#include <QStringList>

#include <QtGlobal>

class DfuProgressBar {
public:
    static constexpr int kColumns = 25;

    // The lines one call prints: none while the bar has neither moved a column nor a second passed,
    // else "\r<action>\t[<bar>] <percent>% <bytes> bytes", and "\n<action> done.\n" after it once the
    // bar is full. `nowSeconds` is the wall-clock second of the call.
    QStringList Update(const QString& action, quint64 done, quint64 total, qint64 nowSeconds);
    void Reset();

private:
    quint64 lastStep_ = ~quint64(0);  // every bit set: the first call prints
    qint64 lastSecond_ = -1;
};

struct DfuProgressCount {
    static constexpr int kFull = 0x7fff;

    // Adds `bytes` to the counter against `total`. A total reached exactly gives kFull and starts the
    // counter again at 0; a total or counter of 0 gives 0; anything else the share of kFull, truncated.
    static int Add(qint64& counter, qint64 bytes, qint64 total);
};

// How often and how fast the USB bus is searched for the board.
struct DfuSearchPlan {
    int intervalMs = 500;
    int passes = 60;  // probes after the first
};

DfuSearchPlan DfuSearchPlanFor(bool multipleBurn, int dfuMode, bool cmdLine, int connectTimeoutMs);
