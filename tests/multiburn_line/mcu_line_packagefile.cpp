// The MCU's line while its image file changes between boards: it goes away and comes back (each board
// put in meanwhile fails with a record saying why, the line goes on), or it is rebuilt in place (the
// same size burns the new bytes; a shorter or longer file is refused until it is loaded again).
#include "line_packagefile.h"
#include "mcu_line_fixture.h"

#include <QFile>
#include <QPushButton>

#include <algorithm>

namespace mculine {
namespace {

class McuPackageFile : public benchline::PackageFileLine<McuLine> {
protected:
    QString PackageFile() const override { return imagePath; }

    void RebuildPackage(bool sameLayout) override
    {
        QByteArray bytes = image;
        std::reverse(bytes.begin(), bytes.end());
        image = sameLayout ? bytes : bytes.left(bytes.size() / 2);
        QFile file(imagePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(image), image.size());
    }

    QString ChangedLayoutReason() const override { return QStringLiteral("is shorter than its images need"); }

    // The image rebuilt longer: the line's row burns the file whole, at the length it was checked with.
    QString RebuildWithOtherRows() override
    {
        const int before = image.size();
        image = image + image.left(1024);
        QFile file(imagePath);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_EQ(file.write(image), image.size());
        return QStringLiteral("has changed since it was loaded: it has %1 bytes, and had %2 when it was checked.")
            .arg(image.size())
            .arg(before);
    }

    // The user loads the file into the MCU window again and opens a new line with it (a line keeps the
    // rows it was opened with).
    void LoadAgain() override
    {
        line->close();
        window->AddFileToTable(imagePath, kImageAddress);
        window->findChild<QPushButton*>(QStringLiteral("pbMultipleBurn"))->click();
        ConnectAll(qobject_cast<BurnDlg::MultipleBurnDlg*>(window->MultipleBurnWindow()), 2);
    }
};

TEST_F(McuPackageFile, ABoardPutInWhileTheImageIsAwayFailsAndTheLineGoesOnOnceItIsBack)
{
    MakeBench(2);
    OpenLine(2);
    PlayAFileAwayWhileBoardsAreSwapped();
}

class McuPackageRebuilt : public McuPackageFile, public ::testing::WithParamInterface<bool> {};

TEST_P(McuPackageRebuilt, BetweenBoardsBurnsTheNewBytesOrIsRefusedUntilLoadedAgain)
{
    MakeBench(2);
    OpenLine(2);
    PlayAFileRebuiltBetweenBoards(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Layouts, McuPackageRebuilt, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Same" : "Another");
                         });

TEST_F(McuPackageFile, AnImageRebuiltLongerIsRefusedUntilLoadedAgain)
{
    MakeBench(2);
    OpenLine(2);
    PlayAFileRebuiltWithOtherRowsBetweenBoards();
}

}  // namespace
}  // namespace mculine
