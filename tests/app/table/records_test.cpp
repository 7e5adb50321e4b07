// Burn records that cannot be written, on the command line of every family that records its burns: the
// program's optLog/ is a file, a folder it may not write, or the disk is full (the file size limit of
// the program's process stands for it: a write past it fails part way, as on a full disk), or the
// program's own folder is read-only, so that optLog/ cannot be made. Each row is
// one real run against the family's simulated board (faultrun.h), judged as the fault table judges it
// (the status is the burn's, one outcome block and it is the last word, the images it says written are
// in flash) and, beyond that: the console says once that the record could not be written, naming the
// file and the reason, before the outcome block; and no record file, empty or partial, is left.
#include "faultrun.h"

#include "common/test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using faulttable::FaultRow;
using faulttable::Job;

enum class Trouble {
    FileInTheWay,    // a file named optLog where the folder goes
    ReadOnlyFolder,  // the folder may be read but not written
    FullDisk,        // no space for the record
    ReadOnlyApp,     // the program's folder is read-only: optLog/ (and J-Link's work folder) cannot be made
};

// The runs are short: the families' boards answer at once.
constexpr int kBoundMs = 30000;
// The file size the program may write up to in a full-disk row: room for the serial port's lock file,
// less than one record.
constexpr int kSpaceLeft = 200;

QString ShellQuoted(const QString& text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// What runs the program with `folder` read-only: a read-only mount of it in a mount namespace of the
// program's own where the machine allows one (the folder then refuses as a read-only file system
// does), else the folder without write permission, which the superuser respects only without its
// override powers.
QStringList ReadOnlyLauncher(const QString& folder)
{
    const QString mount =
        QStringLiteral("mount --bind %1 %1 && mount -o remount,bind,ro %1 %1").arg(ShellQuoted(folder));
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("/bin/sh"), QStringLiteral("-c"), mount});
    if (probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0) {
        return {QStringLiteral("unshare"), QStringLiteral("-m"), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                mount + QStringLiteral(" && exec \"$0\" \"$@\"")};
    }
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup);
    if (::geteuid() == 0) {
        return {QStringLiteral("setpriv"), QStringLiteral("--bounding-set"),
                QStringLiteral("-dac_override,-dac_read_search,-fowner"), QStringLiteral("--")};
    }
    return {};
}

// The reason mkdir itself gives for `folder` when run as the program is (coreutils' mkdir: its last
// words are the system's text for the error); empty, with a failure, when it makes the folder.
QString MkdirReason(const QStringList& launcher, const QString& folder, const QProcessEnvironment& env)
{
    QProcess mkdir;
    mkdir.setProcessEnvironment(env);
    const QStringList command = launcher + QStringList{QStringLiteral("mkdir"), folder};
    mkdir.start(command.first(), command.mid(1));
    if (!mkdir.waitForFinished(10000) || mkdir.exitCode() == 0) {
        ADD_FAILURE() << "mkdir " << folder.toStdString() << " did not fail: the folder is not read-only";
        QDir(folder).removeRecursively();
        return QString();
    }
    const QString said = QString::fromLocal8Bit(mkdir.readAllStandardError()).trimmed();
    return said.mid(said.lastIndexOf(QStringLiteral(": ")) + 2);
}

class RecordRun : public faulttable::FaultRun {
public:
    RecordRun(const FaultRow& row, Trouble trouble)
        : FaultRun(row), trouble_(trouble), jlink_(qstrcmp(row.family, "jlink") == 0)
    {
    }

    bool Start() override
    {
        const QString folder = app_ + QStringLiteral("/optLog");
        switch (trouble_) {
        case Trouble::FileInTheWay:
            familyrun::WriteFile(folder, kInTheWay);
            break;
        case Trouble::ReadOnlyFolder:
            QDir().mkpath(folder);
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup);
            // The superuser writes into any folder: the program runs without that power.
            if (::geteuid() == 0) {
                SetLauncher({QStringLiteral("setpriv"), QStringLiteral("--bounding-set"),
                             QStringLiteral("-dac_override,-dac_read_search,-fowner"), QStringLiteral("--")});
            }
            break;
        case Trouble::FullDisk:
            // The signal a write past the limit raises is ignored, as a program on a full disk gets none.
            SetLauncher({QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                         QStringLiteral("trap '' XFSZ; exec prlimit --fsize=%1 -- \"$0\" \"$@\"").arg(kSpaceLeft)});
            break;
        case Trouble::ReadOnlyApp: {
            // Read-only once the row's settings are in it.
            if (!Prepare()) {
                return false;
            }
            const QStringList launcher = ReadOnlyLauncher(app_);
            SetLauncher(launcher);
            mkdirReason_ = MkdirReason(launcher, app_ + QStringLiteral("/optLog"), env_);
            Launch(args_, env_);
            return true;
        }
        }
        return FaultRun::Start();
    }

    ~RecordRun() override
    {
        // The temporary folder must be able to remove what is inside.
        for (const QString& folder : {app_, app_ + QStringLiteral("/optLog")}) {
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    }

protected:
    QStringList MoreProblems(const QByteArray& out) const override
    {
        QStringList problems;
        // A folder that cannot be made is named as such, with the reason mkdir itself met.
        const QString reason = trouble_ == Trouble::FileInTheWay     ? QStringLiteral("Not a directory")
                               : trouble_ == Trouble::ReadOnlyFolder ? QStringLiteral("Permission denied")
                               : trouble_ == Trouble::ReadOnlyApp
                                   ? QStringLiteral("its folder cannot be made: ") + mkdirReason_
                                   : QStringLiteral("File too large");
        const QRegularExpression said(QStringLiteral("Cannot write the burn record to %1/optLog_\\d{14}\\.txt: %2\\.\n")
                                          .arg(QRegularExpression::escape(app_ + QStringLiteral("/optLog")),
                                               QRegularExpression::escape(reason)));
        const QString text = QString::fromUtf8(out);
        const int times = static_cast<int>(text.count(said));
        if (times != 1) {
            problems.append(QStringLiteral("the console says %1 times that the record could not be written "
                                           "(with the file and \"%2\"); once is right")
                                .arg(times)
                                .arg(reason));
        }
        if (jlink_ && trouble_ == Trouble::ReadOnlyApp) {
            const QString said = QStringLiteral("The J-Link work folder %1/tempFileJlink cannot be made: %2\n")
                                     .arg(app_, mkdirReason_);
            if (!text.contains(said)) {
                problems.append(QStringLiteral("the console does not say: ") + said.trimmed());
            }
        }
        const QString folder = app_ + QStringLiteral("/optLog");
        if (trouble_ == Trouble::FileInTheWay) {
            if (testsupport::ReadAll(folder) != kInTheWay) {
                problems.append(QStringLiteral("the file in the folder's place was changed"));
            }
        } else if (const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden); !left.isEmpty()) {
            problems.append(QStringLiteral("a record file was left: %1 (%2 bytes)")
                                .arg(left.first())
                                .arg(QFileInfo(folder + QLatin1Char('/') + left.first()).size()));
        }
        return problems;
    }

private:
    inline static const QByteArray kInTheWay = "not the record folder\n";
    Trouble trouble_;
    bool jlink_;
    QString mkdirReason_;
};

struct RecordRow {
    FaultRow run;
    Trouble trouble;
};

TEST(RecordTable, ARecordThatCannotBeWrittenIsSaidAndTheStatusStaysTheBurns)
{
    const std::vector<RecordRow> rows = {
        {{"wifi", "record", "file in the way", QString(), Job::Burn, 0, kBoundMs}, Trouble::FileInTheWay},
        {{"wifi", "record", "read-only folder", QString(), Job::Burn, 0, kBoundMs}, Trouble::ReadOnlyFolder},
        {{"wifi", "record", "full disk", QString(), Job::Burn, 0, kBoundMs}, Trouble::FullDisk},
        // A failed burn's record: its status is the failure's (the connect time-out shortened).
        {{"wifi", "refused", "connect", QStringLiteral("refuse@hs"), Job::Burn, 1, 2000, 0,
          {QStringLiteral("-timeout:2000")}},
         Trouble::ReadOnlyFolder},
        {{"netboot", "record", "file in the way", QString(), Job::Burn, 0, kBoundMs}, Trouble::FileInTheWay},
        {{"dfu", "record", "read-only folder", QString(), Job::Burn, 0, kBoundMs}, Trouble::ReadOnlyFolder},
        {{"comdfu", "record", "file in the way", QString(), Job::Burn, 0, kBoundMs}, Trouble::FileInTheWay},
        {{"jlink", "record", "read-only folder", QString(), Job::Burn, 0, kBoundMs}, Trouble::ReadOnlyFolder},
        {{"sle", "record", "file in the way", QString(), Job::Burn, 0, kBoundMs}, Trouble::FileInTheWay},
        {{"sle", "record", "read-only folder", QString(), Job::Burn, 0, kBoundMs}, Trouble::ReadOnlyFolder},
        // The program's folder read-only: the burn passes without its record; J-Link's commander reads
        // its images from copies it cannot make there, so its burn fails (51) before the board.
        {{"wifi", "record", "read-only program folder", QString(), Job::Burn, 0, kBoundMs}, Trouble::ReadOnlyApp},
        {{"dfu", "record", "read-only program folder", QString(), Job::Burn, 0, kBoundMs}, Trouble::ReadOnlyApp},
        {{"jlink", "record", "read-only program folder", QString(), Job::Burn, 51, kBoundMs}, Trouble::ReadOnlyApp},
    };
    std::vector<std::unique_ptr<programrun::TableRun>> runs;
    for (const RecordRow& row : rows) {
        runs.push_back(std::make_unique<RecordRun>(row.run, row.trouble));
    }
    programrun::RunTable(runs, 4);
}

}  // namespace
