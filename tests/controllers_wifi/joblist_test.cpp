// The job list: loaders and images in order with the boot mode they imply, the extra jobs and the end
// job of a run that goes on by itself, erase-all runs, the hash image chosen, upload read-back jobs,
// and that every job's answer state is set before its command goes out.
#include "wifictrl_fixture.h"

#include "foundation/dataconvert.h"

#include <QSettings>

namespace {

using wifitest::ImageRecord;

// Builds job lists from small image files on disk and checks what each job would send. The tests
// set the run's options first, call BuildBurnCmdList, then compare commandList, fileTypeMap and
// filePathMap, which share the job index as their key. Job texts are turned into bytes and held
// against frames made by WifiFrames from the expected numbers. The later tests also connect, place
// the controller at a chosen job on its worker, start it, and look at the result code and the
// bytes that went out.
class JobList : public wifitest::CtrlFixture {
protected:
    // The size doubles as the pattern's seed, so images of different sizes differ in content while
    // two of the same size hold the same bytes. The burn address is kept as text, and its "0x"
    // prefix matters: the size beside it is a decimal text.
    BinFileInfo Image(const QString& name, int size, int fileType, const QString& burnAddr = QStringLiteral("0x1000"))
    {
        BinFileInfo info = ImageRecord(WriteImage(name, wifitest::PatternBytes(size, size)), name, 0, size, fileType);
        info.burnAddr = burnAddr;
        return info;
    }
    // Keys run 0, 1, 2 in list order because the map's size is taken before each insert; that
    // order decides the order of the image jobs.
    static BinFileMap Map(const QList<BinFileInfo>& images)
    {
        BinFileMap map;
        for (const BinFileInfo& image : images) {
            map.insert(map.size(), image);
        }
        return map;
    }
    // An index past the end gives an empty text, not a crash, so a missing job shows up as a
    // failed comparison.
    QByteArray JobBytes(int index) const { return WifiFrames::JobTextToBytes(ctrl->commandList.value(index)); }
    uint32_t FrameU32(int job, int offset) const
    {
        const QByteArray frame = JobBytes(job);
        return static_cast<uint8_t>(frame[offset]) | static_cast<uint8_t>(frame[offset + 1]) << 8 |
               static_cast<uint8_t>(frame[offset + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(frame[offset + 3])) << 24;
    }
};

// A file of type 0 becomes a job of type 3 whose text is a bare newline, and its presence gives
// boot mode 0; the other two files become jobs of type 0 with a real frame.
TEST_F(JobList, LoadersAndImagesInOrderAndTheBootModeTheyImply)
{
    const BinFileInfo loader = Image(QStringLiteral("loader.bin"), 100, 0);
    const BinFileInfo app = Image(QStringLiteral("app.bin"), 200, 1);
    const BinFileInfo kind2 = Image(QStringLiteral("cert.bin"), 300, 14);
    ctrl->BuildBurnCmdList(Map({loader, app, kind2}));
    EXPECT_EQ(ctrl->GetBootMode(), 0);
    ASSERT_EQ(ctrl->commandList.size(), 3) << "no end job without automatic burning";
    EXPECT_EQ(ctrl->commandList.at(0), QStringLiteral("\n"));
    EXPECT_EQ(ctrl->fileTypeMap.values(), (QList<int>{3, 0, 0}));
    // The second byte is the bitwise complement of the first (0xD2 and 0x2D); the same holds for
    // the pair 0x02, 0xFD checked next, which comes from the image of file type 14.
    EXPECT_EQ(JobBytes(1).mid(6, 2), QByteArray("\xD2\x2D"));
    EXPECT_EQ(JobBytes(2).mid(20, 2), QByteArray("\x02\xFD"));
    EXPECT_EQ(ctrl->filePathMap.value(2), kind2.filePath);
    EXPECT_EQ(ctrl->binFileMap.keys(), (QList<int>{0, 1, 2}));

    // Built again on the same controller without a loader: the boot mode must flip to 1 and the
    // three earlier jobs must give way to one.
    ctrl->BuildBurnCmdList(Map({app}));
    EXPECT_EQ(ctrl->GetBootMode(), 1);
    EXPECT_EQ(ctrl->commandList.size(), 1);
    EXPECT_EQ(ctrl->filePathMap.size(), 1) << "nothing of the earlier list is left";

    // Calling InitBurnCmd on a list already built must neither append to it nor reorder it.
    const QStringList before = ctrl->commandList;
    ctrl->InitBurnCmd();
    EXPECT_EQ(ctrl->commandList, before);
}

TEST_F(JobList, ARunOfItsOwnGetsTheExtraJobsInOrderThenTheEndJob)
{
    const BinFileInfo app = Image(QStringLiteral("app.bin"), 5000, 1);
    ctrl->SetAutoBurn(true);
    ctrl->SetReadEfuse(true);
    ctrl->SetEfuseStartBit(QStringLiteral("0x10"));
    ctrl->SetEfuseBitWidth(QStringLiteral("64"));
    ctrl->SetCheckHash(true);
    ctrl->SetCheckHashList({QStringLiteral("app.bin")});
    ctrl->SetBinFileList({app});
    ctrl->SetShowVersion(true);
    ctrl->SetIsExport(true);
    ctrl->SetExportAddr(QStringLiteral("0x2000"));
    ctrl->SetExportSize(QStringLiteral("4096"));
    ctrl->BuildBurnCmdList(Map({app}));
    // By index: 0 the image, 1 the eFuse read, 2 the hash, 3 the version, 4 the flash read, 5 the
    // end job. The byte checks below rely on these positions.
    EXPECT_EQ(ctrl->fileTypeMap.values(), (QList<int>{0, 5, 6, 7, 8, 2}));
    // Each text's prefix picks its base: "0x10" is read as 16, while "64" stays decimal.
    EXPECT_EQ(JobBytes(1), WifiFrames::ReadEfuseFrame(g_frameMagic, 0x10, 64));
    // The plain image's decimal texts: 5000 bytes at 0x1000 (not 0x5000).
    EXPECT_EQ(JobBytes(2), WifiFrames::HashCheckFrame(g_frameMagic, 5000, 0x1000));
    EXPECT_EQ(JobBytes(4), WifiFrames::ReadFlashFrame(g_frameMagic, 4096, 0x2000));
    EXPECT_EQ(ctrl->commandList.last(), QStringLiteral("\n"));
    EXPECT_TRUE(ctrl->filePathMap.value(5).isEmpty());
}

TEST_F(JobList, EraseAllKeepsTheLoaderAndEndsWithTheEraseFrame)
{
    ctrl->SetAutoBurn(true);
    ctrl->SetOnlyEraseAll(true);
    ctrl->BuildBurnCmdList(Map({Image(QStringLiteral("loader.bin"), 10, 0), Image(QStringLiteral("a.bin"), 10, 1),
                                Image(QStringLiteral("b.bin"), 10, 1)}));
    // Both images drop out and the loader stays, so two jobs remain; the end job carries the erase
    // frame where an ordinary run has a bare newline.
    EXPECT_EQ(ctrl->fileTypeMap.values(), (QList<int>{3, 2}));
    EXPECT_EQ(JobBytes(1), WifiFrames::EraseAllFrame(g_frameMagic));
}

// Every chosen image is hashed by a job of its own: named ones, or with "-checkhash" alone those whose
// names end with a product type ("*" is every image but the loaders). With nothing chosen a single job
// stands in that is refused at its start, so the board is never asked for the hash of an empty range.
TEST_F(JobList, EachChosenImageIsHashedAndNoChoiceIsRefusedUnsent)
{
    // Every chip reads its product types, not only chip 7.
    QSettings(GetChipSettingPath(), QSettings::IniFormat).setValue(QStringLiteral("check_file/ProductType"),
                                                                   QStringLiteral("*"));
    // The setting is written before this call so that the newly made controller finds it.
    Make(3);
    EXPECT_EQ(ctrl->productTypes, QStringList{QStringLiteral("*")});

    const BinFileInfo loader = Image(QStringLiteral("boot.bin"), 50, 0, QStringLiteral("0x0"));
    const BinFileInfo first = Image(QStringLiteral("one.bin"), 100, 1, QStringLiteral("0x100"));
    const BinFileInfo second = Image(QStringLiteral("Two.img"), 200, 1, QStringLiteral("0x200"));
    ctrl->SetAutoBurn(true);
    ctrl->SetCheckHash(true);
    ctrl->SetBinFileList({loader, first, second});
    // "two.img" has to find "Two.img": names are matched without regard to case.
    ctrl->SetCheckHashList({QStringLiteral("one.bin"), QStringLiteral("two.img")});
    ctrl->BuildBurnCmdList(Map({loader, first, second}));
    EXPECT_EQ(ctrl->fileTypeMap.values(), (QList<int>{3, 0, 0, 6, 6, 2}));
    EXPECT_EQ(JobBytes(3), WifiFrames::HashCheckFrame(g_frameMagic, 100, 0x100));
    EXPECT_EQ(JobBytes(4), WifiFrames::HashCheckFrame(g_frameMagic, 200, 0x200));

    ctrl->SetCheckHashAll(true);
    ctrl->SetCheckHashList({});
    // "*" picks both images but not the loader, ".img" picks Two.img by its ending, and an empty
    // list picks nothing.
    const struct {
        QStringList productTypes;
        QList<QByteArray> frames;
    } cases[] = {
        {{QStringLiteral("*")},
         {WifiFrames::HashCheckFrame(g_frameMagic, 100, 0x100), WifiFrames::HashCheckFrame(g_frameMagic, 200, 0x200)}},
        {{QStringLiteral(".img")}, {WifiFrames::HashCheckFrame(g_frameMagic, 200, 0x200)}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.productTypes.join(QLatin1Char(',')).toStdString());
        ctrl->productTypes = c.productTypes;
        ctrl->BuildBurnCmdList(Map({loader, first, second}));
        QList<QByteArray> hashFrames;
        for (int job = 0; job < ctrl->commandList.size(); ++job) {
            if (ctrl->fileTypeMap.value(job) == 6 && ctrl->commandList.at(job) != QStringLiteral("\n")) {
                hashFrames.append(JobBytes(job));
            }
        }
        EXPECT_EQ(hashFrames, c.frames);
        // With no image chosen there are no frames but still one job of type 6, hence the lower
        // bound of 1.
        EXPECT_EQ(ctrl->fileTypeMap.values().count(6), std::max(1, static_cast<int>(c.frames.size())));
    }

    // The stand-in job is refused where it starts: nothing goes out, the run fails.
    Connected();
    ctrl->ClearSent();
    ctrl->OnWorker([&] {
        ctrl->currentImageIndex = 3;
        ctrl->SetState(7);
    });
    EXPECT_EQ(StartNext(), 15);
    EXPECT_TRUE(ctrl->Sent().isEmpty());
    EXPECT_EQ(ctrl->GetResult(), 15);
}

// A plain image (no package entry name) is named by its file name, as the command line names it.
TEST_F(JobList, APlainImageIsHashedWhenItsFileNameIsNamed)
{
    BinFileInfo plain = Image(QStringLiteral("plain.bin"), 300, 1, QStringLiteral("0x300"));
    plain.fileName.clear();
    ctrl->SetAutoBurn(true);
    ctrl->SetCheckHash(true);
    ctrl->SetBinFileList({plain});
    ctrl->SetCheckHashList({QStringLiteral("plain.bin")});
    ctrl->BuildBurnCmdList(Map({plain}));
    EXPECT_EQ(ctrl->fileTypeMap.values(), (QList<int>{0, 6, 2}));
    EXPECT_EQ(JobBytes(1), WifiFrames::HashCheckFrame(g_frameMagic, 300, 0x300));
}

TEST_F(JobList, UploadModeReadsEveryImageRangeBack)
{
    // The configured value is subtracted from each burn address: 0x11000 - 0x1000 = 0x10000, and
    // 0x21000 gives 0x20000. Without automatic burning no end job follows the two reads.
    app.writeFile(QStringLiteral("configure/config_/config_setting.ini"), "[upload_config]\nBURN_ADDR_REMOVE=0x1000\n");
    ctrl->SetUploadMode(true);
    ctrl->BuildBurnCmdList(Map({Image(QStringLiteral("a.bin"), 300, 1, QStringLiteral("0x11000")),
                                Image(QStringLiteral("b.bin"), 400, 1, QStringLiteral("0x21000"))}));
    EXPECT_EQ(ctrl->fileTypeMap.values(), (QList<int>{8, 8}));
    EXPECT_EQ(JobBytes(0), WifiFrames::ReadFlashFrame(g_frameMagic, 300, 0x10000));
    EXPECT_EQ(JobBytes(1), WifiFrames::ReadFlashFrame(g_frameMagic, 400, 0x20000));
}

// A reply that comes the moment a command is out must meet the state that takes it.
TEST_F(JobList, EachJobsAnswerStateIsSetBeforeItsCommandGoesOut)
{
    const BinFileInfo app = Image(QStringLiteral("app.bin"), 100, 1);
    ctrl->SetAutoBurn(true);
    ctrl->SetReadEfuse(true);
    ctrl->SetCheckHash(true);
    ctrl->SetCheckHashList({QStringLiteral("app.bin")});
    ctrl->SetBinFileList({app});
    ctrl->SetIsExport(true);
    ctrl->SetExportTarget(app.filePath + QStringLiteral(".out"));
    ctrl->SetOnlyEraseAll(false);
    ctrl->BuildBurnCmdList(Map({app}));
    Connected();
    // Answer states by job index: 22 for the image, 28 for the eFuse read, 29 for the hash, 21 for
    // the flash read. The end job at index 4 is not started here.
    const QList<int> expected{22, 28, 29, 21};
    for (int job = 0; job < expected.size(); ++job) {
        ctrl->ClearSent();
        // No reply is fed between the rounds, so the index and the idle state 7 are put in place
        // by hand before each start.
        ctrl->OnWorker([&] {
            ctrl->currentImageIndex = job;
            ctrl->SetState(7);
        });
        EXPECT_EQ(StartNext(), 0) << job;
        // Must stop the test here, since taking the first entry of an empty list is not allowed.
        ASSERT_FALSE(ctrl->StatesAtWrites().isEmpty()) << job;
        EXPECT_EQ(ctrl->StatesAtWrites().first(), expected.at(job)) << job;
        EXPECT_EQ(ctrl->Sent(), JobBytes(job)) << job;
    }
}

TEST_F(JobList, AnExportThatCannotBeWrittenSendsNothing)
{
    ctrl->SetAutoBurn(true);
    ctrl->SetIsExport(true);
    ctrl->SetExportTarget(app.path() + QStringLiteral("/no/such/dir/out.bin"));
    // With no images the export is job 0, so the run meets it at once and no index has to be set.
    ctrl->BuildBurnCmdList({});
    Connected();
    EXPECT_EQ(StartNext(), 16);
    EXPECT_TRUE(ctrl->Sent().isEmpty());
    EXPECT_EQ(ctrl->GetResult(), 16);
}

TEST_F(JobList, AnExportOntoAnImageOfTheBurnIsRefused)
{
    const BinFileInfo app = Image(QStringLiteral("app.bin"), 100, 1);
    // Read before the run, to prove afterwards that the refused export did not truncate or
    // overwrite the image.
    const QByteArray before = testsupport::ReadAll(app.filePath);
    ctrl->SetAutoBurn(true);
    ctrl->SetIsExport(true);
    ctrl->SetExportTarget(app.filePath);
    ctrl->BuildBurnCmdList(Map({app}));
    Connected();
    // Job 0 is the image itself; the export follows it at index 1.
    ctrl->OnWorker([&] { ctrl->currentImageIndex = 1; });
    EXPECT_EQ(StartNext(), 16);
    EXPECT_TRUE(ctrl->Sent().isEmpty());
    EXPECT_EQ(testsupport::ReadAll(app.filePath), before);
    EXPECT_TRUE(testsupport::WaitFor(
        [&] { return reports->AllText().contains(QStringLiteral("an image of this burn.")); }));
}

}  // namespace
