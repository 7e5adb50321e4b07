#include "foundation/optlog.h"

#include "foundation/configure_dir.h"
#include "foundation/globalhelpers.h"
#include "platform/appdir.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QTextStream>

namespace {

const QString kLogFolder = QStringLiteral("optLog");
const QString kRule = QString(36, QLatin1Char('-'));

// Stations write through their own objects from their own threads; one lock per write cycle keeps
// their records from interleaving in the shared file.
QMutex g_writeMutex;

void WriteLine(QTextStream& stream, const QString& line)
{
    stream << line << '\n';
}

// A short write (the space ran out part way) is followed by another attempt, which then fails with
// the reason.
bool WriteWhole(QFile& file, const QByteArray& bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0) {
            return false;
        }
        done += n;
    }
    return true;
}

}  // namespace

OptLog::OptLog()
    : logPath(MakeLogPath())
{
}

OptLog::~OptLog() = default;

QString OptLog::MakeLogPath()
{
    const QString appDir = platform::ApplicationDir();
    const QString folder = appDir + QLatin1Char('/') + kLogFolder;
    QString reason;
    if (!QFileInfo::exists(folder) && !platform::MakeFolder(folder, reason)) {
        qWarning().noquote() << QStringLiteral("Cannot make the burn-record folder %1: %2").arg(folder, reason);
    }
    return appDir + QLatin1Char('/') + kLogFolder + QLatin1Char('/') + kLogFolder + g_startTimeStamp
           + QStringLiteral(".txt");
}

QString OptLog::CurrentRecordTime()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-hh:mm:ss"));
}

void OptLog::SetBurnFile(const QString& value) { burnFile = value; }
void OptLog::SetStartTime(const QString& value) { startTime = value; }
void OptLog::SetEndTime(const QString& value) { endTime = value; }
void OptLog::SetCom(const QString& value) { com = value; }
void OptLog::SetBinList(const QStringList& value) { bins = value; }
void OptLog::SetResult(int value) { result = value; }
void OptLog::SetDieId(const QString& value) { dieId = value; }
void OptLog::SetFailReason(const QString& value) { failReason = value; }

bool OptLog::Fail(const QString& reason)
{
    lastError = QCoreApplication::translate("OptLog", "Cannot write the burn record to %1: %2.")
                    .arg(QDir::toNativeSeparators(QDir::cleanPath(logPath)), reason);
    qWarning().noquote() << lastError;
    return false;
}

bool OptLog::OpenForAppend()
{
    const QString path = QDir::cleanPath(logPath);
    if (path.isEmpty()) {
        return Fail(QCoreApplication::translate("OptLog", "no record file is named"));
    }
    if (!file) {
        file = std::make_unique<QFile>(path);
    }
    if (file->isOpen()) {
        return true;
    }
    // The folder may have been removed (or replaced) since the run began, or could never be made (a
    // read-only mount): then why it cannot be made is the reason, not that the file's folder is missing.
    const QFileInfo folder(QFileInfo(path).absolutePath());
    QString reason;
    if (!folder.exists() && !folder.isSymLink() && !platform::MakeFolder(folder.absoluteFilePath(), reason)) {
        file.reset();
        return Fail(QCoreApplication::translate("OptLog", "its folder cannot be made: %1").arg(reason));
    }
    // Unbuffered: a write that fails says why (the disk is full, the file too large) at once.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        const QString reason = file->errorString();
        file.reset();
        return Fail(reason);
    }
    return true;
}

bool OptLog::WriteBetweenRules(const std::function<void(QTextStream&)>& writeBody, bool closeAfter)
{
    // The whole entry is composed first and goes out in one write, so that a failed write can be
    // taken back whole: the file never keeps half a record, and a file this write made is not left
    // behind empty.
    QByteArray entry;
    {
        QTextStream stream(&entry, QIODevice::WriteOnly);
        stream.setCodec("UTF-8");
        WriteLine(stream, kRule);
        writeBody(stream);
        WriteLine(stream, kRule);
    }

    QMutexLocker lock(&g_writeMutex);
    const bool wasOpen = file && file->isOpen();
    const QString path = QDir::cleanPath(logPath);
    const bool existed = wasOpen || QFileInfo::exists(path) || QFileInfo(path).isSymLink();
    if (!OpenForAppend()) {
        return false;
    }
    const qint64 sizeBefore = file->size();
    if (WriteWhole(*file, entry)) {
        if (closeAfter) {
            file->close();
            file.reset();
        }
        return true;
    }
    const QString reason = file->errorString();
    if (!existed) {
        file->close();
        file->remove();
    } else {
        if (!file->isSequential() && file->size() != sizeBefore) {
            file->resize(sizeBefore);
        }
        file->close();
    }
    file.reset();
    return Fail(reason);
}

bool OptLog::WriteRecord(int failedIndex)
{
    const bool saveDieId = IsSaveDieIdEnabled();  // re-read for every record
    return WriteBetweenRules(
        [&](QTextStream& stream) {
            WriteLine(stream, QStringLiteral("烧写时间：") + startTime + QLatin1Char('~') + endTime);
            WriteLine(stream, QStringLiteral("烧写文件：") + burnFile);
            WriteLine(stream, QStringLiteral("烧写bin文件："));
            for (int i = 0; i < bins.size(); ++i) {
                WriteLine(stream, QString::number(i) + QLatin1Char('.') + bins.at(i));
            }
            if (saveDieId) {
                WriteLine(stream, QStringLiteral("dieId：") + dieId);
            }
            WriteLine(stream, QStringLiteral("COM口：") + com);
            if (result == 0) {
                WriteLine(stream, QStringLiteral("烧写结果：成功"));
                return;
            }
            WriteLine(stream, QStringLiteral("烧写结果：失败，") + QString::number(result));
            if (saveDieId) {
                WriteFailedBin(failedIndex, stream);
            }
            if (!failReason.isEmpty()) {
                WriteLine(stream, QStringLiteral("失败原因：") + failReason);
            }
        },
        true);
}

bool OptLog::WriteText(const QByteArray& text)
{
    return WriteBetweenRules([&](QTextStream& stream) { WriteLine(stream, QString::fromUtf8(text)); }, false);
}

void OptLog::CloseFile()
{
    QMutexLocker lock(&g_writeMutex);
    if (file) {
        file->close();
        file.reset();
    }
}

void OptLog::WriteFailedBin(int failedIndex, QTextStream& stream)
{
    if (failedIndex >= 1 && failedIndex <= bins.size()) {
        WriteLine(stream, QStringLiteral("失败的bin文件：") + bins.at(failedIndex - 1));
    }
}
