// The command line's SLE run as a process: EMBERVOX_SIM puts the simulated dongle and board on the
// HID bus, the program upgrades the board from a firmware package and ends with the run's code.
#include "common/test_support.h"
#include "foundation/fwpkg_writer.h"
#include "programrun.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QStringList kDongleOptions{QStringLiteral("-vid:0xfff1"), QStringLiteral("-pid:0x5e1e"),
                                 QStringLiteral("-usage:0x1"), QStringLiteral("-usagepage:0xff00")};

QByteArray Pattern(int size, int seed)
{
    QByteArray bytes(size, '\0');
    uint32_t x = static_cast<uint32_t>(seed) * 2654435761u + 7;
    for (char& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<char>(x >> 24);
    }
    return bytes;
}

class SleCommandLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        programrun::CopyShippedConfiguration(app.path());
        Write(QStringLiteral("configure/config_chip_type.ini"), "[ChipType]\nCurrentChipTypeId=21\n");
        Write(QStringLiteral("configure/config_sle21/config.ini"),
              "[DFU_CONFIG]\nTIME_INTERVAL=0\nPACKET_SIZE=200\nPACKET_BLOCK_NUM=1\n"
              "[SLE_TIMING]\nRESPONSE_WAIT_MS=300\nFILE_INFO_WAIT_MS=500\nFINISH_WAIT_MS=100\n"
              "DONGLE_REPLY_WAIT_MS=500\nBOARD_SILENCE_MS=3000\n");
        BinFileMap table;
        for (int i = 0; i < 2; ++i) {
            images.append(Pattern(3000 + 1111 * i, i + 1));
            BinFileInfo info;
            info.filePath = Write(QStringLiteral("src/part%1.bin").arg(i), images.last());
            info.fileName = QStringLiteral("part%1.bin").arg(i);
            info.fileIndex = QStringLiteral("0");
            info.fileSize = QString::number(images.last().size());
            info.burnAddr = QStringLiteral("0x%1").arg(0x10000 * (i + 1), 0, 16);
            info.burnSize = info.fileSize;
            table.insert(i, info);
        }
        package = app.path() + QStringLiteral("/fw.fwpkg");
        ASSERT_TRUE(CreateFwpkg(table, package, table.first().filePath));
    }

    QString Write(const QString& relative, const QByteArray& content) const
    {
        const QString full = app.path() + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(full).absolutePath());
        QFile file(full);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        return full;
    }

    programrun::Outcome Run(const QByteArray& dongleExtra, const QByteArray& boardExtra, const QStringList& extra = {},
                            const QString& address = QStringLiteral("0a:1b:2c:3d:4e:5f"))
    {
        const QString bench = Write(QStringLiteral("bench.ini"),
                                    "[dongle]\ntype = sle_dongle\njournal = dongle.jsonl\n" + dongleExtra +
                                        "\n[board]\ntype = sle_board\naddress = 0a:1b:2c:3d:4e:5f\naddress_type = 1\n"
                                        "image = board.img\njournal = board.jsonl\nrequests = overlap\n"
                                        "request_size = 1000\npairs = 2\n" +
                                        boardExtra + "\n");
        QProcessEnvironment env = programrun::Environment(app.path(), app.path());
        env.insert(QStringLiteral("EMBERVOX_SIM"), bench);
        QStringList args{QStringLiteral("-address:") + address, QStringLiteral("-addresstype:1"),
                         QStringLiteral("-bin:") + package};
        args += extra.isEmpty() ? kDongleOptions : extra;
        QElapsedTimer clock;
        clock.start();
        const programrun::Outcome outcome = programrun::Run(args, env, 30000);
        EXPECT_LT(clock.elapsed(), 20000);
        return outcome;
    }

    QTemporaryDir app;
    QList<QByteArray> images;
    QString package;
};

TEST_F(SleCommandLine, UpgradesTheBoardByteForByteAndExitsZero)
{
    const programrun::Outcome o = Run("", "");
    EXPECT_EQ(o.status, 0) << o.out.constData() << o.err.constData();
    EXPECT_EQ(testsupport::ReadAll(app.path() + QStringLiteral("/board.img")), images[0]);
    EXPECT_EQ(testsupport::ReadAll(app.path() + QStringLiteral("/board.img.1")), images[1]);
    const QString out = QString::fromUtf8(o.out);
    for (const char* text : {"Device opened successfully!\n", "Device connected successfully!\n",
                             "part0.bin start upload\n", "part1.bin upload successfully\n",
                             "Upgrading, do not power off! Please wait...\n", "100\nUpgrade successfully!\n"}) {
        EXPECT_TRUE(out.contains(QString::fromLatin1(text))) << text << "\n" << o.out.constData();
    }
    // Progress lines are plain numbers, "g" format with six digits.
    int numbers = 0;
    for (const QString& line : out.split(QLatin1Char('\n'))) {
        bool ok = false;
        const double v = line.toDouble(&ok);
        if (ok) {
            ++numbers;
            EXPECT_EQ(line, QString::number(v, 'g', 6));
            EXPECT_GE(v, 0.0);
            EXPECT_LE(v, 100.0);
        }
    }
    EXPECT_GT(numbers, 20);
    EXPECT_FALSE(testsupport::ReadAll(app.path() + QStringLiteral("/board.jsonl")).contains("violation"));
    EXPECT_FALSE(testsupport::ReadAll(app.path() + QStringLiteral("/dongle.jsonl")).contains("violation"));
}

TEST_F(SleCommandLine, EachFailureEndsWithItsCode)
{
    struct Case {
        QByteArray dongle;
        QByteArray board;
        QStringList options;
        QString address;
        int status;
        const char* text;
    };
    const Case cases[] = {
        {"fault = refuse@enable", "", {}, {}, 17, "Enable Sle unsuccessfully!\n"},
        {"fault = silent@search", "", {}, {}, 30000 & 0xFF, "Search device unsuccessfully!\n"},
        {"fault = refuse@connect", "", {}, {}, 1167 & 0xFF, "Device connected unsuccessfully!\n"},
        {"", "fault = silent@start=6", {}, {}, 240, "Board response timeout!\n"},
        {"", "", {}, QStringLiteral("0a:1b:2c:3d:4e:60"), 1167 & 0xFF, "Device connected unsuccessfully!\n"},
        {"", "", {QStringLiteral("-vid:0x1234")}, {}, 17, "No SLE dongle found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const programrun::Outcome o =
            Run(c.dongle, c.board, c.options, c.address.isEmpty() ? QStringLiteral("0a:1b:2c:3d:4e:5f") : c.address);
        EXPECT_EQ(o.status, c.status) << o.out.constData() << o.err.constData();
        EXPECT_TRUE(o.out.contains(c.text)) << o.out.constData();
        EXPECT_FALSE(o.out.contains("Upgrade successfully!"));
    }
}

}  // namespace

namespace {

TEST_F(SleCommandLine, ADoneReplyThatNeverNamesItsImageIsAFailureOnceTheResendsAreUsedUp)
{
    const programrun::Outcome o = Run("", "fault = wrongid@done=50");
    EXPECT_EQ(o.status, 240) << o.out.constData() << o.err.constData();
    EXPECT_TRUE(o.out.contains("Board response timeout!\n")) << o.out.constData();
    EXPECT_FALSE(o.out.contains("Upgrade successfully!")) << o.out.constData();
    EXPECT_FALSE(o.out.contains("part0.bin upload successfully")) << o.out.constData();
}

TEST_F(SleCommandLine, ABenchWithAMalformedNumberStopsTheProgramWithStatus3)
{
    for (const QByteArray& board : {QByteArray("request_size = 1O24"), QByteArray("address_type = 0x")}) {
        SCOPED_TRACE(board.constData());
        // The key comes twice: the later value is the one read.
        const programrun::Outcome o = Run("", board);
        EXPECT_EQ(o.status, 3) << o.out.constData() << o.err.constData();
        EXPECT_TRUE(o.err.contains("[board]")) << o.err.constData();
        EXPECT_FALSE(o.out.contains("Device opened successfully!")) << o.out.constData();
    }
    const programrun::Outcome o = Run("vid = 0xfff1x", "");
    EXPECT_EQ(o.status, 3) << o.out.constData() << o.err.constData();
    EXPECT_TRUE(o.err.contains("[dongle]: vid")) << o.err.constData();
}

}  // namespace

namespace {

// The dongle is pulled out during the upgrade or before the connection: the run ends at once with the
// failure of the step it was in, not after the resends and the board-silence wait.
TEST_F(SleCommandLine, ADonglePulledOutEndsTheRunAtOnce)
{
    struct Case {
        const char* fault;
        int status;
        const char* text;
    };
    const Case cases[] = {
        {"fault = unplug@relay#6", 240, "The SLE dongle is gone: it was removed.\n"},
        {"fault = unplug@connect", 1167 & 0xFF, "Device connected unsuccessfully!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const programrun::Outcome o = Run(c.fault, "");
        EXPECT_EQ(o.status, c.status) << o.out.constData() << o.err.constData();
        EXPECT_TRUE(o.out.contains("The SLE dongle is gone: it was removed.\n")) << o.out.constData();
        EXPECT_TRUE(o.out.contains(c.text)) << o.out.constData();
        EXPECT_FALSE(o.out.contains("No reply from the dongle.")) << o.out.constData();
        EXPECT_FALSE(o.out.contains("Board response timeout!")) << o.out.constData();
        EXPECT_FALSE(o.out.contains("Upgrade successfully!")) << o.out.constData();
        EXPECT_TRUE(testsupport::ReadAll(app.path() + QStringLiteral("/dongle.jsonl")).contains("unplugged"));
    }
}

}  // namespace
