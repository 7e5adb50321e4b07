#include "app/cmdarguments.h"

#include "app/cmdoptions.h"

#include <QDir>
#include <QFile>

#include <cstdlib>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kKeyFileMark = QByteArrayLiteral("produce.ciphertext");

bool SurvivesConversion(const QByteArray& bytes)
{
    return QString::fromLocal8Bit(bytes).toLocal8Bit() == bytes;
}

bool IsRegularFile(const QByteArray& rawPath)
{
    struct stat st {};
    return ::stat(rawPath.constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// The same rule as the package reader's key-file search: a name whose part after its first dot
// contains the mark.
bool FolderHoldsKeyFile(const QByteArray& rawFolder)
{
    DIR* dir = ::opendir(rawFolder.constData());
    if (dir == nullptr) {
        return false;
    }
    bool found = false;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        const int dot = name.indexOf('.');
        if (dot >= 0 && name.mid(dot + 1).contains(kKeyFileMark)) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

QByteArray Absolute(const QByteArray& rawPath)
{
    if (rawPath.startsWith('/')) {
        return rawPath;
    }
    char* cwd = ::getcwd(nullptr, 0);
    const QByteArray absolute = QByteArray(cwd != nullptr ? cwd : ".") + '/' + rawPath;
    std::free(cwd);
    return absolute;
}

}  // namespace

QStringList CmdArguments::Convert(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.append(Convert(QByteArray(argv[i])));
    }
    return arguments;
}

QString CmdArguments::Convert(const QByteArray& argument)
{
    const QString text = QString::fromLocal8Bit(argument);
    static const int binOption = CmdOptionTable().indexOf(QStringLiteral("-bin:"));
    const int colon = argument.indexOf(':');
    if (SurvivesConversion(argument) || colon < 0 || MatchOption(text.toLower()) != binOption) {
        return text;
    }
    const QByteArray rawPath = argument.mid(colon + 1).trimmed();
    const QString link = IsRegularFile(rawPath) ? LinkTo(Absolute(rawPath)) : QString();
    return link.isEmpty() ? text : QString::fromLocal8Bit(argument.left(colon + 1)) + link;
}

QString CmdArguments::LinkTo(const QByteArray& rawPath)
{
    if (!linkDir) {
        linkDir = std::make_unique<QTemporaryDir>();
        if (!linkDir->isValid()) {
            linkDir.reset();
            return QString();
        }
    }
    const int slash = rawPath.lastIndexOf('/');
    const QByteArray rawFolder = rawPath.left(slash);
    const QByteArray rawName = rawPath.mid(slash + 1);
    const QString slot = linkDir->filePath(QString::number(++links));
    if (!QDir().mkpath(slot)) {
        return QString();
    }
    if (SurvivesConversion(rawName)) {
        // Only the folder needs a valid name: link the folder, so the file keeps its neighbours.
        const QString folderLink = slot + QStringLiteral("/folder");
        const QByteArray target = rawFolder.isEmpty() ? QByteArray("/") : rawFolder;
        if (::symlink(target.constData(), QFile::encodeName(folderLink).constData()) != 0) {
            return QString();
        }
        return folderLink + QLatin1Char('/') + QString::fromLocal8Bit(rawName);
    }
    // A link to the file alone hides a key file beside it, and a package that must be decrypted
    // would then be taken as it is: better not to open it at all.
    if (FolderHoldsKeyFile(rawFolder.isEmpty() ? QByteArray("/") : rawFolder)) {
        return QString();
    }
    const QString fileLink = slot + QLatin1Char('/') + QString::fromLocal8Bit(rawName);
    if (::symlink(rawPath.constData(), QFile::encodeName(fileLink).constData()) != 0) {
        return QString();
    }
    return fileLink;
}
