// A station's line: each board is burnt once. After a board's pass or failure the station watches it
// on the link its burn ran on (engine/library/endedboardwatch.h says when it opens afresh): it reads a
// few bytes of flash back as a presence probe, every probe gap, each waiting a short handshake; bytes
// other than the first probe's, or blank where the burn wrote, mean another board. While the board
// answers, nothing is burnt and no result is reported; once the library reports no board (nothing
// answers the handshake: the board was taken away, or runs its application after its reset), the
// station shows Waiting and waits on the same link for the next board without a time-out: a board put
// in answers it, a board that stays silent there is never taken for the next. Every step runs on the
// worker, from a single-shot worker timer, so the worker's other messages (a reset, a Stop) are handled
// between two probes.
#include "controllers/seriallib/burnctrlz9.h"

#include "controllers/seriallib/z9delays.h"
#include "controllers/seriallib/z9images.h"
#include "engine/library/heldlinknotice.h"
#include "engine/library/imagestaging.h"
#include "engine/library/libtext.h"
#include "foundation/common_constants.h"
#include "foundation/globalhelpers.h"
#include "platform/appdir.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>

namespace BurnCtrlZ9Class {

namespace {
constexpr uint32_t kProbeLength = 16;
const char* const kProbeFileName = "probe.bin";

qint64 NowMs()
{
    return QDeadlineTimer::current(Qt::PreciseTimer).deadline();
}
}  // namespace

bool BurnCtrlZ9::StationStopped() const
{
    return cancelFlag == 1 || stopRequested;
}

int BurnCtrlZ9::StationDelay(const char* name, int defaultMs) const
{
    return timeouts.FamilyDelay(QString::fromLatin1(name), defaultMs);
}

void BurnCtrlZ9::ScheduleStationStep(int ms, void (BurnCtrlZ9::*step)())
{
    StartWorkerTimer(stationTimer, ms, false, [this, step] {
        DeleteWorkerTimer(stationTimer);
        (this->*step)();
    });
}

void BurnCtrlZ9::StopStationTimer()
{
    RunInWorker([this] {
        DeleteWorkerTimer(stationTimer);
        watch.Forget();  // a stopped station reports no more results
        // Between jobs the only open device is the one the station keeps.
        if (!busy) {
            DestroyDevice();
        }
    });
}

int BurnCtrlZ9::ProbePosition(QMap<int, BinFileInfo>& list)
{
    for (int i = 0; i < list.size(); ++i) {
        if (z9::AreaCodeOf(list[i].fileType) >= 0) {
            return i;
        }
    }
    return -1;
}

bool BurnCtrlZ9::IsBlank(const QByteArray& bytes)
{
    return std::all_of(bytes.cbegin(), bytes.cend(), [](char byte) { return byte == '\xFF'; });
}

void BurnCtrlZ9::NoteProbeBytes(const BinFileInfo& image)
{
    // A short image leaves the rest of its erased sector as it is.
    QFile copy(image.filePath);
    probeWritten = copy.open(QIODevice::ReadOnly) ? copy.read(kProbeLength) : QByteArray();
    if (!probeWritten.isEmpty()) {
        probeWritten.append(QByteArray(static_cast<int>(kProbeLength) - probeWritten.size(), '\xFF'));
    }
}

bool BurnCtrlZ9::WroteProbeArea() const
{
    return !probeWritten.isNull() && !IsBlank(probeWritten);
}

int BurnCtrlZ9::ProbeWaitMs() const
{
    return StationDelay(Z9Delay::kProbeHandshake.name, Z9Delay::kProbeHandshake.defaultMs);
}

void BurnCtrlZ9::AwaitBoardLeaving(EndedBoardWatch::Ending ending, std::function<void()> showEnd)
{
    searching = false;
    // The first probe reads the ended board's fingerprint; a swap quicker than a probe is seen by the
    // board's absence, or by a blank where the burn wrote.
    probeFingerprint = QByteArray();
    // The read-back goes where the board's images go, so it lies in the board's flash (the list as
    // given where none could be prepared).
    QMap<int, BinFileInfo> list = binFileMap.isEmpty() ? LastList() : binFileMap;
    const int position = ProbePosition(list);
    probeAddress = position >= 0 ? StrToUInt(list[position].burnAddr) : 0;
    if (Device() != nullptr) {
        // The link the burn ran on: the board answers it at once while it is there.
        AttachDevice(Device(), kProbeMode);
        platform::BurnLibrary().SetHandshakeTimeout(Device(), ProbeWaitMs());
    }
    watch.Begin(ending, std::move(showEnd), NowMs());
    // From the timer, not from here: the burn's handler returns first, so boards never nest.
    ScheduleStationStep(0, &BurnCtrlZ9::ProbeBoard);
}

void BurnCtrlZ9::ProbeBoard()
{
    if (StationStopped()) {
        watch.Forget();
        DestroyDevice();
        RemoveWorkFolder();
        return;
    }
    if (Device() == nullptr && device.LinkHeld()) {
        // The library has not let go of the port after the call given up on: the ended board may well
        // be there, and nothing can be told until it does.
        if (watch.LibraryHolds(NowMs(), StationDelay(Z9Delay::kHoldGrace.name, Z9Delay::kHoldGrace.defaultMs))) {
            heldNotice.Show(*this, COM + QString::number(comNumber));
        }
        ScheduleStationStep(StationDelay(Z9Delay::kSearchRetry.name, Z9Delay::kSearchRetry.defaultMs),
                            &BurnCtrlZ9::ProbeBoard);
        return;
    }
    // While the library held the port, the failed board may have been swapped, as an operator does
    // once its failure shows: only what its burn wrote could tell it from the next board.
    const bool unseenSwap = watch.HeldPastEnd() && !WroteProbeArea();
    if (!unseenSwap && BoardAnswersProbe()) {
        heldNotice.Clear(*this);
        watch.Answered();
        ScheduleStationStep(StationDelay(Z9Delay::kProbeGap.name, Z9Delay::kProbeGap.defaultMs), &BurnCtrlZ9::ProbeBoard);
        return;
    }
    if (!unseenSwap && watch.SilenceNeedsAFreshLink(Device() != nullptr)) {
        // The board stopped answering in its burn: whether it is still there, a fresh link tells.
        DestroyDevice();
        ScheduleStationStep(0, &BurnCtrlZ9::ProbeBoard);
        return;
    }
    RemoveWorkFolder();
    if (StationStopped()) {
        watch.Forget();
        DestroyDevice();
        return;  // the probe was cut by a Stop, not by the board going
    }
    watch.ShowEnd();
    OnBoardLeft();
}

bool BurnCtrlZ9::BoardAnswersProbe()
{
    platform::IBurnLibrary& lib = platform::BurnLibrary();
    const bool freshLink = Device() == nullptr;
    if (freshLink) {
        const platform::BurnHandle handle = OpenDevice(baudRate);
        if (handle == nullptr) {
            return false;
        }
        AttachDevice(handle, kProbeMode);
        // Short unless any board that answers is the ended one or reads otherwise: a board that answers
        // a handshake it waited for longer might be the next board, put in meanwhile, and would never
        // be burnt.
        lib.SetHandshakeTimeout(handle, watch.FreshLinkWaitMs(WroteProbeArea(), ProbeWaitMs(),
                                                              StationDelay(Z9Delay::kFirstAnswer.name,
                                                                           Z9Delay::kFirstAnswer.defaultMs)));
    }
    QByteArray bytes;
    if (!ReadProbeBytes(bytes)) {
        return false;
    }
    if (freshLink) {
        lib.SetHandshakeTimeout(Device(), ProbeWaitMs());  // the board has answered: from now on a probe sees it go
    }
    // What the board holds there tells it from another: a board put in between two probes (a swap
    // quicker than a probe) reads otherwise than the board the station ended.
    if (probeFingerprint.isNull()) {
        // Blank where the burn wrote: the board the burn ended is not this one, however quickly the
        // next was put in (a board pulled in the middle of its burn).
        if (IsBlank(bytes) && WroteProbeArea()) {
            return false;
        }
        probeFingerprint = bytes;
        return true;
    }
    return bytes == probeFingerprint;
}

bool BurnCtrlZ9::ReadProbeBytes(QByteArray& bytes)
{
    const QString probeFile = Scratch().FilePath(QString::fromLatin1(kProbeFileName));
    QByteArray path;
    QString error;
    if (probeFile.isEmpty() || !library::ToLibraryPath(probeFile, path, error)) {
        return false;
    }
    if (platform::BurnLibrary().UploadFile(Device(), probeAddress, kProbeLength, path.constData()) == 0) {
        return false;
    }
    QFile read(probeFile);
    bytes = read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray();
    return true;
}

void BurnCtrlZ9::OnBoardLeft()
{
    ReportBoardLeft();
    SearchNextBoard();
}

void BurnCtrlZ9::SearchNextBoard()
{
    if (StationStopped()) {
        return;
    }
    if (Device() != nullptr) {
        // The link kept open: a board put in answers it, while a board that stays silent on it (its
        // application running, its link broken) is never taken for the next. The wait has no limit;
        // a Stop cancels it.
        platform::BurnLibrary().SetHandshakeTimeout(Device(), -1);
        QByteArray bytes;
        const bool answered = ReadProbeBytes(bytes);
        RemoveWorkFolder();
        if (answered && !StationStopped()) {
            heldNotice.Clear(*this);
            searching = true;
            boardAnswered = true;
            InitBurnCmd();
            RunBurnCycle();
            return;
        }
        // The link no longer works (its port gone): the search opens the port afresh.
        DestroyDevice();
        if (StationStopped()) {
            return;
        }
    }
    // The port is tried first, so the images are copied again only once it opens.
    const platform::BurnHandle handle = OpenDevice(baudRate);
    if (handle == nullptr) {
        if (device.LinkHeld() || PortHeldByLibrary()) {
            heldNotice.Show(*this, COM + QString::number(comNumber));
        }
        RetrySearch();
        return;
    }
    platform::BurnLibrary().DestroyDevice(handle);
    heldNotice.Clear(*this);
    searching = true;
    boardAnswered = false;
    InitBurnCmd();
    RunBurnCycle();
}

void BurnCtrlZ9::RetrySearch()
{
    ScheduleStationStep(StationDelay(Z9Delay::kSearchRetry.name, Z9Delay::kSearchRetry.defaultMs),
                        &BurnCtrlZ9::SearchNextBoard);
}

}  // namespace BurnCtrlZ9Class
