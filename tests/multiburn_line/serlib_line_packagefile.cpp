// The serial library family's line while its package changes between boards: it goes away and comes
// back (each board put in meanwhile fails with a record saying why, the line goes on), or it is rebuilt
// in place (the same layout burns the new bytes; another layout, or an image for another address, is
// refused until it is loaded again).
#include "line_packagefile.h"
#include "serlib_line_fixture.h"

#include <QPushButton>

namespace serlibline {
namespace {

class SerialLibraryPackageFile : public benchline::PackageFileLine<SerialLibraryLine> {
protected:
    QString PackageFile() const override { return package; }

    void RebuildPackage(bool sameLayout) override
    {
        for (z9wintest::PackageImage& image : images) {
            image.bytes = z9wintest::Bytes(image.bytes.size() + (sameLayout ? 0 : 512), image.type + 40);
        }
        ASSERT_TRUE(z9wintest::WritePackage(app.path() + QStringLiteral("/files"), package, images));
    }

    QString ChangedLayoutReason() const override
    {
        return QStringLiteral("has changed since it was loaded");
    }

    // nv.bin's new bytes for another address, of the same size at the same place.
    QString RebuildWithOtherRows() override
    {
        images[2].address = 0x38000;
        images[2].bytes = z9wintest::Bytes(images[2].bytes.size(), 77);
        EXPECT_TRUE(z9wintest::WritePackage(app.path() + QStringLiteral("/files"), package, images));
        return QStringLiteral("has changed since it was loaded: entry 3 of its table (nv.bin) now has the address "
                              "0x38000 (was 0x30000)");
    }

    // The window lists the package again and opens a new line with it (the line keeps the rows it was
    // opened with).
    void LoadAgain() override
    {
        line->close();
        window->LoadBurnFileToTable(package);
        window->Child<QPushButton>("btnMultipleBurn")->click();
        ConnectAll(qobject_cast<BurnDlg::MultipleBurnDlg*>(window->multipleBurnDlg.data()), 2);
    }
};

TEST_F(SerialLibraryPackageFile, ABoardPutInWhileThePackageIsAwayFailsAndTheLineGoesOnOnceItIsBack)
{
    MakeBench(2);
    OpenLine(2, false);
    PlayAFileAwayWhileBoardsAreSwapped();
}

class SerialLibraryPackageRebuilt : public SerialLibraryPackageFile, public ::testing::WithParamInterface<bool> {};

TEST_P(SerialLibraryPackageRebuilt, BetweenBoardsBurnsTheNewBytesOrIsRefusedUntilLoadedAgain)
{
    MakeBench(2);
    OpenLine(2, false);
    PlayAFileRebuiltBetweenBoards(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Layouts, SerialLibraryPackageRebuilt, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Same" : "Another");
                         });

TEST_F(SerialLibraryPackageFile, APackageRebuiltWithAnImageForAnotherAddressIsRefusedUntilLoadedAgain)
{
    MakeBench(2);
    OpenLine(2, false);
    PlayAFileRebuiltWithOtherRowsBetweenBoards();
}

}  // namespace
}  // namespace serlibline
