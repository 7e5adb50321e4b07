// Paths and specs for the burn library: GBK bytes checked against iconv, and the paths that GBK
// cannot carry or that would split a spec refused.
#include "engine/library/libtext.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace {

// Closing the write channel gives iconv its end of input; without it iconv would keep waiting and
// the call would run into its 10 seconds.
QByteArray Iconv(const QString& text)
{
    QProcess p;
    p.start(QStringLiteral("iconv"), {QStringLiteral("-f"), QStringLiteral("UTF-8"), QStringLiteral("-t"), QStringLiteral("GBK")});
    p.write(text.toUtf8());
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(10000));
    return p.readAllStandardOutput();
}

TEST(LibraryText, PathsUnderANonAsciiFolderAreGbkBytes)
{
    const QString path = QStringLiteral("/opt/烧录工具/固件/tempFile_7/应用.bin");
    QByteArray bytes;
    QString error;
    ASSERT_TRUE(library::ToLibraryPath(path, bytes, error)) << error.toStdString();
    EXPECT_EQ(bytes, Iconv(path));
    // Makes sure the path tells the encodings apart: with ASCII alone GBK and UTF-8 would be
    // equal.
    EXPECT_NE(bytes, path.toUtf8());

    QByteArray spec;
    // Parts are joined by "|", and empty ones keep their place: four parts give three separators,
    // the last two with nothing behind them.
    ASSERT_TRUE(library::BuildLibrarySpec({path, QStringLiteral("/opt/固件/a_sha256.bin"), QString(), QString()}, spec, error));
    EXPECT_EQ(spec, Iconv(path + QStringLiteral("|/opt/固件/a_sha256.bin||")));
}

TEST(LibraryText, WhatGbkCannotCarryOrWouldSplitTheSpecIsRefused)
{
    // A marker that shows whether a refused path leaves the output as it was.
    QByteArray bytes = "untouched";
    QString error;
    for (const QString& path : {QStringLiteral("/opt/fw/\U0001F600.bin"), QStringLiteral("/opt/fw/한국어.bin")}) {
        error.clear();
        EXPECT_FALSE(library::ToLibraryPath(path, bytes, error)) << path.toStdString();
        EXPECT_TRUE(error.contains(path)) << error.toStdString();
    }
    EXPECT_EQ(bytes, QByteArray("untouched"));
    QByteArray spec;
    // A "|" inside a part would read as one more separator, so the whole spec is refused, while
    // empty parts are accepted.
    EXPECT_FALSE(library::BuildLibrarySpec({QStringLiteral("/opt/a|b.bin"), QString()}, spec, error));
    EXPECT_TRUE(error.contains(QStringLiteral("|")));
    EXPECT_TRUE(library::BuildLibrarySpec({QStringLiteral("plain"), QString(), QString()}, spec, error));
    EXPECT_EQ(spec, QByteArray("plain||"));
}

}  // namespace
