/*
 * Builds the ground the DFU window tests stand on. The constructor writes a chip type table and
 * registers a creator that hands the window a recording controller; Open then writes the chosen
 * chip's settings, makes the window and thereby fills ctrl. What the window asks lands in calls
 * directly, in workerCalls under a lock, and in fileMaps on the controller's own thread, so a test
 * must drain or wait before it reads the last two.
 */
#include "dfuwindow_fixture.h"

#include "engine/burnctrlfactory.h"
#include "foundation/chiptype.h"
#include "foundation/dataconvert.h"
#include "foundation/fwpkg_writer.h"

#include <QComboBox>
#include <QMutexLocker>
#include <QTextEdit>
#include <QThread>
#include <atomic>
#include <memory>

namespace dfuwindowtest {

RecordingDfuCtrl::RecordingDfuCtrl(int chipType) : BurnCtrl(chipType, nullptr) {}

RecordingDfuCtrl::~RecordingDfuCtrl()
{
    // Called in this destructor, while workerLock and workerCalls still exist and virtual calls
    // still reach the overrides below.
    Shutdown();
}

int RecordingDfuCtrl::SetComParams(int baud, int dataBits, int stopBits, int parity, int flowCtrl)
{
    calls << QStringLiteral("SetComParams %1 %2 %3 %4 %5").arg(baud).arg(dataBits).arg(stopBits).arg(parity).arg(flowCtrl);
    return BurnCtrl::SetComParams(baud, dataBits, stopBits, parity, flowCtrl);
}

void RecordingDfuCtrl::SetPortType(int type)
{
    calls << QStringLiteral("SetPortType %1").arg(type);
    BurnCtrl::SetPortType(type);
}

void RecordingDfuCtrl::RequestStop()
{
    calls << QStringLiteral("RequestStop");
    BurnCtrl::RequestStop();
}

void RecordingDfuCtrl::BuildBurnCmdList(const QMap<int, BinFileInfo>& files)
{
    // fileMaps has no lock, so it is appended to on the controller's own thread alone. A call from
    // another thread posts a copy of the map, which shows up once that thread's event loop has
    // run.
    if (QThread::currentThread() == thread()) {
        fileMaps.append(files);
        return;
    }
    QMetaObject::invokeMethod(this, [this, files] { fileMaps.append(files); }, Qt::QueuedConnection);
}

void RecordingDfuCtrl::Drain()
{
    // The flag is shared with the answer callback, so an answer that comes after the 10 second
    // limit still writes to live memory.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    AskWorker(this, [] { return 0; }, [answered](int) { *answered = true; });
    ASSERT_TRUE(testsupport::WaitFor([&] { return answered->load(); }, 10000)) << "the worker did not answer";
}

void RecordingDfuCtrl::SetEraseMode(int mode)
{
    calls << QStringLiteral("SetEraseMode %1").arg(mode);
    BurnCtrl::SetEraseMode(mode);
}

void RecordingDfuCtrl::StartConnect()
{
    // The base class is not called, so no connection is attempted; the lock is needed because
    // WorkerCalls reads the list from the test's thread.
    QMutexLocker lock(&workerLock);
    workerCalls << QStringLiteral("StartConnect");
}

void RecordingDfuCtrl::InitBurnCmd()
{
    QMutexLocker lock(&workerLock);
    workerCalls << QStringLiteral("InitBurnCmd");
}

QStringList RecordingDfuCtrl::WorkerCalls() const
{
    QMutexLocker lock(&workerLock);
    return workerCalls;
}

DfuWindowTest::DfuWindowTest()
{
    app.writeFile(QStringLiteral("configure/config_all_chip_type.ini"),
                  "[ZOQCHIPTYPECONFIG]\nTRANSLATE=0\nCONFIG_ID_NUM=4\n"
                  "CONFIG_ID1=10\nCHIP_NAME1=dfu10\nBAUND_RATE1=115200\n"
                  "CONFIG_ID2=20\nCHIP_NAME2=dfu20\nBAUND_RATE2=115200\n"
                  "CONFIG_ID3=36\nCHIP_NAME3=dfu36\nBAUND_RATE3=115200\n"
                  "CONFIG_ID4=37\nCHIP_NAME4=dfu37\nBAUND_RATE4=115200\n");
    LoadChipTypeTable();
    // Each window made replaces ctrl with its own controller, and the window owns it.
    BurnCtrlFactory::RegisterCreator(ControllerKind::Dfu, [this](int chipType) -> BurnCtrl* {
        ctrl = new RecordingDfuCtrl(chipType);
        return ctrl;
    });
}

DfuWindowTest::~DfuWindowTest()
{
    // The window goes first and takes its controller along; the creator is then unregistered
    // because it captures this fixture.
    window.reset();
    BurnCtrlFactory::RegisterCreator(ControllerKind::Dfu, nullptr);
}

void DfuWindowTest::Open(int chipType, const QByteArray& chipSettings)
{
    chip = chipType;
    app.writeFile(QStringLiteral("configure/config_chip_type.ini"),
                  "[ChipType]\nCurrentChipTypeId=" + QByteArray::number(chipType) + "\n");
    LoadCurrentChipType();
    // Empty settings write nothing, so a file from an earlier Open of the same chip type in this
    // test stays in force.
    if (!chipSettings.isEmpty()) {
        app.writeFile(QStringLiteral("configure/config_dfu%1/config_setting.ini").arg(chipType), chipSettings);
    }
    window = std::make_unique<BurnDlg::BurnDlgDfu>(chipType);
    // ctrl still points at the old controller after window.reset(), so a test that opens a second
    // window sets it to null first to give this check a meaning.
    ASSERT_NE(ctrl, nullptr);
}

QString DfuWindowTest::Log() const
{
    return Child<QTextEdit>("textEditReceive")->toPlainText();
}

QStringList DfuWindowTest::Items(const char* comboName) const
{
    QStringList items;
    auto* combo = Child<QComboBox>(comboName);
    for (int i = 0; i < combo->count(); ++i) {
        items << combo->itemText(i);
    }
    return items;
}

std::shared_ptr<platform::SimHidDevice> DfuWindowTest::AddHid(const QByteArray& path, uint16_t vid, uint16_t pid,
                                                              const QString& product)
{
    auto device = std::make_shared<platform::SimHidDevice>(path, vid, pid, 0xFF00, 0x0001, product);
    hid.Add(device);
    return device;
}

QString DfuWindowTest::Package(const QString& name, const QList<int>& types)
{
    BinFileMap map;
    // Size, fill and address follow the index: image 0 is 100 bytes of 'a' at 0x10000, image 1 is
    // 110 bytes of 'b' at 0x20000. The list must hold at least one type, since map.first() is used
    // below.
    for (int i = 0; i < types.size(); ++i) {
        const QString imageName = QStringLiteral("%1_%2.bin").arg(name).arg(i);
        const QString path = app.writeFile(QStringLiteral("files/") + imageName, QByteArray(100 + i * 10, char('a' + i)));
        BinFileInfo info;
        info.filePath = path;
        info.fileName = imageName;
        info.fileIndex = QStringLiteral("0");
        info.fileSize = QString::number(100 + i * 10);
        info.burnAddr = QStringLiteral("0x%1").arg(0x10000 * (i + 1), 0, 16);
        info.burnSize = info.fileSize;
        info.fileType = types.at(i);
        map.insert(i, info);
    }
    const QString package = app.path() + QStringLiteral("/files/") + name + QStringLiteral(".fwpkg");
    EXPECT_TRUE(CreateFwpkg(map, package, map.first().filePath));
    return package;
}

QStringList DfuWindowTest::Boxes() const
{
    QStringList boxes;
    for (const platform::PromptRequest& box : prompts.messages) {
        boxes << box.title + QLatin1Char('|') + box.text;
    }
    return boxes;
}

QString DfuWindowTest::ConfigPath() const
{
    return GetProductConfigPath(chip);
}

}  // namespace dfuwindowtest
