#include "platform/appdir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

// Folders made with every missing one above them, and folders that cannot be made: the reason is what
// mkdir itself reports for the path (read from a direct mkdir of it), never a later "missing" folder.
TEST(MakeFolder, MakesEveryMissingFolderOrSaysWhatMkdirMet)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    QString reason;
    const QString deep = work.filePath(QStringLiteral("a/b c/d"));
    EXPECT_TRUE(platform::MakeFolder(deep, reason));
    EXPECT_TRUE(QFileInfo(deep).isDir());
    EXPECT_TRUE(platform::MakeFolder(deep, reason)) << "a folder that is there already";

    QFile file(work.filePath(QStringLiteral("file")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    struct Row {
        const char* what;
        QString path;
    };
    const Row rows[] = {
        {"a file in the folder's place", work.filePath(QStringLiteral("file"))},
        {"a file in a folder's place above it", work.filePath(QStringLiteral("file/sub/folder"))},
        // A read-only file system in many containers; elsewhere a file system that makes no folders.
        {"a folder under /sys", QStringLiteral("/sys/embervox-no-such-folder")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        reason.clear();
        EXPECT_FALSE(platform::MakeFolder(row.path, reason));
        EXPECT_FALSE(QFileInfo(row.path).isDir());
        // The oracle: mkdir of the first missing folder on the way.
        QString first = row.path;
        while (!QFileInfo::exists(QFileInfo(first).path())) {
            first = QFileInfo(first).path();
        }
        ASSERT_NE(::mkdir(QFile::encodeName(first).constData(), 0777), 0);
        EXPECT_EQ(reason.toStdString(), std::string(std::strerror(errno)));
    }
}

}  // namespace
