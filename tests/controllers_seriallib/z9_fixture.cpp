/*
 * Runs a serial library controller against a simulated burn library and lets a test read what
 * happened on both sides. MakeBench comes first: it installs a library with two boards whose flash
 * and journal files lie in the fixture's temporary folder. MakeCtrl, a Recorder and Package
 * follow, then Start sends the connect message and WaitResult waits for its outcome. Recorder
 * holds what the controller emitted, while Flash and Journal read the board's files.
 */
#include "z9_fixture.h"

#include "common/testpackage.h"
#include "engine/messageids.h"
#include "platform/processexit.h"
#include "sim/simbench.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QJsonDocument>

namespace z9test {

// The same size and seed give the same bytes every time. i * 13 alone would repeat every 256
// bytes; adding i / 251 makes data shifted by 256 bytes differ. With seed 1, byte 0 is 7, byte 1
// is 20 and byte 256 is 8 instead of 7.
QByteArray Pattern(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 13 + seed * 7 + i / 251) & 0xFF);
    }
    return bytes;
}

// Signals emitted before this point are not recorded, so the Recorder must exist before the job
// starts.
Recorder::Recorder(BurnCtrl* ctrl)
    : texts(ctrl, &BurnCtrl::SignalInsertPlainText),
      states(ctrl, &BurnCtrl::SignalNotifyState),
      progress(ctrl, &BurnCtrl::SignalSetProgressValue),
      finished(ctrl, &BurnCtrl::SignalBurnFileFinish),
      failed(ctrl, &BurnCtrl::SignalBurnFileFailed),
      openFailed(ctrl, &BurnCtrl::SignalOpenComFail),
      eraseOk(ctrl, &BurnCtrl::SignalEraseSuccess),
      eraseFailed(ctrl, &BurnCtrl::SignalEraseFail),
      exportOk(ctrl, &BurnCtrl::SignalExportSuccess),
      exportFailed(ctrl, &BurnCtrl::SignalExportfail)
{
}

QStringList Recorder::Texts() const
{
    QStringList list;
    for (const QList<QVariant>& args : texts.Calls()) {
        list.append(args.at(0).toString());
    }
    return list;
}

// Joins without a separator, so a text emitted in several pieces can still be found whole.
QString Recorder::AllText() const
{
    return Texts().join(QString());
}

QList<int> Recorder::Results() const
{
    QList<int> list;
    for (const QList<QVariant>& args : states.Calls()) {
        if (args.at(0).toUInt() == 3) {
            // Negative codes arrive as unsigned values; the cast turns 4294967293 back into -3.
            list.append(static_cast<int>(args.at(1).toUInt()));
        }
    }
    return list;
}

QList<int> Recorder::ProgressValues() const
{
    QList<int> list;
    for (const QList<QVariant>& args : progress.Calls()) {
        list.append(args.at(0).toInt());
    }
    return list;
}

void Z9Fixture::SetUp()
{
    appDir = std::make_unique<testsupport::TempAppDir>();
    // A result in command-line mode would end the test program.
    platform::SetExitHook([](int) { return true; });
}

void Z9Fixture::TearDown()
{
    // The scope was made from a plain pointer to the library, so it goes first. The misuse count
    // must be read while the library still exists; lib is null in a test that never called
    // MakeBench.
    libScope.reset();
    if (lib) {
        EXPECT_EQ(lib->MisuseCount(), 0) << "calls on destroyed or unknown handles";
    }
    lib.reset();
    platform::SetExitHook(nullptr);
    appDir.reset();
}

void Z9Fixture::MakeBench(const QMap<QString, QString>& board7Keys, const QMap<QString, QString>& board8Keys)
{
    platform::sim::Bench bench;
    int com = 7;
    for (const QMap<QString, QString>* keys : {&board7Keys, &board8Keys}) {
        platform::sim::BenchBoard board;
        board.name = QStringLiteral("board%1").arg(com);
        board.type = QStringLiteral("serlib");
        board.benchFolder = dir.path();
        board.values = {{QStringLiteral("type"), QStringLiteral("serlib")},
                        {QStringLiteral("com"), QString::number(com)},
                        {QStringLiteral("flash"), board.name + QStringLiteral(".flash")},
                        {QStringLiteral("flash_size"), QStringLiteral("0x40000")},
                        {QStringLiteral("journal"), board.name + QStringLiteral(".jsonl")}};
        // Inserting replaces an existing key, so a test's value wins over the default above.
        for (auto it = keys->begin(); it != keys->end(); ++it) {
            board.values.insert(it.key(), it.value());
        }
        QFile::remove(dir.filePath(board.name + QStringLiteral(".jsonl")));  // a new bench starts a new journal
        bench.boards.append(board);
        ++com;
    }
    // Assigning lib below destroys the previous library, so the scope made from it must go first.
    // This lets a test build a new bench for each row of a table.
    libScope.reset();
    lib = std::make_unique<platform::sim::SimBurnLibrary>();
    QString error;
    ASSERT_TRUE(lib->AddBoards(bench, error)) << error.toStdString();
    libScope = std::make_unique<platform::ScopedBurnLibrary>(lib.get());
}

// Shortens the delays and sets the port and timeouts before the worker thread starts. Tests pass
// -1 or 0 as com for a controller without a COM number.
std::unique_ptr<BurnCtrlZ9Class::BurnCtrlZ9> Z9Fixture::MakeCtrl(int chipType, int com)
{
    auto ctrl = std::make_unique<BurnCtrlZ9Class::BurnCtrlZ9>(chipType, nullptr);
    TimeoutTable table;
    table.familyDelays.insert(QStringLiteral("z9.passRestart"), 20);
    table.familyDelays.insert(QStringLiteral("z9.failRestart"), 20);
    table.exitAppDelayMs = 0;
    table.timerStopPauseMs = 0;
    ctrl->SetTimeoutTable(table);
    ctrl->SetComNum(com);
    ctrl->SetConnectTimeout(3000);
    ctrl->StartWorkerThread(true);
    return ctrl;
}

// A second call with the same file name writes to the same path, which is how a test changes a
// package after it was listed.
QMap<int, BinFileInfo> Z9Fixture::Package(const QList<TestImage>& images, const QString& file)
{
    QList<testsupport::TestPackageEntry> entries;
    for (const TestImage& image : images) {
        entries.append({image.name, image.type, image.address, image.bytes});
    }
    QMap<int, BinFileInfo> list;
    EXPECT_TRUE(testsupport::WriteTestPackage(dir.filePath(file), entries, list));
    for (BinFileInfo& info : list) {
        // The burn size is 0x100 more than the file size, as hex text: 3000 bytes give 3256, so
        // "0xcb8".
        info.burnSize = QStringLiteral("0x") + QString::number(info.GetFileSize() + 0x100, 16);
    }
    return list;
}

QList<TestImage> Z9Fixture::RoadImages() const
{
    // The ranges must not overlap and must end below the board's 0x40000 bytes of flash: app.bin
    // fills 0x4000 up to 0xDC40, well before nv.bin at 0x20000. Five images go to flash, so tests
    // that count downloads depend on this list.
    return {
        {QStringLiteral("loader.bin"), 0, 0, Pattern(3000, 1)},
        {QStringLiteral("boot.bin"), 18, 0x1000, Pattern(5000, 2)},
        {QStringLiteral("app.bin"), 20, 0x4000, Pattern(40000, 3)},
        {QStringLiteral("notes.txt"), 1, 0x30000, Pattern(100, 4)},
        {QStringLiteral("nv.bin"), 22, 0x20000, Pattern(6000, 5)},
        {QStringLiteral("res.bin"), 26, 0x24000, Pattern(1000, 6)},
        {QStringLiteral("cfg.bin"), 100, 0x28000, Pattern(700, 7)},
    };
}

void Z9Fixture::Start(BurnCtrl* ctrl)
{
    emit ctrl->SignalSendMsg(MSG_START_CONNECT, 0, 0);
}

// Looks only at the newest result. When one Recorder covers two jobs that end with the same code,
// the first job's result satisfies the second wait at once; count an end signal instead.
bool Z9Fixture::WaitResult(const Recorder& rec, int code, int timeoutMs)
{
    return testsupport::WaitFor([&] { return !rec.Results().isEmpty() && rec.Results().last() == code; }, timeoutMs);
}

QByteArray Z9Fixture::Flash(const QString& board) const
{
    return testsupport::ReadAll(dir.filePath(board + QStringLiteral(".flash")));
}

// Reads one JSON object per line, in file order. An empty event name selects every non-empty line,
// and the empty piece after the last newline is dropped.
QList<QJsonObject> Z9Fixture::Journal(const QString& event, const QString& board) const
{
    QList<QJsonObject> lines;
    for (const QByteArray& line : testsupport::ReadAll(dir.filePath(board + QStringLiteral(".jsonl"))).split('\n')) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (!line.isEmpty() && (event.isEmpty() || object.value(QStringLiteral("event")).toString() == event)) {
            lines.append(object);
        }
    }
    return lines;
}

QString Z9Fixture::WorkFolder(int com) const
{
    return QDir(appDir->path()).filePath(QStringLiteral("tempFile_%1").arg(com));
}

// Compares paths as text, so it also works once the folder is gone. With com 7,
// tempFile_7/run-12-3/app.bin gives the run-12-3 folder; a file directly in tempFile_7 or one
// level deeper gives an empty string.
QString Z9Fixture::RunFolderOf(const QString& file, int com) const
{
    const QFileInfo folder(QFileInfo(file).absolutePath());
    const bool inRun = folder.absolutePath() == WorkFolder(com) &&
                       QRegularExpression(QStringLiteral("^run-[0-9]+-[0-9]+$")).match(folder.fileName()).hasMatch();
    return inRun ? folder.absoluteFilePath() : QString();
}

}  // namespace z9test
