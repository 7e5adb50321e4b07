// Every burn leaves its record: one burn through each family's window against its simulated board,
// then the burn records of the run read back from optLog/. Each record names the package the window
// burnt, the images the burn sent (a loader the board does not take is left out), the board's port or
// USB location, and a start no later than its end; a family whose controller writes no record from
// its window leaves none. A window prints no progress lines to standard output: those are the command
// line's. A run the user stops before it has a result leaves no record, in every window that records
// its burns. A record that cannot be written is said in the window's log.
#include "common/burnrecords.h"
#include "familyburns.h"

#include "common/test_support.h"
#include "foundation/configure_dir.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace recordstest {
namespace {

// Standard output of this process while it lives; given back when asked, or at the end.
class StdoutCapture {
public:
    StdoutCapture()
    {
        std::fflush(stdout);
        testing::internal::CaptureStdout();
    }
    ~StdoutCapture()
    {
        if (!taken_) {
            Take();
        }
    }
    QString Take()
    {
        std::fflush(stdout);
        taken_ = true;
        return QString::fromStdString(testing::internal::GetCapturedStdout());
    }

private:
    bool taken_ = false;
};

class WindowRecords : public ::testing::TestWithParam<const char*> {};

TEST_P(WindowRecords, OneBurnLeavesOneRecordWithItsFields)
{
    const std::unique_ptr<FamilyBurn> family = MakeFamilyBurn(QString::fromLatin1(GetParam()));
    ASSERT_NE(family, nullptr);
    QString printed;
    {
        StdoutCapture capture;
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        ASSERT_NO_FATAL_FAILURE(family->Burn());
        printed = capture.Take();
        const QList<BurnRecord> records = ReadBurnRecords(family->AppDir());
        if (!family->noRecordBecause.isEmpty()) {
            EXPECT_TRUE(records.isEmpty()) << family->noRecordBecause.toStdString();
        } else {
            ASSERT_EQ(records.size(), 1);
            const BurnRecord& record = records.first();
            EXPECT_EQ(record.file, family->package);
            EXPECT_EQ(record.images, family->images);
            EXPECT_EQ(record.port, family->port);
            EXPECT_EQ(record.result, QStringLiteral("成功"));
            ASSERT_TRUE(IsRecordTime(record.start)) << record.start.toStdString();
            ASSERT_TRUE(IsRecordTime(record.end)) << record.end.toStdString();
            const QString format = QStringLiteral("yyyy-MM-dd-hh:mm:ss");
            const QDateTime start = QDateTime::fromString(record.start, format);
            const QDateTime end = QDateTime::fromString(record.end, format);
            EXPECT_LE(before, start);
            EXPECT_LE(start, end);
            EXPECT_LE(end, QDateTime::currentDateTime().addSecs(1));
        }
    }
    EXPECT_FALSE(printed.contains(QStringLiteral("%]"))) << printed.left(2000).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Families, WindowRecords,
                         ::testing::Values("wifi", "serlib", "netboot", "mcu", "dfu", "comdfu", "jlink", "sle"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// The board holds the burn part way; the window's Stop (Disconnect in the Wi-Fi window) ends it, and
// once the window is closed nothing of the run is left to write: no record.
class StoppedRunRecords : public ::testing::TestWithParam<const char*> {};

TEST_P(StoppedRunRecords, AStoppedRunLeavesNoRecord)
{
    const std::unique_ptr<FamilyBurn> family = MakeFamilyBurn(QString::fromLatin1(GetParam()));
    ASSERT_NE(family, nullptr);
    ASSERT_NO_FATAL_FAILURE(family->BurnAndStop());
    const QList<BurnRecord> records = ReadBurnRecords(family->AppDir());
    EXPECT_TRUE(records.isEmpty()) << records.size() << " record(s), the first with the result "
                                   << records.value(0).result.toStdString();
}

// The serial library and MCU windows write no record at all (above).
INSTANTIATE_TEST_SUITE_P(Families, StoppedRunRecords,
                         ::testing::Values("wifi", "netboot", "dfu", "comdfu", "jlink", "sle"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// The record of a burn cannot be written (a file stands where the record folder goes): the burn still
// ends as it did, and the window's log says once that the record could not be written, with the file
// and the reason.
class UnwritableRecords : public ::testing::TestWithParam<const char*> {};

TEST_P(UnwritableRecords, TheWindowLogSaysSoAndTheBurnStillPasses)
{
    const std::unique_ptr<FamilyBurn> family = MakeFamilyBurn(QString::fromLatin1(GetParam()));
    ASSERT_NE(family, nullptr);
    const QString folder = family->AppDir() + QStringLiteral("/optLog");
    QDir(folder).removeRecursively();
    {
        QFile inTheWay(folder);
        ASSERT_TRUE(inTheWay.open(QIODevice::WriteOnly));
        inTheWay.write("in the way");
    }
    ASSERT_NO_FATAL_FAILURE(family->Burn());  // ends with the window's success text
    QString panes;
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        if (const auto* pane = window->findChild<QTextEdit*>(QStringLiteral("textEditReceive"))) {
            panes += pane->toPlainText();
        }
    }
    const QString said = QStringLiteral("Cannot write the burn record to %1/optLog%2.txt: Not a directory.")
                             .arg(folder, g_startTimeStamp);
    EXPECT_EQ(panes.count(said), 1) << panes.right(3000).toStdString();
    EXPECT_EQ(testsupport::ReadAll(folder), QByteArray("in the way"));
}

// The families whose windows record their burns.
INSTANTIATE_TEST_SUITE_P(Families, UnwritableRecords,
                         ::testing::Values("wifi", "netboot", "dfu", "comdfu", "jlink", "sle"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace recordstest
