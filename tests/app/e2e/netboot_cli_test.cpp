// End to end: the program, run as a process with EMBERVOX_SIM, burns a simulated U-Boot board of the
// network boot family. The partitions are checked with cmp in the flash mirror, the saved environment
// in the board's environment file and the erase log in the journal, after the program has ended;
// every failure ends with a non-zero exit status, never a hang.
#include "../programrun.h"
#include "common/test_support.h"
#include "foundation/fwpkg_writer.h"
#include "foundation/records.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The burn address is held twice: burnAddr is the text that goes into the package, address the
// number used to find the image in the flash mirror, so the two must agree. type also goes into
// PatternBytes along with the size.
struct Image {
    const char* name;
    const char* burnAddr;  // as the package writer reads it
    uint32_t address;
    int size;
    int type;
};
// Types 40 to 42 have no flash place of their own, and their address 0 is only a filler. Types 45
// and up go to partitions, and each fits its own: kernel.img ends at 0x40000 + 90000 = 352144,
// well below rootfs at 0xC0000 = 786432.
const Image kImages[] = {
    {"boot.xml", "0", 0, 200, 41},
    {"u-boot-spl.bin", "0", 0, 6000, 42},
    {"ddr.bin", "0", 0, 3000, 40},
    {"u-boot.img", "0x0", 0x0, 30000, 45},
    {"kernel.img", "0x40000", 0x40000, 90000, 46},
    {"rootfs.img", "0xC0000", 0xC0000, 20000, 48},
};

class NetbootCommandLine : public ::testing::Test {
protected:
    // Picks both the configuration folder (config_netboot26) and the command line's
    // -chiptype:netboot26, so the settings written here are those of the chip the run names.
    static constexpr int kChipType = 26;

    // The shipped configuration is copied before the erase areas are written: opening a file
    // creates no folder, and a copy made later could put the shipped file back over the test's
    // own.
    void SetUp() override
    {
        app = work.filePath(QStringLiteral("app"));
        QDir().mkpath(app);
        programrun::CopyShippedConfiguration(app);
        BinFileMap images;
        for (const Image& image : kImages) {
            const QString path = work.filePath(QString::fromLatin1(image.name));
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(programrun::PatternBytes(image.size, image.type));
            f.close();
            BinFileInfo info;
            info.filePath = path;
            info.fileName = QString::fromLatin1(image.name);
            info.fileIndex = QStringLiteral("0");
            info.fileSize = QString::number(image.size);
            info.burnAddr = QString::fromLatin1(image.burnAddr);
            info.burnSize = QString::number(image.size);
            info.fileType = image.type;
            // The size before the insertion serves as the key, so the keys run from 0 to 5 in the
            // order of kImages, and first() below is boot.xml.
            images.insert(images.size(), info);
        }
        package = work.filePath(QStringLiteral("board.fwpkg"));
        ASSERT_TRUE(CreateFwpkg(images, package, images.first().filePath));
        flash = work.filePath(QStringLiteral("uboot7.flash"));
        chipFolder = app + QStringLiteral("/configure/config_netboot%1").arg(kChipType);
        WriteEraseAreas();
    }

    // Call this before each Run. It removes the old journal, so that event counts belong to one
    // run, and refills the flash, so that images left by an earlier run cannot pass the
    // comparison. The saved environment file is left alone; a test that reads it has to remove it
    // itself.
    void WriteBench(const QString& extra = QString())
    {
        bench = work.filePath(QStringLiteral("bench.ini"));
        QFile::remove(work.filePath(QStringLiteral("uboot7.jsonl")));
        testsupport::WriteUsedFlash(flash, 0x100000, 26);  // a used board (keep_flash)
        QFile f(bench);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The three partitions fill the flash exactly (0x40000 + 0x80000 + 0x40000 = 0x100000) and
        // start at the burn addresses in kImages. `extra` lands at the end of the same section, so
        // a fault is simply one more key of this board.
        f.write(QStringLiteral("[uboot7]\ntype = uboot\ncom = 7\nvid = 0x12d1\npid = 0x3a11\n"
                               "flash = uboot7.flash\nflash_size = 0x100000\nkeep_flash = 1\n"
                               "journal = uboot7.jsonl\nenv = uboot7.env\nhandshake_default_ms = 500\n"
                               "partitions = boot@0x0+0x40000, kernel@0x40000+0x80000, rootfs@0xC0000+0x40000\n%1\n")
                    .arg(extra)
                    .toUtf8());
    }

    // The chip's settings as the window's dialogs would leave them; `netboot` holds the lines of the
    // [NETBOOT] section.
    void WriteSettings(const QString& netboot)
    {
        // Truncating drops the whole shipped config.ini, so a key missing from `netboot` is truly
        // missing for the program; the row without a server address depends on that.
        QFile f(chipFolder + QStringLiteral("/config.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The USB ids must stay equal to the vid and pid of the bench's board.
        f.write(QStringLiteral("[NETBOOT]\n%1\n[USB_CONFIG]\nVID=12d1\nPID=3a11\n").arg(netboot).toUtf8());
    }

    void WriteEraseAreas()
    {
        // The IDs are single bits of ERASE_MASK: 0x6 = 2 + 4 chooses kernel and rootfs and leaves
        // out boot (1).
        QFile f(chipFolder + QStringLiteral("/EraseConfig.xml"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("<EraseConfig><STRUCT><AREA ID=\"1\" NAME=\"boot\"/><AREA ID=\"2\" NAME=\"kernel\"/>"
                "<AREA ID=\"4\" NAME=\"rootfs\"/></STRUCT></EraseConfig>\n");
    }

    // Needs a bench written by WriteBench, whose path it hands over in EMBERVOX_SIM. The port and
    // the package are added to whatever the caller passes; a run is given 60 seconds.
    programrun::Outcome Run(QStringList args = {})
    {
        QProcessEnvironment env = programrun::Environment(app, work.filePath(QStringLiteral("com")));
        env.insert(QStringLiteral("EMBERVOX_SIM"), bench);
        args.prepend(QStringLiteral("-chiptype:netboot%1").arg(kChipType));
        args << QStringLiteral("-com:7") << QStringLiteral("-bin:") + package;
        return programrun::Run(args, env, 60000);
    }

    QList<QJsonObject> Journal(const QString& event) const
    {
        QList<QJsonObject> lines;
        for (const QByteArray& line : testsupport::ReadAll(work.filePath(QStringLiteral("uboot7.jsonl"))).split('\n')) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            // The empty piece after the last line break parses to an empty object, whose event is
            // an empty string, so it matches no event asked for.
            if (object.value(QStringLiteral("event")).toString() == event) {
                lines.append(object);
            }
        }
        return lines;
    }

    // What the board's console ran, in order.
    QStringList ConsoleCommands() const
    {
        QStringList commands;
        for (const QJsonObject& command : Journal(QStringLiteral("command"))) {
            commands << command.value(QStringLiteral("text")).toString();
        }
        return commands;
    }

    // Everything a test writes lies under this folder, which is deleted with the fixture; each
    // test starts with a fresh one, but the runs inside one test share it.
    QTemporaryDir work;
    QString app;
    QString chipFolder;
    QString package;
    QString bench;
    QString flash;
};

// emptyFlash sets both sides at once, the board (uboot = no) and the program's EMPTY_FLASH, which
// have to tell the same story.
struct Road {
    const char* name;
    const char* linkType;
    bool emptyFlash;
};

TEST_F(NetbootCommandLine, BurnsThePartitionsSavesTheEnvironmentAndErasesTheChosenAreas)
{
    const Road roads[] = {{"serial, U-Boot in flash", "Serial", false}, {"USB, empty flash", "USB", true}};
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        // Without this the second road could pass on the environment saved by the first.
        QFile::remove(work.filePath(QStringLiteral("uboot7.env")));
        WriteBench(road.emptyFlash ? QStringLiteral("uboot = no") : QStringLiteral("uboot = yes"));
        // The board's address, netmask and gateway follow the server's when the settings leave them out.
        WriteSettings(QStringLiteral("SERVER_IP=192.168.1.10\nLINK_TYPE=%1\nEMPTY_FLASH=%2\nERASE_MASK=0x6")
                          .arg(QLatin1String(road.linkType))
                          .arg(road.emptyFlash ? 1 : 0));
        const programrun::Outcome run = Run();
        ASSERT_TRUE(run.finished) << "the run never ended";
        EXPECT_EQ(run.status, 0) << run.out.toStdString() << run.err.toStdString();

        for (const Image& image : kImages) {
            // The boot entries are skipped: their address 0 is where u-boot.img lies, so comparing
            // them there would fail.
            if (image.type >= 45) {
                EXPECT_TRUE(programrun::SameBytesAt(work.filePath(QString::fromLatin1(image.name)), flash, image.address, image.size))
                    << image.name;
            }
        }
        // The boot entries went to the boot download, never into flash.
        const QList<QJsonObject> boots = Journal(QStringLiteral("boot"));
        // Fatal, because at(0) below needs an entry.
        ASSERT_EQ(boots.size(), 1);
        EXPECT_EQ(boots.at(0).value(QStringLiteral("from")).toString(),
                  road.emptyFlash ? QStringLiteral("files") : QStringLiteral("flash"));
        // One each for u-boot.img, kernel.img and rootfs.img.
        EXPECT_EQ(Journal(QStringLiteral("written")).size(), 3);

        // The environment U-Boot saved, as the board's flash keeps it.
        const QString env = QString::fromLatin1(testsupport::ReadAll(work.filePath(QStringLiteral("uboot7.env"))));
        for (const char* line : {"serverip=192.168.1.10", "ipaddr=192.168.1.11", "netmask=255.255.254.0",
                                 "gatewayip=192.168.1.1"}) {
            EXPECT_TRUE(env.contains(QLatin1String(line))) << line << " in " << env.toStdString();
        }
        // The chosen areas only, after the environment; "reset" last.
        const QStringList commands = ConsoleCommands();
        ASSERT_FALSE(commands.isEmpty());
        // filter() keeps the order and takes every erase command, so an erase of boot, or a second
        // one of kernel, would fail here too.
        EXPECT_EQ(commands.filter(QStringLiteral("mtd erase")),
                  QStringList({QStringLiteral("mtd erase kernel"), QStringLiteral("mtd erase rootfs")}));
        // Compared with the last saveenv, as a board started from flash saves twice. The check
        // above has already shown that the erase is in the list, so its index is not -1.
        EXPECT_GT(commands.indexOf(QStringLiteral("mtd erase kernel")), commands.lastIndexOf(QStringLiteral("saveenv")));
        EXPECT_EQ(commands.last(), QStringLiteral("reset"));
        EXPECT_EQ(commands.count(QStringLiteral("saveenv")), road.emptyFlash ? 1 : 2);
        EXPECT_EQ(Journal(QStringLiteral("tftp-closed")).size(), 1);
        EXPECT_TRUE(run.out.contains("mtd erase kernel")) << run.out.toStdString();
        // The folder's suffix is the COM port number; nothing of it may remain after the run.
        EXPECT_FALSE(QFileInfo::exists(app + QStringLiteral("/tempFile_7")));
    }
}

TEST_F(NetbootCommandLine, EveryFailureEndsWithANonZeroStatus)
{
    // `fault` is a line for the bench and `settings` the [NETBOOT] lines. An empty `text` is
    // contained in any output, so such a row checks only the status and the journal. boardReached
    // false demands that the port was never even opened; true demands nothing more.
    struct Row {
        const char* name;
        QString fault;
        QString settings;
        QStringList args;
        QByteArray text;
        bool boardReached;
    };
    const QString good = QStringLiteral("SERVER_IP=192.168.1.10\nERASE_MASK=0x6");
    // The quotes keep the semicolon and the command after it inside the netmask's value. The last
    // row's filter differs from kernel.img in one letter only, so a loose match would let it
    // through.
    const QList<Row> rows = {
        {"no server address", QString(), QStringLiteral("ERASE_MASK=0x6"), {}, "is not an IPv4 address", false},
        {"a command in the netmask", QString(), good + QStringLiteral("\nNETMASK=\"255.255.254.0; mtd erase boot\""), {},
         "is not an IPv4 address", false},
        {"the console port cannot be opened", QStringLiteral("fault = fail@OpenSerialPort"), good, {},
         "error: Open serial port :COM7 failed", true},
        {"the board never answers", QStringLiteral("fault = absent"), good, {}, "", true},
        {"the TFTP server cannot start", QStringLiteral("fault = tftp@StartTftpServer=0"), good, {}, "tftp server failed",
         true},
        {"a partition write fails", QStringLiteral("fault = fail@DownloadFileToFlashPartition#2"), good, {}, "", true},
        {"an export is no job of this family", QString(), good,
         {QStringLiteral("-export"), QStringLiteral("-addr:0x0"), QStringLiteral("-size:16"), QStringLiteral("-target:out.bin")},
         "", false},
        {"a filter that matches no image", QString(), good, {QStringLiteral("-onlyburn:kernel.imx")},
         "-onlyburn:kernel.imx matches no image of the firmware package.", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WriteBench(row.fault);
        WriteSettings(row.settings);
        const programrun::Outcome run = Run(row.args);
        ASSERT_TRUE(run.finished) << "the run never ended";
        EXPECT_NE(run.status, 0) << run.out.toStdString();
        EXPECT_TRUE(run.out.contains(row.text)) << run.out.toStdString();
        // Not zero, since a run may fail midway: with the second partition write failing, the
        // first may already be in the journal.
        EXPECT_TRUE(Journal(QStringLiteral("written")).size() < 3);
        // Nothing ever reached the console when the run was refused; a refused or failed run never
        // leaves a device open or the library's server running.
        if (!row.boardReached) {
            EXPECT_TRUE(Journal(QStringLiteral("SendBytes")).isEmpty());
            EXPECT_TRUE(Journal(QStringLiteral("OpenSerialPort")).isEmpty());
        }
        EXPECT_TRUE(Journal(QStringLiteral("server-left-running")).isEmpty());
        EXPECT_TRUE(Journal(QStringLiteral("misuse")).isEmpty());
        EXPECT_FALSE(QFileInfo::exists(app + QStringLiteral("/tempFile_7")));
    }
}

}  // namespace

namespace {

// The console's port is pulled out while a partition goes to the board: the run fails at once, and no
// call after it waits for the board.
TEST_F(NetbootCommandLine, APortPulledOutEndsTheRunWithItsFailure)
{
    // The fault strikes at the second partition, so the first is written in full and the journal
    // must show exactly one write.
    WriteBench(QStringLiteral("fault = unplug@DownloadFileToFlashPartition#2"));
    WriteSettings(QStringLiteral("SERVER_IP=192.168.1.10\nERASE_MASK=0x6"));
    const programrun::Outcome run = Run();
    ASSERT_TRUE(run.finished) << "the run never ended";
    // An exact status, unlike the table above, so that a lost port is told apart from other
    // failures.
    EXPECT_EQ(run.status, 15) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("The port is gone.")) << run.out.toStdString();
    EXPECT_EQ(Journal(QStringLiteral("written")).size(), 1);
    EXPECT_EQ(Journal(QStringLiteral("port-gone")).size(), 1);
    // A call that still waited for the board after the port had gone would show up here as a
    // failed handshake.
    EXPECT_TRUE(Journal(QStringLiteral("handshake-failed")).isEmpty());
    EXPECT_TRUE(Journal(QStringLiteral("misuse")).isEmpty());
}

}  // namespace
