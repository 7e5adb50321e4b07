// End to end: the program, run as a process with EMBERVOX_SIM, burns the shipped EVM2001 model into a
// simulated MCU board over COM3 (-chiptype:mcu), reads a range back and erases everything; each
// injected fault ends with a failure status; an image rebuilt longer after its check is refused. The
// flash mirror is checked with cmp after the run.
#include "../programrun.h"
#include "common/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <random>

namespace {

constexpr uint32_t kBase = 0x08000000;
// The model's first protect area: a burn leaves it as it was.
constexpr uint32_t kProtectStart = 0x08030000;
constexpr uint32_t kProtectEnd = 0x08031000;
constexpr int kImageSize = 0x34000;
// The byte of the parameter area that says whether the flash is protected (0xA5: not protected).
constexpr int kProtectionByte = 0x3F800;

QByteArray Bytes(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 31 + seed * 7 + i / 251) & 0xFF);
    }
    return bytes;
}

// The flash of a board burnt before: data up to the parameter area, erased above.
QByteArray UsedFlash(int seed)
{
    QByteArray flash(0x48000, '\xFF');
    std::mt19937 random(static_cast<unsigned>(seed));
    for (int i = 0; i < 0x3F800; ++i) {
        flash[i] = static_cast<char>(random() & 0xFF);
    }
    return flash;
}

// cmp: `length` bytes of `file` from `fileOffset` against the flash mirror from `address`.
bool SameAsFlash(const QString& file, qint64 fileOffset, const QString& flash, uint32_t address, qint64 length)
{
    QProcess cmp;
    cmp.start(QStringLiteral("cmp"), {QStringLiteral("-n"), QString::number(length), file, flash,
                                      QString::number(fileOffset), QString::number(address - kBase)});
    return cmp.waitForFinished(10000) && cmp.exitStatus() == QProcess::NormalExit && cmp.exitCode() == 0;
}

class McuCommandLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        app = work.filePath(QStringLiteral("app"));
        QDir().mkpath(app);
        programrun::CopyShippedConfiguration(app);
        image = work.filePath(QStringLiteral("firmware.bin"));
        QFile f(image);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Bytes(kImageSize, 1));
        f.close();
        flash = work.filePath(QStringLiteral("mcu3.flash"));
        // A used board: old bytes over its whole flash, but for the protection byte, which says it is
        // not protected (any other value there makes a protected board).
        oldFlash = testsupport::WriteUsedFlash(flash, 0x48000, 3);
        oldFlash[kProtectionByte] = '\xA5';
        QFile mirror(flash);
        ASSERT_TRUE(mirror.open(QIODevice::ReadWrite) && mirror.seek(kProtectionByte) && mirror.putChar('\xA5'));
        mirror.close();
        // The simulated board needs no settling time.
        for (const char* delay : {"afterChipId", "beforeReopen", "cancelToDestroy", "afterUnprotect",
                                  "reopenAfterUnprotect", "verifyPerBlock"}) {
            SetSetting(QStringLiteral("mcu_delays/") + QLatin1String(delay), 1);
        }
    }

    void WriteBench(const QString& extra = QString())
    {
        bench = work.filePath(QStringLiteral("bench.ini"));
        QFile::remove(work.filePath(QStringLiteral("mcu3.jsonl")));
        QFile f(bench);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QStringLiteral("[mcu3]\ntype = mcu\ncom = 3\nchip_code = 131073\nflash = mcu3.flash\n"
                               "flash_base = 0x08000000\nflash_size = 0x48000\nmain_size = 0x40000\n"
                               "info_start = 0x08040000\nparam_address = 0x0803F800\nparam_size = 0x800\n"
                               "keep_flash = 1\njournal = mcu3.jsonl\nhandshake_default_ms = 500\n%1\n")
                    .arg(extra)
                    .toUtf8());
    }

    // A board burnt before: its flash mirror holds `flashBytes`, kept as the bench starts.
    void WriteBenchWithFlash(const QByteArray& flashBytes)
    {
        QFile mirror(flash);
        ASSERT_TRUE(mirror.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(mirror.write(flashBytes), flashBytes.size());
        mirror.close();
        WriteBench();
    }

    // The MCU settings of the command line (config_mcu/config_setting.ini).
    void SetSetting(const QString& key, const QVariant& value)
    {
        QSettings s(app + QStringLiteral("/configure/config_mcu/config_setting.ini"), QSettings::IniFormat);
        s.setValue(key, value);
    }
    void SetChoice(const QString& key, const QVariant& value)
    {
        SetSetting(QStringLiteral("mcu_command_line/") + key, value);
    }

    programrun::Outcome Run(QStringList args)
    {
        QProcessEnvironment env = programrun::Environment(app, work.filePath(QStringLiteral("com")));
        env.insert(QStringLiteral("EMBERVOX_SIM"), bench);
        args.prepend(QStringLiteral("-chiptype:mcu"));
        args << QStringLiteral("-com:3");
        if (!args.join(QString()).contains(QLatin1String("-bin:"))) {
            args << QStringLiteral("-bin:") + image;  // every run names a firmware file
        }
        return programrun::Run(args, env, 60000);
    }

    QList<QJsonObject> Journal(const QString& event) const
    {
        QList<QJsonObject> lines;
        for (const QByteArray& line : testsupport::ReadAll(work.filePath(QStringLiteral("mcu3.jsonl"))).split('\n')) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            if (!line.isEmpty() && object.value(QStringLiteral("event")).toString() == event) {
                lines.append(object);
            }
        }
        return lines;
    }

    QTemporaryDir work;
    QString app;
    QString image;
    QString bench;
    QString flash;
    QByteArray oldFlash;  // what the used board's flash holds before a run
};

TEST_F(McuCommandLine, BurnsTheImageAroundTheProtectAreaAndVerifiesIt)
{
    WriteBench();
    const programrun::Outcome run = Run({QStringLiteral("-bin:") + image});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.status, 0) << run.out.toStdString() << run.err.toStdString();
    const qint64 before = kProtectStart - kBase;
    EXPECT_TRUE(SameAsFlash(image, 0, flash, kBase, before));
    EXPECT_TRUE(SameAsFlash(image, kProtectEnd - kBase, flash, kProtectEnd, kImageSize - (kProtectEnd - kBase)));
    // The protect area as it was: neither erased nor written.
    EXPECT_EQ(testsupport::ReadAll(flash).mid(static_cast<int>(before), kProtectEnd - kProtectStart),
              oldFlash.mid(static_cast<int>(before), kProtectEnd - kProtectStart));
    // Each piece was read back and compared.
    EXPECT_EQ(Journal(QStringLiteral("UploadFile")).size(), 2);
    EXPECT_TRUE(run.out.contains("Check successfully.")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("[100%]"));
}

// A HEX file burns the image its records describe (made here by objcopy), at the address they give,
// never the file's text.
TEST_F(McuCommandLine, AHexFileBurnsTheImageItDescribesAtItsAddress)
{
    WriteBench();
    constexpr uint32_t kAddress = kBase + 0x2000;
    const QString source = work.filePath(QStringLiteral("hexsource.bin"));
    const QString hex = work.filePath(QStringLiteral("firmware.hex"));
    {
        QFile plain(source);
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
        plain.write(Bytes(0x8000, 5));
    }
    QProcess objcopy;
    objcopy.start(QStringLiteral("objcopy"), {QStringLiteral("-I"), QStringLiteral("binary"), QStringLiteral("-O"),
                                              QStringLiteral("ihex"), QStringLiteral("--change-addresses"),
                                              QStringLiteral("0x%1").arg(kAddress, 0, 16), source, hex});
    ASSERT_TRUE(objcopy.waitForFinished(10000) && objcopy.exitCode() == 0) << objcopy.readAllStandardError().constData();
    const programrun::Outcome run = Run({QStringLiteral("-bin:") + hex});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.status, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(SameAsFlash(source, 0, flash, kAddress, 0x8000));
    // Below the burn address the board was neither erased nor written.
    EXPECT_EQ(testsupport::ReadAll(flash).left(0x2000), oldFlash.left(0x2000));
}

TEST_F(McuCommandLine, ReadsARangeBackAndErasesEverything)
{
    WriteBench();
    ASSERT_EQ(Run({QStringLiteral("-bin:") + image}).status, 0);
    const QString target = work.filePath(QStringLiteral("read.bin"));
    const programrun::Outcome exported =
        Run({QStringLiteral("-export"), QStringLiteral("-addr:0x08001000"), QStringLiteral("-size:0x2000"),
             QStringLiteral("-target:") + target});
    EXPECT_EQ(exported.status, 0) << exported.out.toStdString() << "\n--\n" << exported.err.toStdString();
    EXPECT_EQ(testsupport::ReadAll(target), Bytes(kImageSize, 1).mid(0x1000, 0x2000));

    const programrun::Outcome erased = Run({QStringLiteral("-onlyeraseall")});
    EXPECT_EQ(erased.status, 0) << erased.out.toStdString() << erased.err.toStdString();
    const QByteArray after = testsupport::ReadAll(flash);
    // The protect areas stay; everything else of the main area is erased.
    EXPECT_EQ(after.left(kProtectStart - kBase), QByteArray(kProtectStart - kBase, '\xFF'));
    EXPECT_EQ(after.mid(kProtectEnd - kBase, 0x3F000 - (kProtectEnd - kBase)),
              QByteArray(0x3F000 - (kProtectEnd - kBase), '\xFF'));
    EXPECT_EQ(after.mid(kProtectStart - kBase, kProtectEnd - kProtectStart),
              oldFlash.mid(kProtectStart - kBase, kProtectEnd - kProtectStart));
}

TEST_F(McuCommandLine, EachInjectedFaultEndsWithAFailureStatus)
{
    const char* faults[] = {"absent", "wrongid=0x40006", "cmdfail@B7", "cmdfail@E4#3", "fail@DownloadToFlash#2",
                            "corrupt@UploadFile#1=77", "fail@UploadFile#2", "leave@DownloadToFlash#1=40"};
    for (const char* fault : faults) {
        SCOPED_TRACE(fault);
        QFile::remove(flash);
        WriteBench(QStringLiteral("fault = %1").arg(QString::fromLatin1(fault)));
        const programrun::Outcome run = Run({QStringLiteral("-bin:") + image});
        ASSERT_TRUE(run.finished);
        EXPECT_NE(run.status, 0) << run.out.toStdString();
        EXPECT_FALSE(run.out.contains("Check successfully.\n[100%]")) << run.out.toStdString();
    }
}

// The image is checked as the program starts, at the length it has then, and burnt whole. Rebuilt
// longer while the program waits for its board (held out until then, and put in through the bench's
// control FIFO once the program's open waits for it), it is another image than the one checked: the run
// fails with -16 naming both lengths, nothing is written, and the board's old flash stays as it was.
TEST_F(McuCommandLine, AnImageRebuiltLongerAfterItsCheckIsRefusedBeforeTheBoardIsWritten)
{
    WriteBench(QStringLiteral("fault = absent"));
    {
        // The open waits for the board as long as the program lets it.
        QSettings benchFile(bench, QSettings::IniFormat);
        benchFile.setValue(QStringLiteral("mcu3/handshake_default_ms"), 60000);
    }
    // A used board: old bytes in its main area, its parameter area erased (unprotected).
    QByteArray old = Bytes(0x48000, 9);
    old.replace(0x3F800, old.size() - 0x3F800, QByteArray(old.size() - 0x3F800, '\xFF'));
    {
        QFile f(flash);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(old), old.size());
    }
    const QString fifo = work.filePath(QStringLiteral("control"));
    QProcessEnvironment env = programrun::Environment(app, work.filePath(QStringLiteral("com")));
    env.insert(QStringLiteral("EMBERVOX_SIM"), bench);
    env.insert(QStringLiteral("EMBERVOX_SIM_CONTROL"), fifo);
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(EMBERVOX_EXECUTABLE),
                  {QStringLiteral("-chiptype:mcu"), QStringLiteral("-com:3"), QStringLiteral("-bin:") + image});
    ASSERT_TRUE(program.waitForStarted(10000));
    // The program has checked the image and its open waits for a board.
    QByteArray out;
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
            program.waitForReadyRead(20);
            out += program.readAll();
            return out.contains("Please reset the device") || program.state() == QProcess::NotRunning;
        },
        30000))
        << out.toStdString();
    ASSERT_EQ(program.state(), QProcess::Running) << out.toStdString();
    {
        QFile f(image);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(Bytes(kImageSize + 0x1000, 2)), kImageSize + 0x1000);
    }
    {
        QFile control(fifo);
        ASSERT_TRUE(control.open(QIODevice::WriteOnly));
        control.write("plug mcu3\n");
    }
    ASSERT_TRUE(program.waitForFinished(60000)) << out.toStdString();
    out += program.readAll();
    EXPECT_EQ(program.exitCode(), 240) << out.toStdString();
    const QString says = QStringLiteral("%1 has changed since it was loaded: it has %2 bytes, and had %3 when it was checked.")
                             .arg(QDir::toNativeSeparators(image))
                             .arg(kImageSize + 0x1000)
                             .arg(kImageSize);
    EXPECT_TRUE(out.contains(says.toUtf8())) << out.toStdString();
    EXPECT_TRUE(Journal(QStringLiteral("DownloadToFlash")).isEmpty()) << out.toStdString();
    // The main area as it was (the board keeps its own parameter area).
    EXPECT_TRUE(testsupport::ReadAll(flash).left(0x3F800) == old.left(0x3F800)) << "the board's flash was written";
}

TEST_F(McuCommandLine, BadInputFailsBeforeTheBoardIsTouched)
{
    WriteBench();
    // A missing image, and a model that is not in the chip list.
    EXPECT_NE(Run({QStringLiteral("-bin:") + work.filePath(QStringLiteral("missing.bin"))}).status, 0);
    SetChoice(QStringLiteral("MODEL"), QStringLiteral("EVM9999"));
    const programrun::Outcome run = Run({QStringLiteral("-bin:") + image});
    EXPECT_NE(run.status, 0);
    EXPECT_TRUE(Journal(QStringLiteral("OpenSerialPort")).isEmpty()) << run.out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(flash) && testsupport::ReadAll(flash).left(16) == Bytes(16, 1));
}

}  // namespace

namespace {

// The MCU's port is pulled out during the run: the run ends with its failure status, no call waits
// for a board afterwards, and a read-back never touches the old target file.
TEST_F(McuCommandLine, APortPulledOutEndsEveryKindOfRunWithItsFailure)
{
    struct Case {
        const char* name;
        const char* fault;
        QStringList args;
    };
    const QString target = work.filePath(QStringLiteral("read.bin"));
    const QByteArray old("the old target, kept as it is\n");
    const QList<Case> cases = {
        {"burn", "unplug@DownloadToFlash#1", {}},
        {"read-back", "unplug@UploadFile#1",
         {QStringLiteral("-export"), QStringLiteral("-addr:0x08000000"), QStringLiteral("-size:0x2000"),
          QStringLiteral("-target:") + target}},
        {"erase", "unplug@SendCmd#2", {QStringLiteral("-onlyeraseall")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(old);
        file.close();
        WriteBench(QStringLiteral("fault = ") + QLatin1String(c.fault));
        const programrun::Outcome run = Run(c.args);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.status, 240) << run.out.toStdString();
        EXPECT_FALSE(run.out.contains("All images burnt successfully.")) << run.out.toStdString();
        EXPECT_EQ(testsupport::ReadAll(target), old);
        EXPECT_EQ(Journal(QStringLiteral("port-gone")).size(), 1);
        EXPECT_TRUE(Journal(QStringLiteral("handshake-failed")).isEmpty());
    }
}

}  // namespace

namespace {

// What the board erases for an image is judged against the model's protect areas (the first from
// 0x08030000 to 0x08031000, the second from 0x0803F000 to 0x08040000), not only the image's bytes: the
// boot ROM's erase runs from the image's address over its length rounded up to 1 KiB, so a short image
// just below an area wipes the area's start. Such a package is refused before the board is opened,
// naming the image, the range erased and the area; the flash mirror's data stays byte for byte.
TEST_F(McuCommandLine, AnImageWhoseEraseReachesAProtectAreaIsRefusedBeforeTheBoard)
{
    struct Case {
        const char* name;
        uint32_t address;
        int size;
        bool refused;
        const char* reason;  // what the output names when refused
    };
    const QList<Case> cases = {
        {"below the second area", 0x0803EF00, 0x100, true, "0x803ef00-0x803f2ff"},
        {"below the first area", 0x0802FF00, 0x100, true, "0x802ff00-0x80302ff"},
        // Cut around the first area: the piece before it is 0x200 bytes, erased as 1 KiB.
        {"split around the first area", 0x0802FE00, 0x1400, true, "0x802fe00-0x80301ff"},
        // A whole erase unit below each area leaves the areas as they are.
        {"a unit below the second area", 0x0803EC00, 0x400, false, ""},
        {"split on a unit", 0x0802FC00, 0x1800, false, ""},
    };
    // The flash as the testers had it: data up to the parameter area, erased above.
    const QByteArray before = UsedFlash(84);
    const QString package = work.filePath(QStringLiteral("one.fwpkg"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(WriteBenchWithFlash(before));
        ASSERT_TRUE(programrun::WritePackage({{QStringLiteral("A"), c.address, c.size, 1}}, work.path(), package));
        const programrun::Outcome run = Run({QStringLiteral("-bin:") + package});
        ASSERT_TRUE(run.finished);
        const QByteArray after = testsupport::ReadAll(flash);
        const std::string out = run.out.toStdString();
        if (c.refused) {
            EXPECT_NE(run.status, 0) << out;
            EXPECT_TRUE(run.out.contains("A ") && run.out.contains(c.reason) && run.out.contains("protect area"))
                << out;
            EXPECT_TRUE(Journal(QStringLiteral("OpenSerialPort")).isEmpty()) << out;
            // Up to the parameter area, which the simulated board fills in itself.
            EXPECT_TRUE(after.left(0x3F800) == before.left(0x3F800)) << "the flash was changed";
            continue;
        }
        EXPECT_EQ(run.status, 0) << out;
        // Both protect areas hold what they held.
        EXPECT_EQ(after.mid(kProtectStart - kBase, kProtectEnd - kProtectStart),
                  before.mid(kProtectStart - kBase, kProtectEnd - kProtectStart));
        EXPECT_EQ(after.mid(0x3F000, 0x800), before.mid(0x3F000, 0x800));
    }
}

// A package whose only image lies inside the first protect area burns nothing: the refusal names the
// image and the area.
TEST_F(McuCommandLine, APackageWhoseOnlyImageLiesInTheFirstProtectAreaNamesBoth)
{
    WriteBench();
    const QString package = work.filePath(QStringLiteral("inside.fwpkg"));
    ASSERT_TRUE(programrun::WritePackage({{QStringLiteral("A"), 0x08030100, 0x100, 1}}, work.path(), package));
    const programrun::Outcome run = Run({QStringLiteral("-bin:") + package});
    ASSERT_TRUE(run.finished);
    EXPECT_NE(run.status, 0);
    EXPECT_TRUE(run.out.contains("A ") && run.out.contains("0x8030000-0x8030fff")) << run.out.toStdString();
    EXPECT_TRUE(Journal(QStringLiteral("OpenSerialPort")).isEmpty()) << run.out.toStdString();
}

}  // namespace

namespace {

// A burn writes the main area below the second protect area (0x08000000 to 0x0803F000) and nothing
// else. A package with an image anywhere else (the model's SRAM, below the main area, one byte into
// the second protect area) is refused before the board is opened, with the one outcome block of a
// refused file, naming the image and where it would be written; the used board's flash stays byte for
// byte. The same image a byte shorter burns.
TEST_F(McuCommandLine, AnImageOutsideTheMainAreaBelowItsLimitIsRefusedBeforeTheBoard)
{
    struct Case {
        const char* name;
        uint32_t address;
        int size;
        const char* reason;  // empty: it burns
    };
    const QList<Case> cases = {
        {"in SRAM", 0x20000000, 0x100,
         "A would be written at 0x20000000-0x200000ff, in the model's SRAM 0x20000000-0x2000ffff, which a burn "
         "does not write: the burn address must not be less than 0x8000000, and the maximum burn address must not "
         "exceed 0x803f000."},
        {"below the main area", 0x07FFFF00, 0x200,
         "A would be written at 0x7ffff00-0x80000ff: the burn address must not be less than 0x8000000"},
        {"one byte into the second protect area", 0x0803E000, 0x1001,
         "A would have the board erase 0x803e000-0x803f3ff (its length, rounded up to the model's erase unit), "
         "which reaches into the second protect area 0x803f000-0x803ffff."},
        {"up to the second protect area", 0x0803E000, 0x1000, ""},
    };
    const QByteArray rule(54, '=');
    const QByteArray refusedText = "Failed to open file. Check the file path.";
    const QString package = work.filePath(QStringLiteral("one.fwpkg"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray before = UsedFlash(89);
        ASSERT_NO_FATAL_FAILURE(WriteBenchWithFlash(before));
        ASSERT_TRUE(programrun::WritePackage({{QStringLiteral("A"), c.address, c.size, 1}}, work.path(), package));
        const programrun::Outcome run = Run({QStringLiteral("-bin:") + package});
        ASSERT_TRUE(run.finished);
        const std::string out = run.out.toStdString();
        const QByteArray after = testsupport::ReadAll(flash);
        if (*c.reason == 0) {
            EXPECT_EQ(run.status, 0) << out;
            EXPECT_TRUE(SameAsFlash(work.filePath(QStringLiteral("A")), 0, flash, c.address, c.size)) << out;
            EXPECT_EQ(after.mid(0x3F000, 0x800), before.mid(0x3F000, 0x800));
            continue;
        }
        EXPECT_EQ(run.status, 240) << out;
        EXPECT_TRUE(run.out.contains(c.reason)) << out;
        EXPECT_FALSE(run.out.contains("Assert")) << out;
        // The reason, then the one outcome block of a refused file, which ends the output.
        EXPECT_EQ(run.out.count(rule + "\n"), 2) << out;
        EXPECT_LT(run.out.indexOf(c.reason), run.out.indexOf(rule)) << out;
        EXPECT_TRUE(run.out.contains(refusedText) && run.out.trimmed().endsWith(rule)) << out;
        EXPECT_TRUE(Journal(QStringLiteral("OpenSerialPort")).isEmpty()) << out;
        // Up to the parameter area, which the simulated board fills in itself.
        EXPECT_TRUE(after.left(0x3F800) == before.left(0x3F800)) << "the flash was changed";
    }
}

// Intel HEX text of `bytes` at `address`, as objcopy writes it; `withEnd` false leaves out its
// end-of-file record.
QByteArray ObjcopyHex(const QString& folder, const QByteArray& bytes, uint32_t address, bool withEnd)
{
    const QString source = folder + QStringLiteral("/hexpart.bin");
    const QString hex = folder + QStringLiteral("/hexpart.hex");
    QFile plain(source);
    EXPECT_TRUE(plain.open(QIODevice::WriteOnly | QIODevice::Truncate));
    plain.write(bytes);
    plain.close();
    QProcess objcopy;
    objcopy.start(QStringLiteral("objcopy"), {QStringLiteral("-I"), QStringLiteral("binary"), QStringLiteral("-O"),
                                              QStringLiteral("ihex"), QStringLiteral("--change-addresses"),
                                              QStringLiteral("0x%1").arg(address, 0, 16), source, hex});
    EXPECT_TRUE(objcopy.waitForFinished(10000) && objcopy.exitCode() == 0);
    QByteArray text = testsupport::ReadAll(hex);
    if (!withEnd) {
        text.replace(":00000001FF\r\n", "").replace(":00000001FF\n", "");
    }
    return text;
}

// A HEX file whose image starts at its first data record (16 bytes at 0x08000400) and whose next
// records lie before that (1 KiB at 0x08000000) is refused before the board, naming the first record
// that lies outside by its line and its own 16 bytes, not all the bytes the file holds there.
TEST_F(McuCommandLine, AHexRecordOutsideTheImageIsNamedByItsLineAndItsOwnBytes)
{
    WriteBench();
    QByteArray text = ObjcopyHex(work.path(), Bytes(16, 2), kBase + 0x400, false);
    text += ObjcopyHex(work.path(), Bytes(0x400, 3), kBase, true);
    const int firstOutside = text.left(text.indexOf(":10000000")).count('\n') + 1;
    const QString hex = work.filePath(QStringLiteral("unordered.hex"));
    QFile file(hex);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    const programrun::Outcome run = Run({QStringLiteral("-bin:") + hex});
    ASSERT_TRUE(run.finished);
    const std::string out = run.out.toStdString();
    EXPECT_EQ(run.status, 240) << out;
    EXPECT_TRUE(run.out.contains(QStringLiteral("line %1: its 16 data bytes at 0x8000000-0x800000f lie outside the "
                                                "image 0x8000400-0x82003ff")
                                     .arg(firstOutside)
                                     .toUtf8()))
        << "line " << firstOutside << "\n" << out;
    EXPECT_FALSE(run.out.contains("1024")) << out;
    EXPECT_TRUE(Journal(QStringLiteral("OpenSerialPort")).isEmpty()) << out;
}

}  // namespace
