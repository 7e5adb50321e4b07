// The job steps: one command frame per job, the image after it, the reconnection after a loader, and
// the end of the burn, whether it passed or failed.
#include "controllers/dfu/burnctrldfu.h"

#include "controllers/dfu/dfudeviceservices.h"
#include "controllers/dfu/dfuengine.h"
#include "controllers/dfu/dfujoblist.h"
#include "controllers/wifi/wififrames.h"
#include "engine/messageids.h"
#include "foundation/chiptype.h"
#include "foundation/common_constants.h"
#include "foundation/globalhelpers.h"

#include <QDir>
#include <QFileInfo>

#include <climits>

namespace BurnCtrlDfuClass {

namespace {
const QLatin1String kStandardInputName("-");  // an image read from the process's standard input
}  // namespace

bool BurnCtrlDfu::AlwaysSendsFrames() const
{
    return SendsLoaderFrame(chipType);
}

bool BurnCtrlDfu::ImageJobFollows() const
{
    for (auto it = fileTypeMap.upperBound(currentImageIndex); it != fileTypeMap.end(); ++it) {
        if (it.value() == DfuJobKind::kImage || it.value() == DfuJobKind::kLongEraseImage) {
            return true;
        }
    }
    return false;
}

void BurnCtrlDfu::CommonAction2()
{
    // A job message that arrives after the burn was reset or stopped has nothing to send to.
    if (!started || !connected || commandList.isEmpty()) {
        return;
    }
    if (currentImageIndex < 0 || currentImageIndex >= commandList.size()) {
        currentImageIndex = 0;
    }
    engine->transaction = 0;
    lastFrameReboots = false;
    if (currentImageIndex < binFileMap.size()) {
        PrintLine(QStringLiteral("\r\n") + binFileMap.value(currentImageIndex).fileName);
    }
    if (jobsSentCount == 0 && resumeJobIndex < 0) {
        BeginBurnRecord(RecordLocation());  // the board is found: its burn starts now
        if (isSubCtrl && IsStation()) {
            ReportDoing();  // a station's stage tells its owner that it holds the board's USB side
        }
        // The list is checked here too, whatever way the burn was started.
        QString error = BurnListProblemAtStart(binFileMap);
        if (!error.isEmpty() || !TakeImageSources(error)) {
            // Nothing has been written to the board yet, and nothing is.
            PrintLine(error);
            SetBurnRecordReason(error);
            FailJob(kImageUnreadable);
            return;
        }
    }
    const QString text = commandList.at(currentImageIndex);
    const QByteArray bytes = WifiFrames::JobTextToBytes(text);
    const bool realFrame = !bytes.isEmpty() && text != WifiFrames::kNoCommandText;
    lastFrameFailed = false;
    const int kind = GetCurrentFileType();
    // A board reset back to its application after its last image has reached the end the final frame
    // would bring it to: it gets no frame and no status request.
    const bool boardAlreadyDone = kind == DfuJobKind::kFinal && engine->LeftDfuMode();
    if (!boardAlreadyDone
        && (AlwaysSendsFrames() || (kind != DfuJobKind::kLoader && text != WifiFrames::kNoCommandText))) {
        SendData(bytes.constData(), static_cast<quint64>(bytes.size()));
        lastFrameFailed = realFrame && dfuMode != 2 && !lastFrameNoReply && engine->lastUsbResult < 0;
        const auto* frame = reinterpret_cast<const uint8_t*>(bytes.constData());
        if (!lastFrameFailed && IsResetFrame(frame, bytes.size())) {
            engine->SetLeftDfuMode();  // the board reboots into its application with this frame
        }
        lastFrameReboots = !lastFrameFailed && IsRebootFrame(frame, bytes.size());
    }
    ++jobsSentCount;
    ContinueJob();
}

int BurnCtrlDfu::SendData(const char* data, quint64 length)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(data);
    const int n = static_cast<int>(qMin<quint64>(length, INT_MAX));
    lastFrameNoReply = false;
    if (dfuMode == 2) {
        engine->Hid().HidWriteChunk(bytes, n, false, 0);
        return 0;
    }
    if (engine->InterfaceCount() == 0) {
        return 0;
    }
    lastFrameNoReply = IsNoReplyFrame(chipType, multipleBurn, bytes, n);
    engine->SendFrame(bytes, n, lastFrameNoReply, ReadEraseTimeout());
    return 0;
}

void BurnCtrlDfu::ContinueJob()
{
    switch (GetCurrentFileType()) {
    case DfuJobKind::kImage:
    case DfuJobKind::kLongEraseImage:
        AfterImageDownload(StartBurn());
        break;
    case DfuJobKind::kLoader: {
        ReportDoing();
        if (resumeJobIndex < 0) {
            InitProgress();  // a loader sent again between images keeps the progress of the burn
        }
        if (!AlwaysSendsFrames()) {
            // These boards start without a loader from the host: the job is skipped.
            LeaveOutOfBurnRecord(currentImageIndex);
            ++currentImageIndex;
            if (currentImageIndex < commandList.size()) {
                PostSelf(MSG_COMMON_ACTION2);
            }
            break;
        }
        if (IsStation() && dfuMode != 2 && engine->First() != nullptr) {
            romRelease = engine->First()->bcdDevice;
        }
        const int r = StartBurn();
        if (r == DfuEngine::kHidCrcMismatch && dfuMode == 2) {
            RetryAfterCrcMismatch();
        } else if (r == kStopped) {
            // The stopper resets the controller.
        } else if (r != 0) {
            FailJob(r);
        } else {
            currentImageIndex = resumeJobIndex >= 0 ? resumeJobIndex : currentImageIndex + 1;
            resumeJobIndex = -1;
            replyRetryCount = 0;
            crcReconnected = false;
            if (currentImageIndex < commandList.size()) {
                PostSelf(MSG_COMMON_ACTION3);  // the board now runs the loader: connect to it again
            }
        }
        break;
    }
    case DfuJobKind::kFinal:
        // A final frame the board refused (an erase all, a reset) is no pass. On chip type 20 the board
        // may leave the bus while the last frame goes out, which counts as done.
        if (lastFrameFailed && chipType != 20) {
            FailJob(engine->lastUsbResult);
        } else {
            FinishDfuBurn();
        }
        break;
    default:
        break;
    }
}

bool BurnCtrlDfu::TakeImageSources(QString& error)
{
    bool fromStandardInput = false;
    for (const BinFileInfo& row : qAsConst(binFileMap)) {
        fromStandardInput = fromStandardInput || row.filePath == kStandardInputName;
    }
    if (!fromStandardInput) {
        return TakeBurnSources(error);
    }
    if (burnSourcesHandedIn) {
        return burnSources != nullptr;
    }
    burnSources.reset();
    if (UsesMemoryImage()) {
        return true;
    }
    QMap<int, BinFileInfo> files;
    for (auto it = binFileMap.cbegin(); it != binFileMap.cend(); ++it) {
        if (it->filePath != kStandardInputName) {
            files.insert(it.key(), it.value());
        }
    }
    auto taken = std::make_shared<BurnSources>();
    if (!taken->Take(files, error)) {
        return false;
    }
    burnSources = std::move(taken);
    return true;
}

bool BurnCtrlDfu::PointLoaderAtSource(const QString& path)
{
    DfuImageLoader& loader = engine->Loader();
    if (UsesMemoryImage()) {
        loader.SetMemoryImage(memoryImageData, memoryImageSize);
        return true;
    }
    if (path == kStandardInputName) {
        loader.SetMemoryImage(nullptr, 0);
        return true;
    }
    const QByteArray* source = burnSources ? burnSources->Source(path) : nullptr;
    if (source == nullptr) {
        loader.SetMemoryImage(nullptr, 0);
        PrintLine(QStringLiteral("Cannot open %1: it could not be read when the burn began.")
                      .arg(QDir::toNativeSeparators(path)));
        return false;
    }
    loader.SetMemoryImage(reinterpret_cast<const uint8_t*>(source->constData()), source->size());
    return true;
}

int BurnCtrlDfu::StartBurn()
{
    if (!connected) {
        return kStopped;
    }
    const QString path = GetCurrentFilePath();
    if (!PointLoaderAtSource(path)) {
        return kImageUnreadable;
    }
    // A file taken as the burn began is not looked at on the disk again.
    const QByteArray* source = UsesMemoryImage() || !burnSources ? nullptr : burnSources->Source(path);
    if (source != nullptr) {
        currentFilePath = path;
        currentFileName = QFileInfo(path).fileName();
        currentFileSize = source->size();
        currentFileSizeText = QString::number(currentFileSize);
    } else {
        SetCurrentFile(path);
    }
    if (currentFileSize == 0) {
        return kEmptyImage;
    }
    const BinFileInfo row = binFileMap.value(currentImageIndex);
    const qint64 length = StrToUInt(row.fileSize);
    const qint64 offset = StrToUInt(row.fileIndex);
    const int piece = DfuPieceLength(length, engine->transferSize, dfuMode);
    const int loaded = engine->Loader().LoadFirmware(path, offset, piece > 0 ? piece : length);
    if (loaded != 0) {
        return loaded;  // nothing of a failed load is ever sent
    }
    DfuDownloadJob job;
    job.path = path;
    job.offset = offset;
    job.length = length;
    job.pieceLength = piece;
    job.longStatusWait = GetCurrentFileType() == DfuJobKind::kLongEraseImage;
    job.moreImagesFollow = dfuMode == 0 && ImageJobFollows();
    job.awaitApplication = GetCurrentFileType() != DfuJobKind::kLoader && !IsComDfuChipType(chipType);
    const int r = engine->DownloadDfuImage(job);
    engine->lastUsbResult = r;
    return r;
}

void BurnCtrlDfu::AfterImageDownload(int result)
{
    if (result == DfuEngine::kHidCrcMismatch) {
        RetryAfterCrcMismatch();
        return;
    }
    if (result == kStopped) {
        return;  // the stopper resets the controller
    }
    if (result != 0) {
        FailJob(result);
        return;
    }
    // A plain DFU board that was reset to its application is no longer the device that was open: it is
    // switched and found again before it takes the next image. Automatic DFU has nothing to switch it
    // with: a board that is not manifestation-tolerant takes one image per run there.
    const bool reFind = dfuMode == 0 && engine->LeftDfuMode() && ImageJobFollows();
    if (dfuMode == 1 && engine->LeftDfuMode() && ImageJobFollows()) {
        PrintLine(tr("The board went back to its application after this image: automatic DFU burns several "
                     "images only into a board that stays in DFU mode (manifestation-tolerant)."));
        FailJob(kResultUsbFailed);
        return;
    }
    ++currentImageIndex;
    replyRetryCount = 0;
    crcReconnected = false;
    if (reFind && AlwaysSendsFrames()) {
        // The board's loader went with the reset: it is sent again before the next image.
        const int loader = fileTypeMap.key(DfuJobKind::kLoader, -1);
        if (loader >= 0 && loader < currentImageIndex) {
            resumeJobIndex = currentImageIndex;
            currentImageIndex = loader;
        }
    }
    if (currentImageIndex < commandList.size()) {
        PostSelf(reFind ? MSG_COMMON_ACTION3 : MSG_COMMON_ACTION2);
    }
}

void BurnCtrlDfu::RetryAfterCrcMismatch()
{
    if (replyRetryCount < kMaxReplyRetries) {
        ++replyRetryCount;
        PostSelf(MSG_COMMON_ACTION2);  // the same job again
        return;
    }
    replyRetryCount = 0;
    if (!crcReconnected) {
        crcReconnected = true;
        PostSelf(MSG_COMMON_ACTION3);  // one reconnection, then the job once more
        return;
    }
    PrintLine(QStringLiteral("The board's reply does not hold the image's CRC."));
    FailJob(DfuEngine::kHidCrcMismatch);
}

int BurnCtrlDfu::FailureCode(int result) const
{
    // Load failures keep their own code; USB, status and HID reply failures are the device's.
    if (result > 0 && result != DfuEngine::kHidCrcMismatch) {
        return result;
    }
    return chipType == 20 ? kResultBoardLeft : kResultUsbFailed;
}

void BurnCtrlDfu::FailJob(int result)
{
    HoldEndedBoard();
    ReportFailure(FailureCode(result));
    if (IsCmdLine()) {
        EndProgramWithResult();
    }
    AfterBoardEnded();
}

void BurnCtrlDfu::ReportFailure(int code)
{
    SetResult(code);
    if (IsStation() && code == kResultUsbFailed) {
        // 74 alone shows no word (a station without its device); here it is the board's failure.
        ShowResultWord(code);
    }
    emit SignalBurnFileFailed();
    EndRun();
    KeepEndedBoardProgress(false);
}

void BurnCtrlDfu::FinishDfuBurn()
{
    const QString serial = engine->claimedSerial;
    if (IsCmdLine()) {
        AddProgress(static_cast<int>(SumOfFileSizes()), 0);
        // The reset comes before the verdict: the success block is the run's last word.
        if (resetAfterBurn) {
            PrintLine(QStringLiteral("Reset device"));
            ResetDevice();  // nothing more is sent to a board that has been reset already
        } else if (removeDfuAfterBurn) {
            ResetUIAndFSM();
            UninstallDFUDev(usbDeviceInfo, serial);
        }
        // The result (and with it the burn record, or the word that it could not be written) before
        // the summary, which closes with the success block.
        SetResult(0);
        PrintDfuSummary();
        SleepSliced(DfuDelay::Of(timeouts, DfuDelay::kExitWait));
        EndProgramWithResult();
        return;
    }
    HoldEndedBoard();
    const int code = chipType == 20 && engine->lastUsbResult < 0 ? kResultBoardLeft : 0;
    SetResult(code);
    ++currentImageIndex;
    EmitAutoDisconnect();
    emit SignalBurnFileFinish();
    EndRun();
    KeepEndedBoardProgress(code == 0);
    // A station's stage hands the station back to the serial stage once its board has left.
    if (!(multipleBurn && isSubCtrl) && removeDfuAfterBurn) {
        UninstallDFUDev(usbDeviceInfo, serial);
    }
    AfterBoardEnded();
}

QString BurnCtrlDfu::RecordLocation() const
{
    if (!usbDeviceInfo.usbLocation.isEmpty()) {
        return usbDeviceInfo.usbLocation;
    }
    const QString found = dfuMode == 2 ? engine->Hid().OpenPath() : engine->FirstDeviceLocation();
    if (!found.isEmpty()) {
        return found;
    }
    return QStringLiteral("USB %1:%2")
        .arg(usbDeviceInfo.vid & 0xFFFF, 4, 16, QLatin1Char('0'))
        .arg(usbDeviceInfo.pid & 0xFFFF, 4, 16, QLatin1Char('0'));
}

void BurnCtrlDfu::PrintDfuSummary()
{
    if (chipType == 20 || chipType == 36 || IsComDfuChipType(chipType)) {
        PrintLine(texts.burnModeUsb);
        PrintLine(texts.eraseModeIs.arg(eraseModeNames.value(eraseMode)));
        if (chipType == 20) {
            PrintLine(QStringLiteral("ChipId:%1").arg(SerialNameToDieID(engine->claimedSerial)));
        }
    }
    PrintLine(SEPARATOR_LINE);
    PrintLine(texts.allImagesBurnt);
    PrintLine(SEPARATOR_LINE);
}

}  // namespace BurnCtrlDfuClass
