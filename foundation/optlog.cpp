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
    stream.flush();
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
    QDir dir(appDir);
    if (!dir.exists(kLogFolder) && !dir.mkdir(kLogFolder)) {
        qWarning() << "Cannot create the burn-record folder in" << appDir;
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
    // The folder may have been removed (or replaced) since the run began.
    const QFileInfo folder(QFileInfo(path).absolutePath());
    if (!folder.exists()) {
        QDir().mkpath(folder.absoluteFilePath());
    }
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append)) {
        return Fail(file->errorString());
    }
    return true;
}

bool OptLog::WriteBetweenRules(const std::function<void(QTextStream&)>& writeBody, bool closeAfter)
{
    QMutexLocker lock(&g_writeMutex);
    const bool existed = file && file->isOpen() ? true : QFileInfo::exists(QDir::cleanPath(logPath));
    if (!OpenForAppend()) {
        file.reset();
        return false;
    }
    QTextStream stream(file.get());
    stream.setCodec("UTF-8");
    WriteLine(stream, kRule);
    writeBody(stream);
    WriteLine(stream, kRule);
    stream.flush();
    const bool written = stream.status() == QTextStream::Ok && file->flush() && file->error() == QFileDevice::NoError;
    if (written) {
        if (closeAfter) {
            file->close();
        }
        return true;
    }
    const QString reason = file->errorString();
    file->close();
    // A full disk leaves the file this write created empty: it holds no record, so it goes.
    if (!existed && QFileInfo(file->fileName()).size() == 0) {
        file->remove();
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
