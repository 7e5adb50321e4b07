// tools/mkfwpkg as a script runs it: a package whose flash images would overlap is not made. The tool
// says which two images share which range and ends with a failure status; images apart in flash, and a
// loader (which runs from RAM) at a flash image's address, make their package.
#include "common/test_support.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct Row {
    const char* what;
    QStringList args;  // after --out
    bool made;
    QByteArray said;  // on standard error
};

TEST(Mkfwpkg, ImagesThatOverlapInFlashMakeNoPackage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto file = [&dir](const char* name, int size) {
        const QString path = dir.filePath(QLatin1String(name));
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray(size, static_cast<char>(size & 0x7F)));
        return path;
    };
    const QString loader = file("loader.bin", 6144);
    const QString a = file("a.bin", 8192);
    const QString b = file("b.bin", 4096);
    const QList<Row> rows = {
        {"b inside a", {"--loader", loader + "@0x0", "--image", a + "@0x10000", "--image", b + "@0x11000"}, false,
         "a.bin and b.bin overlap in flash at 0x11000-0x11fff"},
        {"b inside a, as serial library types", {"--image", a + "@0x10000:20", "--image", b + "@0x11000:22"}, false,
         "a.bin and b.bin overlap in flash at 0x11000-0x11fff"},
        {"b right after a", {"--loader", loader + "@0x0", "--image", a + "@0x10000", "--image", b + "@0x12000"}, true, ""},
        {"the loader at a's address", {"--loader", loader + "@0x10000", "--image", a + "@0x10000"}, true, ""},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QString out = dir.filePath(QStringLiteral("p%1.fwpkg").arg(++n));
        QProcess tool;
        tool.start(QStringLiteral(MKFWPKG_EXECUTABLE), QStringList{QStringLiteral("--out"), out} + row.args);
        ASSERT_TRUE(tool.waitForFinished(60000));
        const QByteArray err = tool.readAllStandardError();
        EXPECT_EQ(tool.exitCode() == 0, row.made) << err.constData();
        EXPECT_EQ(QFileInfo::exists(out), row.made);
        EXPECT_TRUE(err.contains(row.said)) << err.constData();
    }
}

}  // namespace
