// Image files too large for the program, on the command line of every family: from 2 GiB up to below
// the 4 GiB that README refuses by a rule of its own. The program holds a file it burns whole in
// memory, so it cannot take them; it must say so before the board is touched, not fail part way
// through a read with no reason. The file the run names with -bin: (a package, or the MCU's plain
// image) is grown to the row's size as a sparse file: no disk or memory is spent. Each row is one real
// run against its family's simulated board (faultrun.h); it must end with status 240, the reason
// naming the file once, the file-error block as its only outcome and last word, and every file of the
// board (flash mirrors, journals) as it was before the run.
#include "faultrun.h"

#include "common/test_support.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using faulttable::FaultRow;
using faulttable::Job;

constexpr int kRefused = 240;
// Refused before the board: no time-out runs.
constexpr int kBoundMs = 0;
constexpr qint64 kTwoGiB = 0x80000000LL;
constexpr qint64 kJustUnderFourGiB = 0xFFFFFFFFLL;

class TooLargeRun : public faulttable::FaultRun {
public:
    TooLargeRun(const FaultRow& row, qint64 size) : FaultRun(row), size_(size) {}

    bool Start() override
    {
        if (!Prepare()) {
            return false;
        }
        for (const QString& arg : qAsConst(args_)) {
            if (arg.startsWith(QLatin1String("-bin:"))) {
                file_ = arg.mid(5);
            }
        }
        QFile file(file_);
        if (file_.isEmpty() || !file.open(QIODevice::ReadWrite) || !file.resize(size_)) {
            ADD_FAILURE() << Label().toStdString() << ": cannot grow the -bin: file " << file_.toStdString();
            return false;
        }
        file.close();
        before_ = BoardFiles();
        Launch(args_, env_);
        return true;
    }

    QString Label() const override
    {
        return FaultRun::Label() + QStringLiteral(", %1 bytes").arg(size_);
    }

    QString Verdict() override
    {
        const QByteArray out = program.readAll();
        QStringList problems;
        if (Status() != kRefused) {
            problems.append(QStringLiteral("exit status %1, not %2").arg(Status()).arg(kRefused));
        }
        const QString text = QString::fromUtf8(out);
        const QString said = QStringLiteral("%1 is too large to burn: it has %2 bytes")
                                 .arg(QFileInfo(file_).fileName())
                                 .arg(size_);
        // The reason on a line of its own (the console's copy of the warning box aside).
        const QRegularExpression line(QStringLiteral("(^|\n)%1").arg(QRegularExpression::escape(said)));
        if (const int times = static_cast<int>(text.count(line)); times != 1) {
            problems.append(QStringLiteral("\"%1\" begins %2 lines; one is right").arg(said).arg(times));
        }
        // The file-error block, alone and last: nothing printed after it.
        const QRegularExpression last(QStringLiteral("={54}\n+%1\n+={54}\n*$")
                                          .arg(QRegularExpression::escape(QString::fromUtf8(familyrun::kFileErrorText))));
        const int outcomes = out.count(familyrun::kSuccessText) + out.count(familyrun::kSleSuccessText) +
                             out.count(familyrun::kFailureText) + out.count(familyrun::kParameterText) +
                             out.count(familyrun::kFileErrorText);
        if (outcomes != 1 || !last.match(text).hasMatch()) {
            problems.append(QStringLiteral("the file-error block is not the one outcome and the last word"));
        }
        const QMap<QString, QByteArray> after = BoardFiles();
        for (auto it = after.cbegin(); it != after.cend(); ++it) {
            if (before_.value(it.key()) != it.value() && !MadeAtStart(Path(it.key()))) {
                problems.append(QStringLiteral("the board's %1 changed").arg(it.key()));
            }
        }
        if (problems.isEmpty()) {
            return QString();
        }
        return problems.join(QStringLiteral("; ")) + QStringLiteral("\n") + text.right(3000);
    }

private:
    // A board file the simulated bench makes as the program starts, before any run could touch its board:
    // an erased flash mirror, or a journal of nothing but the start (the program registering with the
    // simulated library, a USB board powered on).
    static bool MadeAtStart(const QString& path)
    {
        const QByteArray bytes = testsupport::ReadAll(path);
        if (!path.endsWith(QLatin1String(".jsonl"))) {
            return !bytes.isEmpty() && bytes.count('\xFF') == bytes.size();
        }
        for (const QByteArray& entry : bytes.split('\n')) {
            if (!entry.isEmpty() && !entry.contains("\"event\":\"RegisterCallback\"") &&
                !(entry.contains("\"event\":\"mode\"") && entry.contains("\"why\":\"power on\""))) {
                return false;
            }
        }
        return true;
    }

    // The files of the row's folder (the board's flash mirrors and journals, the J-Link commander's state,
    // the run's inputs) by their path in it, with a digest of their bytes; the grown file, the program's folder and
    // the COM folder are left out.
    QMap<QString, QByteArray> BoardFiles() const
    {
        QMap<QString, QByteArray> files;
        QDirIterator it(work_.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path == file_ || path.startsWith(app_ + QLatin1Char('/')) || path.startsWith(com_ + QLatin1Char('/'))) {
                continue;
            }
            files.insert(path.mid(work_.path().size() + 1),
                         QCryptographicHash::hash(testsupport::ReadAll(path), QCryptographicHash::Sha256));
        }
        return files;
    }

    qint64 size_;
    QString file_;
    QMap<QString, QByteArray> before_;
};

TEST(TooLargeTable, AnImageFileTooLargeForTheProgramIsRefusedBeforeTheBoardInEveryFamily)
{
    struct Row {
        FaultRow run;
        qint64 size;
    };
    const std::vector<Row> rows = {
        {{"wifi", "too large", "file", QString(), Job::Burn, kRefused, kBoundMs}, kTwoGiB},
        {{"serlib", "too large", "file", QString(), Job::Burn, kRefused, kBoundMs}, kTwoGiB},
        {{"netboot", "too large", "file", QString(), Job::Burn, kRefused, kBoundMs}, kJustUnderFourGiB},
        {{"mcu", "too large", "file", QString(), Job::Burn, kRefused, kBoundMs}, kTwoGiB},
        {{"dfu", "too large", "file", QString(), Job::Burn, kRefused, kBoundMs}, kTwoGiB},
        {{"comdfu", "too large", "file", QString(), Job::Burn, kRefused, kBoundMs}, kTwoGiB},
        {{"jlink", "too large", "file", QString(), Job::Burn, kRefused, kBoundMs}, kJustUnderFourGiB},
        {{"sle", "too large", "file", QString(), Job::Burn, kRefused, kBoundMs}, kTwoGiB},
    };
    std::vector<std::unique_ptr<programrun::TableRun>> runs;
    for (const Row& row : rows) {
        runs.push_back(std::make_unique<TooLargeRun>(row.run, row.size));
    }
    programrun::RunTable(runs, faulttable::kParallelRuns);
}

}  // namespace
