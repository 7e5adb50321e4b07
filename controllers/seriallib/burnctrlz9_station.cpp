// A station's line: each board is burnt once. After a board's pass or failure the station keeps a
// device open on its port and reads a few bytes of flash back as a presence probe, every probe gap,
// each waiting a short handshake; bytes other than the first probe's mean another board. While the board answers, nothing is burnt and no result is reported;
// once the library reports no board (the port does not open, or nothing answers the handshake: the
// board was taken away, or runs its application after its reset), the station shows Waiting and waits
// for the next board without a time-out. Every step runs on the worker, from a single-shot worker
// timer, so the worker's other messages (a reset, a Stop) are handled between two probes.
#include "controllers/seriallib/burnctrlz9.h"

#include "controllers/seriallib/z9delays.h"
#include "controllers/seriallib/z9images.h"
#include "engine/library/heldlinknotice.h"
#include "engine/library/imagestaging.h"
#include "engine/library/libtext.h"
#include "foundation/common_constants.h"
#include "foundation/globalhelpers.h"
#include "platform/appdir.h"

#include <QFile>
#include <QTimer>

#include <algorithm>

namespace BurnCtrlZ9Class {

namespace {
constexpr uint32_t kProbeLength = 16;
const char* const kProbeFileName = "probe.bin";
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
        // Between jobs the only open device is the probe's.
        if (!busy) {
            DestroyDevice();
        }
    });
}

int BurnCtrlZ9::ProbePosition()
{
    for (int i = 0; i < binFileMap.size(); ++i) {
        if (z9::AreaCodeOf(binFileMap[i].fileType) >= 0) {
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

void BurnCtrlZ9::AwaitBoardLeaving()
{
    searching = false;
    // The first probe reads the ended board's fingerprint; a swap quicker than a probe is seen by the
    // board's absence, or by a blank where the burn wrote.
    probeFingerprint = QByteArray();
    // The read-back goes where the board's images went, so it lies in the board's flash.
    const int position = ProbePosition();
    probeAddress = position >= 0 ? StrToUInt(binFileMap[position].burnAddr) : 0;
    DestroyDevice();
    // From the timer, not from here: the burn's handler returns first, so boards never nest.
    ScheduleStationStep(0, &BurnCtrlZ9::ProbeBoard);
}

void BurnCtrlZ9::ProbeBoard()
{
    if (StationStopped()) {
        DestroyDevice();
        RemoveWorkFolder();
        return;
    }
    switch (ProbeOnce()) {
    case Presence::Here:
        heldNotice.Clear(*this);
        ScheduleStationStep(StationDelay(Z9Delay::kProbeGap.name, Z9Delay::kProbeGap.defaultMs), &BurnCtrlZ9::ProbeBoard);
        return;
    case Presence::LinkHeld:
        // The ended board may well be there: it is watched once the library lets go of the port.
        heldNotice.Show(*this, COM + QString::number(comNumber));
        ScheduleStationStep(StationDelay(Z9Delay::kSearchRetry.name, Z9Delay::kSearchRetry.defaultMs),
                            &BurnCtrlZ9::ProbeBoard);
        return;
    case Presence::Gone:
        break;
    }
    DestroyDevice();
    RemoveWorkFolder();
    if (StationStopped()) {
        return;  // the probe was cut by a Stop, not by the board going
    }
    OnBoardLeft();
}

BurnCtrlZ9::Presence BurnCtrlZ9::ProbeOnce()
{
    if (Device() == nullptr && device.LinkHeld()) {
        return Presence::LinkHeld;
    }
    return BoardAnswersProbe() ? Presence::Here : Presence::Gone;
}

bool BurnCtrlZ9::BoardAnswersProbe()
{
    platform::IBurnLibrary& lib = platform::BurnLibrary();
    if (Device() == nullptr) {
        const platform::BurnHandle handle = OpenDevice(baudRate);
        if (handle == nullptr) {
            return false;
        }
        AttachDevice(handle, kProbeMode);
        // Short, also on the first probe: a board that answers a handshake it waited for longer might
        // be the next board, put in meanwhile, and would never be burnt.
        lib.SetHandshakeTimeout(handle, StationDelay(Z9Delay::kProbeHandshake.name, Z9Delay::kProbeHandshake.defaultMs));
    }
    const ImageStaging staging(WorkFolder());
    const QString probeFile = platform::JoinPath(staging.WorkFolder(), QString::fromLatin1(kProbeFileName));
    QByteArray path;
    QString error;
    if (!staging.CreateWorkFolder() || !library::ToLibraryPath(probeFile, path, error)) {
        return false;
    }
    if (lib.UploadFile(Device(), probeAddress, kProbeLength, path.constData()) == 0) {
        return false;
    }
    // What the board holds there tells it from another: a board put in between two probes (a swap
    // quicker than a probe) reads otherwise than the board the station ended.
    QFile read(probeFile);
    const QByteArray bytes = read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray();
    if (probeFingerprint.isNull()) {
        // Blank where the burn wrote: the board the burn ended is not this one, however quickly the
        // next was put in (a board pulled in the middle of its burn).
        if (IsBlank(bytes) && !probeWritten.isNull() && !IsBlank(probeWritten)) {
            return false;
        }
        probeFingerprint = bytes;
        return true;
    }
    return bytes == probeFingerprint;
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
    // The port is tried first, so the images are copied again only once it opens.
    const platform::BurnHandle handle = OpenDevice(baudRate);
    if (handle == nullptr) {
        if (device.LinkHeld()) {
            heldNotice.Show(*this, COM + QString::number(comNumber));
        }
        RetrySearch();
        return;
    }
    platform::BurnLibrary().DestroyDevice(handle);
    heldNotice.Clear(*this);
    searching = true;
    InitBurnCmd();
    RunBurnCycle();
}

void BurnCtrlZ9::RetrySearch()
{
    ScheduleStationStep(StationDelay(Z9Delay::kSearchRetry.name, Z9Delay::kSearchRetry.defaultMs),
                        &BurnCtrlZ9::SearchNextBoard);
}

}  // namespace BurnCtrlZ9Class
