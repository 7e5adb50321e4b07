// The control FIFO of a bench (EMBERVOX_SIM_CONTROL): swaps written as lines while the program runs,
// answered on standard error and journalled on the boards; bad lines answered and ignored; the FIFO
// made with the services and gone with them.
#include "simhost.h"

#include "common/test_support.h"
#include "platform/usb.h"
#include "sim/simcontrol.h"
#include "sim/simservices.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Standard error goes to a file while it lives.
class CapturedStderr {
public:
    // Points the process's descriptor 2 at the file, so that what the program's own code writes to
    // standard error is caught too, whichever thread writes it.
    explicit CapturedStderr(const QString& path) : path_(path)
    {
        // Text still in the stream's buffer belongs to the old target; without the flush it would
        // land in the capture file.
        fflush(stderr);
        // The duplicate keeps the real standard error open, as dup2 closes what stood at
        // STDERR_FILENO.
        saved_ = ::dup(STDERR_FILENO);
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~CapturedStderr() { Restore(); }
    // A test may call this early to end the capture; the destructor calls it again, and saved_ at
    // -1 turns that second call into a no-op.
    void Restore()
    {
        if (saved_ >= 0) {
            fflush(stderr);
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
            saved_ = -1;
        }
    }
    // Reads the whole file anew on each call, so a test can poll it while another thread still
    // writes.
    QString Text() const { return QString::fromUtf8(testsupport::ReadAll(path_)); }

private:
    QString path_;
    int saved_ = -1;
};

class SimControlTest : public testing::Test {
protected:
    // googletest runs this after a failed ASSERT as well, and before the members are destroyed:
    // the services go while their directory still exists. The variables belong to the whole
    // process and would otherwise leak into the next test.
    void TearDown() override
    {
        platform::sim::RemoveSimulatedServices();
        qunsetenv("EMBERVOX_SIM");
        qunsetenv("EMBERVOX_SIM_CONTROL");
    }
    // The QFile closes when the function returns, so the whole text is on disk before a loader
    // opens the path. A second call replaces the first bench.
    QString WriteBench(const QByteArray& text)
    {
        const QString path = dir.filePath(QStringLiteral("bench.ini"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        return path;
    }
    // Both variables must be set before the install call, which takes the bench and the control
    // path from the environment. They stay set afterwards, which the last test uses.
    bool InstallWithControl(const QByteArray& bench, QString& error)
    {
        qputenv("EMBERVOX_SIM", QFile::encodeName(WriteBench(bench)));
        qputenv("EMBERVOX_SIM_CONTROL", QFile::encodeName(Fifo()));
        return platform::sim::InstallSimulatedServicesFromEnvironment(error);
    }
    QString Fifo() const { return dir.filePath(QStringLiteral("line.ctl")); }
    // Opens and closes the FIFO on each call, and writes unbuffered so that the bytes leave at
    // once. Two calls therefore hand over two separate pieces, even when a line is cut between
    // them.
    void Send(const QByteArray& lines)
    {
        QFile fifo(Fifo());
        ASSERT_TRUE(fifo.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        // An ASSERT in a helper leaves only the helper; the test that called it goes on.
        ASSERT_EQ(fifo.write(lines), lines.size());
    }
    // Counts the journal's lines, one JSON object each, whose "event" is the given one. The empty
    // piece after the last line break parses to an empty object and matches no event name.
    int Events(const QString& journal, const QString& event) const
    {
        int count = 0;
        for (const QByteArray& line : testsupport::ReadAll(dir.filePath(journal)).split('\n')) {
            count += QJsonDocument::fromJson(line).object().value(QStringLiteral("event")).toString() == event ? 1 : 0;
        }
        return count;
    }
    static bool IsFifo(const QString& path)
    {
        struct stat info {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
    }

    QTemporaryDir dir;
};

// One board of each kind that matters here: a serlib board without a USB serial, a USB DFU board
// that starts in DFU mode with a serial, and a sle_board board that cannot be swapped. The journal
// names are relative and are found beside the bench file.
constexpr char kBench[] = "[board11]\ntype = serlib\ncom = 11\nflash_size = 0x1000\njournal = board11.jsonl\n"
                          "[dfu1]\ntype = usbdfu\nstart = dfu\nserial = LINE0001\nreenumerate_ms = 0\n"
                          "journal = dfu1.jsonl\n[ota]\ntype = sle_board\naddress = 0a:1b:2c:3d:4e:5f\n";

TEST_F(SimControlTest, EachLineIsDoneOrRefusedWithAnAnswer)
{
    platform::sim::Bench bench;
    QString error;
    ASSERT_TRUE(platform::sim::LoadBench(WriteBench(kBench), bench, error)) << error.toStdString();
    ASSERT_TRUE(platform::sim::InstallSimulatedServices(bench, error)) << error.toStdString();
    struct Case {
        const char* line;
        const char* answer;  // the answer starts so
    };
    // The lines run in this order on one bench, and each builds on those before it: the second is
    // refused because the first has already unplugged board11, and the third plugs it in again.
    // Moving a line changes the answers due.
    const Case cases[] = {
        {"unplug board11", "UNPLUGGED board11"},
        {"  UNPLUG   board11  ", "ERROR board [board11] is unplugged already"},
        {"plug board11 fail@BootDownload#2 stall@DownloadToFlash=100", "PLUGGED board11"},
        {"plug board11 serial=X1", "ERROR board [board11] is a serlib board: it has no USB serial"},
        {"plug board11 explode", "ERROR board [board11]: fault: unknown fault \"explode\" for a serlib board"},
        {"plug dfu1 serial=LINE0002", "PLUGGED dfu1"},
        {"plug dfu1 serial=", "ERROR serial= names no serial"},
        {"unplug ota", "ERROR board [ota] is a sle_board board, which cannot be swapped"},
        {"unplug", "ERROR a control line is \"unplug BOARD\""},
        {"unplug board11 dfu1", "ERROR a control line is"},
        {"swap board11", "ERROR a control line is"},
        {"plug nowhere", "ERROR the bench has no board [nowhere]"},
        {"", ""},
        {"   # a comment", ""},
    };
    for (const Case& c : cases) {
        const QString answer = platform::sim::RunControlLine(QString::fromLatin1(c.line));
        // Every string starts with the empty one, so a line that must give no answer needs a check
        // of its own.
        if (*c.answer == '\0') {
            EXPECT_TRUE(answer.isEmpty()) << c.line << " -> " << answer.toStdString();
        } else {
            EXPECT_TRUE(answer.startsWith(QString::fromLatin1(c.answer))) << c.line << " -> " << answer.toStdString();
        }
    }
    // Refused lines leave no event: of all the board11 lines, one unplug and one plug were done.
    // For dfu1, plugging without unplugging first counts as one "plugged" event.
    EXPECT_EQ(Events(QStringLiteral("board11.jsonl"), QStringLiteral("unplugged")), 1);
    EXPECT_EQ(Events(QStringLiteral("board11.jsonl"), QStringLiteral("plugged")), 1);
    EXPECT_EQ(Events(QStringLiteral("dfu1.jsonl"), QStringLiteral("plugged")), 1);
}

TEST_F(SimControlTest, TheFifoTakesSwapsWhileTheProgramRunsAndGoesWithTheServices)
{
    QString error;
    ASSERT_TRUE(InstallWithControl(kBench, error)) << error.toStdString();
    ASSERT_TRUE(IsFifo(Fifo()));
    CapturedStderr captured(dir.filePath(QStringLiteral("stderr.txt")));
    // Lines come in pieces and several at once, as writers give them.
    Send("unplug board11\nplug board11 fail@Boot");
    // The first piece ended inside "fail@BootDownload", so the reader has to keep the unfinished
    // tail and join it to this one before it runs the line.
    Send("Download\nthis is no command\nplug dfu1 serial=LINE0002\n");
    // The answers come while the test runs on, so it waits for four line ends, one for each line
    // sent, for at most ten seconds.
    ASSERT_TRUE(testsupport::WaitFor([&] { return captured.Text().count(QLatin1Char('\n')) >= 4; }, 10000))
        << captured.Text().toStdString();
    captured.Restore();
    // Compares the whole text, so the answers must come in the order of the lines, and the bad
    // line must not stop the one after it.
    EXPECT_EQ(captured.Text(),
              QStringLiteral("UNPLUGGED board11\nPLUGGED board11\n"
                             "ERROR a control line is \"unplug BOARD\" or \"plug BOARD [serial=S] [FAULT ...]\" "
                             "(line \"this is no command\")\nPLUGGED dfu1\n"));
    EXPECT_EQ(Events(QStringLiteral("board11.jsonl"), QStringLiteral("plugged")), 1);
    {
        // The inner block ends the host's life before the services, and the bus it refers to, are
        // removed below.
        usbsimtest::Host host(platform::UsbBackend());
        ASSERT_TRUE(host.OpenFirst());
        QByteArray text;
        // Type 3 is a string descriptor and 0x0409 is US English. Its first two bytes are length
        // and type, so only more than 2 bytes means there is text.
        ASSERT_GT(host.GetDescriptor(3, host.Descriptor().iSerialNumber, text, 255, 0x0409), 2);
        // Skips the two header bytes and reads the rest as UTF-16: the 8 characters of "LINE0002"
        // make 18 bytes, and (18 - 2) / 2 gives 8.
        EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t*>(text.constData() + 2), (text.size() - 2) / 2),
                  QStringLiteral("LINE0002"));
    }

    platform::sim::RemoveSimulatedServices();
    EXPECT_FALSE(QFileInfo::exists(Fifo())) << "the FIFO the channel made goes with it";
}

TEST_F(SimControlTest, AControlThatCannotBeUsedStopsTheBench)
{
    QString error;
    // A file in the way that is no FIFO is left alone.
    QFile plain(Fifo());
    // The plain file takes the very path that the control FIFO would have.
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("keep me");
    plain.close();
    EXPECT_FALSE(InstallWithControl(kBench, error));
    EXPECT_TRUE(error.contains(QLatin1String("is no FIFO"))) << error.toStdString();
    // The bench itself is valid, yet nothing of it may stay in force once its control has failed.
    EXPECT_EQ(platform::sim::ActiveBench(), nullptr);
    EXPECT_EQ(testsupport::ReadAll(Fifo()), QByteArray("keep me"));

    // A FIFO there already is used and left there.
    ASSERT_TRUE(QFile::remove(Fifo()));
    // Here the test makes the FIFO, so removing the services must leave it; in the test above the
    // channel made it and took it away.
    ASSERT_EQ(::mkfifo(QFile::encodeName(Fifo()).constData(), 0600), 0);
    ASSERT_TRUE(InstallWithControl(kBench, error)) << error.toStdString();
    platform::sim::RemoveSimulatedServices();
    EXPECT_TRUE(IsFifo(Fifo()));

    // A control without a bench swaps nothing.
    qunsetenv("EMBERVOX_SIM");
    // EMBERVOX_SIM_CONTROL is still set from the install above, so only the bench is missing.
    EXPECT_FALSE(platform::sim::InstallSimulatedServicesFromEnvironment(error));
    EXPECT_TRUE(error.contains(QLatin1String("EMBERVOX_SIM names none"))) << error.toStdString();
}

}  // namespace
