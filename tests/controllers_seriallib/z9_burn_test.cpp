// The road of a burn against the simulated library, checked through the flash mirror and the journal.
#include "z9_fixture.h"

#include "engine/messageids.h"

#include <QDir>
#include <QFileInfo>

namespace z9test {
namespace {

class Z9Burn : public Z9Fixture {};

TEST_F(Z9Burn, EveryImageLandsAtItsAddressAndTheResultsComeInOrder)
{
    MakeBench();
    QList<TestImage> images = RoadImages();
    images.insert(1, {QStringLiteral("pre.bin"), 28, 0, Pattern(500, 8)});
    images.append({QStringLiteral("c30.bin"), 30, 0, Pattern(64, 9)});
    images.append({QStringLiteral("c25.bin"), 25, 0, Pattern(64, 10)});
    auto ctrl = MakeCtrl(9);
    ctrl->SetAllowWaitingResult(true);
    Recorder rec(ctrl.get());
    ctrl->BuildBurnCmdList(Package(images));
    Start(ctrl.get());
    ASSERT_TRUE(WaitResult(rec, 0)) << rec.AllText().toStdString();
    EXPECT_EQ(rec.finished.count(), 1);
    EXPECT_EQ(rec.failed.count(), 0);

    const QByteArray flash = Flash();
    for (const TestImage& image : images) {
        if (image.type == 18 || image.type == 20 || image.type == 22 || image.type == 26 || image.type == 100) {
            EXPECT_EQ(flash.mid(image.address, image.bytes.size()), image.bytes) << image.name.toStdString();
        }
    }
    EXPECT_EQ(flash.mid(0x30000, 100), QByteArray(100, '\xFF'));  // type 1 is not written

    // Results: waiting for the board, doing at the first progress of each image, then pass.
    const QList<int> results = rec.Results();
    ASSERT_GE(results.size(), 3);
    EXPECT_EQ(results.first(), -3);
    EXPECT_EQ(results.last(), 0);
    EXPECT_TRUE(results.contains(-2));
    // Progress climbs over the whole run to the top of the fixed range.
    const QList<int> values = rec.ProgressValues();
    ASSERT_FALSE(values.isEmpty());
    for (int i = 1; i < values.size(); ++i) {
        EXPECT_GE(values[i], values[i - 1]) << i;
    }
    EXPECT_EQ(values.last(), 32767);
    const QString text = rec.AllText();
    EXPECT_TRUE(text.contains(QStringLiteral("Connecting...Reset the device...\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("Start burning app.bin.\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("Burn loader.bin succeeded.\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("Burn cfg.bin succeeded.\n")));
    EXPECT_FALSE(text.contains(QStringLiteral("#\n")));

    // The calls the library saw.
    EXPECT_EQ(Journal(QStringLiteral("SetChipType")).last().value(QStringLiteral("chip_code")).toInt(), 0x30002);
    const QJsonObject open = Journal(QStringLiteral("OpenSerialPort")).first();
    EXPECT_EQ(open.value(QStringLiteral("port")).toString(), QStringLiteral("COM7"));
    EXPECT_EQ(Journal(QStringLiteral("SetHandshakeTimeout")).first().value(QStringLiteral("timeout_ms")).toInt(), 3000);
    const QList<QJsonObject> boots = Journal(QStringLiteral("BootDownload"));
    ASSERT_EQ(boots.size(), 2);
    // The copies of the run, in its own folder of tempFile_7.
    const QString work = RunFolderOf(boots[0].value(QStringLiteral("spec")).toString().section(QLatin1Char('|'), 0, 0));
    ASSERT_FALSE(work.isEmpty()) << boots[0].value(QStringLiteral("spec")).toString().toStdString();
    EXPECT_EQ(boots[0].value(QStringLiteral("spec")).toString(),
              work + "/pre.bin|" + work + "/pre_sha256.bin|||");
    EXPECT_EQ(boots[1].value(QStringLiteral("spec")).toString(),
              work + "/loader.bin|" + work + "/loader_sha256.bin|" + work + "/c30.bin||" + work + "/c25.bin");
    QList<int> areas;
    QList<int> resets;
    for (const QJsonObject& call : Journal()) {
        const QString event = call.value(QStringLiteral("event")).toString();
        if (event == QLatin1String("DownloadToFlash")) {
            areas.append(call.value(QStringLiteral("area")).toInt());
        } else if (event == QLatin1String("SetIsReset")) {
            resets.append(call.value(QStringLiteral("reset")).toInt());
        }
    }
    EXPECT_EQ(areas, QList<int>({2, 0, 1, 4, 100}));
    EXPECT_EQ(resets, QList<int>({0, 0, 0, 0, 1}));  // only after the last image the board takes
    EXPECT_EQ(Journal(QStringLiteral("SetPerPacketSize")).first().value(QStringLiteral("bytes")).toInt(), 4096);
    EXPECT_EQ(Journal(QStringLiteral("DestroyDevice")).size(), 1);
    EXPECT_TRUE(testsupport::WaitFor([&] { return !QFileInfo::exists(work); }));
    EXPECT_EQ(lib->OpenHandleCount(), 0);
}

TEST_F(Z9Burn, ChipTypeElevenSendsOldAreasWithoutSideFile)
{
    MakeBench();
    auto ctrl = MakeCtrl(11);
    Recorder rec(ctrl.get());
    ctrl->BuildBurnCmdList(Package({{QStringLiteral("loader.bin"), 0, 0, Pattern(300, 1)},
                                    {QStringLiteral("a.bin"), 20, 0x1000, Pattern(300, 2)},
                                    {QStringLiteral("b.bin"), 101, 0x2000, Pattern(300, 3)}}));
    Start(ctrl.get());
    ASSERT_TRUE(WaitResult(rec, 0)) << rec.AllText().toStdString();
    const QList<QJsonObject> downloads = Journal(QStringLiteral("DownloadToFlash"));
    ASSERT_EQ(downloads.size(), 2);
    const QString work = RunFolderOf(downloads[0].value(QStringLiteral("spec")).toString());
    ASSERT_FALSE(work.isEmpty()) << downloads[0].value(QStringLiteral("spec")).toString().toStdString();
    EXPECT_EQ(downloads[0].value(QStringLiteral("spec")).toString(), work + QStringLiteral("/a.bin"));
    EXPECT_EQ(downloads[1].value(QStringLiteral("spec")).toString(),
              work + QStringLiteral("/b.bin|") + work + QStringLiteral("/b_sha256.bin"));
}

// A list the controller is handed with only images it skips writes nothing and passes (the routes refuse
// such a list before they hand it over; the controller judges only what would harm the board).
TEST_F(Z9Burn, AListWithGapsOrOnlySkippedImagesPassesWithoutTransfers)
{
    MakeBench();
    auto ctrl = MakeCtrl(6);
    Recorder rec(ctrl.get());
    QMap<int, BinFileInfo> list = Package({{QStringLiteral("a.txt"), 1, 0, Pattern(10, 1)},
                                           {QStringLiteral("gap"), 1, 0, Pattern(10, 2)},
                                           {QStringLiteral("b.txt"), 7, 0, Pattern(10, 3)}});
    list.remove(1);
    ctrl->BuildBurnCmdList(list);
    Start(ctrl.get());
    ASSERT_TRUE(WaitResult(rec, 0)) << rec.AllText().toStdString();
    EXPECT_EQ(rec.finished.count(), 1);
    EXPECT_TRUE(Journal(QStringLiteral("DownloadToFlash")).isEmpty());
    EXPECT_TRUE(Journal(QStringLiteral("BootDownload")).isEmpty());
}

// Skipped images and a gap in the positions are walked past: only the flash image is downloaded.
TEST_F(Z9Burn, AListWithGapsAndSkippedImagesDownloadsOnlyItsFlashImage)
{
    MakeBench({{QStringLiteral("need_loader"), QStringLiteral("0")}});
    auto ctrl = MakeCtrl(6);
    Recorder rec(ctrl.get());
    QMap<int, BinFileInfo> list = Package({{QStringLiteral("a.txt"), 1, 0, Pattern(10, 1)},
                                           {QStringLiteral("gap"), 1, 0, Pattern(10, 2)},
                                           {QStringLiteral("b.txt"), 7, 0, Pattern(10, 3)},
                                           {QStringLiteral("c.bin"), 20, 0x1000, Pattern(10, 4)}});
    list.remove(1);
    ctrl->BuildBurnCmdList(list);
    Start(ctrl.get());
    ASSERT_TRUE(WaitResult(rec, 0)) << rec.AllText().toStdString();
    EXPECT_EQ(rec.finished.count(), 1);
    const QList<QJsonObject> downloads = Journal(QStringLiteral("DownloadToFlash"));
    ASSERT_EQ(downloads.size(), 1);
    EXPECT_EQ(downloads[0].value(QStringLiteral("address")).toInt(), 0x1000);
    EXPECT_TRUE(Journal(QStringLiteral("BootDownload")).isEmpty());
}

// A run whose flash images are all empty would erase for them and write nothing: it is refused at the
// start, before any progress.
TEST_F(Z9Burn, ARunOfEmptyImagesIsRefusedBeforeAnyProgress)
{
    MakeBench({{QStringLiteral("need_loader"), QStringLiteral("0")}});
    auto ctrl = MakeCtrl(9);
    Recorder rec(ctrl.get());
    ctrl->BuildBurnCmdList(Package({{QStringLiteral("a.bin"), 20, 0x1000, QByteArray()},
                                    {QStringLiteral("b.bin"), 100, 0x2000, QByteArray()}}));
    Start(ctrl.get());
    ASSERT_TRUE(WaitResult(rec, 15)) << rec.AllText().toStdString();
    EXPECT_TRUE(rec.AllText().startsWith(QStringLiteral("a.bin (type 20) is empty"))) << rec.AllText().toStdString();
    for (const int value : rec.ProgressValues()) {
        EXPECT_EQ(value, 0);
    }
    EXPECT_TRUE(Journal(QStringLiteral("written")).isEmpty());
}

// However a burn reaches the controller (a window, a station's next board, the command line), a list the
// burn-list check refuses fails at its start as images that cannot be prepared do: the reason, result
// 15, one failure signal, no copies, and nothing sent to the board, not even an open of its port.
TEST_F(Z9Burn, AListTheBurnListCheckRefusesFailsAtTheStartWithNothingSentToTheBoard)
{
    const TestImage loader{QStringLiteral("loader.bin"), 0, 0, Pattern(300, 1)};
    const TestImage a{QStringLiteral("a.bin"), 20, 0x10000, Pattern(0x800, 2)};
    const struct {
        const char* name;
        QList<TestImage> images;
        const char* reason;
    } rows[] = {
        // b.bin's download erases the sector a.bin was written to.
        {"one sector shared", {loader, a, {QStringLiteral("b.bin"), 22, 0x10800, Pattern(0x400, 3)}},
         "a.bin and b.bin overlap in flash at 0x10000-0x107ff: the board erases 0x10000-0x10fff before it writes b.bin"},
        {"an empty image", {loader, a, {QStringLiteral("e.bin"), 100, 0x20000, QByteArray()}},
         "e.bin (type 100) is empty: it holds no bytes to burn."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MakeBench();
        auto ctrl = MakeCtrl(9);
        Recorder rec(ctrl.get());
        ctrl->BuildBurnCmdList(Package(row.images));
        Start(ctrl.get());
        ASSERT_TRUE(WaitResult(rec, 15)) << rec.AllText().toStdString();
        EXPECT_EQ(rec.failed.count(), 1);
        EXPECT_EQ(rec.finished.count(), 0);
        EXPECT_EQ(rec.Results(), QList<int>{15});
        EXPECT_TRUE(rec.AllText().startsWith(QString::fromUtf8(row.reason))) << rec.AllText().toStdString();
        for (const QJsonObject& call : Journal()) {
            EXPECT_EQ(call.value(QStringLiteral("event")).toString(), QStringLiteral("RegisterCallback"))
                << "the board was reached";
        }
        EXPECT_EQ(Flash(), QByteArray(0x40000, '\xFF'));
        EXPECT_FALSE(QFileInfo::exists(WorkFolder()));
    }
}

// Stop then Start again: the new burn takes its own copies; the first run's ending cannot remove them.
TEST_F(Z9Burn, TheCopiesAreMadeOnTheWorkerWhenTheBurnStarts)
{
    MakeBench({{QStringLiteral("reset_on_open"), QStringLiteral("yes")}});  // reset by hand for its second burn
    auto ctrl = MakeCtrl(9);
    Recorder rec(ctrl.get());
    const QMap<int, BinFileInfo> list = Package(RoadImages());
    ctrl->BuildBurnCmdList(list);
    EXPECT_FALSE(QFileInfo::exists(WorkFolder()));  // nothing copied on the caller's thread
    Start(ctrl.get());
    ASSERT_TRUE(WaitResult(rec, 0));
    ctrl->BuildBurnCmdList(list);
    Start(ctrl.get());
    ASSERT_TRUE(testsupport::WaitFor([&] { return rec.finished.count() == 2; }));
    EXPECT_EQ(Journal(QStringLiteral("written")).size(), 10);
}

}  // namespace
}  // namespace z9test
