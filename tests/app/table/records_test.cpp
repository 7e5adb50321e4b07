// Burn records that cannot be written, on the command line of every family that records its burns: the
// program's optLog/ is a file, a folder it may not write, or the disk is full (the file size limit of
// the program's process stands for it: a write past it fails part way, as on a full disk). Each row is
// one real run against the family's simulated board (faultrun.h), judged as the fault table judges it
// (the status is the burn's, one outcome block and it is the last word, the images it says written are
// in flash) and, beyond that: the console says once that the record could not be written, naming the
// file and the reason, before the outcome block; and no record file, empty or partial, is left.
#include "faultrun.h"

#include "common/test_support.h"

#include <QDir>
#include <QFile>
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
};

// The runs are short: the families' boards answer at once.
constexpr int kBoundMs = 30000;
// The file size the program may write up to in a full-disk row: room for the serial port's lock file,
// less than one record.
constexpr int kSpaceLeft = 200;

class RecordRun : public faulttable::FaultRun {
public:
    RecordRun(const FaultRow& row, Trouble trouble) : FaultRun(row), trouble_(trouble) {}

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
        }
        return FaultRun::Start();
    }

    ~RecordRun() override
    {
        // The temporary folder must be able to remove what is inside.
        QFile::setPermissions(app_ + QStringLiteral("/optLog"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

protected:
    QStringList MoreProblems(const QByteArray& out) const override
    {
        QStringList problems;
        const QString reason = trouble_ == Trouble::FileInTheWay     ? QStringLiteral("Not a directory")
                               : trouble_ == Trouble::ReadOnlyFolder ? QStringLiteral("Permission denied")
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
    };
    std::vector<std::unique_ptr<programrun::TableRun>> runs;
    for (const RecordRow& row : rows) {
        runs.push_back(std::make_unique<RecordRun>(row.run, row.trouble));
    }
    programrun::RunTable(runs, 4);
}

}  // namespace
