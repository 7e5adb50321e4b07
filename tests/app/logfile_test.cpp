// The application log: one CRLF line per Qt message, whole lines under concurrency, a file that may go.
#include "app/logfile.h"
#include "common/test_support.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <thread>
#include <vector>
#include <gtest/gtest.h>

namespace {

// A fixed time with a non-zero millisecond part makes the expected lines exact, down to the three
// digits after the point.
const QDateTime kAt(QDate(2026, 3, 28), QTime(10, 0, 0, 123));

TEST(LogLine, FormatOfEachMessageType)
{
    EXPECT_EQ(FormatLogLine(QtDebugMsg, nullptr, 0, QStringLiteral("hello"), kAt),
              QStringLiteral("Debug: File:() Line:(0) hello (2026-03-28 10:00:00.123)"));
    // An info message is labelled "Other", not "Info", and the handler test below expects the same
    // word.
    EXPECT_EQ(FormatLogLine(QtInfoMsg, "a/b.cpp", 42, QStringLiteral("x"), kAt),
              QStringLiteral("Other: File:(a/b.cpp) Line:(42) x (2026-03-28 10:00:00.123)"));
    EXPECT_EQ(LogTypeText(QtWarningMsg), QStringLiteral("Warning:"));
    EXPECT_EQ(LogTypeText(QtCriticalMsg), QStringLiteral("Critical:"));
    EXPECT_EQ(LogTypeText(QtFatalMsg), QStringLiteral("Fatal:"));
}

TEST(LogLine, PlaceMarkersInTheMessageAndFileNameStayAsTheyAre)
{
    // If the line were built with chained QString::arg calls, a "%1" or "%4" inside the message or
    // the file name would be filled by a later argument. Here both texts have to come through
    // literally.
    EXPECT_EQ(FormatLogLine(QtWarningMsg, "%2.cpp", 7, QStringLiteral("100%1 done (%4)"), kAt),
              QStringLiteral("Warning: File:(%2.cpp) Line:(7) 100%1 done (%4) (2026-03-28 10:00:00.123)"));
}

class LogHandler : public ::testing::Test {
protected:
    void SetUp() override { InstallLogMessageHandler(); }
    // The handler is process-wide, so Qt's default is put back before another test logs.
    void TearDown() override { qInstallMessageHandler(nullptr); }

    QString LogPath() const { return app.path() + QStringLiteral("/log.txt"); }
    testsupport::TempAppDir app;
};

TEST_F(LogHandler, EveryMessageBecomesOneCrlfLineBesideTheProgram)
{
    EXPECT_EQ(LogFilePath(), LogPath());
    qDebug().noquote() << "hello";
    qInfo().noquote() << "info %1";
    qWarning("warned");
    const QList<QByteArray> lines = testsupport::ReadAll(LogPath()).split('\n');
    // This stops the test on a wrong count, because the loop below indexes the first three pieces.
    // Splitting at the line feed leaves the carriage return on each piece, which is why the
    // pattern ends in \r.
    ASSERT_EQ(lines.size(), 4);  // three lines and the empty rest after the last line end
    const QRegularExpression line(
        QStringLiteral("^(Debug|Other|Warning): File:\\(.*\\) Line:\\(\\d+\\) (.*) "
                       "\\(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\)\\r$"));
    const char* texts[] = {"hello", "info %1", "warned"};
    for (int i = 0; i < 3; ++i) {
        const QRegularExpressionMatch m = line.match(QString::fromUtf8(lines.at(i)));
        ASSERT_TRUE(m.hasMatch()) << lines.at(i).constData();
        EXPECT_EQ(m.captured(2), QString::fromLatin1(texts[i]));
    }
    EXPECT_TRUE(lines.at(1).startsWith("Other: "));
    EXPECT_TRUE(lines.last().isEmpty());
}

TEST_F(LogHandler, TwoThreadsNeverInterleaveAndADeletedFileComesBack)
{
    constexpr int kPerThread = 300;
    // A message of 200 equal characters makes a torn line visible: a piece from the other thread
    // would break the x{200} run or the line count.
    const QString longText(200, QLatin1Char('x'));
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        // The thread number is copied because the loop variable changes. The text can be captured
        // by reference since both threads are joined before it goes out of scope.
        threads.emplace_back([t, &longText] {
            for (int i = 0; i < kPerThread; ++i) {
                qDebug().noquote() << QStringLiteral("T%1-%2-").arg(t).arg(i) + longText;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    const QList<QByteArray> lines = testsupport::ReadAll(LogPath()).split('\n');
    ASSERT_EQ(lines.size(), 2 * kPerThread + 1);
    // The source path leads each line and may hold any text, so the thread is read from the message.
    const QRegularExpression whole(QStringLiteral("^Debug: File:\\(.*\\) Line:\\(\\d+\\) T([01])-\\d+-x{200} \\(.{23}\\)\\r$"));
    // Holds the next message number expected from each thread. The threads may mix in any order,
    // but each one's own messages must stay in sequence: T0-0, T1-0, T0-1 passes, while T0-1 ahead
    // of T0-0 fails.
    int next[2] = {0, 0};
    for (int i = 0; i < 2 * kPerThread; ++i) {
        const QString text = QString::fromUtf8(lines.at(i));
        const QRegularExpressionMatch match = whole.match(text);
        ASSERT_TRUE(match.hasMatch()) << text.toStdString();
        const int thread = match.captured(1).toInt();
        // The dash after the number keeps T0-1- from being found in the line of T0-10-.
        EXPECT_TRUE(text.contains(QStringLiteral("T%1-%2-").arg(thread).arg(next[thread]))) << text.toStdString();
        ++next[thread];
    }

    // The handler stays installed while its file is removed, so the next message has to create the
    // file again. A single line end afterwards shows that it holds the new message alone.
    ASSERT_TRUE(QFile::remove(LogPath()));
    qDebug("after the file went");
    const QByteArray again = testsupport::ReadAll(LogPath());
    EXPECT_TRUE(again.startsWith("Debug: ")) << again.constData();
    EXPECT_TRUE(again.endsWith("\r\n"));
    EXPECT_EQ(again.count('\n'), 1);
}

// A log that cannot be written is said once, naming the file and the reason, whether the folder was in
// its place at start or came later, and whether the reporter was there before the first lost message
// or came after it.
TEST_F(LogHandler, ALogThatCannotBeWrittenIsSaidOnceNamingTheFileAndTheReason)
{
    struct Row {
        const char* name;
        bool folderAtStart;
        bool reporterFirst;
    };
    const Row rows[] = {
        {"folder at start, reporter first", true, true},
        {"folder at start, reporter after the messages", true, false},
        {"folder after start", false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testsupport::TempAppDir rowApp;
        const QString log = rowApp.path() + QStringLiteral("/log.txt");
        if (row.folderAtStart) {
            // A folder standing at the log's own path makes opening it for writing fail, which
            // gives the reason expected below.
            ASSERT_TRUE(QDir().mkpath(log));
        }
        InstallLogMessageHandler();
        QStringList said;
        const auto reporter = [&said](const QString& text) { said.append(text); };
        if (row.reporterFirst) {
            SetLogProblemReporter(reporter);
        }
        if (!row.folderAtStart) {
            qDebug("before the folder came");
            // The removal also proves that the message before it was written, since there must be
            // a file to remove.
            ASSERT_TRUE(QFile::remove(log));
            ASSERT_TRUE(QDir().mkpath(log));
        }
        qDebug("lost");
        qWarning("lost too");
        if (!row.reporterFirst) {
            SetLogProblemReporter(reporter);
        }
        qDebug("lost as well");
        // The reporter refers to this pass's list, so it is taken out before the list is
        // destroyed.
        SetLogProblemReporter(nullptr);
        EXPECT_EQ(said, QStringList{QStringLiteral("Cannot write the log to %1: Is a directory.").arg(log)});
    }
}

}  // namespace
