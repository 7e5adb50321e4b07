/*
 * Builds the surroundings in which a J-Link controller can run against a fake commander, and reads
 * back what happened. A bench fills the global chip table, the chip's config.ini, a flash image
 * and environment variables, so these must be in place before a controller starts a child process.
 * A message posted to the controller starts a run, and the recorder gathers the signals it answers
 * with. The journal and flash files then show what the commander did. Globals and environment
 * belong to the whole test process, so two benches must not be in use at once.
 */
#include "jlink_fixture.h"

#include "engine/messageids.h"
#include "foundation/chiptype.h"
#include "platform/appdir.h"
#include "platform/process.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSettings>

namespace jlinktest {

// With the recorder as context object, signals emitted from another thread are queued to the
// recorder's thread. The lists and counters therefore need no lock, but they change only while
// that thread processes events.
Recorder::Recorder(BurnCtrl* ctrl)
{
    connect(ctrl, &BurnCtrl::SignalInsertPlainText, this, [this](const QString& text) { texts.append(text); });
    connect(ctrl, &BurnCtrl::SignalSetProgressValue, this, [this](int value) { progress.append(value); });
    connect(ctrl, &BurnCtrl::SignalBurnFileFinish, this, [this] { ++finished; });
    connect(ctrl, &BurnCtrl::SignalBurnFileFailed, this, [this] { ++failed; });
}

JLinkBench::JLinkBench(int chipTypeValue) : chipType(chipTypeValue)
{
    g_chipTypeTable.clear();
    int row = 1;
    // The table is keyed by row and not by chip type: row 1 holds 8, row 2 holds 15 and row 3
    // holds 33.
    for (const int id : {8, 15, 33}) {
        ChipTypeInfo info;
        info.configId = id;
        info.baudRate = 115200;
        info.chipName = QStringLiteral("jlink%1").arg(id);
        g_chipTypeTable.insert(row++, info);
    }
    g_currentChipTypeId = chipType;
    QDir().mkpath(ChipFolder());

    SetSetting(QStringLiteral("JLinkPath/path"), QStringLiteral(FAKEJLINK_DIR));
    // Erase and burn runs read their arguments from separate groups, so both get the same four
    // values.
    for (const QString& group : {QStringLiteral("JLinkErase/"), QStringLiteral("JLinkBurn/")}) {
        SetSetting(group + QStringLiteral("device"), QStringLiteral("RISC-V"));
        SetSetting(group + QStringLiteral("if"), QStringLiteral("SWD"));
        SetSetting(group + QStringLiteral("speed"), QStringLiteral("4000"));
        SetSetting(group + QStringLiteral("autoconnect"), QStringLiteral("1"));
    }
    SetSetting(QStringLiteral("JLinkEraseScripts/scripts"),
               QStringList{QStringLiteral("connect"), QStringLiteral("h"), QStringLiteral("erase"), QStringLiteral("q")});
    SetSetting(QStringLiteral("JLinkEraseScripts/JLinkEraseFileNumber"), 1);

    testsupport::WriteUsedFlash(FlashFile(), kFlashSize, 8);  // a used board
    qputenv("FAKEJLINK_FLASH", FlashFile().toLocal8Bit());
    qputenv("FAKEJLINK_FLASH_SIZE", QByteArray::number(kFlashSize));
    qputenv("FAKEJLINK_JOURNAL", JournalFile().toLocal8Bit());
    qputenv("FAKEJLINK_STATE", (app.path() + QStringLiteral("/fake.runs")).toLocal8Bit());
    qputenv("FAKEJLINK_HANG_LIMIT_MS", "60000");
    // A fault left in the environment would be passed on to this bench's commander runs.
    qunsetenv("FAKEJLINK_FAULT");
    qunsetenv("FAKEJLINK_CONFIG");
}

JLinkBench::~JLinkBench()
{
    for (const char* name : {"FAKEJLINK_FLASH", "FAKEJLINK_FLASH_SIZE", "FAKEJLINK_JOURNAL", "FAKEJLINK_STATE",
                             "FAKEJLINK_HANG_LIMIT_MS", "FAKEJLINK_FAULT"}) {
        qunsetenv(name);
    }
    g_chipTypeTable.clear();
    g_currentChipTypeId = 3;
}

QString JLinkBench::ChipFolder() const
{
    return app.configureDir() + QStringLiteral("/config_jlink%1").arg(chipType);
}

QString JLinkBench::WorkFolder() const
{
    // A run cuts its images into a folder of its own in tempFileJlink; a bench has one run at a time.
    const QString place = app.path() + QStringLiteral("/tempFileJlink");
    // Looked up on each call, so the answer changes as a run's folder comes and goes. With none or
    // several the parent is returned, so a test that expects no work folder after a failure also
    // checks that the parent is gone.
    const QStringList runs = QDir(place).entryList({QStringLiteral("run-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    return runs.size() == 1 ? place + QLatin1Char('/') + runs.first() : place;
}

QString JLinkBench::FlashFile() const
{
    return app.path() + QStringLiteral("/flash.bin");
}

QString JLinkBench::JournalFile() const
{
    return app.path() + QStringLiteral("/fake.jsonl");
}

void JLinkBench::SetSetting(const QString& key, const QVariant& value) const
{
    // The settings object is local because its destructor writes pending changes, so config.ini is
    // up to date when this returns.
    QSettings settings(ChipFolder() + QStringLiteral("/config.ini"), QSettings::IniFormat);
    settings.setValue(key, value);
}

void JLinkBench::RemoveSetting(const QString& key) const
{
    QSettings settings(ChipFolder() + QStringLiteral("/config.ini"), QSettings::IniFormat);
    settings.remove(key);
}

void JLinkBench::SetFault(const QString& faults) const
{
    qputenv("FAKEJLINK_FAULT", faults.toLocal8Bit());
}

QString JLinkBench::WriteSource(const QString& name, const QByteArray& bytes) const
{
    const QString path = sources.path() + QLatin1Char('/') + name;
    QFile file(path);
    // ASSERT_TRUE needs a void function, so a failed open is only recorded here and the path is
    // still returned.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
    return path;
}

QByteArray JLinkBench::Flash() const
{
    return testsupport::ReadAll(FlashFile());
}

QList<QJsonObject> JLinkBench::Journal(const QString& event) const
{
    QList<QJsonObject> events;
    for (const QByteArray& line : testsupport::ReadAll(JournalFile()).split('\n')) {
        // The empty piece after the last line end, or a line that is not a JSON object, parses to
        // an empty object and is dropped.
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (!object.isEmpty() && (event.isEmpty() || object.value(QStringLiteral("event")).toString() == event)) {
            events.append(object);
        }
    }
    return events;
}

int JLinkBench::Runs(const QString& kind) const
{
    int count = 0;
    // Counts starts and not successes, so attempts that fail or crash are included. The count adds
    // up over successive runs until the journal file is removed.
    for (const QJsonObject& start : Journal(QStringLiteral("start"))) {
        count += start.value(QStringLiteral("kind")).toString() == kind ? 1 : 0;
    }
    return count;
}

std::unique_ptr<BurnCtrlJLinkClass::BurnCtrlJLink> JLinkBench::MakeController(int burnEndMs) const
{
    auto ctrl = std::make_unique<BurnCtrlJLinkClass::BurnCtrlJLink>(chipType);
    TimeoutTable table;
    table.exitAppDelayMs = 10;
    table.familyDelays.insert(BurnCtrlJLinkClass::BurnCtrlJLink::kEraseStartWait, 10000);
    table.familyDelays.insert(BurnCtrlJLinkClass::BurnCtrlJLink::kEraseEndWait, 20000);
    table.familyDelays.insert(BurnCtrlJLinkClass::BurnCtrlJLink::kBurnStartWait, 10000);
    table.familyDelays.insert(BurnCtrlJLinkClass::BurnCtrlJLink::kBurnEndWait, burnEndMs);
    // The waits are set before the worker starts, so no message is handled with other values.
    ctrl->SetTimeoutTable(table);
    ctrl->StartWorkerThread(true);
    return ctrl;
}

void Post(BurnCtrl& ctrl, long message)
{
    emit ctrl.SignalSendMsg(message, 0, 0);
}

bool RunToEnd(BurnCtrl& ctrl, Recorder& recorder, int timeoutMs)
{
    // Taken before the message is posted, and compared as a sum, so one recorder can serve several
    // runs: after one finished run the wait ends when the sum goes from 1 to 2. A true result
    // means the run ended, not that it succeeded.
    const int before = recorder.finished + recorder.failed;
    Post(ctrl, MSG_START_CONNECT);
    return testsupport::WaitFor([&] { return recorder.finished + recorder.failed > before; }, timeoutMs);
}

QByteArray RandomBytes(int size, quint32 seed)
{
    // A fixed seed lets a test generate the same bytes again for comparison instead of keeping
    // them.
    QRandomGenerator rng(seed);
    QByteArray bytes(size, '\0');
    for (char& b : bytes) {
        b = static_cast<char>(rng.bounded(256));
    }
    return bytes;
}

BinFileInfo Entry(const QString& path, const QString& name, qint64 index, qint64 size, uint32_t address, int type)
{
    BinFileInfo info;
    info.filePath = path;
    info.fileName = name;
    // Index and address are written as hex text, sizes as decimal: index 4096 becomes "0x1000",
    // size 100 stays "100".
    info.fileIndex = QStringLiteral("0x%1").arg(index, 0, 16);
    info.fileSize = QString::number(size);
    info.burnAddr = QStringLiteral("0x%1").arg(address, 0, 16);
    info.burnSize = QString::number(size);
    info.fileType = type;
    return info;
}

bool GroupAlive(qint64 groupId)
{
    return !platform::GroupMembers(groupId).isEmpty();
}

}  // namespace jlinktest
