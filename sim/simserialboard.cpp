/*
 * Carries out the serial-port burn calls against a simulated flash. BootDownload takes a loader
 * and marks it as running in the session; DownloadToFlash needs that mark when the board wants a
 * loader, then erases and programs. EraseAllFlash can start a loader by itself, and UploadFile
 * reads flash back into a file. These four wait for the board first and return 1 for success or 0
 * for failure.
 */
#include "sim/simserialboard.h"

#include "sim/simburnsession.h"

#include <QFile>

namespace platform::sim {

namespace {
constexpr int kLoaderSpecFields = 5;
}

SimSerialLibBoard::SimSerialLibBoard(const BenchBoard& bench) : SimBurnBoard(bench) {}

bool SimSerialLibBoard::ReadKeys(QString& error)
{
    if (!Bench().Has(QStringLiteral("com")) || Bench().Number(QStringLiteral("com"), 0) < 1) {
        error = QStringLiteral("board [%1]: a serlib board needs \"com\" (a COM number from 1)").arg(Name());
        return false;
    }
    needLoader_ = Bench().Flag(QStringLiteral("need_loader"), true);
    return true;
}

// The 0 is the failing result of a burn call, so a caller can return it directly; StartLoader
// returns bool and compares it with 0 to get false.
int SimSerialLibBoard::Refuse(SimBurnSession& session, const QString& reason)
{
    Record(QStringLiteral("refused"), QJsonObject{{QStringLiteral("op"), session.CallOp()}, {QStringLiteral("reason"), reason}});
    session.Log(reason.toLatin1(), QByteArrayLiteral("refused"));
    return 0;
}

bool SimSerialLibBoard::StartLoader(SimBurnSession& session, const SimSpec& spec)
{
    if (!spec.present || spec.Field(0).isEmpty()) {
        return Refuse(session, QStringLiteral("No loader given.")) != 0;
    }
    if (Strict() && spec.fields.size() != kLoaderSpecFields) {
        return Refuse(session, QStringLiteral("Loader spec needs %1 fields, got %2.")
                                   .arg(kLoaderSpecFields)
                                   .arg(spec.fields.size())) != 0;
    }
    QByteArray loader;
    if (!ReadSpecFile(session, spec.Field(0), loader) || !CheckSideFile(session, spec.Field(1), loader)) {
        return false;
    }
    // Companion files only have to be readable; their bytes are dropped. An empty field is
    // skipped.
    for (int i = 2; i < spec.fields.size(); ++i) {
        QByteArray companion;
        if (!spec.Field(i).isEmpty() && !ReadSpecFile(session, spec.Field(i), companion)) {
            return false;
        }
    }
    if (!TransferWithProgress(session, loader.size())) {
        return false;
    }
    // Set after the whole transfer, so one that fails or is cancelled does not mark the loader as
    // running.
    session.SetLoaderRunning(true);
    session.Log(QByteArrayLiteral("Loader is running."), QByteArrayLiteral("loader started"));
    return true;
}

int SimSerialLibBoard::BootDownload(SimBurnSession& session, const SimSpec& spec, int)
{
    if (!AwaitBoard(session, session.CallOp())) {
        return 0;
    }
    return StartLoader(session, spec);
}

int SimSerialLibBoard::DownloadToFlash(SimBurnSession& session, const SimSpec& spec, uint32_t address,
                                       uint32_t length, int areaCode)
{
    if (!AwaitBoard(session, session.CallOp())) {
        return 0;
    }
    if (needLoader_ && !session.LoaderRunning()) {
        return Refuse(session, QStringLiteral("No loader is running on the device."));
    }
    if (!spec.present || spec.Field(0).isEmpty() || spec.fields.size() > 2) {
        return Refuse(session, QStringLiteral("An image spec is the image, optionally \"|\" and its side file."));
    }
    QByteArray image;
    if (!ReadSpecFile(session, spec.Field(0), image)) {
        return 0;
    }
    if (spec.fields.size() == 2 && !CheckSideFile(session, spec.Field(1), image)) {
        return 0;
    }
    // A board that is not strict accepts an image larger than the given length, and the erase then
    // covers the image: length 4096 with an image of 5000 bytes erases for 5000.
    if (Strict() && static_cast<quint64>(image.size()) > length) {
        return Refuse(session, QStringLiteral("The image (%1 bytes) is larger than its burn size (%2 bytes).")
                                   .arg(image.size()).arg(length));
    }
    // The whole sectors that the length the host hands over and the image's bytes cover are erased
    // before the image is programmed.
    const quint64 eraseLength = qMax<quint64>(length, static_cast<quint64>(image.size()));
    if (!EraseSectorsOf(address, eraseLength, kSectorSize) || !ProgramWithProgress(session, address, image)) {
        // A cancelled call ends in the same 0 but is not journaled as a failed write.
        if (!session.Cancelled()) {
            Record(QStringLiteral("write-failed"), QJsonObject{{QStringLiteral("address"), static_cast<qint64>(address)}});
        }
        return 0;
    }
    Record(QStringLiteral("written"), QJsonObject{{QStringLiteral("address"), static_cast<qint64>(address)},
                                                  {QStringLiteral("size"), image.size()},
                                                  {QStringLiteral("area"), areaCode},
                                                  {QStringLiteral("sha256"), QString::fromLatin1(Sha256(image).toHex())}});
    if (session.ResetAfterDownload()) {
        Restart(session, QStringLiteral("DownloadToFlash"));
    }
    return 1;
}

int SimSerialLibBoard::EraseAllFlash(SimBurnSession& session, const SimSpec& spec, uint32_t)
{
    if (!AwaitBoard(session, session.CallOp())) {
        return 0;
    }
    if (spec.present && !StartLoader(session, spec)) {
        return 0;
    }
    // The erase is paced as a transfer of one sixty-fourth of the flash, 16 KiB for a flash of 1
    // MiB. It runs before EraseAll, so a call that ends here has not erased anything.
    if (!TransferWithProgress(session, Flash().Size() / 64)) {
        return 0;
    }
    Flash().EraseAll();
    Record(QStringLiteral("erased"), QJsonObject{{QStringLiteral("size"), Flash().Size()}});
    return 1;
}

int SimSerialLibBoard::UploadFile(SimBurnSession& session, uint32_t address, uint32_t length, const QString& file)
{
    if (!AwaitBoard(session, session.CallOp())) {
        return 0;
    }
    QByteArray bytes;
    if (!ReadWithProgress(session, address, length, bytes)) {
        return 0;
    }
    // The read is done before the file is opened, because Truncate would empty an existing file
    // even if the read then failed.
    QFile out(file);
    if (file.isEmpty() || !out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        out.write(bytes) != bytes.size()) {
        return Refuse(session, QStringLiteral("Cannot write the read-back file."));
    }
    return 1;
}

// Unlike the other calls it does not wait for the board first, and it returns 1 whatever state the
// session is in.
int SimSerialLibBoard::Reset(SimBurnSession& session)
{
    Restart(session, QStringLiteral("Reset"));
    return 1;
}

}  // namespace platform::sim
