#include "programrun.h"

#include "common/test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

namespace programrun {

void CopyTree(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + source.mid(from.size());
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::remove(target);
        EXPECT_TRUE(QFile::copy(source, target)) << source.toStdString();
    }
}

void CopyShippedConfiguration(const QString& appDir)
{
    CopyTree(testsupport::SourcePath(QStringLiteral("configure")), appDir + QStringLiteral("/configure"));
}

QProcessEnvironment Environment(const QString& appDir, const QString& comDir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("EMBERVOX_APP_DIR"), appDir);
    env.insert(QStringLiteral("EMBERVOX_COM_DIR"), comDir);
    for (const QString& name :
         {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY")}) {
        env.remove(name);
    }
    return env;
}

Outcome Run(const QStringList& args, const QProcessEnvironment& env, int timeoutMs)
{
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(EMBERVOX_EXECUTABLE), args);
    Outcome outcome;
    outcome.finished = program.waitForFinished(timeoutMs);
    if (!outcome.finished) {
        program.kill();
        program.waitForFinished(2000);
        ADD_FAILURE() << "the program did not end: " << args.join(QLatin1Char(' ')).toStdString();
    } else {
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        outcome.status = program.exitCode();
    }
    outcome.out = program.readAllStandardOutput();
    outcome.err = program.readAllStandardError();
    return outcome;
}

}  // namespace programrun
