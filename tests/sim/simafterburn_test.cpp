// What a burn library board does after its burn, as a real board: reset with an application in its
// flash, it runs it and answers no handshake until it is powered on again (a swap) or, with
// "reset_on_open", an open resets it; not reset, it stays in its loader; reset with an erased flash,
// its boot ROM answers at once. The same for the MCU after its run or reset command.
#include "simbenchtest.h"

#include "common/test_support.h"
#include "platform/burnlib.h"
#include "sim/simservices.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using platform::BurnHandle;

namespace {

class SimAfterBurnTest : public SimBenchTest {
protected:
    // A serial library burn as the family's controller makes it: loader, then the image with the
    // reset flag given. The download's result.
    int Burn(int reset)
    {
        platform::IBurnLibrary& lib = platform::BurnLibrary();
        lib.SetChipType(0x30002);
        const BurnHandle h = lib.OpenSerialPort("COM11", 115200, 0, 0);
        if (h == nullptr || lib.BootDownload(h, LoaderSpec().constData(), 0, 0, nullptr, nullptr) != 1) {
            if (h != nullptr) {
                lib.DestroyDevice(h);
            }
            return -1;
        }
        lib.SetIsReset(h, reset);
        const int result =
            lib.DownloadToFlash(h, ImageSpec(QStringLiteral("app.bin"), QByteArray(2048, 'A')).constData(), 0, 0,
                                0x1000, 0x1000, 0, 0);
        lib.DestroyDevice(h);
        return result;
    }
    // Whether the board answers the handshake of a fresh open (within the bench's 150 ms).
    bool Answers()
    {
        platform::IBurnLibrary& lib = platform::BurnLibrary();
        const BurnHandle h = lib.OpenSerialPort("COM11", 115200, 0, 0);
        const bool answered = h != nullptr && lib.BootDownload(h, LoaderSpec().constData(), 0, 0, nullptr, nullptr) == 1;
        if (h != nullptr) {
            lib.DestroyDevice(h);
        }
        return answered;
    }
};

constexpr char kSerlib[] = "[board11]\ntype = serlib\ncom = 11\nflash_size = 0x10000\njournal = board11.jsonl\n"
                           "handshake_default_ms = 150\n";

TEST_F(SimAfterBurnTest, ASerialLibraryBoardResetAfterItsBurnRunsItsApplicationUntilItIsPoweredOnAgain)
{
    struct Case {
        const char* name;
        const char* keys;
        int reset;
        bool answersAfterBurn;
        const char* then;  // the journal's word for what the board did after the download
    };
    const Case cases[] = {
        {"reset: its application runs", "", 1, false, "application"},
        {"no reset: its loader stays", "", 0, true, nullptr},
        {"reset, then an operator presses reset at each connect", "reset_on_open = yes\n", 1, true, "application"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(dir.filePath(QStringLiteral("board11.jsonl")));
        Install(QByteArray(kSerlib) + c.keys);
        ASSERT_EQ(Burn(c.reset), 1);
        EXPECT_EQ(Answers(), c.answersAfterBurn);
        EXPECT_EQ(Answers(), c.answersAfterBurn) << "and so at every later open";
        const QList<QJsonObject> resets = Journal(QStringLiteral("board11.jsonl"), QStringLiteral("reset"));
        if (c.then != nullptr) {
            ASSERT_FALSE(resets.isEmpty());
            EXPECT_EQ(resets[0].value(QStringLiteral("after")).toString(), QStringLiteral("DownloadToFlash"));
            EXPECT_EQ(resets[0].value(QStringLiteral("then")).toString(), QString::fromLatin1(c.then));
        } else {
            EXPECT_TRUE(resets.isEmpty());
        }
        // A board swapped in (or the same one powered on again) answers.
        QString error;
        ASSERT_TRUE(platform::sim::PlugBoard(QStringLiteral("board11"), {}, error)) << error.toStdString();
        EXPECT_TRUE(Answers());
        ASSERT_EQ(Burn(c.reset), 1) << "a fresh board is burnt";
    }
}

TEST_F(SimAfterBurnTest, AResetWithAnErasedFlashLeavesTheBootRomAnswering)
{
    Install(kSerlib);
    platform::IBurnLibrary& lib = platform::BurnLibrary();
    lib.SetChipType(0x30002);
    BurnHandle h = lib.OpenSerialPort("COM11", 115200, 0, 0);
    ASSERT_EQ(lib.Reset(h), 1);
    EXPECT_EQ(lib.BootDownload(h, LoaderSpec().constData(), 0, 0, nullptr, nullptr), 1) << "on the same handle";
    // With an image in flash the same reset starts it: the handle's next transfer finds no boot ROM.
    lib.SetIsReset(h, 0);
    ASSERT_EQ(lib.DownloadToFlash(h, ImageSpec(QStringLiteral("a.bin"), "abc").constData(), 0, 0, 0, 16, 0, 0), 1);
    ASSERT_EQ(lib.Reset(h), 1);
    EXPECT_EQ(lib.BootDownload(h, LoaderSpec().constData(), 0, 0, nullptr, nullptr), 0);
    lib.DestroyDevice(h);
    const QList<QJsonObject> resets = Journal(QStringLiteral("board11.jsonl"), QStringLiteral("reset"));
    ASSERT_EQ(resets.size(), 2);
    EXPECT_EQ(resets[0].value(QStringLiteral("then")).toString(), QStringLiteral("boot ROM"));
    EXPECT_EQ(resets[1].value(QStringLiteral("then")).toString(), QStringLiteral("application"));
}

TEST_F(SimAfterBurnTest, AnMcuRunsWhatItWasToldToAndAnswersNoOpenUntilItIsPoweredOnAgain)
{
    Install("[mcu13]\ntype = mcu\ncom = 13\nflash_base = 0x08000000\nflash_size = 0x10000\n"
            "param_address = 0x0800F000\nparam_size = 0x100\nhandshake_default_ms = 150\njournal = mcu13.jsonl\n");
    platform::IBurnLibrary& lib = platform::BurnLibrary();
    lib.SetChipType(0x20001);
    auto command = [&](BurnHandle h, const QByteArray& bytes) {
        return lib.SendCmd(h, reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size(), nullptr, 0, 1000);
    };
    const QByteArray run = QByteArray::fromHex("BA08000004");
    const QByteArray reset = QByteArray::fromHex("87");

    // Reset with an empty main area (the parameter area aside): the boot ROM answers again at once.
    BurnHandle h = lib.OpenSerialPort("COM13", 115200, 0, 0);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(command(h, reset), 1);
    EXPECT_EQ(command(h, QByteArray::fromHex("E40800000000001000")), 1) << "still talking to the boot ROM";
    // A burn, then the run: the application takes over this link and every later open.
    ASSERT_EQ(lib.DownloadToFlash(h, Write(QStringLiteral("app.bin"), QByteArray(256, 'M')).toUtf8().constData(), 0, 0,
                                  0x08000000, 256, 0, 0),
              1);
    ASSERT_EQ(command(h, run), 1);
    EXPECT_EQ(command(h, reset), 0);
    lib.DestroyDevice(h);
    EXPECT_EQ(lib.OpenSerialPort("COM13", 115200, 0, 0), nullptr);

    QString error;
    ASSERT_TRUE(platform::sim::PlugBoard(QStringLiteral("mcu13"), {}, error)) << error.toStdString();
    h = lib.OpenSerialPort("COM13", 115200, 0, 0);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(lib.DownloadToFlash(h, Write(QStringLiteral("app.bin"), QByteArray(256, 'N')).toUtf8().constData(), 0, 0,
                                  0x08000000, 256, 0, 0),
              1);
    ASSERT_EQ(command(h, reset), 1) << "the reset command restarts it into its application";
    lib.DestroyDevice(h);
    EXPECT_EQ(lib.OpenSerialPort("COM13", 115200, 0, 0), nullptr);
    const QList<QJsonObject> resets = Journal(QStringLiteral("mcu13.jsonl"), QStringLiteral("reset"));
    ASSERT_EQ(resets.size(), 2);
    EXPECT_EQ(resets[0].value(QStringLiteral("then")).toString(), QStringLiteral("boot ROM"));
    EXPECT_EQ(resets[1].value(QStringLiteral("then")).toString(), QStringLiteral("application"));
}

}  // namespace
