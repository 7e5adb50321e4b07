// Image loading for DFU downloads: exact offset and length, the failure codes and texts, standard
// input through a real pipe, a package in memory, and rows above 128 MiB in pieces.
#include "controllers/dfu/dfuimage.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <climits>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Because 7 is odd, i * 7 runs through all 256 byte values before repeating, and i / 251 shifts
// each later stretch. Byte 0 is 0 but byte 256 is 1, so a read from the wrong offset does not
// match by accident. The seed gives tests different contents.
QByteArray Pattern(int length, int seed = 0)
{
    QByteArray b(length, Qt::Uninitialized);
    for (int i = 0; i < length; ++i) {
        b[i] = static_cast<char>((i * 7 + i / 251 + seed) & 0xFF);
    }
    return b;
}

// The loader reports through printed, which must be declared above it. Files go into a temporary
// directory that is deleted with the fixture, and one loader serves all the loads of a test, so
// state left from one load would show in the next.
class DfuImageTest : public testing::Test {
protected:
    DfuImageTest()
        : loader([this](const QString& t) { printed.append(t); })
    {
    }

    QString Write(const QString& name, const QByteArray& content)
    {
        // QFile closes when it goes out of scope, which flushes the content, so the returned path
        // can be read at once.
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }

    QTemporaryDir dir;
    QStringList printed;
    DfuImageLoader loader;
};

TEST_F(DfuImageTest, ReadsExactlyItsOffsetAndLength)
{
    const QByteArray content = Pattern(10000);
    const QString path = Write(QStringLiteral("app.bin"), content);
    struct Case {
        qint64 offset;
        qint64 length;
        int code;
        QByteArray bytes;
        // Null for a load that succeeds. Otherwise it is the start of the message, because the
        // temporary path that follows it changes from run to run.
        const char* text;
    };
    // Offset 0x1000 leaves 10000 - 4096 = 5904 bytes: a length of 5904 loads and 5905 fails with
    // 74. The last row asks for 0x80000000 bytes, one more than INT_MAX, and is refused by its
    // size with 70.
    const Case cases[] = {
        {0, 0, 0, content, nullptr},
        {0x1000, 0x200, 0, content.mid(0x1000, 0x200), nullptr},
        {0, 10000, 0, content, nullptr},
        {0x1000, 10000 - 0x1000, 0, content.mid(0x1000), nullptr},
        {0x1000, 10000 - 0x1000 + 1, 74, QByteArray(), "Could only read 5904 of 5905 bytes from "},
        {0x1000, 0, 74, QByteArray(), "Could only read 5904 of 10000 bytes from "},  // length 0: the file's size
        {20000, 10, 74, QByteArray(), "Could only read 0 of 10 bytes from "},
        // The largest claim a row can make, of a small file, fails the same way without its buffer.
        {0x1000, INT_MAX - 65, 74, QByteArray(), "Could only read 5904 of 2147483582 bytes from "},
        {0, 0x80000000LL, 70, QByteArray(), "File size too big."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << "+" << c.length);
        // Must be emptied for each case, since the checks below demand no message on success and
        // exactly one on failure.
        printed.clear();
        // The code is returned only: the burn that asked sets its result, once.
        EXPECT_EQ(loader.LoadFirmware(path, c.offset, c.length), c.code);
        if (c.code == 0) {
            EXPECT_TRUE(loader.File().loaded);
            EXPECT_EQ(loader.File().buffer, c.bytes);
            EXPECT_EQ(loader.File().totalSize, c.bytes.size());
            EXPECT_TRUE(printed.isEmpty());
        } else {
            // Successful cases come first, so this also shows that a failed load drops the image
            // of an earlier one.
            EXPECT_FALSE(loader.File().loaded);  // nothing left to send from
            EXPECT_TRUE(loader.File().buffer.isEmpty());
            ASSERT_EQ(printed.size(), 1);
            EXPECT_TRUE(printed[0].startsWith(QString::fromLatin1(c.text))) << printed[0].toStdString();
        }
    }
}

TEST_F(DfuImageTest, MissingFileEmptyPathAndShortImages)
{
    const QString missing = dir.filePath(QStringLiteral("nope.bin"));
    // 66 is the code for a file that cannot be opened, as opposed to 74 for one that opens but is
    // too short.
    EXPECT_EQ(loader.LoadFirmware(missing, 0, 0), 66);
    EXPECT_EQ(printed, QStringList{QStringLiteral("Could not open file %1 for reading.").arg(missing)});

    printed.clear();
    EXPECT_EQ(loader.LoadFirmware(QString(), 0, 0), 70);  // silent
    EXPECT_TRUE(printed.isEmpty());

    // Ten bytes: the suffix notice, and the image goes out whole.
    EXPECT_EQ(loader.LoadFirmware(Write(QStringLiteral("ten.bin"), Pattern(10)), 0, 0), 0);
    EXPECT_EQ(printed, QStringList{QStringLiteral("A valid DFU suffix will be required in a future dfu-util release.")});
    EXPECT_EQ(loader.File().buffer, Pattern(10));

    // A DFU suffix at the end is neither read nor cut off.
    printed.clear();
    // 8 bytes, the three letters, a length byte of 16 and 4 filler bytes make up the 16 bytes of a
    // DFU suffix.
    const QByteArray suffix = QByteArray::fromHex("00011234ABCD1001") + "UFD" + QByteArray(1, 16) + QByteArray(4, '\x5A');
    ASSERT_EQ(suffix.size(), 16);
    const QByteArray withSuffix = Pattern(100) + suffix;
    EXPECT_EQ(loader.LoadFirmware(Write(QStringLiteral("suffix.bin"), withSuffix), 0, 0), 0);
    EXPECT_EQ(loader.File().buffer, withSuffix);
    // These four values differ from what the suffix carries, so they show that its fields were not
    // picked up.
    EXPECT_EQ(loader.File().bcdDFU, 0);
    EXPECT_EQ(loader.File().idVendor, 0xFFFF);
    EXPECT_EQ(loader.File().idProduct, 0xFFFF);
    EXPECT_EQ(loader.File().bcdDevice, 0xFFFF);
    EXPECT_TRUE(printed.isEmpty());
    EXPECT_EQ(loader.File().name, withSuffix.isEmpty() ? QByteArray() : dir.filePath(QStringLiteral("suffix.bin")).toUtf8());

    // Reset drops the name as well as the loaded flag, so nothing of the previous image can be
    // mistaken for a current one.
    loader.Reset();
    EXPECT_FALSE(loader.File().loaded);
    EXPECT_TRUE(loader.File().name.isEmpty());
}

TEST_F(DfuImageTest, StandardInputIsReadToItsEndThroughAPipeThatHandsOutLittlePieces)
{
    // 131072 is exactly two blocks of 65536, 200000 ends partway through a block, and 0 reaches
    // the end of input at once and still counts as a successful load.
    for (int length : {200000, 131072, 0}) {
        SCOPED_TRACE(length);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const QByteArray content = Pattern(length, 3);
        // The writer needs its own thread: a pipe holds a limited amount, so writing 200000 bytes
        // with nobody reading would block forever. Closing the write end is what gives the loader
        // its end of input.
        std::unique_ptr<QThread> writer(QThread::create([&] {
            // Pieces of 7000 bytes with a pause between them make short reads likely, so a loader
            // that took a short read for the end would lose data.
            for (int at = 0; at < content.size(); at += 7000) {
                const int n = qMin(7000, content.size() - at);
                ASSERT_EQ(::write(fds[1], content.constData() + at, static_cast<size_t>(n)), n);
                QThread::usleep(200);
            }
            ::close(fds[1]);
        }));
        writer->start();
        QFile input;
        // The QFile takes over the read end and closes it at the end of each round.
        ASSERT_TRUE(input.open(fds[0], QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
        loader.SetStandardInput(&input);
        EXPECT_EQ(loader.LoadFirmware(QStringLiteral("-"), 0x1000, 5), 0);  // offset and length unused
        // The writer uses content and fds by reference, so it has to finish before they go out of
        // scope.
        writer->wait();
        EXPECT_EQ(loader.File().totalSize, length);
        EXPECT_EQ(loader.File().buffer.left(65536), content.left(65536));
        EXPECT_EQ(loader.File().buffer, content);
        // input is destroyed at the end of this round, so the loader must not be left pointing at
        // it.
        loader.SetStandardInput(nullptr);
    }
}

TEST_F(DfuImageTest, APackageInMemoryIsReadLikeAFileRegion)
{
    const QByteArray package = Pattern(5000, 9);
    // The package stays alive until the memory image is cleared below, so the pointer is valid for
    // each load in between.
    loader.SetMemoryImage(reinterpret_cast<const uint8_t*>(package.constData()), package.size());
    // No such file is needed: while a memory image is set, the name serves for the messages.
    const QString name = QStringLiteral("/ciphertext/never/read.fwpkg");
    EXPECT_EQ(loader.LoadFirmware(name, 100, 200), 0);
    EXPECT_EQ(loader.File().buffer, package.mid(100, 200));
    // 4900 + 200 runs past the 5000 bytes, which leaves 100 to read, the same outcome as for a
    // short file.
    EXPECT_EQ(loader.LoadFirmware(name, 4900, 200), 74);
    EXPECT_EQ(printed.last(), QStringLiteral("Could only read 100 of 200 bytes from %1.").arg(name));
    EXPECT_EQ(loader.LoadFirmware(name, 6000, 1), 74);
    loader.SetMemoryImage(nullptr, 0);
    // With the memory image cleared the name is a path again, and opening it fails with 66.
    EXPECT_EQ(loader.LoadFirmware(name, 0, 0), 66);
}

TEST_F(DfuImageTest, RowsAbove128MiBLoadInPiecesOfWholeTransferBlocks)
{
    // 0 means the row is loaded in one go. Exactly 128 MiB still is; one byte more makes pieces.
    EXPECT_EQ(DfuPieceLength(0x8000000, 4096, 1), 0);
    EXPECT_EQ(DfuPieceLength(0x8000001, 4096, 1), 0x8000000);
    // A piece is rounded down to whole blocks: 0x8000000 / 3000 is 44739, which gives 134217000
    // bytes.
    EXPECT_EQ(DfuPieceLength(0x8000001, 3000, 0), 3000 * (0x8000000 / 3000));
    EXPECT_EQ(DfuPieceLength(300LL << 20, 4096, 2), 0);  // HID DFU never loads in pieces

    // A sparse 132 MiB file with a mark at each piece's first and last byte.
    const qint64 total = 132LL << 20;
    const QString path = dir.filePath(QStringLiteral("big.bin"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(total));
        // The marks fall on both sides of the boundary between the pieces. With at % 7 they are
        // A0, A0, A1 and A2, so the end of the first piece differs from the start of the second.
        for (qint64 at : {qint64(0), qint64(0x8000000) - 1, qint64(0x8000000), total - 1}) {
            ASSERT_TRUE(f.seek(at));
            f.write(QByteArray(1, static_cast<char>(0xA0 + (at % 7))));
        }
    }
    const int piece = DfuPieceLength(total, 4096, 1);
    QList<int> sizes;
    for (qint64 at = 0; at < total; at += piece) {
        // The last piece is whatever remains, here 132 - 128 = 4 MiB.
        const qint64 length = qMin<qint64>(piece, total - at);
        ASSERT_EQ(loader.LoadFirmware(path, at, length), 0);
        const QByteArray& b = loader.File().buffer;
        ASSERT_EQ(b.size(), length);
        EXPECT_EQ(static_cast<uint8_t>(b[0]), 0xA0 + (at % 7));
        EXPECT_EQ(static_cast<uint8_t>(b[b.size() - 1]), 0xA0 + ((at + length - 1) % 7));
        // The byte after the mark lies in the hole of the sparse file and must read as zero.
        EXPECT_EQ(b[1], '\0');
        sizes.append(b.size());
    }
    EXPECT_EQ(sizes, (QList<int>{128 << 20, 4 << 20}));
}

}  // namespace
