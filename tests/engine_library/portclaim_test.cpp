// A run's claim on its port: a second claim, in this process or another, is refused while the first
// holds; the claim ends with its holder. Other processes are played by flock(1) of util-linux on the
// claim's lock file; whether the port is free is read back with `flock -n` from outside the program.
#include "engine/library/portclaim.h"

#include "common/test_support.h"
#include "platform/burnlib.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

bool FreeForOthers(const QString& path)
{
    QProcess probe;
    probe.start(QStringLiteral("flock"), {QStringLiteral("-n"), path, QStringLiteral("true")});
    return probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

// A device COM<n> maps to: the claim is then one of the whole machine, named by the device.
class PortClaimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("EMBERVOX_COM_DIR", comDir.path().toLocal8Bit());
        for (const char* name : {"COM7", "COM8", "COM9"}) {
            QFile device(comDir.filePath(QLatin1String(name)));
            ASSERT_TRUE(device.open(QIODevice::WriteOnly));
        }
    }
    void TearDown() override { qunsetenv("EMBERVOX_COM_DIR"); }

    QTemporaryDir comDir;
};

TEST_F(PortClaimTest, ASecondClaimOnAPortInUseIsRefusedUntilTheFirstLetsGo)
{
    PortClaim first;
    PortClaim second;
    ASSERT_TRUE(first.Claim(QStringLiteral("COM7")));
    const QString lock = PortClaim::LockFilePath(QStringLiteral("COM7"));
    EXPECT_FALSE(FreeForOthers(lock)) << "the claim holds for the whole machine";
    QString refusal;
    EXPECT_FALSE(second.Claim(QStringLiteral("COM7"), &refusal));
    EXPECT_FALSE(second.Holds());
    EXPECT_EQ(refusal.toStdString(),
              "COM7 is in use by another burn of this program: a port burns one board at a time. Nothing was done; "
              "start again once that burn has ended, or choose another port.");
    EXPECT_TRUE(second.Claim(QStringLiteral("COM8"))) << "another port is free";
    EXPECT_TRUE(first.Claim(QStringLiteral("COM7"))) << "a holder claims its own port again";

    first.Release();
    EXPECT_FALSE(QFileInfo::exists(lock)) << "the lock file goes with the claim";
    EXPECT_TRUE(FreeForOthers(PortClaim::LockFilePath(QStringLiteral("COM7"))));
    EXPECT_TRUE(second.Claim(QStringLiteral("COM7")));
    EXPECT_EQ(second.Port(), QStringLiteral("COM7"));
    EXPECT_TRUE(FreeForOthers(PortClaim::LockFilePath(QStringLiteral("COM8")))) << "a claim holds one port";
}

// Two COM numbers that name one device are one port.
TEST_F(PortClaimTest, TwoNamesOfOneDeviceAreOnePort)
{
    ASSERT_TRUE(QFile::remove(comDir.filePath(QStringLiteral("COM9"))));
    ASSERT_TRUE(QFile::link(comDir.filePath(QStringLiteral("COM7")), comDir.filePath(QStringLiteral("COM9"))));
    PortClaim first;
    PortClaim second;
    ASSERT_TRUE(first.Claim(QStringLiteral("COM7")));
    EXPECT_FALSE(second.Claim(QStringLiteral("COM9")));
    EXPECT_TRUE(second.Claim(QStringLiteral("COM8")));
}

// Another process holds the port: refused, naming that process; once it has ended (killed, it never
// let go itself) the port is free.
TEST_F(PortClaimTest, APortHeldByAnotherProcessIsRefusedNamingItAndFreeOnceItHasEnded)
{
    const QString lock = PortClaim::LockFilePath(QStringLiteral("COM7"));
    QProcess holder;
    holder.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exec 9<>\"$0\"; flock 9; echo $$ > \"$0\"; exec sleep 600"), lock});
    ASSERT_TRUE(holder.waitForStarted(10000));
    ASSERT_TRUE(testsupport::WaitFor([&] { return !FreeForOthers(lock); }, 10000));
    PortClaim claim;
    QString refusal;
    EXPECT_FALSE(claim.Claim(QStringLiteral("COM7"), &refusal));
    EXPECT_TRUE(refusal.startsWith(QStringLiteral("COM7 is in use by another run of the program (process %1): ")
                                       .arg(holder.processId())))
        << refusal.toStdString();
    holder.kill();
    ASSERT_TRUE(holder.waitForFinished(10000));
    EXPECT_TRUE(claim.Claim(QStringLiteral("COM7")));
    claim.Release();
}

// Without a device behind the number (nothing of this machine reaches such a port but this process),
// the claim is this process's alone.
TEST_F(PortClaimTest, APortWithoutADeviceIsClaimedWithinThisProcess)
{
    const QString identity = platform::BurnPortIdentity(QStringLiteral("COM12"));
    EXPECT_TRUE(identity.contains(QString::number(QCoreApplication::applicationPid()))) << identity.toStdString();
    EXPECT_EQ(platform::BurnPortIdentity(QStringLiteral("COM7")),
              QStringLiteral("device:") + QFileInfo(comDir.filePath(QStringLiteral("COM7"))).canonicalFilePath());
    PortClaim first;
    PortClaim second;
    ASSERT_TRUE(first.Claim(QStringLiteral("COM12")));
    EXPECT_FALSE(second.Claim(QStringLiteral("COM12")));
}

}  // namespace
