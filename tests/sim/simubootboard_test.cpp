// The simulated U-Boot board: its console as U-Boot's shell splits lines, the environment kept across
// resets and in its file, "mtd erase" by partition, the boot from flash or files, and the TFTP model
// that writes a partition only when the board can reach the server it was told about.
#include "common/test_support.h"
#include "platform/burnlib.h"
#include "sim/simbench.h"
#include "sim/simburnkinds.h"
#include "sim/simburnlib.h"
#include "sim/simubootboard.h"
#include "sim/simubootconsole.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using platform::BurnHandle;
using platform::sim::SimUbootCommand;
using platform::sim::SimUbootConsole;

// The checks run on one console and build on each other: the ipaddr set by the ';' line is what
// the saveenv row stores, and what Restart later brings back. Feed returns only the commands that
// the bytes so far have completed.
TEST(SimUbootConsole, SplitsLinesAsUbootDoes)
{
    SimUbootConsole console;
    EXPECT_TRUE(console.Feed("setenv serverip 192.168.1.10").isEmpty());  // half a line waits
    // The leading line end completes the half line from the call before, so this one Feed yields
    // two commands, the serverip one first. The two spaces in the bootargs value come back as one,
    // as the value is put together again from separate words.
    QList<SimUbootCommand> commands = console.Feed("\r\nsetenv bootargs console=ttyS0  root=/dev/mtdblock2\n");
    ASSERT_EQ(commands.size(), 2);
    EXPECT_EQ(commands.at(0).kind, SimUbootCommand::Kind::SetEnv);
    EXPECT_EQ(console.Running().value(QStringLiteral("serverip")), QStringLiteral("192.168.1.10"));
    EXPECT_EQ(console.Running().value(QStringLiteral("bootargs")), QStringLiteral("console=ttyS0 root=/dev/mtdblock2"));
    EXPECT_TRUE(console.Saved().isEmpty());

    // One line, several commands: what a value with ';' in it would do to the board.
    commands = console.Feed("setenv ipaddr 1.2.3.4; mtd erase boot;reset\r\n");
    // The setenv before the first ';' is command 0, so the erase and the reset are 1 and 2. The
    // spaces round a ';' belong to neither command.
    ASSERT_EQ(commands.size(), 3);
    EXPECT_EQ(commands.at(1).kind, SimUbootCommand::Kind::MtdErase);
    EXPECT_EQ(commands.at(1).name, QStringLiteral("boot"));
    EXPECT_EQ(commands.at(2).kind, SimUbootCommand::Kind::Reset);

    // A known word with the wrong number of arguments is Unknown rather than dropped, so each row
    // still gives one command. "mtd erase" takes exactly one name and saveenv takes none; a bare
    // setenv is Unknown, while setenv with just a name is valid and deletes it.
    const struct {
        const char* line;
        SimUbootCommand::Kind kind;
    } rows[] = {{"saveenv\r\n", SimUbootCommand::Kind::SaveEnv},      {"mtd erase\r\n", SimUbootCommand::Kind::Unknown},
                {"mtd erase a b\r\n", SimUbootCommand::Kind::Unknown}, {"printenv\r\n", SimUbootCommand::Kind::Unknown},
                {"saveenv now\r\n", SimUbootCommand::Kind::Unknown},  {"setenv\r\n", SimUbootCommand::Kind::Unknown}};
    for (const auto& row : rows) {
        commands = console.Feed(row.line);
        ASSERT_EQ(commands.size(), 1) << row.line;
        EXPECT_EQ(commands.at(0).kind, row.kind) << row.line;
    }
    // The first row's saveenv stored this value. It was still there to store because the console
    // only reports a reset to its caller; the running environment changes back when Restart is
    // called.
    EXPECT_EQ(console.Saved().value(QStringLiteral("ipaddr")), QStringLiteral("1.2.3.4"));
    // Empty lines, and the blanks on either side of a lone ';', give no command at all, not an
    // Unknown one.
    EXPECT_TRUE(console.Feed("\r\n\r\n ; \r\n").isEmpty());

    // Three states for Restart to undo: a saved name deleted, a name set but not saved, and a line
    // without its end.
    console.Feed("setenv ipaddr\r\nsetenv extra 1\r\nsetenv half");
    EXPECT_FALSE(console.Running().contains(QStringLiteral("ipaddr")));
    console.Restart();  // what was not saved is gone, half a line too
    EXPECT_EQ(console.Running().value(QStringLiteral("ipaddr")), QStringLiteral("1.2.3.4"));
    EXPECT_FALSE(console.Running().contains(QStringLiteral("extra")));
    // Had "setenv half" outlived the restart, this line end would complete it and Feed would
    // return a command.
    EXPECT_TRUE(console.Feed("\r\n").isEmpty());

    // The saved bootargs value itself holds '=' and a space, so the round trip also shows that
    // neither cuts a value short.
    const SimUbootConsole::Environment saved = console.Saved();
    EXPECT_EQ(SimUbootConsole::Parse(SimUbootConsole::Serialize(saved)), saved);
}

// Each test gets its own temporary folder, and calls MakeLibrary to put a library with one board,
// "ub", on top of it. The board's flash, environment and journal are files in that folder, so the
// helpers check results by reading them back.
class SimUbootBoardTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The scope holds a raw pointer to the library, so it goes first. The library may be null
        // here if a test stopped before making one, and the misuse count covers only the last
        // library a test made.
        scope.reset();
        if (lib) {
            EXPECT_EQ(lib->MisuseCount(), 0);
        }
    }

    // Builds the bench section for "ub" from defaults, with keys laid over them. The flash is
    // 0x20000 bytes: boot takes 0 to 0x7FFF, kernel 0x8000 to 0x17FFF, and the rest up to 0x1FFFF
    // lies in no partition.
    platform::sim::BenchBoard Board(const QMap<QString, QString>& keys) const
    {
        platform::sim::BenchBoard board;
        board.name = QStringLiteral("ub");
        board.type = QStringLiteral("uboot");
        board.benchFolder = dir.path();
        board.values = {{QStringLiteral("type"), QStringLiteral("uboot")},
                        {QStringLiteral("com"), QStringLiteral("3")},
                        {QStringLiteral("flash"), QStringLiteral("ub.flash")},
                        {QStringLiteral("flash_size"), QStringLiteral("0x20000")},
                        {QStringLiteral("journal"), QStringLiteral("ub.jsonl")},
                        {QStringLiteral("env"), QStringLiteral("ub.env")},
                        {QStringLiteral("handshake_default_ms"), QStringLiteral("300")},
                        {QStringLiteral("partitions"), QStringLiteral("boot@0+0x8000,kernel@0x8000+0x10000")}};
        // Inserting replaces the value of a key that is already there, so a test can override a
        // default as well as add a key.
        for (auto it = keys.begin(); it != keys.end(); ++it) {
            board.values.insert(it.key(), it.value());
        }
        return board;
    }

    // Can be called again within a test: the new library works in the same folder, so it finds the
    // files the last one left, as a second run of the program would.
    void MakeLibrary(const QMap<QString, QString>& keys = {})
    {
        // The old library is destroyed by the assignment below, so the scope pointing at it has to
        // end before that.
        scope.reset();
        lib = std::make_unique<platform::sim::SimBurnLibrary>();
        platform::sim::Bench bench;
        bench.boards.append(Board(keys));
        QString error;
        ASSERT_TRUE(lib->AddBoards(bench, error)) << error.toStdString();
        scope = std::make_unique<platform::ScopedBurnLibrary>(lib.get());
        // The cast holds because Board() gives the section the type "uboot". The pointer comes
        // from the library just made, so one copied before a second MakeLibrary must not be used
        // after it.
        board = static_cast<platform::sim::SimUbootBoard*>(lib->Board(QStringLiteral("ub")));
    }

    // COM3 matches "com = 3" in the section. The chip code does not decide whether the port opens;
    // a wrong family shows only when the boot is tried.
    BurnHandle Open(int chipCode = 0x30009)
    {
        lib->SetChipType(chipCode);
        return lib->OpenSerialPort("COM3", 115200, 0, 0);
    }

    // Passes the length without the closing zero. The result tells that the bytes were sent, not
    // that a console read them: it is 1 even before U-Boot runs.
    int Send(BurnHandle handle, const char* line) { return lib->SendBytes(handle, line, static_cast<int>(strlen(line))); }

    // Sets the running environment only, with no saveenv, so a reset loses it. U-Boot must already
    // be running, or the console ignores the lines. Each temporary byte array lives until its Send
    // returns, which keeps constData() valid.
    void SetNetwork(BurnHandle handle, const char* server, const char* ip, const char* mask)
    {
        Send(handle, QStringLiteral("setenv serverip %1\r\n").arg(QLatin1String(server)).toLatin1().constData());
        Send(handle, QStringLiteral("setenv ipaddr %1\r\n").arg(QLatin1String(ip)).toLatin1().constData());
        Send(handle, QStringLiteral("setenv netmask %1\r\n").arg(QLatin1String(mask)).toLatin1().constData());
    }

    // The file is closed when the function returns, so the bytes are on disk before a caller hands
    // the path to the library. The open is checked with EXPECT because ASSERT cannot be used in a
    // function that returns a value.
    QString WriteFile(const QString& name, const QByteArray& bytes) const
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Returns the journal's entries for one event, oldest first, which is why callers may use
    // last() for the latest. The file is read anew on each call. The empty piece after the last
    // line end parses to an empty object, whose event name is empty and so matches no event asked
    // for.
    QList<QJsonObject> Journal(const QString& event) const
    {
        QList<QJsonObject> lines;
        for (const QByteArray& line : testsupport::ReadAll(dir.filePath(QStringLiteral("ub.jsonl"))).split('\n')) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            if (object.value(QStringLiteral("event")).toString() == event) {
                lines.append(object);
            }
        }
        return lines;
    }

    // Reads the board's file and not its memory, so a check sees what has reached the disk while
    // the device is still open.
    QByteArray Flash() const { return testsupport::ReadAll(dir.filePath(QStringLiteral("ub.flash"))); }

    QTemporaryDir dir;
    std::unique_ptr<platform::sim::SimBurnLibrary> lib;
    std::unique_ptr<platform::ScopedBurnLibrary> scope;
    platform::sim::SimUbootBoard* board = nullptr;
};

TEST_F(SimUbootBoardTest, SavedEnvironmentSurvivesResetsAndRuns)
{
    MakeLibrary();
    BurnHandle handle = Open();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(Send(handle, "setenv early 1\r\n"), 1);  // nothing reads the console before U-Boot runs
    EXPECT_EQ(Journal(QStringLiteral("console-ignored")).size(), 1);
    // With no files given the board boots from its flash, which holds a U-Boot unless the section
    // says "uboot = no".
    ASSERT_EQ(lib->DownloadSmartHomeBoot(handle, nullptr, nullptr, nullptr), 1);
    // The order matters: saveenv stores what is set at that moment, so "unsaved" reaches the
    // running environment only.
    Send(handle, "setenv serverip 10.0.0.1\r\nsaveenv\r\nsetenv unsaved x\r\n");
    EXPECT_EQ(board->RunningEnvironment().value(QStringLiteral("unsaved")), QStringLiteral("x"));
    Send(handle, "reset\r\n");
    // A reset leaves U-Boot stopped, so a new boot is needed before the console listens again;
    // that boot loads the saved environment.
    EXPECT_FALSE(board->UbootRunning());
    ASSERT_EQ(lib->DownloadSmartHomeBoot(handle, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(board->RunningEnvironment().value(QStringLiteral("serverip")), QStringLiteral("10.0.0.1"));
    EXPECT_FALSE(board->RunningEnvironment().contains(QStringLiteral("unsaved")));
    EXPECT_FALSE(board->RunningEnvironment().contains(QStringLiteral("early")));
    // A refresh restarts U-Boot the same way.
    Send(handle, "setenv unsaved y\r\n");
    ASSERT_EQ(lib->RefreshSmartHomeUboot(handle, nullptr, 0), 1);
    EXPECT_FALSE(board->RunningEnvironment().contains(QStringLiteral("unsaved")));
    lib->DestroyDevice(handle);
    // The file holds the saved names only, one "name=value" line each.
    EXPECT_EQ(testsupport::ReadAll(dir.filePath(QStringLiteral("ub.env"))), QByteArray("serverip=10.0.0.1\n"));

    // The board keeps its storage for the next run when the bench says so.
    MakeLibrary({{QStringLiteral("keep_flash"), QStringLiteral("yes")}});
    EXPECT_EQ(board->SavedEnvironment().value(QStringLiteral("serverip")), QStringLiteral("10.0.0.1"));
    // Without keep_flash the board starts with an empty saved environment, although the folder
    // still has the file from the earlier runs.
    MakeLibrary();
    EXPECT_TRUE(board->SavedEnvironment().isEmpty());
}

TEST_F(SimUbootBoardTest, BootFromFilesOrFromFlash)
{
    MakeLibrary({{QStringLiteral("uboot"), QStringLiteral("no")}});
    const QByteArray spec = WriteFile(QStringLiteral("boot.xml"), "<boot/>").toLocal8Bit();
    const QByteArray first = WriteFile(QStringLiteral("spl.bin"), QByteArray(3000, 'a')).toLocal8Bit();
    const QByteArray second = WriteFile(QStringLiteral("ddr.bin"), QByteArray(1000, 'b')).toLocal8Bit();
    BurnHandle handle = Open();
    EXPECT_EQ(lib->DownloadSmartHomeBoot(handle, nullptr, nullptr, nullptr), 0);  // nothing in flash
    // A boot from files needs the description and both images. One left out, or a path to a file
    // that does not exist, is refused and leaves U-Boot stopped.
    EXPECT_EQ(lib->DownloadSmartHomeBoot(handle, spec.constData(), first.constData(), nullptr), 0);
    const QByteArray missing = dir.filePath(QStringLiteral("none.bin")).toLocal8Bit();
    EXPECT_EQ(lib->DownloadSmartHomeBoot(handle, spec.constData(), first.constData(), missing.constData()), 0);
    EXPECT_FALSE(board->UbootRunning());
    ASSERT_EQ(lib->DownloadSmartHomeBoot(handle, spec.constData(), first.constData(), second.constData()), 1);
    EXPECT_TRUE(board->UbootRunning());
    EXPECT_EQ(lib->RefreshSmartHomeUboot(handle, nullptr, 0), 0);  // no U-Boot in flash to restart
    // The first boot entry comes from files, so the refused boot from flash left none before it.
    // value(0) gives an empty object when there is no entry, and the check then fails instead of
    // crashing.
    EXPECT_EQ(Journal(QStringLiteral("boot")).value(0).value(QStringLiteral("from")).toString(), QStringLiteral("files"));
    lib->DestroyDevice(handle);
}

TEST_F(SimUbootBoardTest, MtdEraseErasesThePartitionByName)
{
    MakeLibrary();
    BurnHandle handle = Open();
    ASSERT_EQ(lib->DownloadSmartHomeBoot(handle, nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(lib->StartTftpServer(handle, "10.0.0.1", 69, 512), 1);
    SetNetwork(handle, "10.0.0.1", "10.0.0.2", "255.255.255.0");
    // 0x18000 bytes is boot and kernel together (0x8000 + 0x10000). Written from address 0 it
    // fills both, so the erase of kernel can be told apart from the boot bytes that must stay.
    const QByteArray image(0x18000, '\x5A');
    const QByteArray path = WriteFile(QStringLiteral("all.bin"), image).toLocal8Bit();
    ASSERT_EQ(lib->DownloadFileToFlashPartition(handle, path.constData(), 0, 0), 1);
    Send(handle, "mtd erase kernel\r\n");
    Send(handle, "mtd erase nosuch\r\n");
    const QByteArray flash = Flash();
    EXPECT_EQ(flash.left(0x8000), image.left(0x8000));
    EXPECT_EQ(flash.mid(0x8000, 0x10000), QByteArray(0x10000, '\xFF'));
    // The two erases are the last commands sent, so they are the last two entries: the known name
    // succeeded, and the unknown one was journaled as failed. The size check keeps the index size
    // - 2 from going below zero.
    const QList<QJsonObject> commands = Journal(QStringLiteral("command"));
    ASSERT_GE(commands.size(), 2);
    EXPECT_TRUE(commands.at(commands.size() - 2).value(QStringLiteral("ok")).toBool());
    EXPECT_FALSE(commands.last().value(QStringLiteral("ok")).toBool());
    ASSERT_EQ(lib->CloseTftpServer(handle), 1);
    lib->DestroyDevice(handle);
}

TEST_F(SimUbootBoardTest, PartitionWriteNeedsTheServerTheBoardCanReach)
{
    MakeLibrary();
    const QByteArray image(5000, '\x21');
    const QByteArray path = WriteFile(QStringLiteral("k.img"), image).toLocal8Bit();
    BurnHandle handle = Open();
    ASSERT_EQ(lib->DownloadSmartHomeBoot(handle, nullptr, nullptr, nullptr), 1);
    SetNetwork(handle, "192.168.1.10", "192.168.1.11", "255.255.254.0");
    // The network settings are already right here, so the missing server alone makes this write
    // fail.
    EXPECT_EQ(lib->DownloadFileToFlashPartition(handle, path.constData(), 1, 0x8000), 0);  // no server yet
    EXPECT_EQ(lib->CloseTftpServer(handle), 0);                                           // none to close
    ASSERT_EQ(lib->StartTftpServer(handle, "192.168.1.10", 69, 512), 1);
    EXPECT_EQ(lib->StartTftpServer(handle, "192.168.1.10", 69, 512), 2);  // the port is the library's already

    const struct {
        const char* server;
        const char* ip;
        const char* mask;
        int result;
    } rows[] = {
        {"192.168.1.99", "192.168.1.11", "255.255.254.0", 0},   // serverip is not the server
        {"192.168.1.10", "192.168.3.11", "255.255.254.0", 0},   // outside the subnet
        {"192.168.1.10", "192.168.1.10", "255.255.254.0", 0},   // the server's own address
        {"192.168.1.10", "192.168.1.11", "255.255.254", 0},     // no netmask
        {"192.168.1.10", "192.168.0.200", "255.255.254.0", 1},  // the other half of the /23
        {"192.168.1.10", "192.168.1.11", "255.255.254.0", 1},
    };
    for (const auto& row : rows) {
        SetNetwork(handle, row.server, row.ip, row.mask);
        EXPECT_EQ(lib->DownloadFileToFlashPartition(handle, path.constData(), 1, 0x8000), row.result)
            << row.server << " " << row.ip << " " << row.mask;
    }
    EXPECT_EQ(Flash().mid(0x8000, image.size()), image);
    // The journal gives both the index passed in the call, 1, and the name of the partition that
    // starts at 0x8000.
    const QJsonObject written = Journal(QStringLiteral("written")).last();
    EXPECT_EQ(written.value(QStringLiteral("mtd")).toString(), QStringLiteral("kernel"));
    EXPECT_EQ(written.value(QStringLiteral("partition")).toInt(), 1);
    // 5000 bytes in TFTP blocks of 512 are 9 full blocks (4608 bytes) and a last one of 392, so
    // 10.
    EXPECT_EQ(Journal(QStringLiteral("tftp-fetch")).last().value(QStringLiteral("blocks")).toInt(), 10);
    // A device closed with its server running takes it down, and the journal says so.
    lib->DestroyDevice(handle);
    EXPECT_EQ(Journal(QStringLiteral("server-left-running")).size(), 1);
    EXPECT_FALSE(board->ServerRunning());
}

// A partition write erases the whole aligned 4 KiB sectors that hold any byte of its image (what the
// burn-list check counts), and nothing beyond them.
TEST_F(SimUbootBoardTest, APartitionWriteErasesTheWholeSectorsItsBytesCover)
{
    // Row one: the second image takes 0xF800 to 0xFBFF, so sector 0xF000 is erased and the first
    // image at 0x10000 stays. Row two: 0x10800 lies in sector 0x10000, so the erase takes the
    // first image too. Row three does the same in sector 0x1F000 and ends exactly at the flash's
    // end, 0x20000; that is beyond the kernel partition, so the address need not lie in the
    // partition named.
    const struct {
        const char* what;
        uint32_t firstAddress;
        int firstSize;
        uint32_t secondAddress;
        int secondSize;
        bool firstKept;
    } rows[] = {
        // From an unaligned address, the sector before the first image's.
        {"the sector before", 0x10000, 0x1000, 0xF800, 0x400, true},
        // Two images in one sector: the second's erase takes the whole sector.
        {"one sector shared", 0x10000, 0x800, 0x10800, 0x100, false},
        // The flash's last sector.
        {"the flash's last sector", 0x1F000, 0x800, 0x1FF00, 0x100, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // A new board for each row, without keep_flash, so that no row starts from another's
        // writes.
        MakeLibrary();
        const QByteArray first(row.firstSize, 'a');
        const QByteArray second(row.secondSize, 'b');
        const QByteArray firstPath = WriteFile(QStringLiteral("a.img"), first).toLocal8Bit();
        const QByteArray secondPath = WriteFile(QStringLiteral("b.img"), second).toLocal8Bit();
        BurnHandle handle = Open();
        ASSERT_EQ(lib->DownloadSmartHomeBoot(handle, nullptr, nullptr, nullptr), 1);
        SetNetwork(handle, "192.168.1.10", "192.168.1.11", "255.255.254.0");
        ASSERT_EQ(lib->StartTftpServer(handle, "192.168.1.10", 69, 512), 1);
        ASSERT_EQ(lib->DownloadFileToFlashPartition(handle, firstPath.constData(), 1, row.firstAddress), 1);
        ASSERT_EQ(lib->DownloadFileToFlashPartition(handle, secondPath.constData(), 1, row.secondAddress), 1);
        const QByteArray flash = Flash();
        EXPECT_EQ(flash.mid(row.secondAddress, second.size()), second);
        // A first image that is not kept must read as 0xFF over its full length: in those rows it
        // lies wholly inside the sector that the second write erases.
        EXPECT_EQ(flash.mid(row.firstAddress, first.size()), row.firstKept ? first : QByteArray(first.size(), '\xFF'));
        // Outside the sectors written, the flash is as erased as before.
        const int sectorsEnd = static_cast<int>((qMax(row.firstAddress + row.firstSize, row.secondAddress + row.secondSize) +
                                                 0xFFF) / 0x1000 * 0x1000);
        // The end is rounded up to a sector: 0x10900 gives 0x11000, and 0x11000 stays as it is. In
        // the last row it equals the flash size, so both sides are empty and match.
        EXPECT_EQ(flash.mid(sectorsEnd), QByteArray(flash.size() - sectorsEnd, '\xFF'));
        lib->CloseTftpServer(handle);
        lib->DestroyDevice(handle);
    }
}

TEST_F(SimUbootBoardTest, ScriptedServerResults)
{
    // The script fixes the results of the first two StartTftpServer calls, 0 and then 2. The third
    // call is not scripted and gets its result from the host it names.
    MakeLibrary({{QStringLiteral("fault"), QStringLiteral("tftp@StartTftpServer#1=0, tftp@StartTftpServer#2=2")}});
    const QByteArray path = WriteFile(QStringLiteral("k.img"), QByteArray(100, 'k')).toLocal8Bit();
    BurnHandle handle = Open();
    ASSERT_EQ(lib->DownloadSmartHomeBoot(handle, nullptr, nullptr, nullptr), 1);
    SetNetwork(handle, "10.1.1.1", "10.1.1.2", "255.0.0.0");
    EXPECT_EQ(lib->StartTftpServer(handle, "10.1.1.1", 69, 512), 0);
    EXPECT_EQ(lib->DownloadFileToFlashPartition(handle, path.constData(), 0, 0), 0);
    // Port busy: a server the library did not start serves the board, and is not the library's to close.
    EXPECT_EQ(lib->StartTftpServer(handle, "10.1.1.1", 69, 512), 2);
    EXPECT_EQ(lib->DownloadFileToFlashPartition(handle, path.constData(), 0, 0), 1);
    // Nothing to close, although the write just before was served: the result 2 meant that the
    // server belongs to someone else.
    EXPECT_EQ(lib->CloseTftpServer(handle), 0);
    EXPECT_EQ(lib->StartTftpServer(handle, "fe80::1", 69, 512), 0);  // a host that cannot be listened on
    lib->DestroyDevice(handle);
}

// With "tftp = udp" the library runs the real server and the board fetches over UDP.
TEST_F(SimUbootBoardTest, UdpServerCarriesThePartition)
{
    // Port 0 lets the system pick a free port, so the test needs no right to bind 69 and cannot
    // collide with another server. The port really used is read from the journal below.
    MakeLibrary({{QStringLiteral("tftp"), QStringLiteral("udp")}, {QStringLiteral("tftp_port"), QStringLiteral("0")}});
    QByteArray image(40000, '\0');
    for (int i = 0; i < image.size(); ++i) {
        // i * 31 alone repeats every 256 bytes, which would make the full 512-byte blocks equal.
        // Adding i / 512 shifts each block by one (byte 0 is 0, byte 512 is 1), so a block lost,
        // repeated or out of order changes the image.
        image[i] = static_cast<char>(i * 31 + i / 512);
    }
    const QByteArray path = WriteFile(QStringLiteral("rootfs.img"), image).toLocal8Bit();
    BurnHandle handle = Open();
    ASSERT_EQ(lib->DownloadSmartHomeBoot(handle, nullptr, nullptr, nullptr), 1);
    SetNetwork(handle, "127.0.0.1", "127.0.0.2", "255.0.0.0");
    ASSERT_EQ(lib->StartTftpServer(handle, "127.0.0.1", 69, 512), 1);
    const QJsonObject server = Journal(QStringLiteral("tftp-server")).value(0);
    EXPECT_TRUE(server.value(QStringLiteral("udp")).toBool());
    EXPECT_NE(server.value(QStringLiteral("port")).toInt(), 69);
    // The bench lists only partitions 0 and 1, yet index 2 is accepted: the address decides where
    // the image goes. Its 40000 bytes run from 0x4000 to 0xDC3F, across the boundary between boot
    // and kernel.
    ASSERT_EQ(lib->DownloadFileToFlashPartition(handle, path.constData(), 2, 0x4000), 1);
    EXPECT_EQ(Flash().mid(0x4000, image.size()), image);
    EXPECT_EQ(lib->CloseTftpServer(handle), 1);
    lib->DestroyDevice(handle);
}

TEST_F(SimUbootBoardTest, OpensOnlyForItsConsoleAndFamily)
{
    MakeLibrary({{QStringLiteral("vid"), QStringLiteral("0x12d1")}, {QStringLiteral("pid"), QStringLiteral("0x3a11")}});
    lib->SetChipType(0x30006);
    // Both the USB ids and the console port must match the section: first a wrong product id, then
    // a wrong port, and each gives no handle.
    EXPECT_EQ(lib->OpenUsbAndSerialPort(0x12d1, 0x3a12, "-1", "COM3", 30000), nullptr);
    EXPECT_EQ(lib->OpenUsbAndSerialPort(0x12d1, 0x3a11, "-1", "COM4", 30000), nullptr);
    BurnHandle handle = lib->OpenUsbAndSerialPort(0x12d1, 0x3a11, "-1", "COM3", 30000);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(lib->DownloadSmartHomeBoot(handle, nullptr, nullptr, nullptr), 1);
    lib->DestroyDevice(handle);
    // A chip code of another family never gets an answer.
    handle = Open(0x30002);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(lib->DownloadSmartHomeBoot(handle, nullptr, nullptr, nullptr), 0);
    // Just one entry: neither the refused opens nor the boot that worked count as a failed
    // handshake.
    EXPECT_EQ(Journal(QStringLiteral("handshake-failed")).size(), 1);
    lib->DestroyDevice(handle);
}

TEST(SimUbootBoardBench, RefusesBadSections)
{
    QTemporaryDir dir;
    // Each row spoils one key of a small section. The partition rows have no size, a size of zero,
    // no name, and an end at 0x401000 with no flash_size given; 70000 is above 65535, the highest
    // port.
    const struct {
        const char* key;
        const char* value;
    } rows[] = {{"com", "0"},
                {"partitions", "boot@0"},
                {"partitions", "boot@0x0+0"},
                {"partitions", "@0+0x100"},
                {"partitions", "big@0x1000+0x400000"},
                {"tftp", "tcp"},
                {"tftp_port", "70000"}};
    for (const auto& row : rows) {
        platform::sim::BenchBoard board;
        board.name = QStringLiteral("ub");
        board.type = QStringLiteral("uboot");
        board.benchFolder = dir.path();
        board.values = {{QStringLiteral("type"), QStringLiteral("uboot")}, {QStringLiteral("com"), QStringLiteral("3")}};
        // The com row replaces the "3" set above; the others add a key that the section did not
        // have.
        board.values.insert(QString::fromLatin1(row.key), QString::fromLatin1(row.value));
        QString error;
        EXPECT_EQ(platform::sim::MakeSimBurnBoard(board, error), nullptr) << row.key << "=" << row.value;
        // The message has to name the section, so that someone with several boards in a bench can
        // tell which one was refused.
        EXPECT_TRUE(error.contains(QStringLiteral("[ub]"))) << error.toStdString();
    }
}

}  // namespace
