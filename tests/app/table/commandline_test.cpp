// Every chip type of the shipped chip table that burns from the command line, burned as a process
// against its family's simulated board: the board simulator on a pseudo-terminal (Wi-Fi family and
// the serial stage of COM-then-DFU), a bench of the simulated services (burn library boards, USB DFU
// boards, the SLE dongle and board) or the fake J-Link commander. Each run must exit 0 with its image
// in the board's flash mirror. The chip types run side by side, each in a folder of its own.
#include "common/test_support.h"
#include "foundation/fwpkg_writer.h"
#include "foundation/records.h"
#include "../programrun.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <cstdio>
#include <memory>

namespace {

constexpr int kCom = 7;
constexpr int kParallelRuns = 6;
constexpr int kRunLimitMs = 90000;
const QStringList kDfuIds{QStringLiteral("-vid:0xfff0"), QStringLiteral("-pid:0x0001"), QStringLiteral("-usage:1"),
                          QStringLiteral("-usagepage:0xff00")};
const QStringList kSleIds{QStringLiteral("-vid:0xfff1"), QStringLiteral("-pid:0x5e1e"), QStringLiteral("-usage:0x1"),
                          QStringLiteral("-usagepage:0xff00")};
// Wi-Fi chip types 4 and 5 and the network upgrade (99).
const QList<int> kWithoutCommandLineRoute{4, 5, 99};
const QString kSleAddress = QStringLiteral("0a:1b:2c:3d:4e:5f");

struct Image {
    QString name;
    uint32_t address;
    int size;
    int type;  // 0 a loader
};

// Where an image must be after the run: `offset` bytes into the flash mirror `flash`.
struct Placed {
    QString image;
    QString flash;
    qint64 offset;
};

QString FamilyOf(const QString& chipName)
{
    return chipName.section(QRegularExpression(QStringLiteral("[0-9]")), 0, 0);
}

// One chip type's run: its folder, board, arguments and the images the flash must hold afterwards.
class ChipRun {
public:
    ChipRun(int id, const QString& name) : id_(id), name_(name)
    {
        app_ = work_.filePath(QStringLiteral("app"));
        com_ = work_.filePath(QStringLiteral("com"));
        QDir().mkpath(com_);
        programrun::CopyShippedConfiguration(app_);
        env_ = programrun::Environment(app_, com_);
    }
    ~ChipRun()
    {
        for (QProcess* p : {&program_, &board_}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(3000);
            }
        }
    }
    ChipRun(const ChipRun&) = delete;
    ChipRun& operator=(const ChipRun&) = delete;

    // Sets up the family's board; false (with a failure) when the chip's family has no route here.
    bool Prepare()
    {
        const QString family = FamilyOf(name_);
        const QString chip = QStringLiteral("-chiptype:") + name_;
        const QString com = QStringLiteral("-com:%1").arg(kCom);
        if (family == QLatin1String("wifi")) {
            const QString pkg = Package({{"loader.bin", 0, 6144, 0}, {"app.bin", 0x10000, 20000, 1}});
            QStringList board{QStringLiteral("--chip"), QString::number(id_), QStringLiteral("--flash-size"),
                              QStringLiteral("1M"), QStringLiteral("--flash-file"), Path("flash.bin")};
            if (id_ == 29) {
                board << QStringLiteral("--echo");  // this chip's ROM echoes what it receives
            }
            StartBoardSimulator(board);
            if (::testing::Test::HasFatalFailure()) {
                return false;
            }
            args_ = QStringList{chip, com, QStringLiteral("-timeout:10000"), QStringLiteral("-bin:") + pkg};
            Expect("app.bin", "flash.bin", 0x10000);
        } else if (family == QLatin1String("serlib")) {
            const QString pkg = Package({{"loader.bin", 0, 6144, 0}, {"app.bin", 0x10000, 20000, 20}});
            Bench(QStringLiteral("[board]\ntype = serlib\ncom = %1\nflash = board.flash\nflash_size = 0x100000\n"
                                 "handshake_default_ms = 2000\n")
                      .arg(kCom));
            args_ = QStringList{chip, com, QStringLiteral("-bin:") + pkg};
            Expect("app.bin", "board.flash", 0x10000);
        } else if (family == QLatin1String("jlink")) {
            const QString pkg = Package({{"loader.bin", 0x30000, 2048, 0}, {"app.bin", 0x0, 20000, 1}});
            env_.insert(QStringLiteral("FAKEJLINK_FLASH"), Path("jlink.flash"));
            env_.insert(QStringLiteral("FAKEJLINK_FLASH_SIZE"), QString::number(0x40000));
            env_.insert(QStringLiteral("FAKEJLINK_STATE"), Path("jlink.runs"));
            args_ = QStringList{chip, QStringLiteral("-jlinkpath:") + QStringLiteral(FAKEJLINK_DIR), QStringLiteral("-bin:") + pkg};
            Expect("app.bin", "jlink.flash", 0);
        } else if (family == QLatin1String("dfu")) {
            PrepareDfu(chip);
        } else if (family == QLatin1String("sle")) {
            const QString pkg = Package({{"part0.bin", 0x10000, 3000, 1}, {"part1.bin", 0x20000, 2000, 1}});
            // The over-the-air route is taken for an SLE chip type configured at start.
            WriteFile(app_ + QStringLiteral("/configure/config_chip_type.ini"),
                      "[ChipType]\nCurrentChipTypeId=" + QByteArray::number(id_) + "\n");
            WriteFile(app_ + QStringLiteral("/configure/config_%1/config.ini").arg(name_),
                      "[DFU_CONFIG]\nTIME_INTERVAL=0\nPACKET_SIZE=200\nPACKET_BLOCK_NUM=1\n"
                      "[SLE_TIMING]\nRESPONSE_WAIT_MS=300\nFILE_INFO_WAIT_MS=500\nFINISH_WAIT_MS=100\n"
                      "DONGLE_REPLY_WAIT_MS=2000\nBOARD_SILENCE_MS=5000\n");
            Bench(QStringLiteral("[dongle]\ntype = sle_dongle\n[board]\ntype = sle_board\naddress = %1\n"
                                 "address_type = 1\nimage = board.img\nrequest_size = 1000\n")
                      .arg(kSleAddress));
            args_ = QStringList{QStringLiteral("-address:") + kSleAddress, QStringLiteral("-addresstype:1"),
                                QStringLiteral("-bin:") + pkg} +
                    kSleIds;
            Expect("part0.bin", "board.img", 0);
            Expect("part1.bin", "board.img.1", 0);
        } else if (family == QLatin1String("netboot")) {
            const QString pkg = Package({{"u-boot.img", 0x0, 30000, 45}, {"kernel.img", 0x100000, 60000, 46}});
            const QString settings = app_ + QStringLiteral("/configure/config_%1/").arg(name_);
            WriteFile(settings + QStringLiteral("config.ini"),
                      "[NETBOOT]\nSERVER_IP=192.168.1.10\nLINK_TYPE=Serial\nERASE_MASK=0x2\n");
            WriteFile(settings + QStringLiteral("EraseConfig.xml"),
                      "<EraseConfig><STRUCT><AREA ID=\"1\" NAME=\"boot\"/><AREA ID=\"2\" NAME=\"kernel\"/>"
                      "</STRUCT></EraseConfig>\n");
            Bench(QStringLiteral("[uboot]\ntype = uboot\ncom = %1\nvid = 0x12d1\npid = 0x3a11\nflash = uboot.flash\n"
                                 "flash_size = 0x400000\npartitions = boot@0x0+0x100000, kernel@0x100000+0x300000\n"
                                 "handshake_default_ms = 2000\n")
                      .arg(kCom));
            args_ = QStringList{chip, com, QStringLiteral("-bin:") + pkg};
            Expect("u-boot.img", "uboot.flash", 0);
            Expect("kernel.img", "uboot.flash", 0x100000);
        } else if (family == QLatin1String("mcu")) {
            const QString image = Path("firmware.bin");
            WriteFile(image, Bytes(20000, id_));
            // The shipped model's settling pauses are for real chips.
            QSettings settings(app_ + QStringLiteral("/configure/config_mcu/config_setting.ini"), QSettings::IniFormat);
            for (const char* delay : {"afterChipId", "beforeReopen", "cancelToDestroy", "afterUnprotect",
                                      "reopenAfterUnprotect", "verifyPerBlock"}) {
                settings.setValue(QStringLiteral("mcu_delays/") + QLatin1String(delay), 1);
            }
            settings.sync();
            Bench(QStringLiteral("[mcu]\ntype = mcu\ncom = %1\nchip_code = 131073\nflash = mcu.flash\n"
                                 "flash_base = 0x08000000\nflash_size = 0x48000\nmain_size = 0x40000\n"
                                 "info_start = 0x08040000\nparam_address = 0x0803F800\nparam_size = 0x800\n"
                                 "handshake_default_ms = 2000\n")
                      .arg(kCom));
            args_ = QStringList{chip, com, QStringLiteral("-bin:") + image};
            placed_.append({image, Path("mcu.flash"), 0});
        } else if (family == QLatin1String("comdfu")) {
            const QString pkg = Package({{"loader.bin", 0, 6144, 0}, {"app.bin", 0x10000, 20000, 1}});
            StartBoardSimulator({QStringLiteral("--chip"), QString::number(id_), QStringLiteral("--usb-file"),
                                 Path("usb.present")});
            if (::testing::Test::HasFatalFailure()) {
                return false;
            }
            Bench(QStringLiteral("[usb]\ntype = usbdfu\nstart = dfu\nmagic = 0xDEADBEEF\nflash = usb.flash\n"
                                 "flash_size = 0x100000\npresent_file = usb.present\nreenumerate_ms = 20\n"));
            args_ = QStringList{chip, com, QStringLiteral("-timeout:10000"), QStringLiteral("-bin:") + pkg};
            Expect("app.bin", "usb.flash", 0x10000);
        } else {
            ADD_FAILURE() << "no command-line route known for " << name_.toStdString();
            return false;
        }
        args_.prepend(QStringLiteral("-console"));
        return true;
    }

    void Start()
    {
        program_.setProcessEnvironment(env_);
        program_.setProcessChannelMode(QProcess::MergedChannels);
        program_.start(QStringLiteral(EMBERVOX_EXECUTABLE), args_);
        clock_.start();
    }
    bool Running() { return program_.state() != QProcess::NotRunning; }
    void KillWhenLate()
    {
        if (Running() && clock_.elapsed() > kRunLimitMs) {
            program_.kill();
            program_.waitForFinished(3000);
            late_ = true;
        }
    }
    // The run's verdict: empty when it exited 0 and every image is in place.
    QString Verdict()
    {
        if (late_) {
            return QStringLiteral("did not end within %1 ms").arg(kRunLimitMs);
        }
        const QString out = QString::fromUtf8(program_.readAll());
        if (program_.exitStatus() != QProcess::NormalExit || program_.exitCode() != 0) {
            return QStringLiteral("exit status %1:\n%2").arg(program_.exitCode()).arg(out.right(3000));
        }
        for (const Placed& p : placed_) {
            const QByteArray image = testsupport::ReadAll(p.image);
            if (testsupport::ReadAll(p.flash).mid(static_cast<int>(p.offset), image.size()) != image) {
                return QStringLiteral("%1 is not in %2 at %3").arg(p.image, p.flash).arg(p.offset, 0, 16);
            }
        }
        return QString();
    }
    QString Label() const { return QStringLiteral("%1 (%2)").arg(id_).arg(name_); }
    qint64 ElapsedMs() const { return clock_.elapsed(); }

private:
    static QByteArray Bytes(int size, int seed)
    {
        QByteArray bytes(size, '\0');
        QRandomGenerator rng(static_cast<quint32>(seed) * 977u + static_cast<quint32>(size));
        for (char& b : bytes) {
            b = static_cast<char>(rng.bounded(256));
        }
        return bytes;
    }
    QString Path(const char* name) const { return work_.filePath(QString::fromLatin1(name)); }
    static void WriteFile(const QString& path, const QByteArray& content)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        file.write(content);
    }
    void Expect(const char* image, const char* flash, qint64 offset)
    {
        placed_.append({Path(image), Path(flash), offset});
    }
    QString Package(const QList<Image>& images)
    {
        BinFileMap map;
        for (const Image& image : images) {
            BinFileInfo info;
            info.filePath = work_.filePath(image.name);
            WriteFile(info.filePath, Bytes(image.size, id_ + map.size()));
            info.fileName = image.name;
            info.fileIndex = QStringLiteral("0");
            info.fileSize = QString::number(image.size);
            info.burnAddr = QStringLiteral("0x") + QString::number(image.address, 16);
            info.burnSize = QString::number(image.size);
            info.fileType = image.type;
            map.insert(map.size(), info);
        }
        const QString package = Path("fw.fwpkg");
        EXPECT_TRUE(CreateFwpkg(map, package, map.first().filePath));
        return package;
    }
    void Bench(const QString& text)
    {
        WriteFile(Path("bench.ini"), text.toUtf8());
        env_.insert(QStringLiteral("EMBERVOX_SIM"), Path("bench.ini"));
    }
    void StartBoardSimulator(const QStringList& extra)
    {
        const QByteArray ready = testsupport::StartSimulator(
            board_, QStringLiteral(BOARDSIM_EXECUTABLE),
            QStringList{QStringLiteral("--pty-link"), com_ + QStringLiteral("/COM%1").arg(kCom)} + extra);
        ASSERT_TRUE(ready.startsWith("READY")) << board_.readAllStandardError().constData();
    }
    void PrepareDfu(const QString& chip)
    {
        const QString pkg = Package({{"loader.bin", 0, 3000, 0}, {"app.bin", 0x10000, 20000, 1}});
        // The DFU routes: plain DFU switched over HID, automatic DFU, HID DFU; loaders where the chip needs them.
        QString board = QStringLiteral("start = dfu");
        QStringList route{chip, QStringLiteral("-autodfu")};
        if (id_ == 10) {
            board = QStringLiteral("start = runtime\nmanifest_tolerant = no");
            route = QStringList{chip};
        } else if (id_ == 37) {
            board = QStringLiteral("start = hid-dfu");
            route = QStringList{chip, QStringLiteral("-hiddfu")};
        } else if (id_ == 20) {
            route << QStringLiteral("-usblocation:1-1");
        }
        if (id_ == 20 || id_ == 36 || id_ == 37) {
            board += QStringLiteral("\nneeds_loader = yes");
        }
        Bench(QStringLiteral("[board]\ntype = usbdfu\nserial = 0123456789ABCDEF\nport = 1-1\nflash = dfu.flash\n"
                             "flash_size = 0x80000\nreenumerate_ms = 20\n%1\n")
                  .arg(board));
        args_ = route + kDfuIds + QStringList{QStringLiteral("-bin:") + pkg};
        Expect("app.bin", "dfu.flash", 0x10000);
    }

    int id_;
    QString name_;
    QTemporaryDir work_;
    QString app_;
    QString com_;
    QProcessEnvironment env_;
    QStringList args_;
    QList<Placed> placed_;
    QProcess board_;
    QProcess program_;
    QElapsedTimer clock_;
    bool late_ = false;
};

TEST(ChipTableCommandLine, EveryChipTypeWithACommandLineRouteBurnsItsSimulatedBoard)
{
    const QSettings table(testsupport::SourcePath(QStringLiteral("configure/config_all_chip_type.ini")),
                          QSettings::IniFormat);
    const int count = table.value(QStringLiteral("ZOQCHIPTYPECONFIG/CONFIG_ID_NUM")).toInt();
    ASSERT_EQ(count, 41);
    std::vector<std::unique_ptr<ChipRun>> runs;
    for (int i = 1; i <= count; ++i) {
        const int id = table.value(QStringLiteral("ZOQCHIPTYPECONFIG/CONFIG_ID%1").arg(i)).toInt();
        const QString name = table.value(QStringLiteral("ZOQCHIPTYPECONFIG/CHIP_NAME%1").arg(i)).toString();
        // No command-line route builds these chips' image list: they burn from their windows (the refusal
        // of 4 and 5 is the test below; README, "What it does not do").
        if (kWithoutCommandLineRoute.contains(id)) {
            continue;
        }
        runs.push_back(std::make_unique<ChipRun>(id, name));
    }
    ASSERT_EQ(runs.size(), 38u);

    // A few runs at a time, each started once a slot is free; each board is set up just before its run.
    std::vector<ChipRun*> running;
    size_t next = 0;
    while (next < runs.size() || !running.empty()) {
        while (next < runs.size() && running.size() < kParallelRuns) {
            ChipRun* run = runs[next++].get();
            if (run->Prepare()) {
                run->Start();
                running.push_back(run);
            }
        }
        testsupport::WaitFor([&running] {
            for (ChipRun* run : running) {
                run->KillWhenLate();
                if (!run->Running()) {
                    return true;
                }
            }
            return false;
        }, 1000);
        for (auto it = running.begin(); it != running.end();) {
            if ((*it)->Running()) {
                ++it;
                continue;
            }
            const QString verdict = (*it)->Verdict();
            std::printf("chip type %s: %.1f s\n", qPrintable((*it)->Label()), (*it)->ElapsedMs() / 1000.0);
            EXPECT_TRUE(verdict.isEmpty()) << (*it)->Label().toStdString() << ": " << verdict.toStdString();
            it = running.erase(it);
        }
    }
}

}  // namespace

namespace {

TEST(ChipTableCommandLine, ChipTypesWithoutAnImageListAreRefusedInsteadOfPassingWithoutBurning)
{
    const QSettings table(testsupport::SourcePath(QStringLiteral("configure/config_all_chip_type.ini")),
                          QSettings::IniFormat);
    const int count = table.value(QStringLiteral("ZOQCHIPTYPECONFIG/CONFIG_ID_NUM")).toInt();
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString app = work.filePath(QStringLiteral("app"));
    const QString com = work.filePath(QStringLiteral("com"));
    QDir().mkpath(com);
    programrun::CopyShippedConfiguration(app);
    const QString firmware = work.filePath(QStringLiteral("firmware.bin"));
    {
        QFile file(firmware);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, '\x5a'));
    }
    int checked = 0;
    for (int i = 1; i <= count; ++i) {
        const int id = table.value(QStringLiteral("ZOQCHIPTYPECONFIG/CONFIG_ID%1").arg(i)).toInt();
        if (id != 4 && id != 5) {
            continue;
        }
        const QString name = table.value(QStringLiteral("ZOQCHIPTYPECONFIG/CHIP_NAME%1").arg(i)).toString();
        const programrun::Outcome outcome =
            programrun::Run({QStringLiteral("-chiptype:") + name, QStringLiteral("-com:%1").arg(kCom),
                             QStringLiteral("-bin:") + firmware},
                            programrun::Environment(app, com));
        ASSERT_TRUE(outcome.finished) << name.toStdString();
        EXPECT_NE(outcome.status, 0) << name.toStdString();
        EXPECT_TRUE(outcome.out.contains("cannot be burned from the command line")) << outcome.out.toStdString();
        EXPECT_FALSE(outcome.out.contains("All images burnt successfully.")) << outcome.out.toStdString();
        ++checked;
    }
    EXPECT_EQ(checked, 2);
}

}  // namespace
