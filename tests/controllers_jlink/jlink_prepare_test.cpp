// Preparing a J-Link run: each image cut from its source into the work folder, loaders and the DTCM
// fill by chip type, and every image that cannot be prepared whole refused with its name before the
// commander runs at all.
#include "jlink_fixture.h"

#include "common/packagechange.h"
#include "controllers/jlink/jlinkimages.h"
#include "controllers/jlink/jlinkregistration.h"
#include "engine/burnctrlfactory.h"
#include "engine/messageids.h"
#include "foundation/data-tools/fwpkg_fixtures.h"
#include "foundation/fwpkg_reader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTranslator>
#include <gtest/gtest.h>

namespace {

using jlinktest::Entry;
using jlinktest::JLinkBench;
using jlinktest::RandomBytes;
using jlinktest::Recorder;

QStringList WorkFiles(const JLinkBench& bench)
{
    return QDir(bench.WorkFolder()).entryList(QDir::Files, QDir::Name);
}

// The rows of a package as a window or the command line lists them.
bool ReadPackageRows(const QString& path, BinFileMap& rows, QString& error)
{
    QVector<BinFileInfo> images;
    QString name;
    bool encrypted = false;
    MemoryImage decrypted;
    error = LoadBurnFileWithReason(path, images, name, encrypted, decrypted);
    if (!error.isEmpty() || images.isEmpty() || encrypted) {
        return false;
    }
    for (int i = 0; i < images.size(); ++i) {
        rows.insert(i, images.at(i));
    }
    return true;
}

// The text of every burn record file of the bench.
QString AllRecords(const JLinkBench& bench)
{
    QString all;
    const QDir folder(bench.AppDir() + QStringLiteral("/optLog"));
    for (const QString& file : folder.entryList(QDir::Files, QDir::Name)) {
        all += QString::fromUtf8(testsupport::ReadAll(folder.filePath(file)));
    }
    return all;
}

TEST(JLinkPrepare, ImagesAreCutFromTheirSourceAtTheirIndexAndKeepTheirEntries)
{
    JLinkBench bench(8);
    const QByteArray package = RandomBytes(9000, 1);
    const QString source = bench.WriteSource(QStringLiteral("pkg.bin"), package);
    const QString plain = bench.WriteSource(QStringLiteral("boot.bin"), RandomBytes(300, 2));
    BinFileMap given;
    given.insert(4, Entry(source, QStringLiteral("app.bin"), 4096, 100, 0xA000));
    given.insert(7, Entry(plain, QString(), 0, 300, 0, 0));
    auto ctrl = bench.MakeController();
    ctrl->BuildBurnCmdList(given);

    EXPECT_TRUE(ctrl->GetPreparationError().isEmpty());
    EXPECT_EQ(testsupport::ReadAll(bench.WorkFolder() + QStringLiteral("/app.bin")), package.mid(4096, 100));
    EXPECT_EQ(testsupport::ReadAll(bench.WorkFolder() + QStringLiteral("/boot.bin")), RandomBytes(300, 2));
    // Chip type 8 keeps its loaders and writes no fill file.
    EXPECT_EQ(WorkFiles(bench), (QStringList{QStringLiteral("app.bin"), QStringLiteral("boot.bin")}));
    EXPECT_EQ(QFile(source).size(), 9000);  // the source stays as it was
}

TEST(JLinkPrepare, ChipTypes15And33LeaveLoadersOutAndWriteTheDtcmFill)
{
    for (const int chip : {15, 33}) {
        JLinkBench bench(chip);
        const QString source = bench.WriteSource(QStringLiteral("pkg.bin"), RandomBytes(4000, 3));
        BinFileMap given;
        given.insert(0, Entry(source, QStringLiteral("loader.bin"), 0, 1000, 0, 0));
        given.insert(1, Entry(source, QStringLiteral("app.bin"), 1000, 3000, 0x10000));
        BurnCtrlJLinkClass::RegisterJLinkFamily();
        BurnCtrlFactory factory;
        // The factory's controller for the chip type: the J-Link one for 33 as for 15.
        std::unique_ptr<BurnCtrl> ctrl(factory.CreateBurnCtrl(chip));
        ASSERT_NE(dynamic_cast<BurnCtrlJLinkClass::BurnCtrlJLink*>(ctrl.get()), nullptr) << chip;
        ctrl->BuildBurnCmdList(given);
        EXPECT_EQ(WorkFiles(bench), (QStringList{QStringLiteral("app.bin"), QStringLiteral("dtcm.bin")})) << chip;
        EXPECT_EQ(testsupport::ReadAll(bench.WorkFolder() + QStringLiteral("/dtcm.bin")), QByteArray(32768, '\xFF'));
    }
}

// Names from the package never leave the work folder, never share a target and never reach the
// command file as anything but one file name.
TEST(JLinkPrepare, EntryNamesBecomePlainDistinctFilesInTheWorkFolder)
{
    JLinkBench bench(8);
    const QString source = bench.WriteSource(QStringLiteral("pkg.bin"), RandomBytes(6000, 4));
    const QStringList names{QStringLiteral("../evil.bin"), QStringLiteral("sub/x.bin"),
                            QStringLiteral("x.bin\nerase\nq"), QStringLiteral("-speed"), QStringLiteral("app.bin"),
                            QStringLiteral("APP.bin"), QStringLiteral("scripts.txt")};
    BinFileMap given;
    for (int i = 0; i < names.size(); ++i) {
        given.insert(i, Entry(source, names.at(i), i * 800, 800, 0x1000 * i));
    }
    auto ctrl = bench.MakeController();
    ctrl->BuildBurnCmdList(given);

    ASSERT_TRUE(ctrl->GetPreparationError().isEmpty());
    EXPECT_EQ(WorkFiles(bench), (QStringList{QStringLiteral("app.bin"), QStringLiteral("image0.bin"),
                                             QStringLiteral("image1.bin"), QStringLiteral("image2.bin"),
                                             QStringLiteral("image3.bin"), QStringLiteral("image5.bin"),
                                             QStringLiteral("image6.bin")}));
    EXPECT_FALSE(QFile::exists(bench.AppDir() + QStringLiteral("/evil.bin")));
    // The simulated target's flash (flash.bin) is the bench's own.
    EXPECT_EQ(QDir(bench.AppDir()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("configure"), QStringLiteral("flash.bin"), QStringLiteral("optLog"),
                           QStringLiteral("tempFileJlink")}));
}

// An image that cannot be prepared whole stops the run before the commander is started, naming its
// file (or the image, when it names no file); nothing is burned with a part of the firmware missing.
TEST(JLinkPrepare, AnImageThatCannotBeCopiedWholeFailsTheStartWithItsName)
{
    struct Case {
        const char* what;
        QString name;
        qint64 index;
        qint64 size;
        const char* source;  // null: the image names no file
        const char* expected;
    };
    const Case cases[] = {
        {"missing source", QStringLiteral("gone.bin"), 0, 100, "nowhere.bin", "nowhere.bin: the file is gone."},
        {"short source", QStringLiteral("short.bin"), 4000, 200, "src.bin",
         "src.bin is shorter than its images need (4100 bytes, 4200 needed)"},
        {"no file, a name with a line break", QStringLiteral("a\nb.bin"), 0, 200, nullptr,
         "Image \"a?b.bin\" names no file."},
    };
    for (const Case& c : cases) {
        JLinkBench bench(8);
        const QString good = bench.WriteSource(QStringLiteral("good.bin"), RandomBytes(500, 5));
        const QString source = c.source == nullptr ? QString()
                               : QLatin1String(c.source) == QLatin1String("src.bin")
                                   ? bench.WriteSource(QStringLiteral("src.bin"), RandomBytes(4100, 6))
                                   : bench.AppDir() + QLatin1Char('/') + QLatin1String(c.source);
        BinFileMap given;
        given.insert(0, Entry(good, QStringLiteral("good.bin"), 0, 500, 0));
        given.insert(1, Entry(source, c.name, c.index, c.size, 0x1000));
        auto ctrl = bench.MakeController();
        Recorder recorder(ctrl.get());
        ctrl->BuildBurnCmdList(given);
        EXPECT_TRUE(ctrl->GetPreparationError().contains(QString::fromUtf8(c.expected)))
            << c.what << ": " << ctrl->GetPreparationError().toStdString();

        ASSERT_TRUE(jlinktest::RunToEnd(*ctrl, recorder)) << c.what;
        EXPECT_EQ(recorder.failed, 1) << c.what;
        EXPECT_EQ(recorder.finished, 0) << c.what;
        EXPECT_TRUE(recorder.AllText().contains(QString::fromUtf8(c.expected))) << c.what;
        EXPECT_FALSE(QFile::exists(bench.JournalFile())) << c.what << ": the commander was started";
        EXPECT_FALSE(QDir(bench.WorkFolder()).exists()) << c.what;
    }
}

// A package listed, then changed before the run begins: the run takes it as it is then. One that is
// gone, cut short, rebuilt into other bytes or replaced by a package of another layout is refused
// before the commander touches the board, naming the file and why, in the log and in the run's one
// record; never burnt as if it were the package listed.
TEST(JLinkPrepare, APackageThatChangedSinceItWasListedIsRefusedWithTheReasonInTheRecord)
{
    for (const packagechange::Refusal& c : packagechange::ChangesRefusedAtTheStart()) {
        SCOPED_TRACE(c.reason);
        JLinkBench bench(8);
        const QVector<fwfixtures::RefEntry> images{{"boot.bin", RandomBytes(3000, 1), 0x0, 3000, 1},
                                                   {"app.bin", RandomBytes(5000, 2), 0x10000, 5000, 1}};
        const QString path = bench.WriteSource(QStringLiteral("fw.fwpkg"), fwfixtures::EncodePackage(true, images));
        BinFileMap listed;
        QString error;
        ASSERT_TRUE(ReadPackageRows(path, listed, error)) << error.toStdString();
        const QByteArray other = fwfixtures::EncodePackage(true, {{"app.bin", RandomBytes(8000, 3), 0x0, 8000, 1}});
        ASSERT_TRUE(packagechange::Apply(c.change, path, 0, other));

        auto ctrl = bench.MakeController();
        Recorder recorder(ctrl.get());
        ctrl->BuildBurnCmdList(listed);
        ASSERT_TRUE(jlinktest::RunToEnd(*ctrl, recorder));
        EXPECT_EQ(recorder.failed, 1);
        EXPECT_EQ(recorder.finished, 0);
        const QString why = ctrl->GetPreparationError();
        EXPECT_TRUE(why.contains(path) && why.contains(QLatin1String(c.reason))) << why.toStdString();
        EXPECT_TRUE(recorder.texts.contains(why)) << recorder.AllText().toStdString();
        EXPECT_FALSE(QFile::exists(bench.JournalFile())) << "the commander was started";
        const QString records = AllRecords(bench);
        EXPECT_EQ(records.count(QStringLiteral("烧写时间：")), 1) << records.toStdString();
        EXPECT_TRUE(records.contains(QStringLiteral("失败，51"))) << records.toStdString();
        EXPECT_TRUE(records.contains(QStringLiteral("失败原因：") + why)) << records.toStdString();
    }
}

// However a run reaches the controller, a list the burn-list check refuses (an image whose sector the next
// one erases, an empty image) fails at its start as images that cannot be prepared do: the reason in
// the log and in the run's one record (51), the copies removed, the commander never started.
TEST(JLinkPrepare, AListTheBurnListCheckRefusesFailsTheStartBeforeTheCommanderRuns)
{
    const struct {
        const char* what;
        qint64 size;
        uint32_t address;
        const char* reason;
    } cases[] = {
        {"one sector shared", 0x800, 0x10800,
         "a.bin and b.bin overlap in flash at 0x10000-0x107ff: the board erases 0x10000-0x10fff before it writes b.bin"},
        {"an empty image", 0, 0x20000, "b.bin (type 1) is empty: it holds no bytes to burn."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        JLinkBench bench(8);
        const QString source = bench.WriteSource(QStringLiteral("pkg.bin"), RandomBytes(0x1000, 9));
        BinFileMap given;
        given.insert(0, Entry(source, QStringLiteral("a.bin"), 0, 0x800, 0x10000));
        given.insert(1, Entry(source, QStringLiteral("b.bin"), 0x800, c.size, c.address));
        auto ctrl = bench.MakeController();
        Recorder recorder(ctrl.get());
        ctrl->BuildBurnCmdList(given);
        ASSERT_TRUE(ctrl->GetPreparationError().isEmpty()) << ctrl->GetPreparationError().toStdString();

        ASSERT_TRUE(jlinktest::RunToEnd(*ctrl, recorder));
        EXPECT_EQ(recorder.failed, 1);
        EXPECT_EQ(recorder.finished, 0);
        const QString reason = QString::fromUtf8(c.reason);
        EXPECT_TRUE(recorder.AllText().startsWith(reason)) << recorder.AllText().toStdString();
        EXPECT_FALSE(QFile::exists(bench.JournalFile())) << "the commander was started";
        EXPECT_FALSE(QDir(bench.WorkFolder()).exists());
        const QString records = AllRecords(bench);
        EXPECT_EQ(records.count(QStringLiteral("烧写时间：")), 1) << records.toStdString();
        EXPECT_TRUE(records.contains(QStringLiteral("失败，51"))) << records.toStdString();
        EXPECT_TRUE(records.contains(QStringLiteral("失败原因：") + reason)) << records.toStdString();
    }
}

// The rows of an encrypted package point into its decrypted image: the commander would need that on
// disk, so the controller refuses before copying anything or starting the commander.
TEST(JLinkPrepare, AnEncryptedPackageIsRefusedBeforeAnythingIsCopied)
{
    JLinkBench bench(8);
    const QString source = bench.WriteSource(QStringLiteral("enc.fwpkg"), RandomBytes(2000, 7));
    BinFileMap given;
    given.insert(0, Entry(source, QStringLiteral("app.bin"), 0x100, 1000, 0));
    auto ctrl = bench.MakeController();
    Recorder recorder(ctrl.get());
    ctrl->SetUseMemoryImage(true);
    ctrl->BuildBurnCmdList(given);
    EXPECT_FALSE(QDir(bench.WorkFolder()).exists());

    ASSERT_TRUE(jlinktest::RunToEnd(*ctrl, recorder));
    EXPECT_EQ(recorder.failed, 1);
    EXPECT_TRUE(recorder.AllText().contains(QStringLiteral("Encrypted firmware packages cannot be burned")));
    EXPECT_FALSE(QFile::exists(bench.JournalFile()));
}

TEST(JLinkPrepare, AnEmptyListFailsTheStart)
{
    JLinkBench bench(8);
    auto ctrl = bench.MakeController();
    Recorder recorder(ctrl.get());
    ASSERT_TRUE(jlinktest::RunToEnd(*ctrl, recorder));
    EXPECT_EQ(recorder.failed, 1);
    EXPECT_TRUE(recorder.AllText().contains(QStringLiteral("There is no image to burn.")));
    EXPECT_FALSE(ctrl->IsBusy());
}

// A commander folder that holds no commander: the run says which program it tried and fails; the
// erase phase fails once, without retries.
TEST(JLinkPrepare, AMissingCommanderFailsTheRunWithItsPath)
{
    JLinkBench bench(8);
    bench.SetSetting(QStringLiteral("JLinkPath/path"), bench.AppDir() + QStringLiteral("/no-jlink"));
    const QString source = bench.WriteSource(QStringLiteral("app.bin"), RandomBytes(100, 8));
    BinFileMap given;
    given.insert(0, Entry(source, QStringLiteral("app.bin"), 0, 100, 0));
    auto ctrl = bench.MakeController();
    Recorder recorder(ctrl.get());
    ctrl->BuildBurnCmdList(given);
    ASSERT_TRUE(jlinktest::RunToEnd(*ctrl, recorder));
    EXPECT_EQ(recorder.failed, 1);
    EXPECT_TRUE(recorder.AllText().contains(bench.AppDir() + QStringLiteral("/no-jlink/JLinkExe")));
    EXPECT_TRUE(recorder.AllText().contains(QStringLiteral("Erase flash faild.")));
    EXPECT_EQ(ctrl->GetRetryCount(), 0);
}

}  // namespace

namespace {

TEST(JLinkTexts, TheChineseTranslationReachesTheFamilysTexts)
{
    QTranslator chinese;
    ASSERT_TRUE(chinese.load(QStringLiteral(EMBERVOX_QM_PATH))) << EMBERVOX_QM_PATH;
    QCoreApplication::installTranslator(&chinese);
    JLinkBench bench(8);
    auto ctrl = bench.MakeController();
    Recorder recorder(ctrl.get());
    BinFileMap given;
    given.insert(0, Entry(bench.AppDir() + QStringLiteral("/gone.bin"), QStringLiteral("gone.bin"), 0, 10, 0));
    ctrl->BuildBurnCmdList(given);
    EXPECT_TRUE(ctrl->GetPreparationError().endsWith(QString::fromUtf8("：文件已不存在。")))
        << ctrl->GetPreparationError().toStdString();
    ctrl->SetUseMemoryImage(true);
    ctrl->BuildBurnCmdList(given);
    EXPECT_TRUE(ctrl->GetPreparationError().startsWith(QString::fromUtf8("加密固件包不能通过 J-Link 烧录")));
    EXPECT_EQ(QCoreApplication::translate("BurnCtrlJLinkClass::BurnCtrlJLink", "Erase flash faild."),
              QString::fromUtf8("擦除文件失败。"));
    QCoreApplication::removeTranslator(&chinese);
}

}  // namespace
