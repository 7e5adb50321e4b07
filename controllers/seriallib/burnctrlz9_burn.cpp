// The burn: copies, side files, the library's open and the images one by one.
#include "controllers/seriallib/burnctrlz9.h"

#include "controllers/seriallib/z9delays.h"
#include "controllers/seriallib/z9images.h"
#include "engine/library/imagestaging.h"
#include "foundation/common_constants.h"
#include "foundation/globalhelpers.h"
#include "engine/library/busyscope.h"

#include <QDebug>
#include <QMutexLocker>
#include <QTimer>

using EmbervoxSpace::BusyScope;

namespace BurnCtrlZ9Class {

namespace {

constexpr int kPreLoaderSpecKey = -1;
constexpr int kPortFailed = 17;
constexpr int kBurnFailed = 15;
constexpr int kCancelled = -16;

}  // namespace

void BurnCtrlZ9::StartConnect()
{
    // A start from the window, a station or the command line: a Stop of an earlier run is over, and a
    // station that was disconnected ("Disconnect all" also requests a stop) and connected again burns
    // again.
    StopStationTimer();
    cancelFlag = 0;
    stopRequested = false;
    searching = false;
    boardAnswered = false;
    heldNotice.Reset();
    RunBurnCycle();
}

void BurnCtrlZ9::RunBurnCycle()
{
    BusyScope busyScope(busy);
    currentImageIndex = 0;
    BeginBurnRecord();
    // A port another run burns on is refused before anything of this run's is made.
    if (comNumber < 1 || !ClaimPort()) {
        EndJob(&BurnCtrlZ9::SignalOpenComFail);
        Finish(kPortFailed);
        return;
    }
    // However the burn was started, an empty image or one image over another never reaches the board:
    // it fails as images that cannot be prepared do.
    if (const QString problem = BurnListProblemAtStart(LastList()); !problem.isEmpty()) {
        PrintMessage(problem + NEW_LINE);
        FailUnprepared(problem);
        return;
    }
    QString reason;
    switch (PrepareImages(reason)) {
    case Prepared::Cancelled:
        // The list was cut by a Stop: the run ends as a cancel, never with part of the images.
        RemoveWorkFolder();
        EndJob(&BurnCtrlZ9::SignalBurnFileFailed);
        Finish(kCancelled);
        return;
    case Prepared::Failed:
        RemoveWorkFolder();
        FailUnprepared(reason);
        return;
    case Prepared::Ready:
        RecordPortAndImages(RecordPortText());
        break;
    }
    if (binFileMap.isEmpty()) {
        const QString text = tr("No files can be burned.\n");
        PrintMessage(text);
        RemoveWorkFolder();
        FailUnprepared(text);
        return;
    }
    PrintMessage(tr("CreateSha256File...Please wait...\n"));
    QString error;
    for (int i = 0; i < binFileMap.size(); ++i) {
        if (!ImageStaging::WriteSideFile(binFileMap[i].filePath)) {
            error = tr("Cannot write the SHA-256 file of %1.").arg(binFileMap[i].fileName);
            break;
        }
    }
    if (error.isEmpty()) {
        EncodeSpecs(error);
    }
    if (!error.isEmpty()) {
        PrintMessage(error + NEW_LINE);
        RemoveWorkFolder();
        FailUnprepared(error);
        return;
    }
    qint64 total = 0;
    for (const BinFileInfo& image : qAsConst(binFileMap)) {
        total += StrToUInt(image.fileSize);
    }
    {
        QMutexLocker lock(&stateMutex);
        progress = ProgressState();
        progress.totalSize = total;
    }

    // A station burns its next board on the link it has kept open for it (the board answered there).
    const platform::BurnHandle handle = Device() != nullptr ? Device() : OpenDevice(baudRate);
    if (handle == nullptr && (searching || (IsStation() && PortHeldByLibrary()))) {
        // No board is no failure: the station keeps looking without a result. Nor is a port the
        // library still holds after a call given up (in this window, or one closed meanwhile): the
        // station waits for it to let go, saying so.
        RemoveWorkFolder();
        if (PortHeldByLibrary()) {
            searching = true;
            SetResult(-3);  // the station waits (for its port), with no board's result of its own
            heldNotice.Show(*this, COM + QString::number(comNumber));
        }
        RetrySearch();
        return;
    }
    if (handle == nullptr) {
        // The folder goes first: the listeners of the end signals may remove it too.
        RemoveWorkFolder();
        EndJob(&BurnCtrlZ9::SignalOpenComFail);
        Finish(kPortFailed);
        QMutexLocker lock(&resultMutex);
        allowWaitingResult = true;
        return;
    }
    EmitSetProgressRange(0, kProgressMax);
    platform::IBurnLibrary& lib = platform::BurnLibrary();
    lib.SetIsReady(handle, 1);
    AttachDevice(handle, kBurnMode);
    started = true;
    // A station waits for its next board as long as it takes.
    lib.SetHandshakeTimeout(handle, multipleBurn ? -1 : connectTimeoutMs);
    PrintMessage(tr("Connecting...Reset the device...\n"));
    SetResult(-3);
    if (BurnAllImages()) {
        OnBurnFinished();
    }
}

void BurnCtrlZ9::FailUnprepared(const QString& reason)
{
    SetBurnRecordReason(reason);
    QStringList names;
    for (const BinFileInfo& image : LastList()) {
        names.append(image.fileName);
    }
    SetBurnRecordImages(names);  // the images the board was to get
    auto showEnd = [this] {
        EndJob(&BurnCtrlZ9::SignalBurnFileFailed);
        Finish(kBurnFailed);
    };
    if (!IsStation()) {
        DestroyDevice();
        showEnd();
        return;
    }
    if (boardAnswered) {
        // Nothing was written to the board: it fails at once, and is not burnt again while it stays.
        probeWritten = QByteArray();
        AwaitBoardLeaving(EndedBoardWatch::Ending::Failed, showEnd);
        return;
    }
    // The station waits for a board on an open link, as for its next board; the one that answers is
    // prepared for afresh (the package may be back by then).
    searching = true;
    const platform::BurnHandle handle = Device() != nullptr ? Device() : OpenDevice(baudRate);
    if (handle == nullptr) {
        RetrySearch();
        return;
    }
    if (Device() == nullptr) {
        AttachDevice(handle, kProbeMode);
    }
    SetResult(-3);
    ScheduleStationStep(0, &BurnCtrlZ9::SearchNextBoard);
}

bool BurnCtrlZ9::BurnAllImages()
{
    platform::IBurnLibrary& lib = platform::BurnLibrary();
    const platform::BurnHandle handle = Device();
    bool answered = false;  // the board has taken something of this burn
    const int probePosition = IsStation() ? ProbePosition(binFileMap) : -1;
    probeWritten = QByteArray();
    for (int i = 0; i < binFileMap.size(); ++i) {
        ClearStartText();
        if (cancelFlag == 1) {
            DestroyDevice();
            RemoveWorkFolder();
            EndJob(&BurnCtrlZ9::SignalBurnFileFailed);
            started = false;
            {
                QMutexLocker lock(&stateMutex);
                progress.bytesDone = 0;
            }
            Finish(kCancelled);
            return false;
        }
        if (answered && multipleBurn) {
            lib.SetHandshakeTimeout(handle, BoardHandshakeMs());
        }
        const BinFileInfo image = binFileMap[i];
        const qint64 size = StrToUInt(image.fileSize);
        SetImage(image.fileName, size);
        if (packageSize < kLoaderPacketSize) {
            packageSize = kLoaderPacketSize;
        }
        int outcome = 0;
        if (image.fileType == 0) {
            lib.SetPerPacketSize(handle, kLoaderPacketSize);
            lib.SetIsReady(handle, 0);
            outcome = DownloadLoader(i);
        } else {
            lib.SetPerPacketSize(handle, packageSize);
            outcome = BurnImage(i);
            lib.SetIsReady(handle, 0);
        }
        if (i == probePosition) {
            int written = 0;
            {
                QMutexLocker lock(&stateMutex);
                written = progress.imagePercent;
            }
            if (outcome != 0 || written > 0) {
                NoteProbeBytes(image);
            }
        }
        if (outcome == 0) {
            OnBurnFailed();
            return false;
        }
        answered = answered || image.fileType == 0 || z9::AreaCodeOf(image.fileType) >= 0;
        AddBytesDone(size);
    }
    return true;
}

int BurnCtrlZ9::DownloadLoader(int position)
{
    platform::IBurnLibrary& lib = platform::BurnLibrary();
    const platform::BurnHandle handle = Device();
    if (specs.contains(kPreLoaderSpecKey) &&
        lib.BootDownload(handle, specs.value(kPreLoaderSpecKey).constData(), 0, 0, nullptr, nullptr) == 0) {
        return 0;
    }
    const int outcome = lib.BootDownload(handle, specs.value(position).constData(), 0, 0, nullptr, nullptr);
    if (outcome == 1) {
        PrintMessage(tr("Burn ") + binFileMap.value(position).fileName + tr(" succeeded.\n"));
    }
    return outcome;
}

bool BurnCtrlZ9::IsLastSentImage(int position)
{
    for (int later = position + 1; later < binFileMap.size(); ++later) {
        if (z9::IsSentToBoard(binFileMap[later].fileType)) {
            return false;
        }
    }
    return true;
}

int BurnCtrlZ9::BurnImage(int position)
{
    const BinFileInfo image = binFileMap.value(position);
    const z9::FlashDownload download = z9::DownloadOf(image);
    const int area = download.area;
    if (area < 0) {
        return 1;  // not written; counts as burned
    }
    platform::IBurnLibrary& lib = platform::BurnLibrary();
    const platform::BurnHandle handle = Device();
    const bool reset = IsLastSentImage(position) && (!multipleBurn || resetAfterSuccess);
    lib.SetIsReset(handle, reset ? 1 : 0);
    const QByteArray spec = specs.value(position);
    const uint32_t address = download.address;
    const uint32_t length = download.length;
    qDebug().noquote() << QStringLiteral("com:%1LoadToFlash %2 Start").arg(comNumber).arg(image.fileName);
    int outcome = lib.DownloadToFlash(handle, spec.constData(), 0, 0, address, length, 0, area);
    lib.SetIsReady(handle, 1);
    if (outcome == 0 && cancelFlag == 0) {
        if (multipleBurn) {
            // The board has answered once: the retry goes to it only while it is there, never to the
            // next board put in its place.
            lib.SetHandshakeTimeout(handle, BoardHandshakeMs());
        }
        outcome = lib.DownloadToFlash(handle, spec.constData(), 0, 0, address, length, 0, area);
        lib.SetIsReady(handle, 1);
    }
    qDebug().noquote() << QStringLiteral("com:%1LoadToFlash %2 End").arg(comNumber).arg(image.fileName);
    if (outcome == 1) {
        PrintMessage(tr("Burn ") + image.fileName + tr(" succeeded.\n"));
    }
    return outcome;
}

void BurnCtrlZ9::OnBurnFinished()
{
    EmitSetProgressValue(kProgressMax);
    WriteStdout(QStringLiteral("[100%]\n"));
    {
        QMutexLocker lock(&stateMutex);
        progress.name.clear();
        progress.bytesDone = 0;
    }
    RemoveWorkFolder();
    if (!IsStation()) {
        DestroyDevice();  // a station watches the board on the link it was burnt on
    }
    started = false;
    EndJob(&BurnCtrlZ9::SignalBurnFileFinish);
    Finish(0);
    if (IsStation()) {
        AwaitBoardLeaving(EndedBoardWatch::Ending::Passed, nullptr);
    }
}

void BurnCtrlZ9::OnBurnFailed()
{
    const bool cancelled = cancelFlag == 1;
    const bool hung = device.GivenUp();
    const bool watched = !cancelled && IsStation();
    if (!watched || hung) {
        DestroyDevice();  // a station watches the board on the link it failed on, while that works
    }
    started = false;
    QString name;
    {
        QMutexLocker lock(&stateMutex);
        progress.bytesDone = 0;
        name = progress.name;
    }
    PrintMessage(tr("Burn ") + name + tr(" failed.\n"));
    RemoveWorkFolder();
    auto showEnd = [this, cancelled] {
        EndJob(&BurnCtrlZ9::SignalBurnFileFailed);
        if (!(cancelled && multipleBurn)) {
            Finish(kBurnFailed);
        }
    };
    if (!watched) {
        showEnd();
        return;
    }
    // A failure of any kind ends the board's turn: it is not burnt again.
    AwaitBoardLeaving(hung ? EndedBoardWatch::Ending::Hung : EndedBoardWatch::Ending::Failed, showEnd);
}

int BurnCtrlZ9::BoardHandshakeMs() const
{
    return StationDelay(Z9Delay::kBoardHandshake.name, Z9Delay::kBoardHandshake.defaultMs);
}

}  // namespace BurnCtrlZ9Class
