// Burning, reading back and erasing with an MCU controller against the simulated boards: the flash
// mirror checked byte for byte, package entries burning their own bytes only, verification catching a
// corrupted byte, export and erase rounding, and each failure ending in a failed result.
#include "mcu_fixture.h"

#include "engine/mcurecords.h"

#include <QFileInfo>
#include <QRandomGenerator>

namespace mcutest {
namespace {

using EmbervoxSpace::BurnCtrlMcu;

class McuBurn : public McuFixture {
protected:
    // Connects, burns the rows and returns the last result.
    int Burn(BurnCtrlMcu* ctrl, const QMap<int, BinFileInfo>& rows)
    {
        ctrl->BuildBurnCmdList(rows);
        if (!ctrl->IsConnected() && !Connect(ctrl)) {
            return BurnCtrlMcu::kResultFail;
        }
        OnWorker(ctrl, [ctrl] { ctrl->StartBurn(); });
        return ctrl->GetResult();
    }
    void Export(BurnCtrlMcu* ctrl, uint32_t address, uint32_t length, const QString& file)
    {
        auto* request = new McuRangeRequest{address, length, file};
        OnWorker(ctrl, [ctrl, request] { ctrl->SlotExport(reinterpret_cast<WPARAM>(request)); });
    }
    void Erase(BurnCtrlMcu* ctrl, uint32_t address, uint32_t length)
    {
        auto* request = new McuRangeRequest{address, length, QString()};
        OnWorker(ctrl, [ctrl, request] { ctrl->SlotEraseMemory(reinterpret_cast<WPARAM>(request)); });
    }
};

TEST_F(McuBurn, APlainFileIsErasedWrittenVerifiedAndRun)
{
    MakeBench();
    // Old bytes under the image: a missing erase would AND them into the result.
    const QByteArray old = Pattern(0x3000, 7);
    const QString oldPath = WriteFile(QStringLiteral("old.bin"), old);
    auto ctrl = MakeCtrl();
    ctrl->SetIsCheck(false);
    ASSERT_EQ(Burn(ctrl.get(), Plain(oldPath, kMainStart)), BurnCtrlMcu::kResultPass);
    ASSERT_EQ(FlashAt(kMainStart, old.size()), old);

    const QByteArray image = Pattern(0x2345, 1);
    const QString path = WriteFile(QStringLiteral("app.bin"), image);
    ctrl->SetIsCheck(true);
    ctrl->SetIsRun(true);
    Recorder rec(ctrl.get());
    ASSERT_EQ(Burn(ctrl.get(), Plain(path, kMainStart)), BurnCtrlMcu::kResultPass) << rec.AllLogs().toStdString();
    EXPECT_EQ(FlashAt(kMainStart, image.size()), image);
    // The erase covers whole 1 KiB units, no more.
    EXPECT_EQ(FlashAt(kMainStart + image.size(), 0x2400 - image.size()), QByteArray(0x2400 - image.size(), '\xFF'));
    EXPECT_EQ(FlashAt(kMainStart + 0x2400, 0xC00), old.mid(0x2400));
    EXPECT_EQ(rec.finished.size(), 1);
    EXPECT_EQ(rec.failed.size(), 0);
    EXPECT_TRUE(rec.AllLogs().contains(QStringLiteral("Check successfully.")));
    const QList<QJsonObject> runs = Journal(QStringLiteral("run"));
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs.first().value(QStringLiteral("address")).toDouble(), kMainStart + 4);
    EXPECT_EQ(lib->OpenHandleCount(), 0) << "the run ends the link";
}

TEST_F(McuBurn, PackageEntriesBurnOnlyTheirOwnBytes)
{
    MakeBench();
    const QByteArray a = Pattern(0x1800, 2);
    const QByteArray b = Pattern(0x0C01, 3);
    const QByteArray c = Pattern(0x0400, 4);
    auto ctrl = MakeCtrl();
    const QMap<int, BinFileInfo> rows = Package({{QStringLiteral("a.bin"), 1, kMainStart, a},
                                                 {QStringLiteral("b.bin"), 1, kMainStart + 0x10000, b},
                                                 {QStringLiteral("c.bin"), 1, kMainStart + 0x20000, c}});
    Recorder rec(ctrl.get());
    ASSERT_EQ(Burn(ctrl.get(), rows), BurnCtrlMcu::kResultPass) << rec.AllLogs().toStdString();
    const QByteArray flash = Flash();
    EXPECT_EQ(flash.mid(0, a.size()), a);
    EXPECT_EQ(flash.mid(0x10000, b.size()), b);
    EXPECT_EQ(flash.mid(0x20000, c.size()), c);
    // Nothing beyond each entry was written: the package's header and tail never reach the flash.
    EXPECT_EQ(flash.mid(a.size(), 0x100), QByteArray(0x100, '\xFF'));
    EXPECT_EQ(flash.mid(0x10000 + b.size(), 0x100), QByteArray(0x100, '\xFF'));
    EXPECT_EQ(flash.mid(0x20000 + c.size(), 0x100), QByteArray(0x100, '\xFF'));
    const QList<QJsonObject> written = Journal(QStringLiteral("written"));
    ASSERT_EQ(written.size(), 3);
    EXPECT_EQ(written.at(1).value(QStringLiteral("size")).toInt(), b.size());
    // Each entry was read back for its own length.
    const QList<QJsonObject> reads = Journal(QStringLiteral("UploadFile"));
    ASSERT_EQ(reads.size(), 3);
    EXPECT_EQ(reads.at(1).value(QStringLiteral("length")).toInt(), b.size());
    // The staged copies are gone after the burn.
    EXPECT_TRUE(QDir(appDir->configureDir() + QStringLiteral("/config_mcu/temp"))
                    .entryList({QStringLiteral("burn-*")}, QDir::Dirs).isEmpty());
}

TEST_F(McuBurn, ALoaderChipBurnsBehindItsLoader)
{
    MakeBench({{QStringLiteral("chip_code"), QString::number(0x40001)}});
    const QString loader = WriteFile(QStringLiteral("loader.bin"), Pattern(0x200, 9));
    const QByteArray image = Pattern(0x1000, 5);
    auto ctrl = MakeCtrl(BurnCtrlMcu::kUart, QStringLiteral("COM3"), 0x40001);
    ctrl->SetLoaderInfo(loader, 0x20000000);
    Recorder rec(ctrl.get());
    ASSERT_EQ(Burn(ctrl.get(), Plain(WriteFile(QStringLiteral("app.bin"), image), kMainStart)), BurnCtrlMcu::kResultPass)
        << rec.AllLogs().toStdString();
    EXPECT_EQ(FlashAt(kMainStart, image.size()), image);
    const QStringList events = Events();
    EXPECT_LT(events.indexOf(QStringLiteral("loader")), events.indexOf(QStringLiteral("written")));
    EXPECT_TRUE(Commands().filter(QStringLiteral("b7")).isEmpty()) << "no chip id over a loader chip's boot ROM";
}

TEST_F(McuBurn, ALoaderListBurnsEveryEntryAndClosesWithoutReadBack)
{
    MakeBench({{QStringLiteral("chip_code"), QString::number(0x40001)}});
    const QByteArray loader = Pattern(0x300, 11);
    const QByteArray app = Pattern(0x1400, 12);
    auto ctrl = MakeCtrl(BurnCtrlMcu::kUart, QStringLiteral("COM3"), 0x40001);
    ctrl->SetIsRun(true);
    Recorder rec(ctrl.get());
    const QMap<int, BinFileInfo> rows = Package({{QStringLiteral("loader.bin"), 0, kMainStart, loader},
                                                 {QStringLiteral("app.bin"), 1, kMainStart + 0x2000, app}});
    ASSERT_EQ(Burn(ctrl.get(), rows), BurnCtrlMcu::kResultPass) << rec.AllLogs().toStdString();
    EXPECT_EQ(FlashAt(kMainStart, loader.size()), loader);
    EXPECT_EQ(FlashAt(kMainStart + 0x2000, app.size()), app);
    // Every entry of a loader chip's list goes with the debugger's ELF download; nothing is read back
    // or started, and the link is closed at the end.
    EXPECT_EQ(Journal(QStringLiteral("DownloadTargetBinByElf")).size(), 2);
    EXPECT_TRUE(Journal(QStringLiteral("UploadFile")).isEmpty());
    EXPECT_TRUE(Journal(QStringLiteral("run")).isEmpty());
    EXPECT_EQ(lib->OpenHandleCount(), 0);
    EXPECT_EQ(rec.finished.size(), 1);
}

TEST_F(McuBurn, APathTheLibraryCannotTakeFailsWithItsReason)
{
    MakeBench();
    auto ctrl = MakeCtrl();
    Recorder rec(ctrl.get());
    // GBK has no emoji: the library could not open this file.
    const QString path = WriteFile(QString::fromUtf8("app-\xF0\x9F\x98\x80.bin"), Pattern(0x400, 1));
    EXPECT_EQ(Burn(ctrl.get(), Plain(path, kMainStart)), BurnCtrlMcu::kResultFail);
    EXPECT_FALSE(rec.LogsIn(Qt::red).isEmpty());
    EXPECT_EQ(rec.failed.size(), 1);
    EXPECT_TRUE(Journal(QStringLiteral("DownloadToFlash")).isEmpty());
    EXPECT_EQ(lib->OpenHandleCount(), 0);
}

TEST_F(McuBurn, VerificationCatchesACorruptedByte)
{
    MakeBench({{QStringLiteral("fault"), QStringLiteral("corrupt@UploadFile#1=100")}});
    auto ctrl = MakeCtrl();
    Recorder rec(ctrl.get());
    EXPECT_EQ(Burn(ctrl.get(), Plain(WriteFile(QStringLiteral("app.bin"), Pattern(0x800, 1)), kMainStart)),
              BurnCtrlMcu::kResultFail);
    EXPECT_TRUE(rec.AllLogs().contains(QStringLiteral("Check failed.")));
    EXPECT_EQ(rec.failed.size(), 1);
    EXPECT_EQ(rec.finished.size(), 0);
    EXPECT_EQ(lib->OpenHandleCount(), 0);
}

TEST_F(McuBurn, EachFailureEndsInAFailedResult)
{
    const QByteArray image = Pattern(0x800, 1);
    struct Case {
        const char* what;
        QString fault;
        std::function<QMap<int, BinFileInfo>(McuBurn&)> rows;
    };
    auto plain = [image](McuBurn& t) { return t.Plain(t.WriteFile(QStringLiteral("app.bin"), image), kMainStart); };
    auto withAddress = [plain](const QString& address) {
        return [plain, address](McuBurn& t) {
            QMap<int, BinFileInfo> rows = plain(t);
            rows[0].burnAddr = address;
            return rows;
        };
    };
    const Case cases[] = {
        {"erase unanswered", QStringLiteral("cmdfail@E4"), plain},
        {"download fails", QStringLiteral("fail@DownloadToFlash"), plain},
        {"read-back fails", QStringLiteral("fail@UploadFile"), plain},
        {"no images", QString(), [](McuBurn&) { return QMap<int, BinFileInfo>(); }},
        {"missing image", QString(), [](McuBurn& t) { return t.Plain(t.dir.filePath(QStringLiteral("none.bin")), kMainStart); }},
        {"upper-case hex address below the main area", QString(), withAddress(QStringLiteral("0X8000"))},
        {"address that is no number", QString(), withAddress(QStringLiteral("0x80g0000"))},
        {"image past the main area", QString(), withAddress(QStringLiteral("0x0803FC00"))},
        {"package entry past its file", QString(), [plain](McuBurn& t) {
             QMap<int, BinFileInfo> rows = plain(t);
             rows[0].fileIndex = QStringLiteral("0x400");
             rows[0].fileSize = QStringLiteral("0x401");
             return rows;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeBench(c.fault.isEmpty() ? QMap<QString, QString>() : QMap<QString, QString>{{QStringLiteral("fault"), c.fault}});
        auto ctrl = MakeCtrl();
        Recorder rec(ctrl.get());
        EXPECT_EQ(Burn(ctrl.get(), c.rows(*this)), BurnCtrlMcu::kResultFail);
        EXPECT_EQ(rec.Results().last(), BurnCtrlMcu::kResultFail);
        EXPECT_EQ(rec.failed.size(), 1);
        EXPECT_EQ(rec.finished.size(), 0);
        EXPECT_EQ(Journal(QStringLiteral("run")).size(), 0);
        EXPECT_EQ(lib->OpenHandleCount(), 0);
        EXPECT_FALSE(ctrl->IsConnected());
    }
}

TEST_F(McuBurn, UpperCaseHexAddressesAreRead)
{
    MakeBench();
    const QByteArray image = Pattern(0x400, 3);
    auto ctrl = MakeCtrl();
    QMap<int, BinFileInfo> rows = Plain(WriteFile(QStringLiteral("app.bin"), image), 0);
    rows[0].burnAddr = QStringLiteral("0X08001000");
    ASSERT_EQ(Burn(ctrl.get(), rows), BurnCtrlMcu::kResultPass);
    EXPECT_EQ(FlashAt(kMainStart + 0x1000, image.size()), image);
}

TEST_F(McuBurn, ExportWritesTheFlashRangeWhole)
{
    MakeBench();
    const QByteArray image = Pattern(0x1000, 6);
    auto ctrl = MakeCtrl();
    const QString input = WriteFile(QStringLiteral("app.bin"), image);
    ASSERT_EQ(Burn(ctrl.get(), Plain(input, kMainStart)), BurnCtrlMcu::kResultPass);
    ASSERT_TRUE(Connect(ctrl.get()));
    Recorder rec(ctrl.get());
    const QString out = dir.filePath(QStringLiteral("export.bin"));
    Export(ctrl.get(), kMainStart + 0x100, 0x800, out);
    EXPECT_EQ(rec.exportOk.size(), 1);
    EXPECT_EQ(testsupport::ReadAll(out), image.mid(0x100, 0x800));

    // A failed read leaves the earlier file as it was, and a file being burnt never takes a read-back.
    OnWorker(ctrl.get(), [&] { ctrl->ResetUIAndFSM(); });
    ctrl.reset();
    MakeBench({{QStringLiteral("fault"), QStringLiteral("fail@UploadFile")}});
    auto failing = MakeCtrl();
    failing->BuildBurnCmdList(Plain(input, kMainStart));
    ASSERT_TRUE(Connect(failing.get()));
    Recorder frec(failing.get());
    Export(failing.get(), kMainStart, 0x800, out);
    EXPECT_EQ(frec.exportFailed.size(), 1);
    EXPECT_EQ(testsupport::ReadAll(out), image.mid(0x100, 0x800));
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral(".part")));
    Export(failing.get(), kMainStart, 0x800, input);
    EXPECT_EQ(frec.exportFailed.size(), 2);
    EXPECT_EQ(testsupport::ReadAll(input), image);
}

TEST_F(McuBurn, EraseRoundsToItsUnitAndStepsBy64KiB)
{
    MakeBench();
    auto ctrl = MakeCtrl();
    const QString input = WriteFile(QStringLiteral("all.bin"), Pattern(0x30000, 8));
    ctrl->SetIsCheck(false);
    ASSERT_EQ(Burn(ctrl.get(), Plain(input, kMainStart)), BurnCtrlMcu::kResultPass);
    ASSERT_TRUE(Connect(ctrl.get()));
    const int before = Commands().size();
    Erase(ctrl.get(), kMainStart + 0x400, 0x10);  // one unit of 1024 bytes
    Erase(ctrl.get(), kMainStart + 0x8000, 0x18001);  // rounds to 0x18400: two commands
    const QStringList erases = Commands().mid(before);
    EXPECT_EQ(erases, (QStringList{QStringLiteral("e40800040000000400"), QStringLiteral("e40800800000010000"),
                                   QStringLiteral("e40801800000008400")}));
    const QByteArray flash = Flash();
    EXPECT_EQ(flash.mid(0x400, 0x400), QByteArray(0x400, '\xFF'));
    EXPECT_EQ(flash.mid(0x3FF, 1), Pattern(0x30000, 8).mid(0x3FF, 1));
    EXPECT_EQ(flash.mid(0x8000, 0x18400), QByteArray(0x18400, '\xFF'));
    EXPECT_EQ(flash.mid(0x20400, 0x10), Pattern(0x30000, 8).mid(0x20400, 0x10));

    // Erasing everything (the command line's erase) covers the main area in allowed steps.
    OnWorker(ctrl.get(), [&] { ctrl->EraseAll(); });
    EXPECT_EQ(Flash().left(0x40000), QByteArray(0x40000, '\xFF'));
    EXPECT_EQ(Commands().mid(before + 3).size(), 4);
}

// The controller checks the list it is about to burn itself, however the burn was started (here the
// controller is driven directly, past any window's check): b.bin's erase, its length rounded up to the
// 1 KiB unit from its address, would wipe a.bin written before it. Nothing is erased or written, and
// the burn fails once, saying why.
TEST_F(McuBurn, AListWhoseEraseWouldWipeAnEarlierImageIsRefusedBeforeAnythingIsSent)
{
    MakeBench();
    auto ctrl = MakeCtrl();
    const QMap<int, BinFileInfo> rows = Package({{QStringLiteral("a.bin"), 1, kMainStart + 0x200, Pattern(0x100, 1)},
                                                 {QStringLiteral("b.bin"), 1, kMainStart, Pattern(0x100, 2)}});
    ASSERT_TRUE(Connect(ctrl.get()));
    Recorder rec(ctrl.get());
    EXPECT_EQ(Burn(ctrl.get(), rows), BurnCtrlMcu::kResultFail);
    EXPECT_EQ(rec.failed.size(), 1);
    EXPECT_EQ(rec.finished.size(), 0);
    EXPECT_EQ(rec.Results(), QList<int>({BurnCtrlMcu::kResultFail}));
    EXPECT_TRUE(rec.AllLogs().contains(QStringLiteral("a.bin and b.bin overlap in flash at 0x8000200-0x80002ff: the "
                                                      "board erases 0x8000000-0x80003ff before it writes b.bin")))
        << rec.AllLogs().toStdString();
    EXPECT_TRUE(Commands().filter(QStringLiteral("e4")).isEmpty());
    EXPECT_TRUE(Journal(QStringLiteral("DownloadToFlash")).isEmpty());
    EXPECT_TRUE(Journal(QStringLiteral("written")).isEmpty());
    EXPECT_EQ(lib->OpenHandleCount(), 0);

    // A unit of 512 bytes keeps b.bin's erase short of a.bin: both are burnt.
    ctrl->SetParameterSaveInfo(QString(), 512);
    ctrl->SetIsCheck(false);
    ASSERT_EQ(Burn(ctrl.get(), rows), BurnCtrlMcu::kResultPass) << rec.AllLogs().toStdString();
    EXPECT_EQ(FlashAt(kMainStart + 0x200, 0x100), Pattern(0x100, 1));
    EXPECT_EQ(FlashAt(kMainStart, 0x100), Pattern(0x100, 2));
}

// A seeded random driver beside the fixed rows: lists of two to four images of several types, sizes
// and places in the first 16 KiB, burnt over the boot ROM with a 1 KiB erase unit. A list the
// controller's check lets through is burnt with every image's bytes in the flash mirror afterwards; a
// list it refuses is refused at the burn's start with nothing erased or written.
// EMBERVOX_MCU_LIST_SEED=<n> plays that seed alone.
TEST_F(McuBurn, RandomListsTheCheckLetsThroughKeepEveryImage)
{
    QList<quint32> seeds{1, 2, 3};
    if (const QByteArray one = qgetenv("EMBERVOX_MCU_LIST_SEED"); !one.isEmpty()) {
        seeds = {one.toUInt()};
    }
    constexpr int kListsPerSeed = 12;
    const int types[] = {0, 1, 3, 13, 32};
    MakeBench();
    auto ctrl = MakeCtrl();
    ctrl->SetIsCheck(false);
    int passed = 0;
    int refused = 0;
    for (const quint32 seed : seeds) {
        QRandomGenerator random(seed);
        for (int list = 0; list < kListsPerSeed; ++list) {
            SCOPED_TRACE(QStringLiteral("seed %1, list %2").arg(seed).arg(list).toStdString());
            QList<TestImage> images;
            const int count = random.bounded(2, 5);
            for (int i = 0; i < count; ++i) {
                const int size = random.bounded(20) == 0 ? 0 : random.bounded(1, 0x900);
                images.append({QStringLiteral("i%1.bin").arg(i), types[random.bounded(5)],
                               kMainStart + 8 * static_cast<uint32_t>(random.bounded(0x800)),
                               Pattern(size, static_cast<int>(seed) * 100 + list * 10 + i)});
            }
            const QMap<int, BinFileInfo> rows = Package(images);
            const QString problem = ctrl->BurnListProblem(rows);
            const int writtenBefore = Journal(QStringLiteral("written")).size();
            const int erasedBefore = Journal(QStringLiteral("erased")).size();
            Recorder rec(ctrl.get());
            const int result = Burn(ctrl.get(), rows);
            if (problem.isEmpty()) {
                ++passed;
                ASSERT_EQ(result, BurnCtrlMcu::kResultPass) << rec.AllLogs().toStdString();
                for (const TestImage& image : images) {
                    EXPECT_EQ(FlashAt(image.address, image.bytes.size()), image.bytes) << image.name.toStdString();
                }
            } else {
                ++refused;
                EXPECT_EQ(result, BurnCtrlMcu::kResultFail);
                EXPECT_EQ(rec.failed.size(), 1);
                EXPECT_TRUE(rec.AllLogs().contains(problem));
                EXPECT_EQ(Journal(QStringLiteral("written")).size(), writtenBefore) << problem.toStdString();
                EXPECT_EQ(Journal(QStringLiteral("erased")).size(), erasedBefore) << problem.toStdString();
            }
        }
    }
    // Both ways are taken, or the driver proves little.
    EXPECT_GT(passed, 0);
    EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace mcutest
