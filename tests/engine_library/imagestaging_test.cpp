// Image staging: byte ranges copied out of plain files and packages into the work folder, side files
// checked against sha256sum, names that must not become paths, clashing names kept apart, and sources
// that cannot give the whole image failing the staging.
#include "common/test_support.h"
#include "common/testpackage.h"
#include "engine/library/imagestaging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Byte i is (i * 31 + seed) modulo 256, so seed 1 gives 1, 32, 63 and so on. The sequence repeats
// after 256 bytes, and two seeds that differ modulo 256 differ at every position, which shows a
// copy taken from the wrong source.
QByteArray Pattern(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 31 + seed) & 0xFF);
    }
    return bytes;
}

// Offset and size travel as text, decimal or with 0x, just as the tests write them. The burn size
// repeats the file size and the burn address stays 0x0, so a test varies only where the bytes come
// from and what the copy is called.
BinFileInfo Image(const QString& path, const QString& name, const QString& index, const QString& size, int type = 20)
{
    BinFileInfo info;
    info.filePath = path;
    info.fileName = name;
    info.fileIndex = index;
    info.fileSize = size;
    info.burnAddr = QStringLiteral("0x0");
    info.burnSize = size;
    info.fileType = type;
    return info;
}

// The digest sha256sum prints, as raw bytes.
QByteArray Sha256Sum(const QString& path)
{
    // The path is passed as an argument of its own, with no shell in between, so blanks in it do
    // no harm. The output starts with 64 hex digits followed by the file name; cutting at 64
    // leaves the digest, which decodes to 32 bytes.
    QProcess p;
    p.start(QStringLiteral("sha256sum"), {path});
    EXPECT_TRUE(p.waitForFinished(10000));
    return QByteArray::fromHex(p.readAllStandardOutput().left(64));
}

// Sources and work folder lie in two separate temporary folders, so a copy cannot be mistaken for
// its source. Each test gets a fresh fixture, and both folders are deleted with it.
class StagingTest : public ::testing::Test {
protected:
    // Missing parent folders are created first, so a name may hold subfolders. The file is closed,
    // and so flushed, as the function returns; the caller can hand the path on at once.
    QString Write(const QString& name, const QByteArray& bytes)
    {
        const QString path = sources.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    }
    // Gives the path only and creates nothing. Most tests call Stage without CreateWorkFolder and
    // still expect their copies, so Stage has to create the folders it needs.
    QString Work() const { return work.filePath(QStringLiteral("tempFile_7")); }

    QTemporaryDir sources;
    QTemporaryDir work;
};

TEST_F(StagingTest, CopiesEachRangeWithASideFileThatSha256sumAgreesWith)
{
    // The two sources have different seeds and lengths: the plain file is taken whole, while the
    // package is cut at 0x100 for 0x800 bytes and at 0x1000 for 16.
    const QByteArray plain = Pattern(5000, 1);
    const QByteArray package = Pattern(0x3000, 2);
    const QString plainPath = Write(QStringLiteral("plain.bin"), plain);
    const QString packagePath = Write(QStringLiteral("pkg.img"), package);
    QMap<int, BinFileInfo> list;
    list.insert(0, Image(plainPath, QStringLiteral("plain.bin"), QStringLiteral("0"), QStringLiteral("5000")));
    list.insert(1, Image(packagePath, QStringLiteral("app.v2.bin"), QStringLiteral("0x100"), QStringLiteral("0x800")));
    list.insert(2, Image(packagePath, QString(), QStringLiteral("0x1000"), QStringLiteral("16")));  // named by its path
    list.insert(3, Image(QString(), QStringLiteral("nothing.bin"), QStringLiteral("0"), QStringLiteral("4")));  // no path
    list.insert(4, Image(packagePath, QStringLiteral("loader"), QStringLiteral("0"), QStringLiteral("0")));  // empty

    const ImageStaging staging(Work());
    ASSERT_TRUE(staging.CreateWorkFolder());
    QMap<int, BinFileInfo> staged;
    QString error;
    ASSERT_EQ(staging.Stage(list, nullptr, staged, error), ImageStaging::Outcome::Done) << error.toStdString();
    // The image without a path is left out without failing the rest, and the others keep their
    // keys instead of moving up: 4 stays 4. The image of size 0 does count as staged and gets a
    // file.
    EXPECT_EQ(staged.keys(), QList<int>({0, 1, 2, 4}));
    EXPECT_EQ(staged[0].filePath, QDir(Work()).filePath(QStringLiteral("plain.bin")));
    EXPECT_EQ(staged[2].filePath, QDir(Work()).filePath(QStringLiteral("pkg.img")));
    EXPECT_EQ(staged[1].fileName, QStringLiteral("app.v2.bin"));  // the record is kept, the path replaced
    EXPECT_EQ(testsupport::ReadAll(staged[0].filePath), plain);
    // Offset 0x100 and size 0x800 mean bytes 256 to 2303 of the package.
    EXPECT_EQ(testsupport::ReadAll(staged[1].filePath), package.mid(0x100, 0x800));
    EXPECT_EQ(testsupport::ReadAll(staged[2].filePath), package.mid(0x1000, 16));
    EXPECT_TRUE(QFileInfo(staged[4].filePath).exists());

    // Side files are computed from the copies, so this can only follow a finished Stage. The file
    // holds the digest as 32 raw bytes, not as 64 hex digits. qAsConst keeps the loop from
    // detaching the map.
    for (const BinFileInfo& image : qAsConst(staged)) {
        ASSERT_TRUE(ImageStaging::WriteSideFile(image.filePath));
        const QString side = ImageStaging::SideFilePath(image.filePath);
        EXPECT_EQ(testsupport::ReadAll(side).size(), 32);
        EXPECT_EQ(testsupport::ReadAll(side), Sha256Sum(image.filePath)) << side.toStdString();
    }
    // app.v2.bin loses its middle part: "app" before the first dot, "bin" after the last. A name
    // without a dot, such as loader, has an empty suffix but still gets the dot, hence the
    // trailing one.
    EXPECT_TRUE(QFileInfo::exists(QDir(Work()).filePath(QStringLiteral("app_sha256.bin"))));
    EXPECT_TRUE(QFileInfo::exists(QDir(Work()).filePath(QStringLiteral("loader_sha256."))));
    // A copy that cannot be read gets an empty side file.
    EXPECT_TRUE(ImageStaging::WriteSideFile(QDir(Work()).filePath(QStringLiteral("gone.bin"))));
    EXPECT_EQ(QFileInfo(QDir(Work()).filePath(QStringLiteral("gone_sha256.bin"))).size(), 0);

    // Copies and side files are still in the folder here, so removal has to take the contents
    // along.
    staging.RemoveWorkFolder();
    EXPECT_FALSE(QFileInfo::exists(Work()));
}

TEST_F(StagingTest, SideFileNamesFollowTheFirstAndLastDot)
{
    // "a.b.bin" keeps "a" and "bin" and drops "b". Different image names can therefore lead to one
    // side file name, which is the clash the next test builds.
    EXPECT_EQ(ImageStaging::SideFileName(QStringLiteral("a.b.bin")), QStringLiteral("a_sha256.bin"));
    EXPECT_EQ(ImageStaging::SideFileName(QStringLiteral("loader")), QStringLiteral("loader_sha256."));
    EXPECT_EQ(ImageStaging::SideFileName(QStringLiteral("app.bin")), QStringLiteral("app_sha256.bin"));
    // Only the last component changes; the folder stays, so a side file lies next to its copy.
    EXPECT_EQ(ImageStaging::SideFilePath(QStringLiteral("/w/3/x.y.hnv")), QStringLiteral("/w/3/x_sha256.hnv"));
}

TEST_F(StagingTest, ClashingNamesGoToFoldersOfTheirOwn)
{
    // Different seeds make it visible if one app.bin overwrites the other or the two are swapped.
    const QString a = Write(QStringLiteral("a.bin"), Pattern(64, 3));
    const QString b = Write(QStringLiteral("b.bin"), Pattern(64, 4));
    QMap<int, BinFileInfo> list;
    // Three kinds of clash in one list: 0 and 1 share the copy's name; 2 and 3 differ as copies
    // but both lead to x_sha256.bin; 4 is named like the side file of app.bin except for case, so
    // names have to be compared without regard to case.
    list.insert(0, Image(a, QStringLiteral("app.bin"), QStringLiteral("0"), QStringLiteral("64")));
    list.insert(1, Image(b, QStringLiteral("app.bin"), QStringLiteral("0"), QStringLiteral("64")));    // same name
    list.insert(2, Image(a, QStringLiteral("x.v1.bin"), QStringLiteral("0"), QStringLiteral("8")));
    list.insert(3, Image(b, QStringLiteral("x.v2.bin"), QStringLiteral("0"), QStringLiteral("8")));    // same side file
    list.insert(4, Image(a, QStringLiteral("APP_sha256.bin"), QStringLiteral("0"), QStringLiteral("4")));  // a side file's name
    const ImageStaging staging(Work());
    QMap<int, BinFileInfo> staged;
    QString error;
    ASSERT_EQ(staging.Stage(list, nullptr, staged, error), ImageStaging::Outcome::Done) << error.toStdString();
    // Paths are lowered before they go into the sets, so two that differ only in case count as
    // one. Five entries in each set mean that no path is used twice, and the empty intersection
    // means that no side file can overwrite a copy.
    QSet<QString> copies;
    QSet<QString> sides;
    for (const BinFileInfo& image : qAsConst(staged)) {
        copies.insert(image.filePath.toLower());
        sides.insert(ImageStaging::SideFilePath(image.filePath).toLower());
        EXPECT_TRUE(image.filePath.startsWith(Work() + QLatin1Char('/')));
    }
    EXPECT_EQ(copies.size(), 5);
    EXPECT_EQ(sides.size(), 5);
    EXPECT_TRUE((copies & sides).isEmpty());
    // The first app.bin keeps the plain place; the second moves to a subfolder named 1, its key in
    // the list, and keeps its file name there.
    EXPECT_EQ(staged[1].filePath, QDir(Work()).filePath(QStringLiteral("1/app.bin")));
    EXPECT_EQ(testsupport::ReadAll(staged[0].filePath), Pattern(64, 3));
    EXPECT_EQ(testsupport::ReadAll(staged[1].filePath), Pattern(64, 4));
}

TEST_F(StagingTest, BadNamesAndSourcesFailWithoutATruncatedCopy)
{
    const QString source = Write(QStringLiteral("src.bin"), Pattern(100, 5));
    // For a failing case an empty copy field skips the check for a leftover file, since names such
    // as ".." give no path to look for.
    struct Case {
        const char* what;
        BinFileInfo image;
        ImageStaging::Outcome outcome;
        QString copy;  // where the copy must (not) be
    };
    // Only the last component of a name counts, with both slash and backslash as separators:
    // "../../x.bin" becomes x.bin, and "sub/." becomes ".", which is refused like "..". The source
    // has 100 bytes, so offset 90 with size 20 would need 110 and fails, as does offset 0x1000,
    // which is 4096.
    const QList<Case> cases = {
        {"entry name climbing out", Image(source, QStringLiteral("../../x.bin"), QStringLiteral("0"), QStringLiteral("10")),
         ImageStaging::Outcome::Done, QStringLiteral("x.bin")},
        {"windows separators", Image(source, QStringLiteral("..\\y.bin"), QStringLiteral("0"), QStringLiteral("10")),
         ImageStaging::Outcome::Done, QStringLiteral("y.bin")},
        {"name '..'", Image(source, QStringLiteral(".."), QStringLiteral("0"), QStringLiteral("10")), ImageStaging::Outcome::Failed, QString()},
        {"name '.'", Image(source, QStringLiteral("sub/."), QStringLiteral("0"), QStringLiteral("10")), ImageStaging::Outcome::Failed, QString()},
        {"short source", Image(source, QStringLiteral("short.bin"), QStringLiteral("90"), QStringLiteral("20")),
         ImageStaging::Outcome::Failed, QStringLiteral("short.bin")},
        {"offset past the end", Image(source, QStringLiteral("far.bin"), QStringLiteral("0x1000"), QStringLiteral("1")),
         ImageStaging::Outcome::Failed, QStringLiteral("far.bin")},
        {"unreadable source", Image(sources.filePath(QStringLiteral("missing.bin")), QStringLiteral("m.bin"), QStringLiteral("0"),
                                    QStringLiteral("1")),
         ImageStaging::Outcome::Failed, QStringLiteral("m.bin")},
    };
    for (const Case& c : cases) {
        const ImageStaging staging(Work());
        // Every case starts without a work folder, so a copy left by an earlier case cannot decide
        // the checks of a later one. On the first pass there is no folder to remove yet.
        staging.RemoveWorkFolder();
        QMap<int, BinFileInfo> staged;
        QString error;
        EXPECT_EQ(staging.Stage({{0, c.image}}, nullptr, staged, error), c.outcome) << c.what;
        // A failure has to leave three things: a message, an empty result, and no file under the
        // image's name, not even one holding the 10 bytes that the short source could still give.
        if (c.outcome == ImageStaging::Outcome::Failed) {
            EXPECT_FALSE(error.isEmpty()) << c.what;
            EXPECT_TRUE(staged.isEmpty()) << c.what;
            if (!c.copy.isEmpty()) {
                EXPECT_FALSE(QFileInfo::exists(QDir(Work()).filePath(c.copy))) << c.what;
            }
        } else {
            EXPECT_EQ(staged[0].filePath, QDir(Work()).filePath(c.copy)) << c.what;
        }
    }
    // The name that climbed out was staged as x.bin inside the work folder; neither the folder
    // above it nor the source folder may have received one.
    EXPECT_FALSE(QFileInfo::exists(work.filePath(QStringLiteral("x.bin"))));
    EXPECT_FALSE(QFileInfo::exists(sources.filePath(QStringLiteral("x.bin"))));
}

TEST_F(StagingTest, ACancelStopsBeforeTheNextPieceAndLeavesTheRestOut)
{
    const QString source = Write(QStringLiteral("src.bin"), Pattern(100, 6));
    QMap<int, BinFileInfo> list;
    list.insert(0, Image(source, QStringLiteral("a.bin"), QStringLiteral("0"), QStringLiteral("10")));
    list.insert(1, Image(source, QStringLiteral("b.bin"), QStringLiteral("0"), QStringLiteral("10")));
    // The flag is set before Stage starts, so the outcome does not depend on timing. Even the
    // first image must not be begun: the result stays empty and a.bin is not there. The other
    // tests pass nullptr, which means no cancelling.
    std::atomic<int> cancel{1};
    QMap<int, BinFileInfo> staged;
    QString error;
    EXPECT_EQ(ImageStaging(Work()).Stage(list, &cancel, staged, error), ImageStaging::Outcome::Cancelled);
    EXPECT_TRUE(staged.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(QDir(Work()).filePath(QStringLiteral("a.bin"))));
}

// An image longer than one copy piece, out of a sparse source: every piece lands in order.
TEST_F(StagingTest, ImagesLargerThanOnePieceAreCopiedWhole)
{
    const QString path = sources.filePath(QStringLiteral("big.bin"));
    // One full piece plus 4103 bytes: the copy needs a second, shorter piece, and its length is
    // not a multiple of 4096.
    const qint64 size = ImageStaging::kCopyPieceBytes + 4096 + 7;
    {
        // The block closes the file before staging reads it. "across" starts two bytes before the
        // piece border, so "ac" ends the first piece and "ross" begins the second. "tail" lies 90
        // bytes past the end of the image and must not be copied. The gaps read as zeros.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("head");
        ASSERT_TRUE(f.seek(ImageStaging::kCopyPieceBytes - 2));
        f.write("across");
        ASSERT_TRUE(f.resize(size + 100));
        ASSERT_TRUE(f.seek(size + 90));
        f.write("tail");
    }
    QMap<int, BinFileInfo> staged;
    QString error;
    const BinFileInfo image = Image(path, QStringLiteral("big.bin"), QStringLiteral("0"), QString::number(size));
    ASSERT_EQ(ImageStaging(Work()).Stage({{0, image}}, nullptr, staged, error), ImageStaging::Outcome::Done);
    ASSERT_TRUE(ImageStaging::WriteSideFile(staged[0].filePath));
    QProcess head;
    // head cuts the source to the image's size and sha256sum hashes that, so the expected digest
    // comes from neither the staged copy nor the code under test.
    head.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("head -c %1 '%2' | sha256sum").arg(size).arg(path)});
    ASSERT_TRUE(head.waitForFinished(30000));
    EXPECT_EQ(testsupport::ReadAll(ImageStaging::SideFilePath(staged[0].filePath)),
              QByteArray::fromHex(head.readAllStandardOutput().left(64)));
    EXPECT_EQ(QFileInfo(staged[0].filePath).size(), size);
}

// The sources are taken as the staging starts and checked against the images listed from them: a
// package rebuilt in place with the same layout gives its new bytes, one with another layout (or cut
// short, or gone) is refused naming the file, and nothing is copied from stale offsets.
TEST_F(StagingTest, APackageChangedSinceItWasListedIsTakenAsItIsOrRefused)
{
    const QString path = sources.filePath(QStringLiteral("fw.fwpkg"));
    const QList<testsupport::TestPackageEntry> listed = {{QStringLiteral("a.bin"), 20, 0x1000, Pattern(300, 1)},
                                                         {QStringLiteral("b.bin"), 22, 0x8000, Pattern(500, 2)}};
    QMap<int, BinFileInfo> list;
    // Writes the package and fills the list with its images; every case below stages from this
    // first list.
    ASSERT_TRUE(testsupport::WriteTestPackage(path, listed, list));
    struct Case {
        const char* what;
        std::function<void(QList<testsupport::TestPackageEntry>&)> rebuild;  // null: the file is removed
        QString error;  // empty: staged, with the new bytes
    };
    // Pattern(500, 7) has the length of the listed b.bin, so only bytes change. Pattern(301, 1)
    // makes a.bin one byte longer than listed, which is enough for a refusal.
    const QList<Case> cases = {
        {"same layout, new bytes", [](QList<testsupport::TestPackageEntry>& e) { e[1].bytes = Pattern(500, 7); }, QString()},
        {"another layout", [](QList<testsupport::TestPackageEntry>& e) { e[0].bytes = Pattern(301, 1); },
         QStringLiteral("%1 has changed since it was loaded").arg(path)},
        {"gone", nullptr, QStringLiteral("Cannot open %1: the file is gone.").arg(path)},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that one rebuild does not carry over into the next.
        QList<testsupport::TestPackageEntry> entries = listed;
        if (c.rebuild) {
            c.rebuild(entries);
            // The records of the rebuilt package are dropped on purpose: Stage below gets the
            // older list, as when a file changes after loading.
            QMap<int, BinFileInfo> rows;
            ASSERT_TRUE(testsupport::WriteTestPackage(path, entries, rows)) << c.what;
        } else {
            ASSERT_TRUE(QFile::remove(path)) << c.what;
        }
        const ImageStaging staging(Work());
        staging.RemoveWorkFolder();
        QMap<int, BinFileInfo> staged;
        QString error;
        const ImageStaging::Outcome outcome = staging.Stage(list, nullptr, staged, error);
        if (c.error.isEmpty()) {
            ASSERT_EQ(outcome, ImageStaging::Outcome::Done) << c.what << ": " << error.toStdString();
            EXPECT_EQ(testsupport::ReadAll(staged[0].filePath), entries[0].bytes) << c.what;
            EXPECT_EQ(testsupport::ReadAll(staged[1].filePath), entries[1].bytes) << c.what;
        } else {
            EXPECT_EQ(outcome, ImageStaging::Outcome::Failed) << c.what;
            // Only the start is compared; the message may go on after it.
            EXPECT_TRUE(error.startsWith(c.error)) << c.what << ": " << error.toStdString();
            EXPECT_TRUE(staged.isEmpty()) << c.what;
            EXPECT_FALSE(QFileInfo::exists(QDir(Work()).filePath(QStringLiteral("a.bin")))) << c.what;
        }
    }
}

}  // namespace
