/*
 * Checks OptLog against a real file: the tests fill a log through its setters, write, then read
 * the file back from disk and compare its bytes. The file's name comes from g_startTimeStamp, so
 * log objects made within one test add to the same file, also from several threads. Whether die
 * ids are saved is decided by the chip settings file, which the tests write before they make the
 * log. One test blocks the write, by obstacles in the file system or by a size limit on the
 * process, and expects an error text and an untouched file.
 */
#include "common/test_support.h"
#include "foundation/chiptype.h"
#include "foundation/configure_dir.h"
#include "foundation/optlog.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QStringList>
#include <gtest/gtest.h>
#include <functional>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/resource.h>

namespace {

// A record opens and closes with this same line, so one record holds two of them; the tests rely
// on that when they count records or cut the file up.
const QByteArray kRule(36, '-');

class OptLogTest : public ::testing::Test {
protected:
    void SetDieIdSaving(bool on)
    {
        // writeFile takes a name below the temporary folder, so the settings path is made relative
        // to it first.
        const QString relative = QDir(app_.path()).relativeFilePath(GetChipSettingPath());
        // Different sizes: QSettings' process-wide cache takes a same-size file rewritten within the
        // same moment for unchanged.
        app_.writeFile(relative, on ? QByteArray("[save_log_config]\nSAVE_DIEID=true\n")
                                    : QByteArray("[save_log_config]\nSAVE_DIEID=0\n"));
    }

    // Put together here from its parts instead of being asked of OptLog, so a wrong LogPath shows
    // up as a difference.
    QString ExpectedLogPath() const
    {
        return app_.path() + QStringLiteral("/optLog/optLog") + g_startTimeStamp + QStringLiteral(".txt");
    }

    // Reads by path and not through the log object, so a test sees just what has reached the file.
    QByteArray LogContent() const { return testsupport::ReadAll(ExpectedLogPath()); }

    // Leaves out the result and the fail reason, which a test sets itself or leaves at their
    // defaults; a record written without SetResult is expected to report success.
    static void FillBurn(OptLog& log)
    {
        log.SetStartTime(QStringLiteral("2024-05-17-10:20:30"));
        log.SetEndTime(QStringLiteral("2024-05-17-10:21:05"));
        log.SetBurnFile(QStringLiteral("/data/fw/all_in_one.fwpkg"));
        log.SetBinList({QStringLiteral("first"), QStringLiteral("second")});
        log.SetCom(QStringLiteral("COM5"));
        log.SetDieId(QStringLiteral("0123456789ABCDEF"));
    }

    // The time stamp in the log's name is shared by the whole process, so it is this folder that
    // keeps the files of different tests apart.
    testsupport::TempAppDir app_;
};

TEST_F(OptLogTest, PathIsPerRunFileInOptLogFolder)
{
    const OptLog log;
    // cleanPath evens out doubled separators and dots, so the comparison is about the place and
    // not its spelling.
    EXPECT_EQ(QDir::cleanPath(log.LogPath()), ExpectedLogPath());
    EXPECT_TRUE(QFileInfo(app_.path() + QStringLiteral("/optLog")).isDir());
    EXPECT_FALSE(QFileInfo::exists(ExpectedLogPath())) << "the file appears with the first write";
    EXPECT_EQ(g_startTimeStamp.size(), 15);
}

TEST_F(OptLogTest, GoldenRecords)
{
    struct Case {
        const char* what;
        // Governs the dieId line and also the line that names the failed image: the failure with
        // 17 shows both when this is true and neither when it is false.
        bool saveDieId;
        // 0 is success; another value is printed after the failure text, sign included, as with
        // -16.
        int result;
        bool withImages;
        // Counts from 1: with the images first and second, 2 names second, while 3 lies past the
        // end and drops the line. A success ignores it.
        int failedIndex;
        // Printed for a failure whatever saveDieId says, but not for a success, so a reason left
        // over from an earlier burn stays out.
        const char* reason;
        const char* golden;
    };
    const Case cases[] = {
        {"success", false, 0, true, 2, "",
         "------------------------------------\n"
         "烧写时间：2024-05-17-10:20:30~2024-05-17-10:21:05\n"
         "烧写文件：/data/fw/all_in_one.fwpkg\n"
         "烧写bin文件：\n"
         "0.first\n"
         "1.second\n"
         "COM口：COM5\n"
         "烧写结果：成功\n"
         "------------------------------------\n"},
        {"failure with die ids", true, 17, true, 2, "",
         "------------------------------------\n"
         "烧写时间：2024-05-17-10:20:30~2024-05-17-10:21:05\n"
         "烧写文件：/data/fw/all_in_one.fwpkg\n"
         "烧写bin文件：\n"
         "0.first\n"
         "1.second\n"
         "dieId：0123456789ABCDEF\n"
         "COM口：COM5\n"
         "烧写结果：失败，17\n"
         "失败的bin文件：second\n"
         "------------------------------------\n"},
        {"failure without die ids", false, 17, true, 2, "",
         "------------------------------------\n"
         "烧写时间：2024-05-17-10:20:30~2024-05-17-10:21:05\n"
         "烧写文件：/data/fw/all_in_one.fwpkg\n"
         "烧写bin文件：\n"
         "0.first\n"
         "1.second\n"
         "COM口：COM5\n"
         "烧写结果：失败，17\n"
         "------------------------------------\n"},
        {"failed index outside the list", true, -16, true, 3, "",
         "------------------------------------\n"
         "烧写时间：2024-05-17-10:20:30~2024-05-17-10:21:05\n"
         "烧写文件：/data/fw/all_in_one.fwpkg\n"
         "烧写bin文件：\n"
         "0.first\n"
         "1.second\n"
         "dieId：0123456789ABCDEF\n"
         "COM口：COM5\n"
         "烧写结果：失败，-16\n"
         "------------------------------------\n"},
        {"failure with a reason, with die ids", true, 51, true, 1, "the file is gone",
         "------------------------------------\n"
         "烧写时间：2024-05-17-10:20:30~2024-05-17-10:21:05\n"
         "烧写文件：/data/fw/all_in_one.fwpkg\n"
         "烧写bin文件：\n"
         "0.first\n"
         "1.second\n"
         "dieId：0123456789ABCDEF\n"
         "COM口：COM5\n"
         "烧写结果：失败，51\n"
         "失败的bin文件：first\n"
         "失败原因：the file is gone\n"
         "------------------------------------\n"},
        {"failure with a reason, without die ids", false, 51, true, 1, "the file is gone",
         "------------------------------------\n"
         "烧写时间：2024-05-17-10:20:30~2024-05-17-10:21:05\n"
         "烧写文件：/data/fw/all_in_one.fwpkg\n"
         "烧写bin文件：\n"
         "0.first\n"
         "1.second\n"
         "COM口：COM5\n"
         "烧写结果：失败，51\n"
         "失败原因：the file is gone\n"
         "------------------------------------\n"},
        {"success with a reason left from before", true, 0, true, 1, "the file is gone",
         "------------------------------------\n"
         "烧写时间：2024-05-17-10:20:30~2024-05-17-10:21:05\n"
         "烧写文件：/data/fw/all_in_one.fwpkg\n"
         "烧写bin文件：\n"
         "0.first\n"
         "1.second\n"
         "dieId：0123456789ABCDEF\n"
         "COM口：COM5\n"
         "烧写结果：成功\n"
         "------------------------------------\n"},
        {"empty image list", false, 0, false, 0, "",
         "------------------------------------\n"
         "烧写时间：2024-05-17-10:20:30~2024-05-17-10:21:05\n"
         "烧写文件：/data/fw/all_in_one.fwpkg\n"
         "烧写bin文件：\n"
         "COM口：COM5\n"
         "烧写结果：成功\n"
         "------------------------------------\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Records are appended, so the file of the previous case must go before the whole content
        // can equal one golden text.
        QFile::remove(ExpectedLogPath());
        SetDieIdSaving(c.saveDieId);
        OptLog log;
        FillBurn(log);
        if (!c.withImages) {
            // Replaces the two names set by FillBurn; the heading of the list is still expected,
            // with nothing below it.
            log.SetBinList({});
        }
        log.SetResult(c.result);
        log.SetFailReason(QString::fromUtf8(c.reason));
        EXPECT_TRUE(log.WriteRecord(c.failedIndex)) << log.LastError().toStdString();
        // The log is neither closed nor destroyed yet, so the record has to be in the file by the
        // time WriteRecord returns.
        EXPECT_EQ(LogContent(), QByteArray(c.golden));
    }
}

TEST_F(OptLogTest, RecordsAndTextsOfOneRunShareOneFile)
{
    // With saving off, the failed second record has no line naming its image, so the result is the
    // last line before the closing rule; the endsWith check below needs that.
    SetDieIdSaving(false);
    {
        OptLog startup;
        startup.WriteText(QByteArray("软件启动。。。"));
        // Destroyed without CloseFile, as start-up does.
    }
    OptLog log;
    FillBurn(log);
    log.WriteRecord(0);
    // The setters overwrite single fields of the same log; S2 and E2 mark the second record so
    // that it can be found.
    log.SetStartTime(QStringLiteral("S2"));
    log.SetEndTime(QStringLiteral("E2"));
    log.SetResult(5);
    log.WriteRecord(1);
    log.CloseFile();
    log.CloseFile();  // twice is harmless

    const QByteArray content = LogContent();
    // The three rules are the opening and the closing one of the text, then the opening one of the
    // first record.
    const QByteArray expected = kRule + "\n软件启动。。。\n" + kRule + "\n" + kRule
                                + "\n烧写时间：2024-05-17-10:20:30~2024-05-17-10:21:05\n";
    EXPECT_TRUE(content.startsWith(expected)) << content.toStdString();
    const int first = content.indexOf("烧写结果：成功");
    const int second = content.indexOf("烧写时间：S2~E2");
    // indexOf gives -1 for a missing text, so these two checks prove presence as well as order.
    EXPECT_GT(first, 0);
    EXPECT_GT(second, first);
    EXPECT_TRUE(content.endsWith("烧写结果：失败，5\n" + kRule + "\n"));
    EXPECT_FALSE(content.contains('\r'));
}

TEST_F(OptLogTest, TextLeftOpenThenRecordStillWrites)
{
    SetDieIdSaving(false);
    OptLog log;
    // There is no CloseFile between the calls: text, record and text go through one log object,
    // and each must come out between its own pair of rules.
    log.WriteText(QByteArray("first text"));
    FillBurn(log);
    log.WriteRecord(0);
    log.WriteText(QByteArray("after the record"));
    const QByteArray content = LogContent();
    EXPECT_TRUE(content.startsWith(kRule + "\nfirst text\n" + kRule + "\n" + kRule + "\n"));
    EXPECT_TRUE(content.endsWith(kRule + "\nafter the record\n" + kRule + "\n"));
}

// Files of this process may grow to `bytes` at most while it lives: a write past it fails as on a
// full disk (the signal the kernel sends for it is ignored meanwhile, as the program's own run would
// need it to be to go on).
class FileSizeLimit {
public:
    // The signal is set aside before the limit drops, since SIGXFSZ by default ends the process.
    explicit FileSizeLimit(rlim_t bytes)
    {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &oldAction_);
        getrlimit(RLIMIT_FSIZE, &oldLimit_);
        // Starting from the old values keeps the hard limit; just the soft one is lowered, so the
        // destructor can raise it again without privileges.
        struct rlimit limit = oldLimit_;
        limit.rlim_cur = bytes;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    // Undoes the steps in reverse, so the signal stays ignored until the old limit is back.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &oldLimit_);
        sigaction(SIGXFSZ, &oldAction_, nullptr);
    }
    // A copy would put the old limit and signal action back a second time, at a moment of its own.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    struct sigaction oldAction_ = {};
    struct rlimit oldLimit_ = {};
};

// A record that cannot be written says so (the file and the reason) and leaves the file as it was:
// no half record, no empty file; once the obstacle is gone the same log writes again.
TEST_F(OptLogTest, ARecordThatCannotBeWrittenSaysWhyAndLeavesTheFileAsItWas)
{
    struct Case {
        const char* what;
        // Puts the obstacle in place, given the record file's path.
        std::function<void(const QString&)> obstruct;
        qint64 sizeLimitAfterEarlierRecord;  // -1: no limit; else bytes beyond an earlier record
        // The system's text for the error, in the C library's English wording; LastError must end
        // with it.
        const char* reason;
        // Takes the obstacle away after the checks; where it can, it first proves that the failed
        // write left the obstacle alone.
        std::function<void(const QString&)> clear;
    };
    const QString folder = app_.path() + QStringLiteral("/optLog");
    const auto none = [](const QString&) {};
    const Case cases[] = {
        {"a file in place of the folder",
         [&](const QString&) {
             QDir(folder).removeRecursively();
             app_.writeFile(QStringLiteral("optLog"), QByteArray("in the way"));
         },
         -1, "Not a directory",
         [&](const QString&) {
             EXPECT_EQ(testsupport::ReadAll(folder), QByteArray("in the way"));
             QFile::remove(folder);
         }},
        {"a folder in place of the file", [](const QString& path) { QDir().mkpath(path); }, -1,
         "Is a directory", [](const QString& path) { EXPECT_TRUE(QDir(path).removeRecursively()); }},
        {"a full disk",
         [](const QString& path) { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), path)); }, -1,
         "No space left on device",
         [](const QString& path) {
             EXPECT_EQ(QFileInfo(path).symLinkTarget(), QStringLiteral("/dev/full")) << "the link was touched";
             QFile::remove(path);
         }},
        {"no space for the first record", none, 0, "File too large", none},
        {"no space for a second record", none, 60, "File too large", none},
    };
    SetDieIdSaving(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both removals are tried because the path may hold a folder or, if a case went wrong, a
        // plain file.
        QDir(folder).removeRecursively();
        QFile::remove(folder);
        QDir().mkpath(folder);
        const QString path = ExpectedLogPath();
        OptLog log;
        FillBurn(log);
        log.SetResult(17);
        QByteArray before;
        if (c.sizeLimitAfterEarlierRecord > 0) {
            ASSERT_TRUE(log.WriteRecord(1));
            before = LogContent();
        }
        // The log object already exists, so the obstacle meets the write itself and not the
        // construction.
        c.obstruct(path);
        bool written = true;
        if (c.sizeLimitAfterEarlierRecord >= 0) {
            // The limit holds for the whole process, so the guard lives for this one write. With
            // 60 bytes to spare the cut falls inside the second record: its rule line takes 37
            // bytes, which leaves 23 for the time line. With 0, and nothing written before, not
            // one byte fits.
            const FileSizeLimit limit(static_cast<rlim_t>(before.size() + c.sizeLimitAfterEarlierRecord));
            written = log.WriteRecord(1);
        } else {
            written = log.WriteRecord(1);
        }
        EXPECT_FALSE(written);
        EXPECT_EQ(log.LastError().toStdString(), QStringLiteral("Cannot write the burn record to %1: %2.")
                                                     .arg(path, QString::fromLatin1(c.reason))
                                                     .toStdString());
        // The cases marked -1 have no check here; what they must leave alone is left to their
        // clear step.
        if (c.sizeLimitAfterEarlierRecord > 0) {
            EXPECT_EQ(LogContent().toStdString(), before.toStdString()) << "half a record was left";
        } else if (c.sizeLimitAfterEarlierRecord == 0) {
            EXPECT_FALSE(QFileInfo::exists(path)) << "an empty record file was left";
        }
        c.clear(path);
        // The same log writes again once it can.
        log.SetResult(0);
        // In the first case the clear step removes the blocking file but does not bring the folder
        // back, so WriteRecord has to create it.
        EXPECT_TRUE(log.WriteRecord(1)) << log.LastError().toStdString();
        EXPECT_TRUE(LogContent().endsWith("烧写结果：成功\n" + kRule + "\n")) << LogContent().toStdString();
        // One record adds two rules: 0 + 2 without an earlier record, 2 + 2 after one. A rule left
        // by the failed attempt would raise the count.
        EXPECT_EQ(LogContent().count(kRule), before.count(kRule) + 2);
    }
}

TEST_F(OptLogTest, ConcurrentWritersKeepRecordsContiguous)
{
    // With die ids on, records have more lines, and the extra ones carry the writer's tag too.
    SetDieIdSaving(true);
    // Keep this at ten or below: W10 would contain W1, and the check by contains could then take
    // one writer's line for another's.
    constexpr int kWriters = 4;
    constexpr int kRecords = 200;
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([w] {
            // Each thread has a log of its own, so the file is what they compete for.
            OptLog log;
            const QString tag = QStringLiteral("W%1").arg(w);
            log.SetCom(tag);
            log.SetBurnFile(tag);
            log.SetDieId(tag);
            for (int r = 0; r < kRecords; ++r) {
                log.SetStartTime(QString::number(r));
                // The tag goes in as the end time, so the time line, the first one in a record,
                // tells whose it is: 7~W2 belongs to W2.
                log.SetEndTime(tag);
                log.SetBinList({tag + QStringLiteral("a"), tag + QStringLiteral("b")});
                // Even rounds succeed and odd ones fail; for those, index 2 below names the image
                // ending in b.
                log.SetResult(r % 2);
                log.WriteRecord(2);
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }

    // Cut the file into records at the rule lines; every line of a record must name its writer.
    const QList<QByteArray> lines = LogContent().split('\n');
    QHash<QByteArray, int> recordsPerWriter;
    int records = 0;
    bool inRecord = false;
    QByteArray writer;
    for (const QByteArray& line : lines) {
        if (line == kRule) {
            // Opening and closing rules look alike, so their order decides: the first opens a
            // record, the second closes and counts it.
            if (inRecord) {
                ++records;
                ++recordsPerWriter[writer];
            }
            inRecord = !inRecord;
            // Forgotten at each rule, so a line that comes before its record's time line trips the
            // check for an empty writer.
            writer.clear();
            continue;
        }
        // split yields an empty last piece after the final line end.
        if (line.isEmpty()) {
            continue;
        }
        ASSERT_TRUE(inRecord) << "line outside any record: " << line.toStdString();
        if (line.startsWith("烧写时间：")) {
            writer = line.mid(line.indexOf('~') + 1);
            continue;
        }
        // These two lines hold no tag and so tell nothing about the writer.
        if (line.startsWith("烧写bin文件：") || line.startsWith("烧写结果：")) {
            continue;
        }
        ASSERT_FALSE(writer.isEmpty());
        ASSERT_TRUE(line.contains(writer)) << "record of " << writer.toStdString() << " holds "
                                           << line.toStdString();
    }
    EXPECT_FALSE(inRecord);
    // 4 writers with 200 records each make 800. The threads do not look at what WriteRecord
    // returns, so a lost record shows up here.
    EXPECT_EQ(records, kWriters * kRecords);
    for (int w = 0; w < kWriters; ++w) {
        EXPECT_EQ(recordsPerWriter.value(QStringLiteral("W%1").arg(w).toUtf8()), kRecords);
    }
}

}  // namespace
