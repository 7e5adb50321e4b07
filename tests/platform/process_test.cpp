// The process seam: a child leads a process group of its own, one kill ends it with everything it
// started, the kill never reaches our own group, and the running programs are read from /proc with
// names the kernel cut short made whole again.
#include "platform/process.h"
#include "platform/processlinux.h"

#include "common/test_support.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using platform::LinuxProcessControl;
using platform::RunningProcess;

TEST(ProcessGroups, AChildAndWhatItStartedEndWithOneKill)
{
    platform::GroupProcess shell;
    // The shell starts two sleepers and waits: three processes in the child's group.
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("sleep 30 & sleep 30 & wait")});
    ASSERT_TRUE(shell.waitForStarted(5000));
    const qint64 group = shell.processId();
    ASSERT_TRUE(testsupport::WaitFor([&] { return platform::GroupMembers(group).size() == 3; }, 5000))
        << platform::GroupMembers(group).size();
    EXPECT_NE(group, static_cast<qint64>(::getpgrp()));

    EXPECT_TRUE(platform::ProcessControl().KillGroup(group));
    EXPECT_TRUE(shell.waitForFinished(5000));
    EXPECT_EQ(shell.exitStatus(), QProcess::CrashExit);
    EXPECT_TRUE(testsupport::WaitFor([&] { return platform::GroupMembers(group).isEmpty(); }, 5000));
}

TEST(ProcessGroups, KillsThatCouldReachOtherProcessesAreRefused)
{
    for (const qint64 group : {qint64(0), qint64(1), qint64(-1), qint64(-5), static_cast<qint64>(::getpgrp())}) {
        EXPECT_FALSE(platform::ProcessControl().KillGroup(group)) << group;
    }
}

TEST(RunningPrograms, OurOwnProgramIsListedWhateverTheCase)
{
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    EXPECT_TRUE(platform::RunningProgramNames().contains(self)) << self.toStdString();
    EXPECT_TRUE(platform::IsProgramRunning(self.toUpper()));
    EXPECT_FALSE(platform::IsProgramRunning(QStringLiteral("no-such-program-here.exe")));
    bool found = false;
    for (const RunningProcess& p : platform::ProcessControl().RunningProcesses()) {
        if (p.pid == QCoreApplication::applicationPid()) {
            found = true;
            EXPECT_EQ(p.groupId, static_cast<qint64>(::getpgrp()));
        }
    }
    EXPECT_TRUE(found);
}

TEST(RunningPrograms, StatLinesAndNamesCutByTheKernel)
{
    RunningProcess p;
    ASSERT_TRUE(LinuxProcessControl::ParseStatLine("4242 (tftpd32.exe) S 1 4240 4240 0 -1", p));
    EXPECT_EQ(p.pid, 4242);
    EXPECT_EQ(p.groupId, 4240);
    EXPECT_EQ(p.name, QStringLiteral("tftpd32.exe"));
    // A name may hold blanks and parentheses; it ends at the last ')'.
    ASSERT_TRUE(LinuxProcessControl::ParseStatLine("77 (a) b (c)) R 1 70 70 0", p));
    EXPECT_EQ(p.name, QStringLiteral("a) b (c)"));
    EXPECT_EQ(p.groupId, 70);
    // Ended processes waiting to be reaped and broken lines are not running programs.
    EXPECT_FALSE(LinuxProcessControl::ParseStatLine("78 (gone) Z 1 70 70 0", p));
    EXPECT_FALSE(LinuxProcessControl::ParseStatLine("", p));
    EXPECT_FALSE(LinuxProcessControl::ParseStatLine("x (y) S 1 2 3", p));
    EXPECT_FALSE(LinuxProcessControl::ParseStatLine("9 (y) S", p));

    const QString cut = QStringLiteral("network_upgrad");  // 14: not cut
    EXPECT_EQ(LinuxProcessControl::ProgramName(cut, QByteArray("/opt/x/other\0", 13)), cut);
    const QString cut15 = QStringLiteral("network_upgrade");
    EXPECT_EQ(LinuxProcessControl::ProgramName(cut15, QByteArray("/opt/x/network_upgrade_tool\0-v\0", 31)),
              QStringLiteral("network_upgrade_tool"));
    EXPECT_EQ(LinuxProcessControl::ProgramName(cut15, QByteArray("C:\\tools\\network_upgrade_tool.exe\0", 34)),
              QStringLiteral("network_upgrade_tool.exe"));
    EXPECT_EQ(LinuxProcessControl::ProgramName(cut15, QByteArray("/usr/bin/python3\0", 17)), cut15);
    EXPECT_EQ(LinuxProcessControl::ProgramName(cut15, QByteArray()), cut15);
}

// A recording service stands in for the system's; names are listed once each.
TEST(RunningPrograms, AnInjectedServiceIsUsedAndNamesAreListedOnce)
{
    struct Fake : platform::IProcessControl {
        bool KillGroup(qint64 groupId) override
        {
            killed.append(groupId);
            return true;
        }
        QList<RunningProcess> RunningProcesses() override
        {
            return {{10, 10, QStringLiteral("tftpd32.exe")}, {11, 10, QStringLiteral("tftpd32.exe")},
                    {12, 12, QStringLiteral("sh")}};
        }
        QList<qint64> killed;
    } fake;
    platform::SetProcessControl(&fake);
    EXPECT_EQ(platform::RunningProgramNames(), (QStringList{QStringLiteral("tftpd32.exe"), QStringLiteral("sh")}));
    EXPECT_TRUE(platform::IsProgramRunning(QStringLiteral("TFTPD32.EXE")));
    EXPECT_EQ(platform::GroupMembers(10), (QList<qint64>{10, 11}));
    EXPECT_TRUE(platform::ProcessControl().KillGroup(12));
    platform::SetProcessControl(nullptr);
    EXPECT_EQ(fake.killed, (QList<qint64>{12}));
    EXPECT_FALSE(platform::IsProgramRunning(QStringLiteral("tftpd32.exe")));
}

}  // namespace
