#include "controllers/jlink/burnctrljlink.h"

#include "controllers/jlink/burnctrljlinkworker.h"
#include "controllers/jlink/jlinkimages.h"
#include "engine/messageids.h"
#include "foundation/chiptype.h"
#include "foundation/common_constants.h"
#include "foundation/fwpkg_format.h"
#include "platform/appdir.h"

#include <QDebug>
#include <QDir>
#include <QMutexLocker>
#include <QSettings>

using BurnCtrlJlinkWorkerClass::BurnCtrlJlinkWorker;
using BurnCtrlJlinkWorkerClass::JLinkRunSetup;

namespace BurnCtrlJLinkClass {

const QString BurnCtrlJLink::kEraseStartWait = QStringLiteral("eraseStartMs");
const QString BurnCtrlJLink::kEraseEndWait = QStringLiteral("eraseEndMs");
const QString BurnCtrlJLink::kBurnStartWait = QStringLiteral("burnStartMs");
const QString BurnCtrlJLink::kBurnEndWait = QStringLiteral("burnEndMs");

namespace {

// The commander's program name on this platform (the other one calls it "JLink.exe").
const QString kCommanderName = QStringLiteral("JLinkExe");
const QString kWorkFolderName = QStringLiteral("tempFileJlink");
const QString kWaitGroup = QStringLiteral("JLinkTimeout/");
const QString kRecordPort = QStringLiteral("J-Link");

bool SkipsLoaders(int chipType)
{
    return chipType == 15 || chipType == 33;
}

bool HasControlCharacter(const QString& text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control) {
            return true;
        }
    }
    return false;
}

}  // namespace

BurnCtrlJLink::BurnCtrlJLink(int chipTypeValue, QObject* parent)
    : BurnCtrl(chipTypeValue, parent),
      jlinkThread(std::make_unique<MyThreadClass::MyThread>(nullptr)),
      jlinkWorker(std::make_unique<BurnCtrlJlinkWorker>(nullptr))
{
    jlinkWorker->moveToThread(jlinkThread.get());
    connect(this, &BurnCtrlJLink::SignalEraseFlash, jlinkWorker.get(), &BurnCtrlJlinkWorker::SlotEraseFlash);
    connect(this, &BurnCtrlJLink::SignalBurnFlash, jlinkWorker.get(), &BurnCtrlJlinkWorker::SlotBurnFlash);
    connect(jlinkWorker.get(), &BurnCtrlJlinkWorker::SignalEraseFlashSuccess, this, &BurnCtrlJLink::SlotEraseFlashSuccess);
    connect(jlinkWorker.get(), &BurnCtrlJlinkWorker::SignalEraseFlashFaild, this, &BurnCtrlJLink::SlotEraseFlashFaild);
    connect(jlinkWorker.get(), &BurnCtrlJlinkWorker::SignalBurnFlashSuccess, this, &BurnCtrlJLink::SlotBurnFlashSuccess);
    connect(jlinkWorker.get(), &BurnCtrlJlinkWorker::SignalBurnFlashStr, this, &BurnCtrlJLink::SlotBurnFlashStr);
    connect(jlinkWorker.get(), &BurnCtrlJlinkWorker::SignalBurnFlashFaild, this, &BurnCtrlJLink::SlotBurnFlashFaild);
    connect(jlinkWorker.get(), &BurnCtrlJlinkWorker::SignalSetProgressValue, this, &BurnCtrl::SignalSetProgressValue);
    connect(jlinkWorker.get(), &BurnCtrlJlinkWorker::SignalCommanderNote, this, &BurnCtrl::SignalInsertPlainText);
    jlinkThread->start(QThread::InheritPriority);
}

BurnCtrlJLink::~BurnCtrlJLink()
{
    // The commander goes first: the J-Link thread may be waiting for it for minutes.
    jlinkWorker->Abort();
    Shutdown();
    jlinkThread->quit();
    jlinkThread->wait();
    jlinkWorker.reset();
    jlinkThread.reset();
    RemoveRunFolder();
}

QString BurnCtrlJLink::WorkFolder()
{
    return platform::JoinPath(platform::ApplicationDir(), kWorkFolderName);
}

QString BurnCtrlJLink::RunFolder() const
{
    QMutexLocker lock(&runMutex);
    return runFolder ? runFolder->Path() : QString();
}

void BurnCtrlJLink::RemoveRunFolder()
{
    QMutexLocker lock(&runMutex);
    runFolder.reset();
}

QString BurnCtrlJLink::CommanderPath(const QString& jlinkFolder)
{
    if (jlinkFolder.isEmpty()) {
        return QString();
    }
    return QDir::cleanPath(platform::JoinPath(jlinkFolder, kCommanderName));
}

BurnListRule BurnCtrlJLink::GetBurnListRule() const
{
    BurnListRule rule;
    const bool skipsLoaders = SkipsLoaders(chipType);
    rule.plan = PlanEachImage([skipsLoaders](const BinFileInfo& image) {
        return skipsLoaders && image.fileType == 0 ? ImageFlashWork() : jlink::FlashWorkOf(image);
    });
    rule.writtenTypes = skipsLoaders ? QString() : QStringLiteral("any, loaders included");
    return rule;
}

void BurnCtrlJLink::BuildBurnCmdList(const QMap<int, BinFileInfo>& files)
{
    if (IsBusy()) {
        // The commander may be reading these very files.
        qWarning() << "J-Link images are not replaced while a run is in progress";
        return;
    }
    const QString place = WorkFolder();
    // The images of the run before go with its folder; this run cuts its own.
    auto scratch = std::make_unique<RunScratch>(place, true);
    RemoveRunFolder();
    jlink::PreparedImages prepared;
    QString reason;
    if (useMemoryImage) {
        prepared.error = tr("Encrypted firmware packages cannot be burned through J-Link: the commander reads the "
                            "images from files, and decrypted firmware is never written to disk.");
    } else if (HasControlCharacter(place)) {
        prepared.error = tr("The J-Link work folder \"%1\" cannot be handed to the commander: its path holds a "
                            "control character.")
                             .arg(place.simplified());
    } else if (!platform::MakeFolder(place, reason)) {
        prepared.error = tr("The J-Link work folder %1 cannot be made: %2").arg(QDir::toNativeSeparators(place), reason);
    } else if (!scratch->Create(&reason)) {
        prepared.error = reason;
    } else {
        prepared = jlink::PrepareImages(files, scratch->Path(), SkipsLoaders(chipType));
        if (SkipsLoaders(chipType)) {
            // Configured commands may name the fill where it always was: every run writes the same bytes
            // there, whole.
            if (!jlink::WriteDtcmFill(scratch->Path()) ||
                !RunScratch::PublishCopy(platform::JoinPath(scratch->Path(), jlink::kDtcmFileName),
                                         platform::JoinPath(place, jlink::kDtcmFileName))) {
                qWarning() << "The DTCM fill file could not be written in" << place;
            }
        }
    }
    if (!prepared.error.isEmpty()) {
        qWarning().noquote() << prepared.error;
    }
    QMutexLocker lock(&runMutex);
    binFileMap = prepared.images;
    preparationError = prepared.error;
    runFolder = std::move(scratch);
}

void BurnCtrlJLink::StartConnect()
{
    QMutexLocker lock(&runMutex);
    if (running) {
        lock.unlock();
        emit SignalInsertPlainText(tr("A J-Link run is already in progress."));
        return;
    }
    // The probe is the board's link: no port to name. The record lists the images the commander gets.
    currentImageIndex = 0;
    stopRequested = false;  // a Stop of the run before does not reach this one
    BeginBurnRecord(kRecordPort);
    if (binFileMap.isEmpty()) {
        // Refused before the commander touches the board: the reason goes to the log and the record.
        const QString why = preparationError.isEmpty() ? tr("There is no image to burn.") : preparationError;
        lock.unlock();
        emit SignalInsertPlainText(why);
        SetBurnRecordReason(why);
        EndFailedRun(kNothingToBurnCode);
        return;
    }
    // However the burn was started, an empty image or one image over another never reaches the board:
    // it fails as images that cannot be prepared do.
    if (const QString problem = BurnListProblemAtStart(binFileMap); !problem.isEmpty()) {
        lock.unlock();
        emit SignalInsertPlainText(problem);
        SetBurnRecordReason(problem);
        EndFailedRun(kNothingToBurnCode);
        return;
    }
    retryCount = 0;
    running = true;
    BeginAttempt();
}

bool BurnCtrlJLink::IsBusy()
{
    QMutexLocker lock(&runMutex);
    return running;
}

int BurnCtrlJLink::GetRetryCount() const
{
    QMutexLocker lock(&runMutex);
    return retryCount;
}

QString BurnCtrlJLink::GetPreparationError() const
{
    QMutexLocker lock(&runMutex);
    return preparationError;
}

void BurnCtrlJLink::BeginAttempt()
{
    jlinkWorker->SetRunSetup(MakeRunSetup());
    jlinkWorker->SetBurnFileMap(binFileMap);
    emit SignalEraseFlash();
}

int BurnCtrlJLink::WaitMs(const QSettings& settings, const QString& name, int defaultMs) const
{
    bool ok = false;
    const int configured = settings.value(kWaitGroup + name).toInt(&ok);
    return timeouts.FamilyDelay(name, ok && configured > 0 ? configured : defaultMs);
}

JLinkRunSetup BurnCtrlJLink::MakeRunSetup() const
{
    JLinkRunSetup setup;
    const QString chipFolder = GetChipConfigDir();
    setup.settingsPath = platform::JoinPath(chipFolder, QStringLiteral("config.ini"));
    setup.scriptFolder = platform::JoinPath(chipFolder, QStringLiteral("JLinkScript"));
    setup.workFolder = runFolder ? runFolder->Path() : QString();  // runMutex is held
    const QSettings settings(setup.settingsPath, QSettings::IniFormat);
    setup.commanderPath = CommanderPath(settings.value(JLINK_PATH).toString());
    setup.eraseStartMs = WaitMs(settings, kEraseStartWait, setup.eraseStartMs);
    setup.eraseEndMs = WaitMs(settings, kEraseEndWait, setup.eraseEndMs);
    setup.burnStartMs = WaitMs(settings, kBurnStartWait, setup.burnStartMs);
    setup.burnEndMs = WaitMs(settings, kBurnEndWait, setup.burnEndMs);
    return setup;
}

void BurnCtrlJLink::SlotCloseJlink()
{
    {
        QMutexLocker lock(&runMutex);
        stopRequested = true;  // before the kill, so the failure it causes is not retried
    }
    jlinkWorker->KillJLinkProcess();
}

void BurnCtrlJLink::SlotEraseFlashSuccess(const QString& text)
{
    emit SignalInsertPlainText(text);
    {
        QMutexLocker lock(&runMutex);
        if (!stopRequested) {
            jlinkWorker->SetBurnFileMap(binFileMap);
            lock.unlock();
            emit SignalBurnFlash();
            return;
        }
    }
    // Stopped while erasing: whatever the ended commander printed, no image is written.
    EndFailedRun(kEraseFailedCode);
}

void BurnCtrlJLink::SlotEraseFlashFaild()
{
    emit SignalInsertPlainText(tr("Erase flash faild."));
    EndFailedRun(kEraseFailedCode);
}

void BurnCtrlJLink::SlotBurnFlashSuccess()
{
    {
        QMutexLocker lock(&runMutex);
        running = false;
    }
    if (IsCmdLine()) {
        RemoveRunFolder();  // the run ends with the program: nothing of it stays behind
    }
    WriteBurnRecord(0);
    emit SignalBurnFileFinish();
    EndCommandLine(0);
}

void BurnCtrlJLink::SlotBurnFlashStr(const QString& text)
{
    emit SignalInsertPlainText(text);
}

void BurnCtrlJLink::SlotBurnFlashFaild()
{
    QMutexLocker lock(&runMutex);
    if (!stopRequested && retryCount < kMaxRetries) {
        ++retryCount;
        const int attempt = retryCount;
        jlinkWorker->KillJLinkProcess();
        BeginAttempt();
        lock.unlock();
        emit SignalInsertPlainText(tr("J-Link burn failed; trying again (%1 of %2).").arg(attempt).arg(kMaxRetries));
        return;
    }
    retryCount = 0;
    lock.unlock();
    EndFailedRun(kBurnFailedCode);
}

void BurnCtrlJLink::EndFailedRun(int code)
{
    // The folder goes first, so whoever hears of the failure finds it gone.
    RemoveRunFolder();
    bool stopped = false;
    {
        QMutexLocker lock(&runMutex);
        running = false;
        stopped = stopRequested;
    }
    // A run the user stopped has no result of its own: it leaves no burn record.
    if (!stopped) {
        WriteBurnRecord(code);
    }
    emit SignalBurnFileFailed();
    EndCommandLine(code);
}

void BurnCtrlJLink::EndCommandLine(int code)
{
    if (IsCmdLine()) {
        PostSelf(MSG_EXIT_APP, static_cast<WPARAM>(code), kExitAppTag);
    }
}

}  // namespace BurnCtrlJLinkClass
