// Run folders: each run's scratch is a folder of its own, held while the run lives. The holders of
// other processes are played by flock(1) of util-linux, which locks a folder as a run does; whether a
// folder is held is read back with `flock -n` from outside the program.
#include "foundation/runscratch.h"

#include "common/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// `flock -n PATH true`: whether another process could take the lock on PATH now.
bool FreeForOthers(const QString& path)
{
    QProcess probe;
    probe.start(QStringLiteral("flock"), {QStringLiteral("-n"), path, QStringLiteral("true")});
    return probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

// A process that holds the lock on `path` until it is killed (a live run of another program).
class OutsideHolder {
public:
    explicit OutsideHolder(const QString& path)
    {
        // One process holds it: the shell's descriptor, locked by flock(1), stays with the sleep it becomes.
        holder.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exec 9<\"$0\"; flock 9; exec sleep 600"), path});
        holding = holder.waitForStarted(10000) && testsupport::WaitFor([&] { return !FreeForOthers(path); }, 10000);
    }
    ~OutsideHolder() { End(); }
    void End()
    {
        if (holder.state() != QProcess::NotRunning) {
            holder.kill();
            holder.waitForFinished(10000);
        }
    }
    bool holding = false;

private:
    QProcess holder;
};

void Write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

TEST(RunScratch, EachRunHasAFolderOfItsOwnHeldWhileItLivesAndRemovesOnlyThat)
{
    QTemporaryDir top;
    const QString place = top.filePath(QStringLiteral("tempFileJlink"));
    auto first = std::make_unique<RunScratch>(place, true);
    auto second = std::make_unique<RunScratch>(place, true);
    ASSERT_TRUE(first->Create());
    ASSERT_TRUE(second->Create());
    ASSERT_NE(first->Path(), second->Path());
    EXPECT_TRUE(RunScratch::IsRunFolderName(QFileInfo(first->Path()).fileName())) << first->Path().toStdString();
    EXPECT_EQ(QFileInfo(first->Path()).absolutePath(), QDir::cleanPath(place));
    // Files of one name, each run's own bytes.
    Write(first->FilePath(QStringLiteral("app.bin")), "first");
    Write(second->FilePath(QStringLiteral("app.bin")), "second");
    EXPECT_FALSE(FreeForOthers(first->Path()));
    EXPECT_FALSE(FreeForOthers(second->Path()));

    const QString firstPath = first->Path();
    first->Remove();
    EXPECT_TRUE(first->Path().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(firstPath));
    EXPECT_EQ(testsupport::ReadAll(second->Path() + QStringLiteral("/app.bin")), QByteArray("second"));
    EXPECT_TRUE(QFileInfo(place).isDir()) << "the place stays while another run has a folder there";
    const QString secondPath = second->Path();
    second.reset();
    EXPECT_FALSE(QFileInfo::exists(secondPath));
    EXPECT_FALSE(QFileInfo::exists(place)) << "the place goes with its last run folder";

    // A new Create after a Remove makes a new folder; a place kept on purpose stays.
    RunScratch kept(place);
    ASSERT_TRUE(kept.Create());
    const QString keptPath = kept.Path();
    kept.Remove();
    EXPECT_FALSE(QFileInfo::exists(keptPath));
    EXPECT_TRUE(QFileInfo(place).isDir());
}

TEST(RunScratch, AFolderLeftByARunThatEndedGoesAndALiveRunsStays)
{
    QTemporaryDir top;
    const QString place = top.filePath(QStringLiteral("temp"));
    const QString crashed = place + QStringLiteral("/run-4000000-3");
    const QString live = place + QStringLiteral("/run-4000001-1");
    const QString users = place + QStringLiteral("/run-notes");
    for (const QString& folder : {crashed, live, users}) {
        ASSERT_TRUE(QDir().mkpath(folder));
        Write(folder + QStringLiteral("/uploadFileTemp.bin"), "bytes");
    }
    Write(place + QStringLiteral("/parameter.bin"), "the user's");
    OutsideHolder other(live);
    ASSERT_TRUE(other.holding);

    RunScratch run(place);
    ASSERT_TRUE(run.Create());
    EXPECT_FALSE(QFileInfo::exists(crashed)) << "nothing holds it: its run has ended";
    EXPECT_EQ(testsupport::ReadAll(live + QStringLiteral("/uploadFileTemp.bin")), QByteArray("bytes"));
    EXPECT_EQ(testsupport::ReadAll(users + QStringLiteral("/uploadFileTemp.bin")), QByteArray("bytes"));
    EXPECT_EQ(testsupport::ReadAll(place + QStringLiteral("/parameter.bin")), QByteArray("the user's"));

    // Once that run has ended (killed: it never removed its folder), the next run cleans up after it.
    other.End();
    RunScratch next(place);
    ASSERT_TRUE(next.Create());
    EXPECT_FALSE(QFileInfo::exists(live));
    EXPECT_TRUE(QFileInfo(run.Path()).isDir()) << "a live run of this process is not abandoned";
}

TEST(RunScratch, TheUsersCopyIsReplacedWholeOrLeftAsItWas)
{
    QTemporaryDir top;
    RunScratch run(top.filePath(QStringLiteral("temp")));
    const QString mine = run.FilePath(QStringLiteral("hexToBin.bin"));
    ASSERT_FALSE(mine.isEmpty());
    Write(mine, QByteArray(300000, '\x5a'));
    const QString user = top.filePath(QStringLiteral("temp/hexToBin.bin"));
    Write(user, "older and shorter");
    ASSERT_TRUE(RunScratch::PublishCopy(mine, user));
    EXPECT_EQ(testsupport::ReadAll(user), QByteArray(300000, '\x5a'));

    EXPECT_FALSE(RunScratch::PublishCopy(top.filePath(QStringLiteral("gone.bin")), user));
    EXPECT_FALSE(RunScratch::PublishCopy(mine, top.filePath(QStringLiteral("no/such/folder/x.bin"))));
    EXPECT_EQ(testsupport::ReadAll(user), QByteArray(300000, '\x5a'));
}

TEST(RunScratch, PathsInsideARunFolderAreKnown)
{
    const struct {
        const char* path;
        bool inside;
    } rows[] = {
        {"/app/configure/config_mcu/temp/run-12-3/uploadFileTemp.bin", true},
        {"/app/configure/config_mcu/temp/run-12-3/burn-abc/app.bin", true},
        {"/app/configure/config_mcu/temp/run-12-3/../parameter.bin", false},
        {"/app/configure/config_mcu/temp/parameter.bin", false},
        {"/app/configure/config_mcu/temp/run-12-3", false},
        {"/app/configure/config_mcu/temp/run-x-3/a.bin", false},
        {"/app/configure/config_mcu/other/run-12-3/a.bin", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(RunScratch::IsInRunFolder(QString::fromLatin1(row.path), QStringLiteral("/app/configure/config_mcu/temp")),
                  row.inside)
            << row.path;
    }
}

}  // namespace
