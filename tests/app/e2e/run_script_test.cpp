// README command 1 for every family against this build: `scripts/run --family NAME --cli` builds
// nothing (EMBERVOX_BUILD_DIR names this build), burns the family's simulated board from the command
// line and checks the exit status and the flash mirror itself; it must say so and exit 0.
#include "common/test_support.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

constexpr int kRunLimitMs = 120000;

TEST(RunScript, EveryFamilyBurnsItsSimulatedBoardFromTheCommandLine)
{
    const QStringList families{QStringLiteral("wifi"), QStringLiteral("serlib"), QStringLiteral("netboot"),
                               QStringLiteral("mcu"),  QStringLiteral("dfu"),    QStringLiteral("comdfu"),
                               QStringLiteral("jlink"), QStringLiteral("sle")};
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("EMBERVOX_BUILD_DIR"), QStringLiteral(EMBERVOX_BUILD_DIR));
    for (const QString& name : {QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY")}) {
        env.remove(name);
    }
    // Four at a time: each family's board is its own, in a scratch folder of its own.
    std::vector<std::unique_ptr<QProcess>> runs;
    for (int i = 0; i < families.size(); ++i) {
        runs.push_back(std::make_unique<QProcess>());
        runs.back()->setProcessEnvironment(env);
        runs.back()->setProcessChannelMode(QProcess::MergedChannels);
    }
    for (size_t first = 0; first < runs.size(); first += 4) {
        const size_t end = std::min(first + 4, runs.size());
        for (size_t i = first; i < end; ++i) {
            runs[i]->start(testsupport::SourcePath(QStringLiteral("scripts/run")),
                           {QStringLiteral("--family"), families[static_cast<int>(i)], QStringLiteral("--cli")});
        }
        for (size_t i = first; i < end; ++i) {
            QProcess& run = *runs[i];
            const std::string family = families[static_cast<int>(i)].toStdString();
            if (!run.waitForFinished(kRunLimitMs)) {
                run.kill();
                run.waitForFinished(3000);
                ADD_FAILURE() << family << ": scripts/run did not end";
                continue;
            }
            const QByteArray out = run.readAll();
            EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << family;
            EXPECT_EQ(run.exitCode(), 0) << family << "\n" << out.constData();
            EXPECT_TRUE(out.contains("== Exit status 0\n")) << family << "\n" << out.constData();
            EXPECT_TRUE(out.contains("== The simulated board holds the burnt images.\n")) << family << "\n"
                                                                                         << out.constData();
            EXPECT_FALSE(out.contains("DIFFERS")) << family;
        }
    }
}

}  // namespace
