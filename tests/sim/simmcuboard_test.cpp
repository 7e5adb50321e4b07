// The simulated MCU board: opens that wait for the board over serial, USB and the debugger, the
// one-byte commands and their replies, NOR rules (a flash download over the boot ROM only programs),
// the 64 KiB erase step, the loader chips, protection and the rollback chip, and its faults.
#include "common/test_support.h"
#include "platform/burnlib.h"
#include "sim/simbench.h"
#include "sim/simburnlib.h"
#include "sim/simmcuboard.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

using platform::BurnHandle;
using platform::sim::SimBurnLibrary;

// Equals the flash_base value given in MakeLibrary, so offset 0 of the flash mirror file is the
// byte at kBase.
constexpr uint32_t kBase = 0x08000000;
// Equals param_address in MakeLibrary. With param_size 0x800 the area ends at 0x08040000, which is
// also where main_size 0x40000 ends.
constexpr uint32_t kParam = 0x0803F800;

// Global because the callback is a plain function that carries no fixture pointer, and atomic
// because a helper thread sets it while an open is running.
std::atomic<bool> g_cancelQuery{false};
bool CancelQuery()
{
    return g_cancelQuery.load();
}

// Takes ints so that values above 0x7F, such as 0xB7, can be listed without a cast; each one is
// cut to its low byte.
QByteArray Cmd(std::initializer_list<int> bytes)
{
    QByteArray out;
    for (int b : bytes) {
        out.append(static_cast<char>(b));
    }
    return out;
}

class SimMcuBoardTest : public ::testing::Test {
protected:
    // The flag outlives the fixture. Left set by the cancelled open, it would also cancel the
    // opens of the tests that run after it.
    void TearDown() override { g_cancelQuery = false; }

    // Builds a library with one board named "mcu". Entries in keys replace or extend the defaults,
    // and chipCode goes to both the board and the library so that the two agree. A test may call
    // it again: the earlier library is replaced, so its handles must be finished with first.
    void MakeLibrary(const QMap<QString, QString>& keys = {}, int chipCode = 0x20001)
    {
        platform::sim::BenchBoard board;
        board.name = QStringLiteral("mcu");
        board.type = QStringLiteral("mcu");
        board.benchFolder = dir.path();
        board.values = {{QStringLiteral("type"), QStringLiteral("mcu")},
                        {QStringLiteral("com"), QStringLiteral("3")},
                        {QStringLiteral("usb_modes"), QStringLiteral("1,3")},
                        {QStringLiteral("jtag_targets"), QStringLiteral("t_jtag.cfg")},
                        {QStringLiteral("chip_code"), QString::number(chipCode)},
                        {QStringLiteral("flash"), QStringLiteral("mcu.flash")},
                        {QStringLiteral("flash_base"), QStringLiteral("0x08000000")},
                        {QStringLiteral("flash_size"), QStringLiteral("0x48000")},
                        {QStringLiteral("main_size"), QStringLiteral("0x40000")},
                        {QStringLiteral("param_address"), QStringLiteral("0x0803F800")},
                        {QStringLiteral("param_size"), QStringLiteral("0x800")},
                        {QStringLiteral("handshake_default_ms"), QStringLiteral("300")},
                        {QStringLiteral("rollback_ms"), QStringLiteral("200")},
                        {QStringLiteral("journal"), QStringLiteral("mcu.jsonl")}};
        for (auto it = keys.begin(); it != keys.end(); ++it) {
            board.values.insert(it.key(), it.value());
        }
        // Without this, a second MakeLibrary in one test would leave the first board's events in
        // the counts that Journal() gives.
        QFile::remove(dir.filePath(QStringLiteral("mcu.jsonl")));
        platform::sim::Bench bench;
        bench.boards.append(board);
        lib = std::make_unique<SimBurnLibrary>();
        QString error;
        // ASSERT returns from this helper only, not from the test that called it; the callback and
        // chip type are then left unset.
        ASSERT_TRUE(lib->AddBoards(bench, error)) << error.toStdString();
        lib->RegisterCallback(nullptr, &CancelQuery, nullptr);
        lib->SetChipType(chipCode);
    }
    platform::sim::SimMcuBoard* Board() const
    {
        return dynamic_cast<platform::sim::SimMcuBoard*>(lib->Board(QStringLiteral("mcu")));
    }
    // Creates missing parent folders, so a name may contain a path such as JTAG/target/t_jtag.cfg.
    // The file is closed when the function returns, so the library finds all the bytes when it is
    // given the path.
    QString Write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    }
    // Returns what the library returns: the tests expect 1 for a command taken and 0 for one
    // refused or unanswered. Commands whose reply doesn't matter leave the buffer null with length
    // 0.
    int Send(BurnHandle h, const QByteArray& command, uint8_t* reply = nullptr, int replyLength = 0)
    {
        return lib->SendCmd(h, reinterpret_cast<const uint8_t*>(command.constData()), command.size(), reply,
                            replyLength, 10000);
    }
    // Goes through a file, as the library's upload does. The old file is removed first so that an
    // earlier result can't pass for this one, and a refused read comes back empty, which the
    // protection test relies on. Each call is one UploadFile, and faults count those.
    QByteArray Read(BurnHandle h, uint32_t address, uint32_t length)
    {
        const QString out = dir.filePath(QStringLiteral("read.bin"));
        QFile::remove(out);
        if (lib->UploadFile(h, address, length, out.toUtf8().constData()) == 0) {
            return QByteArray();
        }
        return testsupport::ReadAll(out);
    }
    QByteArray Flash() const { return testsupport::ReadAll(dir.filePath(QStringLiteral("mcu.flash"))); }
    // The journal holds one JSON object per line; the split leaves an empty piece after the last
    // newline, which is skipped. Matches keep their order in the file.
    QList<QJsonObject> Journal(const QString& event) const
    {
        QList<QJsonObject> lines;
        for (const QByteArray& line : testsupport::ReadAll(dir.filePath(QStringLiteral("mcu.jsonl"))).split('\n')) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            if (!line.isEmpty() && object.value(QStringLiteral("event")).toString() == event) {
                lines.append(object);
            }
        }
        return lines;
    }

    // Declared before lib so that it is destroyed after it: the folder with the flash and journal
    // files still exists while the library shuts down.
    QTemporaryDir dir;
    std::unique_ptr<SimBurnLibrary> lib;
};

TEST_F(SimMcuBoardTest, OpensWaitForTheBoardAndMatchTheirLink)
{
    // 120 ms is below the 300 ms of handshake_default_ms, so the open succeeds by waiting instead
    // of giving up.
    MakeLibrary({{QStringLiteral("present_after_ms"), QStringLiteral("120")}});
    QElapsedTimer clock;
    clock.start();
    BurnHandle h = lib->OpenSerialPort("COM3", 115200, 0, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_GE(clock.elapsed(), 110);  // the user pressed reset
    lib->DestroyDevice(h);
    // The bench gives the board com = 3, so no board is behind this port.
    EXPECT_EQ(lib->OpenSerialPort("COM4", 115200, 0, 0), nullptr);
    // The fourth argument is checked against usb_modes "1,3": 3 is accepted here, and 2 is refused
    // below.
    h = lib->OpenUsb(0x1234, 0x5678, "-1", 3, 30000);
    ASSERT_NE(h, nullptr);
    lib->DestroyDevice(h);
    EXPECT_EQ(lib->OpenUsb(0x1234, 0x5678, "-1", 2, 30000), nullptr);  // not an I2C board

    // A board that never answers: the open gives up at the time-out, or at once on the cancel query.
    MakeLibrary({{QStringLiteral("fault"), QStringLiteral("absent")}});
    clock.restart();
    EXPECT_EQ(lib->OpenSerialPort("COM3", 115200, 0, 0), nullptr);
    EXPECT_GE(clock.elapsed(), 290);
    // Sets the flag 40 ms into the open below. The 250 ms limit lies under the 300 ms default
    // time-out, so only the cancel query can explain a return that early.
    std::thread canceller([] {
        QThread::msleep(40);
        g_cancelQuery = true;
    });
    clock.restart();
    EXPECT_EQ(lib->OpenUsb(0x1234, 0x5678, "-1", 1, 30000), nullptr);
    EXPECT_LT(clock.elapsed(), 250);
    canceller.join();
    EXPECT_EQ(lib->OpenHandleCount(), 0);
}

TEST_F(SimMcuBoardTest, TheDebuggerOpenWantsItsFilesAndSettings)
{
    MakeLibrary();
    const QString folder = dir.filePath(QStringLiteral("JTAG"));
    Write(QStringLiteral("JTAG/cmsis-dap.cfg"), "cfg");
    const QByteArray f = folder.toUtf8();
    // The two file settings come first, and the target file must exist.
    EXPECT_EQ(lib->OpenJtag(0, "t_jtag.cfg", "cmsis-dap.cfg", 0, 1000, 4444, f.constData()), nullptr);
    Write(QStringLiteral("JTAG/target/t_jtag.cfg"), "target");
    // The target file exists now, so what still stops the open is the two settings made just
    // below.
    EXPECT_EQ(lib->OpenJtag(0, "t_jtag.cfg", "cmsis-dap.cfg", 0, 1000, 4444, f.constData()), nullptr);
    lib->SetCalcCheckSumFile("");
    // p.txt is never created in this test: the open wants the setting made, and doesn't fail for
    // want of the file.
    lib->SetOpenocdParamTxtFile("p.txt");
    BurnHandle h = lib->OpenJtag(0, "t_jtag.cfg", "cmsis-dap.cfg", 0, 1000, 4444, f.constData());
    ASSERT_NE(h, nullptr);
    // Area reads: area 1 starts at the info area.
    const QString out = dir.filePath(QStringLiteral("area.bin"));
    EXPECT_EQ(lib->ReadFlashToFile(h, 1, out.toUtf8().constData(), 0, 16), 1);
    EXPECT_EQ(lib->ReadFlashToFile(h, 2, out.toUtf8().constData(), 0, 16), 0);
    lib->DestroyDevice(h);
    // The settings served that open only.
    EXPECT_EQ(lib->OpenJtag(0, "t_jtag.cfg", "cmsis-dap.cfg", 0, 1000, 4444, f.constData()), nullptr);
    // The three opens that returned null account for three entries; the bound is a minimum, so
    // other refusals may be journalled too.
    EXPECT_GE(Journal(QStringLiteral("refused")).size(), 3);
}

TEST_F(SimMcuBoardTest, CommandsEraseProgramAndReadAsARealBoardWould)
{
    MakeLibrary({{QStringLiteral("chip_id"), QStringLiteral("0x12345678")}});
    BurnHandle h = lib->OpenSerialPort("COM3", 115200, 0, 0);
    ASSERT_NE(h, nullptr);
    uint8_t reply[5] = {};
    ASSERT_EQ(Send(h, Cmd({0xB7}), reply, 5), 1);
    // The reply carries the id with its high byte first, the reverse of the order in memory. The
    // fifth reply byte is not checked.
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(reply), 4), Cmd({0x12, 0x34, 0x56, 0x78}));
    // Memory holds the id little-endian at its address.
    EXPECT_EQ(Read(h, 0x1FFFF7E0, 4), Cmd({0x78, 0x56, 0x34, 0x12}));

    // The boot ROM only programs: over bytes that were not erased the result is old & new.
    const QString image = Write(QStringLiteral("img.bin"), QByteArray(256, '\x0F'));
    // A length of 0 takes the whole file. This leaves 0x0F in each byte, and the next download
    // gives 0x0F & 0xF0 = 0x00.
    ASSERT_EQ(lib->DownloadToFlash(h, image.toUtf8().constData(), 0, 0, kBase, 0, 0, 0), 1);
    const QString other = Write(QStringLiteral("other.bin"), QByteArray(256, '\xF0'));
    ASSERT_EQ(lib->DownloadToFlash(h, other.toUtf8().constData(), 0, 0, kBase, 0, 0, 0), 1);
    EXPECT_EQ(Read(h, kBase, 256), QByteArray(256, '\0'));
    // E4 erases at most 64 KiB per command.
    EXPECT_EQ(Send(h, Cmd({0xE4, 0x08, 0, 0, 0, 0, 1, 0, 1})), 0);
    ASSERT_EQ(Send(h, Cmd({0xE4, 0x08, 0, 0, 0, 0, 1, 0, 0})), 1);
    ASSERT_EQ(lib->DownloadToFlash(h, other.toUtf8().constData(), 0, 0, kBase, 128, 0, 0), 1);
    EXPECT_EQ(Read(h, kBase, 256), QByteArray(128, '\xF0') + QByteArray(128, '\xFF'));
    // SRAM takes images without an erase.
    ASSERT_EQ(lib->DownloadToFlash(h, image.toUtf8().constData(), 0, 0, 0x20000100, 0, 0, 0), 1);
    // Sram() is indexed from 0x20000000, so the image sent to 0x20000100 starts at offset 0x100.
    EXPECT_EQ(Board()->Sram().mid(0x100, 256), QByteArray(256, '\x0F'));
    EXPECT_EQ(Read(h, 0x20000100, 4), QByteArray(4, '\x0F'));
    EXPECT_EQ(Send(h, Cmd({0x55})), 0);
    // Run: the application takes over and the boot ROM answers nothing more on the link.
    ASSERT_EQ(Send(h, Cmd({0xBA, 0x08, 0, 0, 0x04})), 1);
    // value(0) gives an empty object when nothing was journalled, so a missing event fails the
    // comparison instead of reading out of range. A double holds this address exactly.
    EXPECT_EQ(Journal(QStringLiteral("run")).value(0).value(QStringLiteral("address")).toDouble(), 0x08000004);
    EXPECT_EQ(Send(h, Cmd({0x87})), 0);
    lib->DestroyDevice(h);
    EXPECT_EQ(Flash().left(128), QByteArray(128, '\xF0'));
    // A board powered on again answers; the reset command restarts it into the application it holds.
    Board()->PutFresh({});
    h = lib->OpenSerialPort("COM3", 115200, 0, 0);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(lib->DownloadToFlash(h, other.toUtf8().constData(), 0, 0, kBase, 128, 0, 0), 1);
    ASSERT_EQ(Send(h, Cmd({0x87})), 1);
    // Just one: the 0x87 sent earlier, after the run command, got no answer and left no reset
    // event.
    EXPECT_EQ(Journal(QStringLiteral("reset")).size(), 1);
    EXPECT_EQ(Send(h, Cmd({0xB7}), reply, 5), 0);
    lib->DestroyDevice(h);
}

TEST_F(SimMcuBoardTest, LoaderChipsTakeFlashImagesOnlyBehindALoader)
{
    MakeLibrary({}, 0x40001);
    BurnHandle h = lib->OpenSerialPort("COM3", 115200, 0, 0);
    ASSERT_NE(h, nullptr);
    const QString image = Write(QStringLiteral("img.bin"), QByteArray(300, 'a'));
    EXPECT_EQ(lib->DownloadToFlash(h, image.toUtf8().constData(), 0, 0, kBase, 300, 0, 0), 0);
    const QString loader = Write(QStringLiteral("loader.bin"), QByteArray(64, 'L'));
    EXPECT_EQ(lib->BootDownload(h, loader.toUtf8().constData(), kBase, 0, nullptr, nullptr), 0);  // not in SRAM
    ASSERT_EQ(lib->BootDownload(h, loader.toUtf8().constData(), 0x20000000, 0, nullptr, nullptr), 1);
    // A loader erases what it writes (no AND with the old bytes), only the length asked for; a length
    // past the file is refused.
    EXPECT_EQ(lib->DownloadToFlash(h, image.toUtf8().constData(), 0, 0, kBase, 301, 0, 0), 0);
    ASSERT_EQ(lib->DownloadToFlash(h, image.toUtf8().constData(), 0, 0, kBase, 300, 0, 0), 1);
    const QString other = Write(QStringLiteral("other.bin"), QByteArray(300, 'b'));
    ASSERT_EQ(lib->DownloadToFlash(h, other.toUtf8().constData(), 0, 0, kBase, 100, 0, 0), 1);
    // Programming without an erase would have left 0x61 & 0x62 = 0x60 in the first 100 bytes. The
    // other 200 keep 'a', so the loader's erase doesn't spill past the length asked for.
    EXPECT_EQ(Read(h, kBase, 300), QByteArray(100, 'b') + QByteArray(200, 'a'));
    lib->DestroyDevice(h);
}

TEST_F(SimMcuBoardTest, ProtectionGuardsTheMainAreaUntilLifted)
{
    MakeLibrary({{QStringLiteral("protected"), QStringLiteral("yes")}});
    EXPECT_TRUE(Board()->Protected());
    BurnHandle h = lib->OpenSerialPort("COM3", 115200, 0, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(Read(h, kBase, 16).isEmpty());
    EXPECT_EQ(Read(h, kParam, 4).size(), 4);  // the parameter area stays readable
    // Erasing 0x1000 bytes at kBase is refused as well, so a protected main area can't be cleared
    // piecemeal.
    EXPECT_EQ(Send(h, Cmd({0xE4, 0x08, 0, 0, 0, 0, 0, 0x10, 0})), 0);
    ASSERT_EQ(Send(h, Cmd({0xF6})), 1);
    EXPECT_FALSE(Board()->Protected());
    EXPECT_EQ(Read(h, kBase, 16), QByteArray(16, '\xFF'));
    // Writing the protection byte back protects again.
    ASSERT_EQ(Send(h, Cmd({0xE4, 0x08, 0x03, 0xF8, 0, 0, 0, 0x08, 0})), 1);
    const QString area = Write(QStringLiteral("area.bin"), QByteArray(1, '\x00'));
    // One zero byte at the start of the parameter area is enough to turn protection on;
    // Protected() follows what the flash holds there.
    ASSERT_EQ(lib->DownloadToFlash(h, area.toUtf8().constData(), 0, 0, kParam, 1, 0, 0), 1);
    EXPECT_TRUE(Board()->Protected());
    ASSERT_EQ(Send(h, Cmd({0xF9, 0x02, 0xFF})), 1);
    EXPECT_FALSE(Board()->Protected());
    // One for F6 and one for F9; both commands lift protection.
    EXPECT_EQ(Journal(QStringLiteral("unprotected")).size(), 2);
    lib->DestroyDevice(h);

    // The rollback chip ends the link and answers no open until it is done.
    MakeLibrary({{QStringLiteral("protected"), QStringLiteral("yes")}}, 0x40005);
    h = lib->OpenSerialPort("COM3", 115200, 0, 0);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Send(h, Cmd({0xF6})), 1);
    uint8_t reply[5] = {};
    EXPECT_EQ(Send(h, Cmd({0xB7}), reply, 5), 0);
    lib->DestroyDevice(h);
    QElapsedTimer clock;
    clock.start();
    h = lib->OpenSerialPort("COM3", 115200, 0, 0);
    ASSERT_NE(h, nullptr);
    // rollback_ms is 200, but it has been running since the F6 command and the clock started
    // later, so the bound is a loose 100.
    EXPECT_GE(clock.elapsed(), 100);
    EXPECT_EQ(Send(h, Cmd({0xB7}), reply, 5), 1);
    lib->DestroyDevice(h);
}

TEST_F(SimMcuBoardTest, FaultsStrikeTheirCommandOrCall)
{
    // Faults are separated by commas, and #n picks the nth use of the command or call. So the
    // second E4 fails, the second UploadFile has the byte at offset 3 changed, and the first
    // DestroyDevice fails. An extra Read or erase added to this test would shift which one is
    // struck.
    MakeLibrary({{QStringLiteral("fault"),
                  QStringLiteral("wrongid=0x40005, cmdfail@E4#2, corrupt@UploadFile#2=3, fail@DestroyDevice#1")}});
    BurnHandle h = lib->OpenSerialPort("COM3", 115200, 0, 0);
    ASSERT_NE(h, nullptr);
    uint8_t reply[5] = {};
    ASSERT_EQ(Send(h, Cmd({0xB7}), reply, 5), 1);
    // 0x00040005 with its high byte first is 00 04 00 05, so indexes 1 and 3 hold the bytes that
    // aren't zero.
    EXPECT_EQ(reply[1], 0x04);
    EXPECT_EQ(reply[3], 0x05);
    EXPECT_EQ(Send(h, Cmd({0xE4, 0x08, 0, 0, 0, 0, 0, 1, 0})), 1);
    EXPECT_EQ(Send(h, Cmd({0xE4, 0x08, 0, 1, 0, 0, 0, 1, 0})), 0);
    // The same command as the one that just failed: the fault strikes once, and a retry goes
    // through.
    EXPECT_EQ(Send(h, Cmd({0xE4, 0x08, 0, 1, 0, 0, 0, 1, 0})), 1);
    EXPECT_EQ(Read(h, kBase, 8), QByteArray(8, '\xFF'));
    QByteArray corrupted(8, '\xFF');
    // The corrupted byte is the true one XORed with 0x5A: 0xFF becomes 0xA5.
    corrupted[3] = static_cast<char>(0xFF ^ 0x5A);
    EXPECT_EQ(Read(h, kBase, 8), corrupted);
    // A failed DestroyDevice keeps the handle good.
    EXPECT_EQ(lib->DestroyDevice(h), 0);
    EXPECT_EQ(lib->OpenHandleCount(), 1);
    EXPECT_EQ(lib->DestroyDevice(h), 1);
    // Destroying the handle again after the failed attempt is a proper retry, not counted as use
    // of a dead handle.
    EXPECT_EQ(lib->MisuseCount(), 0);
}

}  // namespace
