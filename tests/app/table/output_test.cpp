// Where the program's own output goes cannot take it, on the command line of several families: its
// standard output is a pipe whose reader goes away (after no line, or after some lines, as
// `embervox ... | head` does), or its log file "log.txt" is a folder. Each row is one real run against the
// family's simulated board (faultrun.h), judged as the fault table judges it (the status is the burn's,
// the images are in flash) and, beyond that: the burn's record is written (where the family writes one);
// a pipe's status is the program's own (not that of the reader); a log that cannot be written is said
// once on the console, naming the file and the reason.
#include "faultrun.h"

#include "common/test_support.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

using faulttable::FaultRow;
using faulttable::Job;

// The runs are short: the families' boards answer at once.
constexpr int kBoundMs = 30000;
// The reader leaves before the first line.
constexpr int kNoLine = 0;
// No reader leaves: the log file is a folder instead.
constexpr int kLogIsAFolder = -1;

class OutputRun : public faulttable::FaultRun {
public:
    // `linesRead`: the standard output's reader leaves after so many lines (or kLogIsAFolder).
    // `recorded`: the family writes a record of a command-line burn.
    OutputRun(const FaultRow& row, int linesRead, bool recorded)
        : FaultRun(row), linesRead_(linesRead), recorded_(recorded)
    {
    }

    bool Start() override
    {
        if (linesRead_ == kLogIsAFolder) {
            QDir().mkpath(LogFile());
        } else {
            // The program's own status, not the reader's, is the run's.
            SetLauncher({QStringLiteral("bash"), QStringLiteral("-c"),
                         QStringLiteral("\"$0\" \"$@\" | head -n %1; exit \"${PIPESTATUS[0]}\"").arg(linesRead_)});
        }
        return FaultRun::Start();
    }

    QString Label() const override
    {
        return FaultRun::Label() + (linesRead_ == kLogIsAFolder ? QStringLiteral(", log.txt a folder")
                                                   : QStringLiteral(", reader gone after %1 lines").arg(linesRead_));
    }

protected:
    bool OutputWhole() const override { return linesRead_ == kLogIsAFolder; }

    QStringList MoreProblems(const QByteArray& out) const override
    {
        QStringList problems;
        QByteArray records;
        const QString folder = app_ + QStringLiteral("/optLog");
        for (const QString& name : QDir(folder).entryList(QDir::Files)) {
            records += testsupport::ReadAll(folder + QLatin1Char('/') + name);
        }
        if (recorded_ && (records.count("烧写结果：成功") != 1 || records.contains("烧写结果：失败"))) {
            problems.append(QStringLiteral("the record of the good burn is not written once: %1")
                                .arg(QString::fromUtf8(records.right(300))));
        }
        if (linesRead_ == kLogIsAFolder) {
            const QByteArray said =
                QStringLiteral("Cannot write the log to %1: Is a directory.\n").arg(LogFile()).toUtf8();
            if (out.count(said) != 1) {
                problems.append(QStringLiteral("the console says %1 times that log.txt cannot be written; once is right")
                                    .arg(out.count(said)));
            }
        }
        return problems;
    }

private:
    QString LogFile() const { return app_ + QStringLiteral("/log.txt"); }

    int linesRead_;
    bool recorded_;
};

struct OutputRow {
    FaultRow run;
    int linesRead;
    // False for a family whose command-line burn writes no record (the serial library).
    bool recorded = true;
};

TEST(OutputTable, AReaderThatLeavesOrALogThatCannotBeWrittenChangesNeitherTheBurnNorItsStatus)
{
    const std::vector<OutputRow> rows = {
        {{"wifi", "good", "burn", QString(), Job::Burn, 0, kBoundMs}, kNoLine},
        {{"wifi", "good", "burn", QString(), Job::Burn, 0, kBoundMs}, 20},
        {{"wifi", "good", "burn", QString(), Job::Burn, 0, kBoundMs}, kLogIsAFolder},
        // Plain DFU, switched into DFU mode over HID before the first line of the burn.
        {{"dfu", "good", "burn", QString(), Job::Burn, 0, kBoundMs, 10}, 1},
        {{"dfu", "good", "burn", QString(), Job::Burn, 0, kBoundMs}, kNoLine},
        {{"serlib", "good", "burn", QString(), Job::Burn, 0, kBoundMs}, kNoLine, false},
        {{"serlib", "good", "burn", QString(), Job::Burn, 0, kBoundMs}, 5, false},
        {{"serlib", "good", "burn", QString(), Job::Burn, 0, kBoundMs}, kLogIsAFolder, false},
    };
    std::vector<std::unique_ptr<programrun::TableRun>> runs;
    for (const OutputRow& row : rows) {
        runs.push_back(std::make_unique<OutputRun>(row.run, row.linesRead, row.recorded));
    }
    programrun::RunTable(runs, 4);
}

}  // namespace
