/*
 * Each phase slot copies the image map and the run setup once, writes a command file into the work
 * folder, runs the commander on it and blocks the worker's thread until that run has ended. An
 * erase run passes when it printed anything, an image only when the printed text confirms its
 * loadbin. A phase reports its end with one success or failure signal; when it finds an abort
 * after a commander run, it returns without either. Kill and abort requests go straight to the
 * commander object, so they don't wait for the phase in progress.
 */
#include "controllers/jlink/burnctrljlinkworker.h"

#include "controllers/jlink/jlinkcommandfiles.h"
#include "controllers/jlink/jlinkimages.h"
#include "foundation/globalhelpers.h"
#include "platform/appdir.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QMutexLocker>

namespace BurnCtrlJlinkWorkerClass {
namespace {

constexpr int kFullProgress = 32767;

// Texts are looked up under the controller's class name, so a translation entered under the
// worker's own name would not be found.
QString Tr(const char* text)
{
    return QCoreApplication::translate("BurnCtrlJLinkClass::BurnCtrlJLink", text);
}

// Truncating keeps lines of a longer earlier command file from surviving behind the new text. A
// short write or a failed flush counts as failure, so the commander is not started on a cut file.
bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    return file.write(bytes) == bytes.size() && file.flush();
}

}  // namespace

BurnCtrlJlinkWorker::BurnCtrlJlinkWorker(QObject* parent) : QObject(parent) {}

BurnCtrlJlinkWorker::~BurnCtrlJlinkWorker() = default;

void BurnCtrlJlinkWorker::SetBurnFileMap(const BinFileMap& images)
{
    QMutexLocker lock(&dataMutex);
    imageMap = images;
}

void BurnCtrlJlinkWorker::SetRunSetup(const JLinkRunSetup& setup)
{
    QMutexLocker lock(&dataMutex);
    runSetup = setup;
}

// Copies both under one lock, so a phase works on fixed data even if a setter is called meanwhile.
// The setters lock separately: call both before the phase is started, or it may pair new images
// with an old setup.
void BurnCtrlJlinkWorker::Snapshot(BinFileMap& images, JLinkRunSetup& setup)
{
    QMutexLocker lock(&dataMutex);
    images = imageMap;
    setup = runSetup;
}

// Unlike Abort, this does not keep later runs from starting; the phase goes on to judge what the
// ended run had printed.
void BurnCtrlJlinkWorker::KillJLinkProcess()
{
    commander.Kill();
}

void BurnCtrlJlinkWorker::Abort()
{
    commander.Abort();
}

bool BurnCtrlJlinkWorker::IsAllowedJLinkParam(const QString& name, const QString& value)
{
    return jlink::IsAllowedJLinkParam(name, value);
}

bool BurnCtrlJlinkWorker::WriteJLinkEraseScript(const QSettings& settings, const QString& workFolder,
                                                const QString& commandFile)
{
    // The result is not looked at: without the folder the write below fails and reports it.
    QDir().mkpath(workFolder);
    return WriteFile(commandFile, jlink::EraseScriptText(settings.value(jlink::kEraseScriptsKey).toStringList()));
}

bool BurnCtrlJlinkWorker::WriteJLinkBurnScript(const QString& commandFile, const BinFileInfo& image,
                                               const QSettings& settings)
{
    // The path written here must be the one later given to IsLoadbinConfirmed, which searches the
    // output for it.
    const uint32_t address = jlink::LoadAddressOf(image);
    qDebug() << jlink::LoadbinLine(image.filePath, address);
    return WriteFile(commandFile, jlink::BurnScriptText(settings.value(jlink::kBurnScriptsKey).toStringList(),
                                                        image.filePath, address));
}

void BurnCtrlJlinkWorker::BuildJLinkBurnArgs(QStringList& args, const QString& scriptFolder,
                                             const QSettings& settings, const QString& commandFile)
{
    // With -1 no single script is picked by run number; the script value is used whole.
    args = jlink::BuildCommanderArgs(settings, jlink::kBurnOptionGroup, scriptFolder, -1, commandFile);
}

jlink::CommanderOutcome BurnCtrlJlinkWorker::RunCommander(const JLinkRunSetup& setup, const QStringList& args,
                                                          int startMs, int endMs)
{
    const jlink::CommanderOutcome outcome = commander.Run(setup.commanderPath, args, startMs, endMs);
    // An end that was asked for needs no explanation, so no note is sent.
    if (commander.IsAborted()) {
        return outcome;
    }
    // An empty path also fails to start, so it is tested before the general case to give the more
    // useful message. The notes decide nothing: the caller judges the output.
    if (!outcome.started && setup.commanderPath.isEmpty()) {
        emit SignalCommanderNote(
            Tr("The J-Link folder is not set: choose it in \"J-Link Settings\" or give -jlinkpath:."));
    } else if (!outcome.started) {
        emit SignalCommanderNote(Tr("The J-Link commander \"%1\" could not be started: %2")
                                     .arg(setup.commanderPath, outcome.startError));
    } else if (outcome.timedOut) {
        emit SignalCommanderNote(Tr("The J-Link commander did not end within %1 ms and was stopped.").arg(endMs));
    }
    return outcome;
}

void BurnCtrlJlinkWorker::SlotEraseFlash()
{
    BinFileMap images;
    JLinkRunSetup setup;
    Snapshot(images, setup);
    const QSettings settings(setup.settingsPath, QSettings::IniFormat);
    const QString commandFile = platform::JoinPath(setup.workFolder, jlink::kCommandFileName);
    // Written once for all erase runs, and before the run count is read, so a file that cannot be
    // written fails the phase even when no run is configured.
    if (!WriteJLinkEraseScript(settings, setup.workFolder, commandFile)) {
        emit SignalEraseFlashFaild();
        return;
    }
    // A missing or non-numeric count reads as 0, and the phase then passes with an empty text and
    // no commander run.
    const int asked = settings.value(jlink::kEraseRunCountKey).toInt();
    if (asked < 1) {
        emit SignalEraseFlashSuccess(QString());
        return;
    }
    QString collected;
    const int runs = qMin(asked, jlink::kMaxEraseRuns);
    // The run number selects the script file: run 0 takes the first one named in the settings, run
    // 1 the second.
    for (int run = 0; run < runs; ++run) {
        const QStringList args = jlink::BuildCommanderArgs(settings, jlink::kEraseOptionGroup, setup.scriptFolder,
                                                           run, commandFile);
        const jlink::CommanderOutcome outcome = RunCommander(setup, args, setup.eraseStartMs, setup.eraseEndMs);
        if (commander.IsAborted()) {
            return;
        }
        const QString text = jlink::DecodeCommanderOutput(outcome.output);
        // Silence is the only sign of failure here; one silent run fails the phase and skips the
        // remaining ones.
        if (text.isEmpty()) {
            QFile::remove(commandFile);
            emit SignalEraseFlashFaild();
            return;
        }
        collected += text;
    }
    QFile::remove(commandFile);
    emit SignalEraseFlashSuccess(collected);
}

void BurnCtrlJlinkWorker::SlotBurnFlash()
{
    BinFileMap images;
    JLinkRunSetup setup;
    Snapshot(images, setup);
    const QString commandFile = platform::JoinPath(setup.workFolder, jlink::kCommandFileName);
    const int count = images.size();
    int k = 0;
    // Images are burnt one at a time, and the first failure ends the phase, leaving later ones
    // untried. All of them use the same command file path, so each run must have ended before the
    // next file is written.
    for (auto it = images.cbegin(); it != images.cend(); ++it) {
        ++k;
        const BinFileInfo& image = it.value();
        const QSettings settings(setup.settingsPath, QSettings::IniFormat);
        QDir().mkpath(setup.workFolder);
        if (!WriteJLinkBurnScript(commandFile, image, settings)) {
            emit SignalBurnFlashFaild();
            return;
        }
        QStringList args;
        BuildJLinkBurnArgs(args, setup.scriptFolder, settings, commandFile);
        const jlink::CommanderOutcome outcome = RunCommander(setup, args, setup.burnStartMs, setup.burnEndMs);
        if (commander.IsAborted()) {
            return;
        }
        const QString text = jlink::DecodeCommanderOutput(outcome.output);
        // Sent before the verdict, so the text of a failed image reaches the receiver too.
        emit SignalBurnFlashStr(text);
        QFile::remove(commandFile);
        if (outcome.output.isEmpty() || !jlink::IsLoadbinConfirmed(text, image.filePath)) {
            emit SignalBurnFlashFaild();
            return;
        }
        // k counts from 1, so the last image gives exactly the full value: with four images the
        // steps are 8191, 16383, 24575 and 32767.
        emit SignalSetProgressValue(static_cast<int>(static_cast<double>(k) * kFullProgress / count));
        qDebug() << "SlotBurnFlash" << "O.K.";
    }
    // An empty map skips the loop and arrives here directly, as a success.
    emit SignalBurnFlashSuccess();
}

}  // namespace BurnCtrlJlinkWorkerClass
