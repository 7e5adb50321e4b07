/*
 * Gives one run a folder of its own under a shared place and hands out file paths inside it.
 * Create first clears folders whose lock can be taken, then tries names until it has made one and
 * either locked it or found that it cannot be locked; path_ is set only then, so a non-empty path_
 * means the run has its folder. FilePath creates on demand, and Remove, which the destructor also
 * calls, undoes it. PublishCopy carries a finished file out to a path the user reads.
 */
#include "foundation/runscratch.h"

#include "platform/appdir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <atomic>

namespace {

// Bounds the search in Create, so a place where each try is lost to other runs ends in an error
// and not in an endless loop.
constexpr int kMaxNameTries = 100;

QString Text(const char* source)
{
    return QCoreApplication::translate("RunScratch", source);
}

// The counter is atomic and shared by the whole process, so two objects never get the same name,
// even on different threads. The first value is 1.
int NextCount()
{
    static std::atomic<int> count{0};
    return ++count;
}

}  // namespace

RunScratch::RunScratch(const QString& place, bool removeEmptyPlace)
    : place_(QDir::cleanPath(place)), removeEmptyPlace_(removeEmptyPlace)
{
}

RunScratch::~RunScratch()
{
    Remove();
}

bool RunScratch::Create(QString* reason)
{
    if (Exists()) {
        return true;
    }
    RemoveAbandoned(place_);
    const QString pid = QString::number(QCoreApplication::applicationPid());
    for (int tries = 0; tries < kMaxNameTries; ++tries) {
        const QString name = QStringLiteral("run-%1-%2").arg(pid).arg(NextCount());
        const QString path = platform::JoinPath(place_, name);
        // A folder left by an earlier process with the same id can still be here; the next count
        // is tried instead.
        if (QFileInfo::exists(path)) {
            continue;
        }
        QString why;
        // Repeated on each try, because another run's Remove may delete the empty place between
        // two tries.
        if (!platform::MakeFolder(place_, why)) {
            if (reason != nullptr) {
                *reason = Text("Cannot create the folder %1: %2.").arg(QDir::toNativeSeparators(place_), why);
            }
            return false;
        }
        if (!QDir(place_).mkdir(name)) {
            if (QFileInfo::exists(path) || !QFileInfo(place_).isDir()) {
                continue;  // taken meanwhile, or the place went with another run's last folder
            }
            if (reason != nullptr) {
                *reason = Text("Cannot create the folder %1.").arg(QDir::toNativeSeparators(path));
            }
            return false;
        }
        switch (lock_.LockFolder(path)) {
        case platform::ExclusiveLock::Outcome::Taken:
            path_ = path;
            return true;
        case platform::ExclusiveLock::Outcome::Held:
            continue;  // another run took it for an abandoned folder before the lock: it is removing it
        case platform::ExclusiveLock::Outcome::Failed:
            if (QFileInfo(path).isDir()) {
                // Folders cannot be locked here: nobody else can lock it either, so nobody removes it.
                path_ = path;
                return true;
            }
            continue;
        }
    }
    if (reason != nullptr) {
        *reason = Text("Cannot create a folder of its own in %1.").arg(QDir::toNativeSeparators(place_));
    }
    return false;
}

QString RunScratch::FilePath(const QString& name)
{
    if (!Create()) {
        return QString();
    }
    return platform::JoinPath(path_, name);
}

void RunScratch::Remove()
{
    if (!Exists()) {
        return;
    }
    // Emptied before the unlock, so that RemoveAbandoned in another run cannot take the lock while
    // files are still being deleted.
    QDir(path_).removeRecursively();
    lock_.Unlock();
    path_.clear();
    if (removeEmptyPlace_) {
        QDir().rmdir(place_);  // only when no other run has a folder there
    }
}

bool RunScratch::IsRunFolderName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^run-[0-9]+-[0-9]+$"));
    return pattern.match(name).hasMatch();
}

bool RunScratch::IsInRunFolder(const QString& path, const QString& place)
{
    // For "run-12-3/a.bin" the slash is at 8 and the first part is a run folder name. A path
    // outside the place starts with "..", which does not match, and the run folder itself has no
    // slash, so both give false.
    const QString relative = QDir(QDir::cleanPath(place)).relativeFilePath(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    const int slash = relative.indexOf(QLatin1Char('/'));
    return slash > 0 && IsRunFolderName(relative.left(slash));
}

void RunScratch::RemoveAbandoned(const QString& place)
{
    const QStringList names = QDir(place).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& name : names) {
        if (!IsRunFolderName(name)) {
            continue;
        }
        const QString path = platform::JoinPath(place, name);
        platform::ExclusiveLock lock;
        // Held means a live run, and Failed does not tell whether there is one, so both leave the
        // folder alone.
        if (lock.LockFolder(path) == platform::ExclusiveLock::Outcome::Taken) {
            QDir(path).removeRecursively();  // its run has ended: nothing holds it
        }
    }
}

bool RunScratch::PublishCopy(const QString& file, const QString& userPath)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        return false;
    }
    QSaveFile out(userPath);
    if (!out.open(QIODevice::WriteOnly)) {
        return false;
    }
    constexpr qint64 kPiece = 1024 * 1024;
    while (!in.atEnd()) {
        const QByteArray piece = in.read(kPiece);
        // An empty read before the end is a read error. Cancelling leaves the user's earlier file
        // as it was. An empty source never enters the loop and is published as an empty file.
        if (piece.isEmpty() || out.write(piece) != piece.size()) {
            out.cancelWriting();
            return false;
        }
    }
    return out.commit();
}
