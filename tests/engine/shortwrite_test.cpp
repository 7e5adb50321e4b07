// A file that fills up while it is written (a full disk, a quota, a size limit) must fail its save
// and leave the old file whole. A buffered save hides the failing last write from its commit, so
// every writer that replaces a user's file writes unbuffered; a process file-size limit makes the
// disk "full" here.
#include "controllers/mcu/mcuparampacker.h"
#include "engine/readbacktarget.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

constexpr rlim_t kLimitBytes = 4096;
const QByteArray kOld("the old file");

// Lowers the soft file-size limit for the test's duration; writes past it fail with EFBIG.
class FileSizeLimit {
public:
    FileSizeLimit()
    {
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous);
        rlimit lowered = previous;
        lowered.rlim_cur = kLimitBytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }

private:
    rlimit previous{};
    void (*previousHandler)(int) = nullptr;
};

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Writer {
    const char* name;
    std::function<bool(const QString& path, const QByteArray& data)> write;
};

class ShortWrite : public ::testing::TestWithParam<Writer> {};

TEST_P(ShortWrite, FailsAndKeepsTheOldFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = QDir(dir.path()).filePath(QStringLiteral("target.bin"));
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(kOld);
    }
    const QByteArray data(3 * kLimitBytes / 2, 'x');
    bool written = true;
    {
        FileSizeLimit limit;
        written = GetParam().write(path, data);
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(ReadAll(path), kOld);
}

INSTANTIATE_TEST_SUITE_P(
    Writers, ShortWrite,
    ::testing::Values(Writer{"McuParameterImage",
                             [](const QString& path, const QByteArray& data) {
                                 return McuParamArea::WriteImageFile(path, data);
                             }},
                      Writer{"ReadBackTarget",
                             [](const QString& path, const QByteArray& data) {
                                 ReadBackTarget target;
                                 return target.OpenFile(path) && target.Write(data.constData(), data.size()) &&
                                        target.Commit();
                             }}),
    [](const ::testing::TestParamInfo<Writer>& info) { return std::string(info.param.name); });

}  // namespace
