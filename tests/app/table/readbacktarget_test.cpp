// What a read-back (-export -target:) does with a target that already exists, in every family whose
// command line reads back (Wi-Fi, after its burn; the serial library; MCU). Each row is one real run
// against the family's simulated board (faultrun.h sets up the board and the arguments); the row then
// puts its own kind of target in place of the usual file before the program starts. The verdict is
// the row's own:
// - a device or a pipe is written in place and stays what it was (a node of the same kind and number,
//   a link to the same place); a device that refuses the data (the full device) fails the run with the
//   system's reason and the failure block;
// - a regular file (also one behind a link) gets the flash range and keeps its mode and its link;
// - a read-only file is refused before any board is touched, kept as it was, with the reason and the
//   parameter-error block.
#include "faultrun.h"

#include "common/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

using faulttable::FaultRow;
using faulttable::Job;
using namespace familyrun;

constexpr int kBoundMs = 30000;
const QByteArray kOld("the old target\n");
const QByteArray kNoSpace("No space left on device");

enum class Target {
    RegularFile,      // a file of mode 0640
    LinkToFile,       // a symbolic link to a file beside it
    ReadOnlyFile,     // a file of mode 0444
    Pipe,             // a FIFO the test reads from
    PipeWithoutReader,
    LinkToFullDevice,  // a symbolic link to /dev/full: every write fails with ENOSPC
    NullDeviceNode,    // a copy of the null device, made with mknod
    FullDeviceNode,    // a copy of the full device, made with mknod
};

const char* TargetName(Target target)
{
    switch (target) {
    case Target::RegularFile: return "a file of mode 0640";
    case Target::LinkToFile: return "a link to a file";
    case Target::ReadOnlyFile: return "a read-only file";
    case Target::Pipe: return "a pipe with a reader";
    case Target::PipeWithoutReader: return "a pipe without a reader";
    case Target::LinkToFullDevice: return "a link to /dev/full";
    case Target::NullDeviceNode: return "a null device node";
    case Target::FullDeviceNode: return "a full device node";
    }
    return "";
}

// Where each family's read-back range lies in its flash mirror (as faultrun.cpp asks for it).
struct Range {
    QString mirror;
    qint64 offset;
    qint64 length;
};

Range RangeOf(const QString& family)
{
    if (family == QLatin1String("wifi")) {
        return {QStringLiteral("flash.bin"), 0x10000, 20000};
    }
    if (family == QLatin1String("serlib")) {
        return {QStringLiteral("board.flash"), 0x20000, 0x3000};
    }
    return {QStringLiteral("mcu.flash"), 0x20000, 0x3000};
}

struct NodeState {
    bool exists = false;
    mode_t type = 0;
    dev_t device = 0;
    mode_t permissions = 0;
};

NodeState StateOf(const QString& path, bool followLinks)
{
    struct stat st {};
    const QByteArray name = QFile::encodeName(path);
    NodeState state;
    if ((followLinks ? ::stat(name.constData(), &st) : ::lstat(name.constData(), &st)) == 0) {
        state = {true, static_cast<mode_t>(st.st_mode & S_IFMT), st.st_rdev, static_cast<mode_t>(st.st_mode & 07777)};
    }
    return state;
}

// True when this process may make device nodes (root, without a rule against it).
bool CanMakeDeviceNodes()
{
    QTemporaryDir dir;
    const QByteArray node = QFile::encodeName(dir.filePath(QStringLiteral("probe")));
    return ::mknod(node.constData(), S_IFCHR | 0666, makedev(1, 3)) == 0;
}

class ReadBackTargetRun : public faulttable::FaultRun {
public:
    ReadBackTargetRun(const char* family, Target target)
        : FaultRun(FaultRow{family, TargetName(target), "read-back", QString(), Job::ReadBack, 0, kBoundMs}),
          family_(QLatin1String(family)), target_(target)
    {
    }

    bool Start() override
    {
        if (!Prepare()) {
            return false;
        }
        if (!PlaceTarget()) {
            ADD_FAILURE() << Label().toStdString() << ": the target cannot be made";
            return false;
        }
        Launch(args_, env_);
        return true;
    }

    QString Label() const override
    {
        return QStringLiteral("%1 read-back into %2").arg(family_, QLatin1String(TargetName(target_)));
    }

    QString Verdict() override
    {
        const QByteArray out = program.readAll();
        QStringList problems = OutcomeProblems(out);
        problems += TargetProblems();
        if (!LeftOvers().isEmpty()) {
            problems.append(QStringLiteral("left behind: %1").arg(LeftOvers().join(QStringLiteral(", "))));
        }
        if (problems.isEmpty()) {
            return QString();
        }
        return problems.join(QStringLiteral("; ")) + QStringLiteral("\n") + QString::fromUtf8(out.right(3000));
    }

    ~ReadBackTargetRun() override
    {
        if (pipeReader_ >= 0) {
            ::close(pipeReader_);
        }
    }

private:
    QString TargetPath() const { return Path(QStringLiteral("read.bin")); }
    QString LinkedFile() const { return Path(QStringLiteral("linked.bin")); }

    // The kinds that cannot take the data: the run fails with the reason.
    bool Fails() const
    {
        return target_ == Target::PipeWithoutReader || target_ == Target::LinkToFullDevice ||
               target_ == Target::FullDeviceNode;
    }

    bool PlaceTarget()
    {
        const QString target = TargetPath();
        QFile::remove(target);
        const QByteArray name = QFile::encodeName(target);
        switch (target_) {
        case Target::RegularFile:
            WriteFile(target, kOld);
            return QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        case Target::LinkToFile:
            WriteFile(LinkedFile(), kOld);
            return QFile::link(QStringLiteral("linked.bin"), target);
        case Target::ReadOnlyFile:
            WriteFile(target, kOld);
            return QFile::setPermissions(target, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        case Target::Pipe:
            // Held open without waiting for a writer; the range fits the pipe's buffer, so the program
            // never waits for the test to read.
            if (::mkfifo(name.constData(), 0644) != 0) {
                return false;
            }
            pipeReader_ = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            return pipeReader_ >= 0;
        case Target::PipeWithoutReader: return ::mkfifo(name.constData(), 0644) == 0;
        case Target::LinkToFullDevice: return QFile::link(QStringLiteral("/dev/full"), target);
        case Target::NullDeviceNode: return ::mknod(name.constData(), S_IFCHR | 0666, makedev(1, 3)) == 0;
        case Target::FullDeviceNode: return ::mknod(name.constData(), S_IFCHR | 0666, makedev(1, 7)) == 0;
        }
        return false;
    }

    QStringList OutcomeProblems(const QByteArray& out) const
    {
        QStringList problems;
        const int successes = out.count(kSuccessText);
        const int failures = out.count(kFailureText);
        const int parameters = out.count(kParameterText);
        if (target_ == Target::ReadOnlyFile) {
            if (Status() != 240 || parameters != 1 || successes + failures != 0) {
                problems.append(QStringLiteral("status %1 with %2 success, %3 failure, %4 parameter blocks; a "
                                               "refusal before the board has 240 and the parameter block")
                                    .arg(Status())
                                    .arg(successes)
                                    .arg(failures)
                                    .arg(parameters));
            }
            const QByteArray reason = (TargetPath() + QStringLiteral(" is read-only: ")).toUtf8();
            if (!out.contains(reason)) {
                problems.append(QStringLiteral("the reason (\"%1\") is not given").arg(QString::fromUtf8(reason)));
            }
            return problems;
        }
        const bool wanted = Fails() ? (Status() != 0 && failures == 1 && successes + parameters == 0)
                                    : (Status() == 0 && successes == 1 && failures + parameters == 0);
        if (!wanted) {
            problems.append(QStringLiteral("status %1 with %2 success, %3 failure, %4 parameter blocks; the run "
                                           "should %5")
                                .arg(Status())
                                .arg(successes)
                                .arg(failures)
                                .arg(parameters)
                                .arg(Fails() ? QStringLiteral("fail") : QStringLiteral("pass")));
        }
        const QByteArray reason = target_ == Target::PipeWithoutReader ? QByteArray("nothing reads from it")
                                                                       : kNoSpace;
        if (Fails() && !out.contains(reason)) {
            problems.append(QStringLiteral("the reason (\"%1\") is not given").arg(QString::fromUtf8(reason)));
        }
        return problems;
    }

    QStringList TargetProblems()
    {
        const Range range = RangeOf(family_);
        const QString mirror = Path(range.mirror);
        const QString target = TargetPath();
        const NodeState node = StateOf(target, false);
        QStringList problems;
        const auto expectNode = [&](mode_t type, dev_t device, const char* what) {
            if (!node.exists || node.type != type || (type == S_IFCHR && node.device != device)) {
                problems.append(QStringLiteral("the target is no longer %1").arg(QLatin1String(what)));
            }
        };
        switch (target_) {
        case Target::RegularFile:
            expectNode(S_IFREG, 0, "a regular file");
            if (node.permissions != 0640) {
                problems.append(QStringLiteral("the target's mode is %1, not 640").arg(node.permissions, 0, 8));
            }
            if (!programrun::SameBytesAt(target, mirror, range.offset, range.length) ||
                QFileInfo(target).size() != range.length) {
                problems.append(QStringLiteral("the target is not the flash range"));
            }
            break;
        case Target::LinkToFile:
            expectNode(S_IFLNK, 0, "a link");
            if (QFileInfo(target).symLinkTarget() != QFileInfo(LinkedFile()).absoluteFilePath()) {
                problems.append(QStringLiteral("the link points elsewhere"));
            }
            if (!programrun::SameBytesAt(LinkedFile(), mirror, range.offset, range.length) ||
                QFileInfo(LinkedFile()).size() != range.length) {
                problems.append(QStringLiteral("the linked file is not the flash range"));
            }
            break;
        case Target::ReadOnlyFile:
            expectNode(S_IFREG, 0, "a regular file");
            if (node.permissions != 0444 || testsupport::ReadAll(target) != kOld) {
                problems.append(QStringLiteral("the read-only target was changed (mode %1)").arg(node.permissions, 0, 8));
            }
            if (family_ == QLatin1String("wifi") &&
                programrun::SameBytesAt(Path(QStringLiteral("app.bin")), mirror, 0x10000, 20000)) {
                problems.append(QStringLiteral("the board was burnt before the target was refused"));
            }
            break;
        case Target::Pipe: {
            expectNode(S_IFIFO, 0, "a pipe");
            QByteArray read;
            char buffer[4096];
            for (ssize_t got = 0; (got = ::read(pipeReader_, buffer, sizeof buffer)) > 0;) {
                read.append(buffer, static_cast<int>(got));
            }
            if (read != testsupport::ReadAll(mirror).mid(static_cast<int>(range.offset), static_cast<int>(range.length))) {
                problems.append(QStringLiteral("the pipe carried %1 bytes, not the flash range").arg(read.size()));
            }
            break;
        }
        case Target::PipeWithoutReader: expectNode(S_IFIFO, 0, "a pipe"); break;
        case Target::LinkToFullDevice: {
            expectNode(S_IFLNK, 0, "a link");
            const NodeState full = StateOf(QStringLiteral("/dev/full"), false);
            if (!full.exists || full.type != S_IFCHR || full.device != makedev(1, 7)) {
                problems.append(QStringLiteral("/dev/full is no longer the full device"));
            }
            break;
        }
        case Target::NullDeviceNode: expectNode(S_IFCHR, makedev(1, 3), "the null device"); break;
        case Target::FullDeviceNode: expectNode(S_IFCHR, makedev(1, 7), "the full device"); break;
        }
        return problems;
    }

    // Temporary files of the read-back left in the run's folder.
    QStringList LeftOvers() const
    {
        QStringList left;
        for (const QString& name : QDir(work_.path()).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            if (name.endsWith(QLatin1String(".part")) || name.startsWith(QLatin1String(".read.bin"))) {
                left.append(name);
            }
        }
        return left;
    }

    QString family_;
    Target target_;
    int pipeReader_ = -1;
};

void RunRows(const QList<Target>& targets)
{
    std::vector<std::unique_ptr<programrun::TableRun>> runs;
    for (const char* family : {"wifi", "serlib", "mcu"}) {
        for (const Target target : targets) {
            runs.push_back(std::make_unique<ReadBackTargetRun>(family, target));
        }
    }
    programrun::RunTable(runs, faulttable::kParallelRuns);
}

TEST(ReadBackTargetTable, AnExistingTargetStaysWhatItIsAndItsWriteErrorsFailTheRun)
{
    RunRows({Target::RegularFile, Target::LinkToFile, Target::ReadOnlyFile, Target::Pipe, Target::PipeWithoutReader,
             Target::LinkToFullDevice});
}

// Copies of the null and the full device, as a user reading back as root might name them.
TEST(ReadBackTargetTable, ADeviceNodeIsWrittenInPlaceAndNeverReplaced)
{
    if (!CanMakeDeviceNodes()) {
        GTEST_SKIP() << "device nodes cannot be made here (not root): the pipe and /dev/full rows stand for them";
    }
    RunRows({Target::NullDeviceNode, Target::FullDeviceNode});
}

}  // namespace
