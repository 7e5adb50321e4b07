// A production line for hours, in minutes: the multi-station window (offscreen) with N stations of the
// Wi-Fi family, each on a board simulator that is swapped like a fixture swaps it, driven by a robotic
// arm on a pseudo-terminal: after each arm command every board is unplugged, and a fresh one plugged
// in after a gap of its own (0.3 s to 1.2 s). Every K-th board is faulty (refused, refused at its
// end, or silent for good in the middle of an image). Runs until S swaps are done, then lets the last
// boards finish.
//
// Counts, from independent sources: boards plugged; burns (the loaders each board's journal received:
// one per board); passes and failures (the boards whose flash holds the images, or not), the window's
// counters, the burn records in optLog and the arm's commands (one per batch). Prints one line; exit 0
// when they all agree, 1 otherwise.
//
// Usage: bench_line_soak [--stations 8] [--swaps 200] [--fault-every 7] [--kib 96] [--seed 1]
#include "bench/common/bench_support.h"
#include "controllers/wifi/wifiburnctrl.h"
#include "engine/burnctrl.h"
#include "engine/burnctrlfactory.h"
#include "foundation/chiptype.h"
#include "foundation/fwpkg_reader.h"
#include "foundation/fwpkg_writer.h"
#include "mainwindow/diaglogserialsetting.h"
#include "multiburn/multipleburndlg.h"
#include "multiburn/multipleburndlgforone.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QThread>
#include <QVector>
#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

using benchsupport::WaitUntil;
using benchsupport::RandomBytes;

constexpr int kFirstCom = 11;
constexpr int kArmCom = 5;
constexpr int kLoaderBytes = 6144;
constexpr uint32_t kImageAddress = 0x10000;
constexpr int kBoardBoundMs = 60000;  // one board, from its plug to its tile's word
const char* const kFaults[] = {"refuse@cmd#1", "refuse@end#1", "stall@blk3#2"};

struct Options {
    int stations = 8;
    int swaps = 200;
    int faultEvery = 7;
    int kib = 96;
    quint32 seed = 1;
};

BinFileInfo Record(const QString& path, const QString& name, int size, uint32_t address, int type)
{
    BinFileInfo info;
    info.filePath = path;
    info.fileName = name;
    info.fileIndex = QStringLiteral("0");
    info.fileSize = QString::number(size);
    info.burnAddr = QStringLiteral("0x%1").arg(address, 0, 16);
    info.burnSize = QString::number(size);
    info.fileType = type;
    return info;
}

// The arm's end of a pseudo-terminal pair whose other end is linked as COM<kArmCom>.
class ArmPeer {
public:
    explicit ArmPeer(const QString& link)
    {
        int slave = -1;
        char name[128] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
            return;
        }
        termios settings{};
        tcgetattr(slave, &settings);
        cfmakeraw(&settings);
        tcsetattr(slave, TCSANOW, &settings);
        ::close(slave);  // the window opens the device by name
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        QFile::remove(link);
        ok = QFile::link(QString::fromLocal8Bit(name), link);
    }
    ~ArmPeer()
    {
        if (master >= 0) {
            ::close(master);
        }
    }
    bool IsValid() const { return ok && master >= 0; }
    // What the arm received since the last call.
    QByteArray Take()
    {
        QByteArray bytes;
        char buffer[256];
        ssize_t n = 0;
        while ((n = ::read(master, buffer, sizeof buffer)) > 0) {
            bytes.append(buffer, static_cast<int>(n));
        }
        return bytes;
    }

private:
    int master = -1;
    bool ok = false;
};

struct Board {
    int com = 0;
    QString flash;
    QString journal;
    std::unique_ptr<QProcess> process;
    int plugged = 0;       // boards plugged at this station, the first one included
    bool faulty = false;   // the board in place now
    qint64 plugDueMs = -1;  // a fresh board goes in at this time; -1: the board is in place
};

class Soak {
public:
    Soak(const Options& options, const QString& dir) : options(options), dir(dir), rng(options.seed) {}

    bool MakePackage()
    {
        loader = RandomBytes(kLoaderBytes, 1);
        image = RandomBytes(options.kib * 1024, 2);
        BinFileMap table;
        table.insert(0, Record(Write(QStringLiteral("loader.bin"), loader), QStringLiteral("loader.bin"), loader.size(), 0, 0));
        table.insert(1, Record(Write(QStringLiteral("image.bin"), image), QStringLiteral("image.bin"), image.size(),
                               kImageAddress, 1));
        package = dir + QStringLiteral("/line.fwpkg");
        if (!CreateFwpkg(table, package, table.value(0).filePath)) {
            return false;
        }
        QVector<BinFileInfo> entries;
        QString name;
        bool inMemory = false;
        MemoryImage memory;
        LoadBurnFile(package, entries, name, inMemory, memory);
        for (int i = 0; i < entries.size(); ++i) {
            rows.insert(i, entries.at(i));
        }
        return rows.size() == 2;
    }

    bool StartBoards()
    {
        for (int i = 0; i < options.stations; ++i) {
            Board& board = boards.emplace_back();
            board.com = kFirstCom + i;
            board.flash = dir + QStringLiteral("/flash%1.bin").arg(board.com);
            board.journal = dir + QStringLiteral("/journal%1.jsonl").arg(board.com);
            // The first board of each place is a used one; the boards swapped in come erased, as new.
            if (!benchsupport::WriteUsedFlash(board.flash, 1 << 20, static_cast<quint32>(board.com))) {
                return false;
            }
            board.process = std::make_unique<QProcess>();
            board.process->start(QStringLiteral(BOARDSIM_PROGRAM),
                                 {QStringLiteral("--pty-link"), dir + QStringLiteral("/COM%1").arg(board.com),
                                  QStringLiteral("--control"), QStringLiteral("--rate"), QStringLiteral("92160"),
                                  QStringLiteral("--flash-size"), QStringLiteral("1M"), QStringLiteral("--flash-file"),
                                  board.flash, QStringLiteral("--log"), board.journal, QStringLiteral("--c-interval"),
                                  QStringLiteral("100")});
            if (!board.process->waitForStarted(5000) || !WaitUntil([&] { return board.process->canReadLine(); }, 5000)) {
                return false;
            }
            board.process->readLine();
            board.plugged = 1;
            ++boardsPlugged;
        }
        return true;
    }

    // Runs the line; false when it stalled.
    bool Run(double& seconds)
    {
        BurnDlg::MultipleBurnDlg window;
        window.SetChipType(3);
        window.SetContinuousBurn();
        window.SetBinFileMap(rows);
        window.SetBurnFilePath(package);
        window.SetComParams(115200, 8, 1, 0, 0);
        window.SetConfirmConnectSleepTimeout(100);
        window.SetConfirmConnectWaitTimeout(200);
        window.SetStationCount(options.stations);
        window.SetNumPerLine(8);
        window.LayoutStations();
        // The arm's port appears after the stations took theirs (station i takes the i-th port).
        ArmPeer arm(dir + QStringLiteral("/COM%1").arg(kArmCom));
        if (!arm.IsValid()) {
            std::fprintf(stderr, "the arm's pseudo-terminal could not be made\n");
            return false;
        }
        DiaglogSerialSettingClass::DiaglogSerialSetting* armDialog = window.RoboticArmDialog();
        armDialog->SetUseRoboticArm(true);
        armDialog->SetComNum(kArmCom);
        armDialog->SetComSetting(115200, 8, 1, 0, 0);
        armDialog->SetPassInfo(QStringLiteral("P"));
        armDialog->SetFailInfo(QStringLiteral("F"));
        window.show();
        QElapsedTimer clock;
        clock.start();
        window.findChild<QPushButton*>(QStringLiteral("btnConnectAll"))->click();
        if (window.GetStationCount() != options.stations) {
            std::fprintf(stderr, "%d of %d stations connected\n", window.GetStationCount(), options.stations);
            return false;
        }
        int swapsDone = 0;
        qint64 lastProgressMs = 0;
        while (true) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(2);
            const QByteArray said = arm.Take();
            commands += said;
            const qint64 now = clock.elapsed();
            if (!said.isEmpty()) {
                lastProgressMs = now;
                // The arm swaps every board of the batch, each with a gap of its own.
                for (Board& board : boards) {
                    if (swapsDone >= options.swaps) {
                        break;
                    }
                    Control(board, "unplug");
                    board.plugDueMs = now + 300 + static_cast<qint64>(rng.bounded(900));
                    ++swapsDone;
                }
            }
            bool waiting = false;
            for (Board& board : boards) {
                if (board.plugDueMs >= 0 && now >= board.plugDueMs) {
                    board.faulty = options.faultEvery > 0 && (boardsPlugged + 1) % options.faultEvery == 0;
                    QByteArray line("plug");
                    if (board.faulty) {
                        line += ' ';
                        line += kFaults[faultCount++ % (sizeof kFaults / sizeof *kFaults)];
                    }
                    Control(board, line);
                    board.plugDueMs = -1;
                    ++board.plugged;
                    ++boardsPlugged;
                }
                waiting = waiting || board.plugDueMs >= 0;
            }
            const bool allSwapped = swapsDone >= options.swaps && !waiting;
            if (allSwapped && static_cast<int>(commands.size()) >= ExpectedCommands()) {
                break;
            }
            if (now - lastProgressMs > kBoardBoundMs) {
                std::fprintf(stderr, "the line stalled after %d swaps and %d arm commands\n", swapsDone,
                             static_cast<int>(commands.size()));
                break;
            }
        }
        // The last boards' records and tiles settle.
        WaitUntil([] { return false; }, 1000);
        seconds = clock.elapsed() / 1000.0;
        windowPasses = window.findChild<QLineEdit*>(QStringLiteral("lineEditSuccess"))->text().toInt();
        windowFails = window.findChild<QLineEdit*>(QStringLiteral("lineEditFail"))->text().toInt();
        window.findChild<QPushButton*>(QStringLiteral("btnDisconnectAll"))->click();
        return static_cast<int>(commands.size()) >= ExpectedCommands();
    }

    void StopBoards()
    {
        for (Board& board : boards) {
            board.process->terminate();
            board.process->waitForFinished(3000);
        }
    }

    // One batch per arm command: the first boards, then one per round of swaps.
    int ExpectedCommands() const { return (options.stations + options.swaps) / options.stations; }

    // Loader receptions per board (plug epochs in the journal): each board is burnt once.
    void CountBurns(int& burns, int& twice, int& passedBoards)
    {
        burns = 0;
        twice = 0;
        passedBoards = 0;
        for (const Board& board : boards) {
            QFile journal(board.journal);
            if (!journal.open(QIODevice::ReadOnly)) {
                continue;
            }
            int loaders = 0;
            int images = 0;
            const auto closeEpoch = [&] {
                burns += loaders;
                twice += loaders > 1 ? 1 : 0;
                passedBoards += images > 0 ? 1 : 0;
                loaders = 0;
                images = 0;
            };
            while (!journal.atEnd()) {
                const QJsonObject event = QJsonDocument::fromJson(journal.readLine()).object();
                const QString ev = event.value(QStringLiteral("ev")).toString();
                if (ev == QLatin1String("plug")) {
                    closeEpoch();
                } else if (ev == QLatin1String("file") && event.value(QStringLiteral("ok")).toBool()) {
                    const QString target = event.value(QStringLiteral("target")).toString();
                    loaders += target == QLatin1String("loader") ? 1 : 0;
                    images += target == QLatin1String("flash") ? 1 : 0;
                }
            }
            closeEpoch();
        }
    }

    void CountRecords(int& passed, int& failed) const
    {
        passed = 0;
        failed = 0;
        const QDir folder(dir + QStringLiteral("/optLog"));
        for (const QString& name : folder.entryList({QStringLiteral("*.txt")}, QDir::Files)) {
            QFile file(folder.filePath(name));
            if (!file.open(QIODevice::ReadOnly)) {
                continue;
            }
            const QString text = QString::fromUtf8(file.readAll());
            passed += text.count(QStringLiteral("烧写结果：成功"));
            failed += text.count(QStringLiteral("烧写结果：失败"));
        }
    }

    int boardsPlugged = 0;
    int faultCount = 0;
    int windowPasses = 0;
    int windowFails = 0;
    QByteArray commands;

private:
    void Control(Board& board, const QByteArray& line)
    {
        board.process->write(line + '\n');
        board.process->waitForBytesWritten(1000);
        WaitUntil([&] { return board.process->canReadLine(); }, 5000);
        board.process->readLine();
    }

    QString Write(const QString& name, const QByteArray& bytes) const
    {
        QFile file(dir + QLatin1Char('/') + name);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(bytes);
        }
        return file.fileName();
    }

    Options options;
    QString dir;
    QRandomGenerator rng;
    QByteArray loader;
    QByteArray image;
    QString package;
    BinFileMap rows;
    std::deque<Board> boards;
};

Options ParseOptions(const QStringList& args)
{
    Options options;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const int value = args.at(i + 1).toInt();
        if (args.at(i) == QStringLiteral("--stations")) {
            options.stations = value;
        } else if (args.at(i) == QStringLiteral("--swaps")) {
            options.swaps = value;
        } else if (args.at(i) == QStringLiteral("--fault-every")) {
            options.faultEvery = value;
        } else if (args.at(i) == QStringLiteral("--kib")) {
            options.kib = value;
        } else if (args.at(i) == QStringLiteral("--seed")) {
            options.seed = static_cast<quint32>(value);
        }
    }
    return options;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("embervox.*.info=false\nembervox.*.debug=false\ndefault.debug=false"));
    const Options options = ParseOptions(app.arguments());
    if (options.stations < 1 || options.stations > BurnDlg::MultipleBurnDlg::kMaxStationCount || options.swaps < 0
        || options.kib < 1) {
        std::fprintf(stderr, "usage: bench_line_soak [--stations 1..64] [--swaps N] [--fault-every K] [--kib N] [--seed S]\n");
        return 1;
    }
    QTemporaryDir dir;
    if (!benchsupport::UseProgramFolder(dir.path(), 3)) {
        return 1;
    }
    BurnCtrlFactory::RegisterCreator(ControllerKind::Wifi, [](int chipType) { return new WifiBurnCtrl(chipType); });

    Soak soak(options, dir.path());
    if (!soak.MakePackage() || !soak.StartBoards()) {
        std::fprintf(stderr, "the package or the boards could not be made\n");
        return 1;
    }
    double seconds = 0;
    const bool finished = soak.Run(seconds);
    soak.StopBoards();
    int burns = 0;
    int twice = 0;
    int passedBoards = 0;
    soak.CountBurns(burns, twice, passedBoards);
    int recordPasses = 0;
    int recordFails = 0;
    soak.CountRecords(recordPasses, recordFails);
    const int boards = soak.boardsPlugged;
    const int failedBoards = boards - passedBoards;
    const int armPasses = soak.commands.count('P');
    const int armFails = soak.commands.count('F');
    const bool agree = finished && burns == boards && twice == 0 && soak.windowPasses == passedBoards
                       && recordPasses == passedBoards && recordFails == failedBoards && soak.windowFails == failedBoards
                       && armPasses + armFails == soak.ExpectedCommands();
    std::printf("line soak %d stations, %d swaps: boards %d | burns %d (boards burnt twice %d) | passes %d (window %d, "
                "records %d) | fails %d (window %d, records %d) | arm commands %d (PASS %d, FAIL %d; batches %d) | "
                "%.1f s | %s\n",
                options.stations, options.swaps, boards, burns, twice, passedBoards, soak.windowPasses, recordPasses,
                failedBoards, soak.windowFails, recordFails, armPasses + armFails, armPasses, armFails,
                soak.ExpectedCommands(), seconds, agree ? "agree" : "DISAGREE");
    return agree ? 0 : 1;
}
