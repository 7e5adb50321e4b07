/*
 * Gives the MCU controller tests a simulated bench, a configured controller and readable records
 * of what happened. SetUp prepares a temporary application folder, MakeBench puts a library with
 * two simulated boards in scope, and MakeCtrl builds a controller with its worker thread running.
 * Tests drive it through OnWorker or Connect, then compare the signals held by a Recorder with the
 * journal and flash files that the boards keep in dir. MakeBench has to run before a controller
 * connects, and calling it again starts over with new boards and empty journals.
 */
#include "mcu_fixture.h"

#include "common/testpackage.h"
#include "controllers/mcu/mcudelays.h"
#include "platform/processexit.h"
#include "sim/simbench.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

namespace mcutest {

// Makes repeatable test bytes that differ by seed. The i / 253 term keeps the data from repeating
// every 256 bytes, so a block written at the wrong offset shows up. With seed 1, byte 0 is 11 and
// byte 1 is 40, while byte 256 is 12 instead of 11 again.
QByteArray Pattern(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 29 + seed * 11 + i / 253) & 0xFF);
    }
    return bytes;
}

// Every member attaches to one signal of ctrl here, so a recorder sees only what is sent after its
// construction.
Recorder::Recorder(BurnCtrl* ctrl)
    : log(ctrl, &BurnCtrl::SignalSetLog),
      tips(ctrl, &BurnCtrl::SignalSetTips),
      states(ctrl, &BurnCtrl::SignalNotifyState),
      connectStatus(ctrl, &BurnCtrl::SignalSetConnectStatus),
      chipIds(ctrl, &BurnCtrl::SignalChangeChipModeByChipId),
      progress(ctrl, &BurnCtrl::SignalSetProgressValue),
      finished(ctrl, &BurnCtrl::SignalBurnFileFinish),
      failed(ctrl, &BurnCtrl::SignalBurnFileFailed),
      exportOk(ctrl, &BurnCtrl::SignalExportSuccess),
      exportFailed(ctrl, &BurnCtrl::SignalExportfail),
      parameters(ctrl, &BurnCtrl::SignalSetParameterInfoList),
      infoParameters(ctrl, &BurnCtrl::SignalSetParameterInfoListString),
      disconnect(ctrl, &BurnCtrl::SignalDisconnect)
{
}

QStringList Recorder::Logs() const
{
    QStringList list;
    for (const QList<QVariant>& args : log.Calls()) {
        list.append(args.at(0).toString());
    }
    return list;
}

// Entries are joined without a separator, so a search also finds text that was logged in several
// pieces.
QString Recorder::AllLogs() const
{
    return Logs().join(QString());
}

// The colour is the third argument of the log signal and must match exactly; a slightly different
// red is left out.
QStringList Recorder::LogsIn(Qt::GlobalColor colour) const
{
    QStringList list;
    for (const QList<QVariant>& args : log.Calls()) {
        if (args.at(2).value<QColor>() == QColor(colour)) {
            list.append(args.at(0).toString());
        }
    }
    return list;
}

// Joins the first two arguments of each tip with a bar, so a test can compare both as one string.
QStringList Recorder::Tips() const
{
    QStringList list;
    for (const QList<QVariant>& args : tips.Calls()) {
        list.append(args.at(0).toString() + QLatin1Char('|') + args.at(1).toString());
    }
    return list;
}

// Keeps the second argument of those state notifications whose first argument is 3, in order of
// arrival, and drops the rest.
QList<int> Recorder::Results() const
{
    QList<int> list;
    for (const QList<QVariant>& args : states.Calls()) {
        if (args.at(0).toUInt() == 3) {
            list.append(static_cast<int>(args.at(1).toUInt()));
        }
    }
    return list;
}

QList<bool> Recorder::ConnectStates() const
{
    QList<bool> list;
    for (const QList<QVariant>& args : connectStatus.Calls()) {
        list.append(args.at(0).toBool());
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

void McuFixture::SetUp()
{
    appDir = std::make_unique<testsupport::TempAppDir>();
    platform::SetExitHook([](int) { return true; });
    const QString jtag = QStringLiteral("configure/config_mcu/JTAG/");
    // The text and ELF files are the ones MakeCtrl points to by full path, while the two target
    // cfg files are passed by bare name. Each file holds just "sample " and its own name.
    for (const char* name : {"cmsis-dap.cfg", "ft2232h-ftdi-jtag.cfg", "ft2232h-ftdi-swd.cfg", "target/evm_jtag.cfg",
                             "target/evm_swd.cfg", "target/evm_param.txt", "evm.elf", "evm_info.elf"}) {
        appDir->writeFile(jtag + QLatin1String(name), QByteArray("sample ") + name);
    }
}

void McuFixture::TearDown()
{
    // The scope was built on a raw pointer to lib, so it goes first. The misuse count is read
    // while lib still exists, and lib is null if the test never made a bench.
    libScope.reset();
    if (lib) {
        EXPECT_EQ(lib->MisuseCount(), 0) << "calls on destroyed or unknown handles";
    }
    lib.reset();
    platform::SetExitHook(nullptr);
    appDir.reset();
}

// The two maps add or replace settings for the boards on ports 3 and 4, which is how a test brings
// in a fault.
void McuFixture::MakeBench(const QMap<QString, QString>& mcu3Keys, const QMap<QString, QString>& mcu4Keys)
{
    platform::sim::Bench bench;
    int com = 3;
    for (const QMap<QString, QString>* keys : {&mcu3Keys, &mcu4Keys}) {
        platform::sim::BenchBoard board;
        board.name = QStringLiteral("mcu%1").arg(com);
        board.type = QStringLiteral("mcu");
        board.benchFolder = dir.path();
        // The areas fit together: main flash is 0x40000 bytes from 0x08000000, so the info area
        // starts at 0x08040000 and takes the remaining 0x8000 of 0x48000. The parameters fill the
        // last 0x800 bytes of main flash, from 0x0803F800.
        board.values = {{QStringLiteral("type"), QStringLiteral("mcu")},
                        {QStringLiteral("com"), QString::number(com)},
                        {QStringLiteral("chip_code"), QString::number(kChipCode)},
                        {QStringLiteral("flash"), board.name + QStringLiteral(".flash")},
                        {QStringLiteral("flash_base"), QStringLiteral("0x08000000")},
                        {QStringLiteral("flash_size"), QStringLiteral("0x48000")},
                        {QStringLiteral("main_size"), QStringLiteral("0x40000")},
                        {QStringLiteral("info_start"), QStringLiteral("0x08040000")},
                        {QStringLiteral("param_address"), QStringLiteral("0x0803F800")},
                        {QStringLiteral("param_size"), QStringLiteral("0x800")},
                        {QStringLiteral("handshake_default_ms"), QStringLiteral("2000")},
                        {QStringLiteral("rollback_ms"), QStringLiteral("100")},
                        {QStringLiteral("journal"), board.name + QStringLiteral(".jsonl")}};
        // Only the first board offers USB and debugger links, so those connections, which name no
        // COM port, can reach just one board.
        if (com == 3) {
            board.values.insert(QStringLiteral("usb_modes"), QStringLiteral("1,2,3,4"));
            board.values.insert(QStringLiteral("jtag_targets"), QStringLiteral("evm_jtag.cfg,evm_swd.cfg"));
        }
        // The caller's keys go in last because insert replaces an existing value, so they win over
        // the defaults above.
        for (auto it = keys->begin(); it != keys->end(); ++it) {
            board.values.insert(it.key(), it.value());
        }
        QFile::remove(dir.filePath(board.name + QStringLiteral(".jsonl")));
        bench.boards.append(board);
        ++com;
    }
    // The old scope must end before the next line destroys the library it points to.
    libScope.reset();
    lib = std::make_unique<platform::sim::SimBurnLibrary>();
    QString error;
    ASSERT_TRUE(lib->AddBoards(bench, error)) << error.toStdString();
    libScope = std::make_unique<platform::ScopedBurnLibrary>(lib.get());
}

QString McuFixture::JtagFolder() const
{
    return appDir->configureDir() + QStringLiteral("/config_mcu/JTAG");
}

// Builds a controller whose settings agree with the bench, so a test only has to change what it is
// about. Settings a test adds afterwards must be in place before Connect.
std::unique_ptr<EmbervoxSpace::BurnCtrlMcu> McuFixture::MakeCtrl(int connectType, const QString& com, int chipCode)
{
    auto ctrl = std::make_unique<EmbervoxSpace::BurnCtrlMcu>(EmbervoxSpace::BurnCtrlMcu::kChipType, nullptr);
    TimeoutTable table;
    // The named delays are all cut to 1 so that the tests do not sit through the normal waits.
    for (const McuDelay::Delay& d : {McuDelay::kAfterChipId, McuDelay::kBeforeReopen, McuDelay::kCancelToDestroy,
                                     McuDelay::kAfterUnprotect, McuDelay::kBeforeReopenAfterUnprotect,
                                     McuDelay::kVerifyPerBlock}) {
        table.familyDelays.insert(QString::fromLatin1(d.name), 1);
    }
    table.exitAppDelayMs = 0;
    ctrl->SetTimeoutTable(table);
    ctrl->SetMcuChipCode(chipCode);
    McuConnectParam p;
    p.comName = com;
    p.baudRate = 115200;
    p.chipCode = chipCode;
    p.i2cRate = 1;
    p.spiRate = 2;
    p.canBaudRate = 3;
    p.i2cParam = connectType == EmbervoxSpace::BurnCtrlMcu::kI2c ? 20 : 0;
    p.debuggerModel = 0;
    p.frequency = 1000;
    ctrl->SetMcuTransferSettings(p);
    ctrl->SetMcuConnectType(connectType);
    JtagTargetInfo jtag;
    jtag.targetFileJTAG = QStringLiteral("evm_jtag.cfg");
    jtag.targetFileSWD = QStringLiteral("evm_swd.cfg");
    jtag.targetTxtFile = JtagFolder() + QStringLiteral("/target/evm_param.txt");
    jtag.targetElfFile = JtagFolder() + QStringLiteral("/evm.elf");
    jtag.targetInfoElfFile = JtagFolder() + QStringLiteral("/evm_info.elf");
    ctrl->SetJtagTargetInfo(jtag);
    ctrl->SetChipIdAddrInfo({0x1FFFF7E0, 4});
    ctrl->SetMcuInfoStartAddress(kInfoStart);
    ctrl->SetMainFlashInfo({kMainStart, kMainSizeKiB});
    ctrl->SetSramAddrInfo({0x20000000, 0x2000FFFF});
    ctrl->SetIsCheck(true);
    ctrl->SetIsRun(false);
    ctrl->SetParameterSaveInfo(QString(), 1024);
    // The worker starts last, after the settings above have been made from the calling thread.
    ctrl->StartWorkerThread(true);
    return ctrl;
}

// Connect reads the connection state right after this returns, so it relies on fn having finished
// by then.
void McuFixture::OnWorker(BurnCtrl* ctrl, const std::function<void()>& fn)
{
    testsupport::RunOnThreadOf(ctrl->GetWorker(), fn);
}

bool McuFixture::Connect(EmbervoxSpace::BurnCtrlMcu* ctrl)
{
    OnWorker(ctrl, [ctrl] { ctrl->StartConnect(); });
    return ctrl->IsConnected();
}

// Creates missing parent folders, so name may contain a subfolder. The file is closed when f goes
// out of scope, which writes out its data before a caller can use the path.
QString McuFixture::WriteFile(const QString& name, const QByteArray& bytes) const
{
    const QString path = dir.filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    return path;
}

// Describes one file as a list with the single key 0. The size is decimal text and the address is
// hex without leading zeros, so 0x08000000 becomes "0x8000000".
QMap<int, BinFileInfo> McuFixture::Plain(const QString& path, uint32_t address) const
{
    BinFileInfo info;
    info.filePath = path;
    info.fileIndex = QStringLiteral("0");
    info.fileSize = QString::number(QFileInfo(path).size());
    info.burnAddr = QStringLiteral("0x") + QString::number(address, 16);
    info.burnSize = info.fileSize;
    info.fileType = 1;
    return {{0, info}};
}

QMap<int, BinFileInfo> McuFixture::Package(const QList<TestImage>& images, const QString& file) const
{
    QList<testsupport::TestPackageEntry> entries;
    for (const TestImage& image : images) {
        entries.append({image.name, image.type, image.address, image.bytes});
    }
    QMap<int, BinFileInfo> list;
    EXPECT_TRUE(testsupport::WriteTestPackage(dir.filePath(file), entries, list));
    // Rewrites the sizes as hex text, unlike the decimal ones in Plain: 1024 bytes become "0x400".
    for (BinFileInfo& info : list) {
        info.fileSize = QStringLiteral("0x") + QString::number(info.GetFileSize(), 16);
        info.burnSize = info.fileSize;
    }
    return list;
}

QByteArray McuFixture::Flash(const QString& board) const
{
    return testsupport::ReadAll(dir.filePath(board + QStringLiteral(".flash")));
}

// Turns a flash address into a file offset, so kMainStart + 0x800 reads from byte 0x800. A range
// running past the end of the file gives fewer bytes than length.
QByteArray McuFixture::FlashAt(uint32_t address, int length, const QString& board) const
{
    return Flash(board).mid(static_cast<int>(address - kMainStart), length);
}

// Reads the file anew on each call, so a test can poll it while the worker is still writing. An
// empty event name selects every line.
QList<QJsonObject> McuFixture::Journal(const QString& event, const QString& board) const
{
    QList<QJsonObject> lines;
    for (const QByteArray& line : testsupport::ReadAll(dir.filePath(board + QStringLiteral(".jsonl"))).split('\n')) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        // The empty piece after the last newline is skipped here; otherwise it would count as an
        // event when no name is given.
        if (!line.isEmpty() && (event.isEmpty() || object.value(QStringLiteral("event")).toString() == event)) {
            lines.append(object);
        }
    }
    return lines;
}

// Keeps the order of the journal, so positions in the list can show which call came first.
QStringList McuFixture::Events(const QString& board) const
{
    QStringList events;
    for (const QJsonObject& line : Journal(QString(), board)) {
        events.append(line.value(QStringLiteral("event")).toString());
    }
    return events;
}

QStringList McuFixture::Commands(const QString& board) const
{
    QStringList commands;
    for (const QJsonObject& line : Journal(QStringLiteral("SendCmd"), board)) {
        commands.append(line.value(QStringLiteral("command_hex")).toString());
    }
    return commands;
}

}  // namespace mcutest
