#include "foundation/burnsources.h"
#include "foundation/fwpkg_reader.h"

#include "data-tools/fwpkg_fixtures.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

using namespace fwfixtures;

namespace {

RefEntry Image(const QByteArray& name, int size, quint32 seed, uint32_t type = 1)
{
    RefEntry e;
    e.name = name;
    e.type = type;
    e.data = RandomBytes(size, seed);
    e.burnAddr = 0x1000 * seed;
    e.burnSize = static_cast<uint32_t>(size) + 0x100;
    return e;
}

class BurnSourcesTest : public ScratchFolderTest {
protected:
    // The images a window or the command line lists for the package at `path`, as the reader gives them.
    QMap<int, BinFileInfo> Listed(const QString& path)
    {
        QVector<BinFileInfo> images;
        QString name;
        bool memory = false;
        MemoryImage image;
        LoadBurnFile(path, images, name, memory, image);
        std::free(image.data);
        QMap<int, BinFileInfo> map;
        for (int i = 0; i < images.size(); ++i) {
            map.insert(i, images.at(i));
        }
        return map;
    }

    const QVector<RefEntry> entries{Image("loader.bin", 300, 1, 0), Image("app.bin", 5000, 2),
                                    Image("nv.bin", 700, 3)};
};

TEST_F(BurnSourcesTest, ImagesComeFromTheBytesTakenAtTheStartWhateverTheFileDoesAfter)
{
    const QString path = Write(QStringLiteral("fw.fwpkg"), EncodePackage(true, entries));
    const QMap<int, BinFileInfo> listed = Listed(path);
    ASSERT_EQ(listed.size(), 3);
    BurnSources sources;
    QString error;
    ASSERT_TRUE(sources.Take(listed, error)) << error.toStdString();
    // The file is rebuilt in place with other bytes, then deleted: the burn still has the old ones.
    Write(QStringLiteral("fw.fwpkg"), EncodePackage(true, {Image("loader.bin", 300, 7, 0), Image("app.bin", 5000, 8),
                                                          Image("nv.bin", 700, 9)}));
    QFile::remove(path);
    for (const BinFileInfo& image : listed) {
        const QByteArray bytes = sources.ImageBytes(image);
        bool found = false;
        for (const RefEntry& e : entries) {
            found = found || (e.name == image.fileName.toUtf8() && e.data == bytes);
        }
        EXPECT_TRUE(found) << image.fileName.toStdString();
    }
}

TEST_F(BurnSourcesTest, ASourceThatCannotBeUsedIsRefusedNamingTheFileAndWhy)
{
    struct Case {
        const char* what;
        std::function<void(const QString&)> change;
        BurnSources::Failure failure;
        const char* says;
    };
    const QByteArray original = EncodePackage(true, entries);
    const Case cases[] = {
        {"deleted", [](const QString& p) { QFile::remove(p); }, BurnSources::Failure::Gone, "is gone"},
        {"unreadable",
         [](const QString& p) { QFile::setPermissions(p, QFileDevice::WriteOwner); },
         BurnSources::Failure::Unreadable, "Cannot open"},
        {"truncated to 1000 bytes", [&](const QString& p) { WriteBytes(p, original.left(1000)); },
         BurnSources::Failure::Short, "shorter"},
        {"cut inside its last image", [&](const QString& p) { WriteBytes(p, original.left(original.size() - 100)); },
         BurnSources::Failure::Short, "shorter"},
        {"another package with other sizes",
         [](const QString& p) {
             WriteBytes(p, EncodePackage(true, {Image("loader.bin", 300, 1, 0), Image("app.bin", 6000, 2)}));
         },
         BurnSources::Failure::Changed, "Load it again"},
        {"its table damaged",
         [&](const QString& p) {
             QByteArray damaged = original;
             damaged[300] = static_cast<char>(damaged[300] ^ 0x55);
             WriteBytes(p, damaged);
         },
         BurnSources::Failure::Changed, "has changed"},
        {"no package any more", [](const QString& p) { WriteBytes(p, RandomBytes(9000, 4)); },
         BurnSources::Failure::Changed, "has changed"},
        // Sparse: no 2 GiB written, and none read, as the size alone refuses it.
        {"grown to 2 GiB", [](const QString& p) { QFile(p).resize(0x80000000LL); }, BurnSources::Failure::TooLarge,
         "is too large to burn: it has 2147483648 bytes, and the program takes at most 2147479552 (just under 2 GiB)."},
    };
    // A package is read as one by its header, whatever its name: one named like a plain file is held
    // to its table as well.
    for (const QString& name : {QStringLiteral("fw.fwpkg"), QStringLiteral("fw.bin")}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(name.toStdString() + ": " + c.what);
            const QString path = Write(name, original);
            const QMap<int, BinFileInfo> listed = Listed(path);
            ASSERT_EQ(listed.size(), entries.size());
            c.change(path);
            if (c.failure == BurnSources::Failure::Unreadable && QFile(path).open(QIODevice::ReadOnly)) {
                QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
                continue;  // root reads every file
            }
            BurnSources sources;
            QString error;
            EXPECT_FALSE(sources.Take(listed, error));
            EXPECT_EQ(sources.LastFailure(), c.failure);
            EXPECT_TRUE(error.contains(name)) << error.toStdString();
            EXPECT_TRUE(error.contains(QLatin1String(c.says))) << error.toStdString();
            EXPECT_TRUE(sources.IsEmpty());
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
    }
}

// Every place and size stays when two images of one size trade places in a rebuild: each image's bytes
// would go to the other's address.
TEST_F(BurnSourcesTest, TwoImagesOfOneSizeSwappedInARebuildAreRefused)
{
    const RefEntry x = Image("x.bin", 4096, 5);
    const RefEntry y = Image("y.bin", 4096, 6);
    const QString path = Write(QStringLiteral("fw.fwpkg"), EncodePackage(true, {Image("loader.bin", 300, 1, 0), x, y}));
    const QMap<int, BinFileInfo> listed = Listed(path);
    Write(QStringLiteral("fw.fwpkg"), EncodePackage(true, {Image("loader.bin", 300, 1, 0), y, x}));
    BurnSources sources;
    QString error;
    EXPECT_FALSE(sources.Take(listed, error));
    EXPECT_EQ(sources.LastFailure(), BurnSources::Failure::Changed);
    EXPECT_TRUE(error.contains(QStringLiteral("Load it again"))) << error.toStdString();
}

TEST_F(BurnSourcesTest, APackageRebuiltWithTheSameLayoutIsTakenWhole)
{
    const QString path = Write(QStringLiteral("fw.fwpkg"), EncodePackage(true, entries));
    const QMap<int, BinFileInfo> listed = Listed(path);
    // Every entry as it was (name, place, size, address, burn size, type), other bytes.
    QVector<RefEntry> rebuilt = entries;
    for (int i = 0; i < rebuilt.size(); ++i) {
        rebuilt[i].data = RandomBytes(rebuilt[i].data.size(), 11 + i);
    }
    Write(QStringLiteral("fw.fwpkg"), EncodePackage(true, rebuilt));
    BurnSources sources;
    QString error;
    ASSERT_TRUE(sources.Take(listed, error)) << error.toStdString();
    EXPECT_EQ(sources.ImageBytes(listed.value(1)), rebuilt.at(1).data);
}

// A package rebuilt after its rows were listed with anything that decides what a burn sends changed:
// two entries of one name (each keeping its name, place and size) swapped in the table, an image moved
// to another address, its burn size or type changed, the entry gone. Each is refused, naming the entry
// and what changed, in version 1 and version 2 packages alike.
TEST_F(BurnSourcesTest, APackageRebuiltWithAnyEntryChangedIsRefusedNamingTheChange)
{
    const RefEntry loader = Image("loader.bin", 300, 1, 0);
    RefEntry a = Image("x.bin", 4096, 2);
    a.burnAddr = 0x10000;
    RefEntry b = Image("x.bin", 4096, 3);
    b.burnAddr = 0x20000;
    struct Case {
        const char* what;
        QVector<RefEntry> before;
        std::function<QVector<RefEntry>(QVector<RefEntry>)> rebuild;
        const char* says;
    };
    const Case cases[] = {
        {"two entries of one name swapped", {loader, a, b},
         [](QVector<RefEntry> e) {
             std::swap(e[1].data, e[2].data);
             std::swap(e[1].burnAddr, e[2].burnAddr);
             return e;
         },
         "entry 2 of its table (x.bin) now has the address 0x20000 (was 0x10000)"},
        {"an image moved to another address", {loader, a, b},
         [](QVector<RefEntry> e) {
             e[2].burnAddr = 0x30000;
             e[2].data = RandomBytes(4096, 9);
             return e;
         },
         "entry 3 of its table (x.bin) now has the address 0x30000 (was 0x20000)"},
        {"a burn size grown", {loader, a, b},
         [](QVector<RefEntry> e) {
             e[2].burnSize += 0x1000;
             return e;
         },
         "now has the burn size 0x2100 (was 0x1100)"},
        {"a type changed", {loader, a, b},
         [](QVector<RefEntry> e) {
             e[2].type = 3;
             return e;
         },
         "now has the type 3 (was 1)"},
        // The table shrinks, so every image moves: the first listed image names its new offset.
        {"the last entry gone", {loader, a, b},
         [](QVector<RefEntry> e) {
             e.removeLast();
             return e;
         },
         "entry 1 of its table (loader.bin) now has the offset"},
    };
    for (const bool v2 : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (v2 ? " (version 2)" : " (version 1)"));
            const QString path = Write(QStringLiteral("fw.fwpkg"), EncodePackage(v2, c.before));
            const QMap<int, BinFileInfo> listed = Listed(path);
            ASSERT_EQ(listed.size(), c.before.size());
            Write(QStringLiteral("fw.fwpkg"), EncodePackage(v2, c.rebuild(c.before)));
            BurnSources sources;
            QString error;
            EXPECT_FALSE(sources.Take(listed, error));
            EXPECT_EQ(sources.LastFailure(), BurnSources::Failure::Changed);
            EXPECT_TRUE(error.startsWith(path + QStringLiteral(" has changed since it was loaded: "))) << error.toStdString();
            EXPECT_TRUE(error.contains(QLatin1String(c.says))) << error.toStdString();
            EXPECT_TRUE(error.endsWith(QStringLiteral("Load it again."))) << error.toStdString();
            EXPECT_TRUE(sources.IsEmpty());
            // Listed alone, the last image finds no entry in its place.
            if (c.before.size() > c.rebuild(c.before).size()) {
                QMap<int, BinFileInfo> last;
                last.insert(0, listed.last());
                EXPECT_FALSE(sources.Take(last, error));
                EXPECT_TRUE(error.contains(QStringLiteral("its table no longer has entry 3 (x.bin). Load it again.")))
                    << error.toStdString();
            }
        }
    }
}

// A plain file burns whole, so it must still be as long as it was when it was listed: grown or shrunk
// in a rebuild, it is another file. Rebuilt at its length it is taken with its new bytes.
TEST_F(BurnSourcesTest, APlainFileOfAnotherLengthThanListedIsRefused)
{
    const QByteArray plain = RandomBytes(4096, 31);
    const QString path = Write(QStringLiteral("app.bin"), plain);
    const QMap<int, BinFileInfo> listed = Listed(path);
    ASSERT_EQ(listed.size(), 1);
    const struct {
        const char* what;
        QByteArray now;
        BurnSources::Failure failure;
        const char* says;
    } cases[] = {
        {"grown", plain + RandomBytes(100, 32), BurnSources::Failure::Changed,
         "has changed since it was loaded: it has 4196 bytes, and had 4096 when it was checked. Load it again."},
        {"shrunk", plain.left(4000), BurnSources::Failure::Short, "is shorter than its images need"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Write(QStringLiteral("app.bin"), c.now);
        BurnSources sources;
        QString error;
        EXPECT_FALSE(sources.Take(listed, error));
        EXPECT_EQ(sources.LastFailure(), c.failure);
        EXPECT_TRUE(error.startsWith(path)) << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.says))) << error.toStdString();
    }
    const QByteArray rebuilt = RandomBytes(4096, 33);
    Write(QStringLiteral("app.bin"), rebuilt);
    BurnSources sources;
    QString error;
    ASSERT_TRUE(sources.Take(listed, error)) << error.toStdString();
    EXPECT_EQ(sources.ImageBytes(listed.first()), rebuilt);
}

TEST_F(BurnSourcesTest, PlainImagesAndSharedSourcesAreReadOnce)
{
    const QByteArray plain = RandomBytes(4096, 21);
    const QString plainPath = Write(QStringLiteral("app.bin"), plain);
    const QString packagePath = Write(QStringLiteral("fw.fwpkg"), EncodePackage(false, entries));
    QMap<int, BinFileInfo> listed = Listed(packagePath);
    BinFileInfo whole = PlainImage(plainPath, plain.size());
    listed.insert(10, whole);
    BinFileInfo noPath;
    listed.insert(11, noPath);  // a row without a file is left out
    BurnSources sources;
    QString error;
    ASSERT_TRUE(sources.Take(listed, error)) << error.toStdString();
    EXPECT_EQ(sources.ImageBytes(whole), plain);
    ASSERT_NE(sources.Source(packagePath), nullptr);
    EXPECT_EQ(sources.ImageBytes(listed.value(0)), entries.at(0).data);

    // A plain image that shrank below what was listed is refused.
    Write(QStringLiteral("app.bin"), plain.left(100));
    EXPECT_FALSE(sources.Take(listed, error));
    EXPECT_EQ(sources.LastFailure(), BurnSources::Failure::Short);
    EXPECT_TRUE(error.contains(QStringLiteral("app.bin"))) << error.toStdString();
}

}  // namespace
