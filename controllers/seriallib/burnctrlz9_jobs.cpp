// Erase all and read-back (export) through the burn library.
#include "controllers/seriallib/burnctrlz9.h"

#include "controllers/seriallib/z9images.h"
#include "engine/library/imagestaging.h"
#include "engine/library/libtext.h"
#include "engine/messagepayload.h"
#include "engine/readbacktarget.h"
#include "foundation/common_constants.h"
#include "engine/library/busyscope.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <memory>

using EmbervoxSpace::BusyScope;

namespace BurnCtrlZ9Class {

namespace {

// Finish gets one of these when a job fails and 0 when it succeeds.
constexpr int kPortFailed = 17;
constexpr int kExportFailed = 15;
constexpr int kEraseFailed = -16;

// Resolves links and dot segments so that two spellings of one file compare equal.
// canonicalFilePath is empty for a file that does not exist yet, as a new export target may be;
// the absolute path stands in for it then.
QString Canonical(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

}  // namespace

// Prepares the images and the loader's spec before the device is opened, so a list that cannot be
// used fails with nothing asked of the board. Each failure is signalled through EndJob before
// Finish gets its code, and each path that reached PrepareImages removes the work folder.
void BurnCtrlZ9::EraseAll()
{
    BusyScope busyScope(busy);
    StopStationTimer();
    cancelFlag = 0;
    if (comNumber < 1 || !ClaimPort()) {
        EndJob(&BurnCtrlZ9::SignalOpenComFail);
        EndJob(&BurnCtrlZ9::SignalEraseFail);
        Finish(kPortFailed);
        return;
    }
    // The loader of the list, when it holds one, runs the erase; it goes to the library as a copy.
    QString error;
    QString reason;
    const Prepared prepared = PrepareImages(reason);
    int loader = -1;
    QByteArray loaderSpec;
    if (prepared == Prepared::Ready) {
        // Positions must run from 0 without gaps: operator[] on a QMap inserts an empty entry for
        // a missing key. The first side file that cannot be written ends the loop.
        for (int i = 0; i < binFileMap.size() && error.isEmpty(); ++i) {
            if (!ImageStaging::WriteSideFile(binFileMap[i].filePath)) {
                error = tr("Cannot write the SHA-256 file of %1.").arg(binFileMap[i].fileName);
            }
        }
        // Stays -1 when the list has no type 0 image; the erase then gets a null spec.
        loader = z9::FirstOfType(binFileMap, 0);
        if (error.isEmpty() && loader >= 0) {
            library::BuildLibrarySpec(z9::LoaderSpecFields(binFileMap.value(loader), binFileMap), loaderSpec, error);
        }
        if (!error.isEmpty()) {
            PrintMessage(error + NEW_LINE);
        }
    }
    if (prepared != Prepared::Ready || !error.isEmpty()) {
        RemoveWorkFolder();
        EndJob(&BurnCtrlZ9::SignalEraseFail);
        Finish(kEraseFailed);
        return;
    }

    const platform::BurnHandle handle = OpenDevice(kEraseBaudRate);
    if (handle == nullptr) {
        RemoveWorkFolder();
        EndJob(&BurnCtrlZ9::SignalOpenComFail);
        EndJob(&BurnCtrlZ9::SignalEraseFail);
        Finish(kPortFailed);
        return;
    }
    platform::IBurnLibrary& lib = platform::BurnLibrary();
    lib.SetIsReady(handle, 1);
    AttachDevice(handle, kEraseMode);
    // The wait for the board is bounded like a burn's (the command line's -timeout:).
    lib.SetHandshakeTimeout(handle, multipleBurn ? -1 : connectTimeoutMs);
    PrintMessage(tr("Connecting...Reset the device...\r\n"));
    // The pointer leads into loaderSpec's own buffer, so that array must stay unchanged until the
    // call returns. Nonzero means success, as it does for UploadFile.
    const int outcome = lib.EraseAllFlash(handle, loader >= 0 ? loaderSpec.constData() : nullptr, 0);
    if (outcome != 0) {
        PrintSeparated(tr("Flash erase succeeded.\n"));
    } else {
        PrintSeparated(QStringLiteral("Flash erase failed\n"));
    }
    DestroyDevice();
    {
        // The inner braces free stateMutex before the signals below go out, so it is not held
        // while they are handled.
        QMutexLocker lock(&stateMutex);
        progress.bytesDone = 0;
    }
    RemoveWorkFolder();
    ClearStartText();
    if (outcome != 0) {
        EndJob(&BurnCtrlZ9::SignalEraseSuccess);
        Finish(0);
    } else {
        EndJob(&BurnCtrlZ9::SignalEraseFail);
        Finish(kEraseFailed);
    }
}

// Refuses an empty target, a folder, and a path that resolves to the current file or to an image
// of the list, which keeps an export from overwriting what a burn reads. On refusal reason holds
// the text to print; otherwise it is left alone.
bool BurnCtrlZ9::ExportTargetAllowed(const QString& target, QString& reason) const
{
    if (target.isEmpty() || QFileInfo(target).isDir()) {
        reason = tr("Choose a file to export the flash into.\n");
        return false;
    }
    QStringList inputs{currentFilePath};
    for (const BinFileInfo& image : LastList()) {
        inputs.append(image.filePath);
    }
    const QString resolved = Canonical(target);
    for (const QString& input : qAsConst(inputs)) {
        if (!input.isEmpty() && Canonical(input) == resolved) {
            reason = tr("The export target %1 is a file of the burn; choose another file.\n").arg(target);
            return false;
        }
    }
    return true;
}

// Runs the checks that need no board first, then the upload, then the commit. Once the target is
// open, each failure path discards it before the failure is signalled.
void BurnCtrlZ9::SlotExport(WPARAM wParam)
{
    // wParam carries a heap request whose ownership passes to this slot: it is freed on each
    // return, so the sender must not use it afterwards.
    const std::unique_ptr<McuRangeRequest> request(reinterpret_cast<McuRangeRequest*>(wParam));
    if (!request) {
        return;
    }
    BusyScope busyScope(busy);
    if (comNumber < 1 || !ClaimPort()) {
        EndJob(&BurnCtrlZ9::SignalOpenComFail);
        Finish(kPortFailed);
        return;
    }
    QString reason;
    // Must come before OpenForLibrary, so that a refused file is not opened as a target.
    if (!ExportTargetAllowed(request->text, reason)) {
        PrintSeparated(reason);
        EndJob(&BurnCtrlZ9::SignalExportfail);
        Finish(kExportFailed);
        return;
    }
    // The target is judged and opened before the board is asked: the library reads into a file of the
    // target's, which takes the target's place (or is written into a device) only once it is whole.
    ReadBackTarget target;
    if (!target.OpenForLibrary(request->text)) {
        PrintSeparated(target.ErrorString() + NEW_LINE);
        EndJob(&BurnCtrlZ9::SignalExportfail);
        Finish(kExportFailed);
        return;
    }
    QByteArray libraryPath;
    QString error;
    library::ToLibraryPath(target.LibraryFile(), libraryPath, error);
    if (!error.isEmpty()) {
        target.Discard();  // gone before the failure is reported: a caller may look at the folder then
        PrintSeparated(error + NEW_LINE);
        EndJob(&BurnCtrlZ9::SignalExportfail);
        Finish(kExportFailed);
        return;
    }

    const platform::BurnHandle handle = OpenDevice(baudRate);
    if (handle == nullptr) {
        target.Discard();
        EndJob(&BurnCtrlZ9::SignalOpenComFail);
        Finish(kPortFailed);
        return;
    }
    PrintMessage(tr("Connecting...Reset the device...\r\n"));
    AttachDevice(handle, kExportMode);
    started = true;
    platform::IBurnLibrary& lib = platform::BurnLibrary();
    lib.SetHandshakeTimeout(handle, multipleBurn ? -1 : connectTimeoutMs);
    int outcome = lib.UploadFile(handle, request->address, request->length, libraryPath.constData());
    // The short circuit lets Commit run only after a good upload. If the upload returns 1 and
    // Commit fails, outcome becomes 0 and the job takes the failure path below, reset and discard
    // included.
    if (outcome != 0 && !target.Commit()) {
        PrintMessage(target.ErrorString() + NEW_LINE);
        outcome = 0;
    }
    if (outcome == 0) {
        lib.Reset(handle);
        target.Discard();  // before the failure is reported
        PrintSeparated(tr("Flash export failed.\n"));
    } else {
        PrintSeparated(tr("Flash export succeeded.\n"));
    }
    DestroyDevice();
    started = false;
    ClearStartText();
    {
        QMutexLocker lock(&stateMutex);
        progress.bytesDone = 0;
    }
    if (outcome != 0) {
        EndJob(&BurnCtrlZ9::SignalExportSuccess);
        Finish(0);
    } else {
        EndJob(&BurnCtrlZ9::SignalExportfail);
        Finish(kExportFailed);
    }
}

}  // namespace BurnCtrlZ9Class
