/*
 * Sets up what a window test needs and turns what the window does into lists a test can compare. A
 * test first writes its configuration files, then registers recording controllers, and only then
 * builds the window, which gets its controllers from the factory. Calls made on the test's thread
 * are noted at once, while those made on the worker are queued back to it, so a test drains the
 * worker before reading them. Message handlers are the exception: they go into a separate list
 * under a lock. The remaining helpers make image rows and whole packages with repeatable contents.
 */
#include "wifi_fixtures.h"

#include "controllers/wifi/wifiburnctrl.h"
#include "controllers/wifi/wifiregistration.h"
#include "engine/burnctrlfactory.h"
#include "foundation/chiptype.h"
#include "foundation/fwpkg_writer.h"

#include <QFile>
#include <QRandomGenerator>
#include <QMutexLocker>
#include <QTextEdit>
#include <QThread>
#include <memory>

namespace wifitest {

WifiAppDir::WifiAppDir(int current, const QByteArray& chipSettings)
{
    writeFile(QStringLiteral("configure/config_all_chip_type.ini"),
              "[ZOQCHIPTYPECONFIG]\nTRANSLATE=0\nCONFIG_ID_NUM=4\n"
              "CONFIG_ID1=3\nCHIP_NAME1=wifi3\nBAUND_RATE1=115200\n"
              "CONFIG_ID2=4\nCHIP_NAME2=wifi4\nBAUND_RATE2=115200\n"
              "CONFIG_ID3=16\nCHIP_NAME3=wifi16\nBAUND_RATE3=115200\n"
              "CONFIG_ID4=31\nCHIP_NAME4=wifi31\nBAUND_RATE4=115200\n");
    writeFile(QStringLiteral("configure/config_chip_type.ini"),
              "[ChipType]\nCurrentChipTypeId=" + QByteArray::number(current) + "\n");
    // Both files must be on disk by now, since the loaders read them.
    LoadChipTypeTable();
    LoadCurrentChipType();
    if (!chipSettings.isEmpty()) {
        // The settings go into the folder of the current chip, for example configure/config_wifi3
        // for chip 3.
        writeFile(QStringLiteral("configure/config_wifi%1/config_setting.ini").arg(current), chipSettings);
    }
    // The window's controller family as start-up registers it, unless the test registered its own.
    if (!BurnCtrlFactory::IsRegistered(ControllerKind::Wifi)) {
        wifi::RegisterWifiFamily();
    }
}

int RecordingWifiCtrl::handOverCount = 0;

RecordingWifiCtrl::RecordingWifiCtrl(int chipType) : BurnCtrl(chipType, nullptr) {}

RecordingWifiCtrl::~RecordingWifiCtrl()
{
    // Called here and not left to the base destructor, because by then this class's overrides,
    // lock and lists would be gone while the worker might still use them.
    Shutdown();
}

bool RecordingWifiCtrl::OpenComPort()
{
    calls << QStringLiteral("OpenComPort %1").arg(comNumber);
    return openResult;
}

bool RecordingWifiCtrl::OpenTcpPort()
{
    calls << QStringLiteral("OpenTcpPort %1:%2").arg(ipAddress).arg(tcpPort);
    return openResult;
}

int RecordingWifiCtrl::SetComParams(int baud, int dataBits, int stopBits, int parity, int flowCtrl)
{
    calls << QStringLiteral("SetComParams %1 %2 %3 %4 %5").arg(baud).arg(dataBits).arg(stopBits).arg(parity).arg(flowCtrl);
    // The call is noted and then passed on, so the base class keeps its state as with a real
    // controller.
    return BurnCtrl::SetComParams(baud, dataBits, stopBits, parity, flowCtrl);
}

void RecordingWifiCtrl::SetIpPort(const QString& ip, int port)
{
    calls << QStringLiteral("SetIpPort [%1] %2").arg(ip).arg(port);
    BurnCtrl::SetIpPort(ip, port);
}

void RecordingWifiCtrl::SetPortType(int type)
{
    calls << QStringLiteral("SetPortType %1").arg(type);
    BurnCtrl::SetPortType(type);
}

void RecordingWifiCtrl::RequestStop()
{
    calls << QStringLiteral("RequestStop");
    BurnCtrl::RequestStop();
}

int RecordingWifiCtrl::StartNextFile()
{
    Note(QStringLiteral("StartNextFile"));
    return nextFileResult;
}

void RecordingWifiCtrl::BuildBurnCmdList(const QMap<int, BinFileInfo>& files)
{
    // The map is captured by value because the note may run after the caller's reference has gone.
    // The order number is taken inside the note, on the test's thread, so the shared counter needs
    // no lock.
    OnTestThread([this, files] {
        fileMaps.append(files);
        handOverOrder.append(++handOverCount);
    });
}

void RecordingWifiCtrl::SwitchToDfu()
{
    Note(QStringLiteral("SwitchToDfu"));
}

void RecordingWifiCtrl::OnTestThread(std::function<void()> note)
{
    // thread() is the thread the controller object belongs to, not its worker.
    if (QThread::currentThread() == thread()) {
        note();
        return;
    }
    // A queued note runs only when the test's thread processes events, and is dropped if the
    // controller is destroyed first.
    QMetaObject::invokeMethod(this, std::move(note), Qt::QueuedConnection);
}

void RecordingWifiCtrl::Note(const QString& call)
{
    OnTestThread([this, call] { calls << call; });
}

void DrainWorker(BurnCtrl* ctrl)
{
    // A failed ASSERT leaves only this function; the calling test goes on.
    ASSERT_NE(ctrl, nullptr);
    // Shared: a barrier that timed out may still be answered after this frame is gone.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    // The request queues behind the work already given to the worker, so its answer means that
    // work is done.
    ctrl->AskWorker(ctrl, [] { return 0; }, [answered](int) { *answered = true; });
    ASSERT_TRUE(testsupport::WaitFor([&] { return answered->load(); }, 10000)) << "the worker did not answer";
}

void RecordingWifiCtrl::SetEraseMode(int mode)
{
    // Only noted: unlike the port setters, this does not call the base class.
    calls << QStringLiteral("SetEraseMode %1").arg(mode);
}

void RecordingWifiCtrl::StartConnect()
{
    started = true;
    {
        // The lock covers just the append. Held through the reading loop below, it would block
        // WorkerCalls() on the test's thread until the stop.
        QMutexLocker lock(&workerCallsLock);
        workerCalls << QStringLiteral("StartConnect");
    }
    if (!readImageUntilStopped) {
        return;
    }
    // Tells a waiting test that the worker has entered the reading phase, so it can now try to
    // stop it.
    readingImage = true;
    // volatile keeps the compiler from dropping the reads, whose sum is otherwise unused.
    volatile uint8_t sum = 0;
    // Pointer and size are taken once, so the loop goes on reading the same memory even if the
    // members change. That memory must stay valid until this function returns.
    const uint8_t* image = memoryImageData;
    const int size = memoryImageSize;
    auto readAll = [&] {
        for (int i = 0; i < size && image != nullptr; ++i) {
            sum = static_cast<uint8_t>(sum + image[i]);
        }
    };
    // The image is read at least once here, then again after each pause until SleepSliced returns
    // false.
    do {
        readAll();
    } while (SleepSliced(2));
    readAll();  // a transfer finishes the block it is in before it notices the stop
}

void RecordingWifiCtrl::InitBurnCmd()
{
    QMutexLocker lock(&workerCallsLock);
    workerCalls << QStringLiteral("InitBurnCmd");
}

QStringList RecordingWifiCtrl::WorkerCalls() const
{
    // The list is copied under the lock, so the caller can read it while the worker adds to its
    // own.
    QMutexLocker lock(&workerCallsLock);
    return workerCalls;
}

RecordingCreators::RecordingCreators(bool withDfu)
{
    // The lambdas hold `this`, so this object must outlive every use of the factory by the test.
    // `main` and `dfu` point to the latest controller made and are not deleted here.
    BurnCtrlFactory::RegisterCreator(ControllerKind::Wifi, [this](int chipType) {
        requested << chipType;
        main = new RecordingWifiCtrl(chipType);
        return main;
    });
    // The return type is spelled out because nullptr and a RecordingWifiCtrl pointer would not
    // deduce to one type. The request is noted even when no controller is made.
    BurnCtrlFactory::RegisterCreator(ControllerKind::Dfu, [this, withDfu](int chipType) -> BurnCtrl* {
        requested << chipType;
        if (!withDfu) {
            return nullptr;
        }
        dfu = new RecordingWifiCtrl(chipType);
        return dfu;
    });
}

RecordingCreators::~RecordingCreators()
{
    // Replaces the lambdas that hold `this` before it goes away.
    BurnCtrlFactory::RegisterCreator(ControllerKind::Wifi, [](int chipType) { return new WifiBurnCtrl(chipType); });
    BurnCtrlFactory::RegisterCreator(ControllerKind::Dfu, nullptr);
}

Window::Window(int chipTypeId) : WifiBurnDlg(chipTypeId) {}

Window::~Window() = default;

void Window::SetRows(const QVector<BinFileInfo>& rows, const QVector<bool>& checks)
{
    QMap<int, BinFileInfo> files;
    QMap<int, bool> marks;
    for (int i = 0; i < rows.size(); ++i) {
        files.insert(i, rows.at(i));
        // Rows beyond the end of `checks` count as checked: three rows with {false} give false,
        // true, true.
        marks.insert(i, i < checks.size() ? checks.at(i) : true);
    }
    // The marks go in first, so anything that reacts to the new rows already finds them.
    binFileModel->SetCheckMap(marks);
    binFileModel->SetFileInfoMap(files);
}

QVector<bool> Window::Checks() const
{
    QVector<bool> marks;
    for (int i = 0; i < binFileModel->rowCount(); ++i) {
        marks << binFileModel->IsRowChecked(i);
    }
    return marks;
}

QString Window::LogText() const
{
    return findChild<QTextEdit*>(QStringLiteral("textEditReceive"))->toPlainText();
}

QStringList Prompts::Boxes() const
{
    QStringList boxes;
    for (const platform::PromptRequest& r : messages) {
        boxes << r.title + QLatin1Char('|') + r.text;
    }
    return boxes;
}

QList<long> MessageIds(const QSignalSpy& spy)
{
    QList<long> ids;
    for (const QList<QVariant>& args : spy) {
        // The message id is the signal's first argument.
        ids << args.at(0).value<long>();
    }
    return ids;
}

BinFileInfo Image(const QString& path, const QString& name, int size, int type, const QString& burnAddr)
{
    BinFileInfo info;
    info.filePath = path;
    info.fileName = name;
    info.fileIndex = QStringLiteral("0");
    // Sizes are stored as decimal text, and the file and burn sizes are the same.
    info.fileSize = QString::number(size);
    info.burnAddr = burnAddr;
    info.burnSize = QString::number(size);
    info.fileType = type;
    return info;
}

TestPackage BuildPackage(WifiAppDir& app, const QVector<PackagePart>& parts, quint32 seed, const QString& packagePath)
{
    TestPackage package;
    for (const PackagePart& part : parts) {
        QByteArray bytes(part.size, '\0');
        // The same address and seed give the same bytes on every run; another seed gives new
        // contents for the same layout.
        QRandomGenerator rng(part.address + seed);
        for (char& b : bytes) {
            b = static_cast<char>(rng.bounded(256));
        }
        package.images.append(bytes);
        const QString name = QString::fromLatin1(part.name);
        // Two entries of one name each keep their own bytes.
        const QString file = package.names.contains(name) ? QStringLiteral("%1-%2").arg(package.names.size()).arg(name) : name;
        package.names << name;
        package.rows.insert(package.rows.size(), Image(app.File(file, bytes), name, part.size, part.type,
                                                       QStringLiteral("0x%1").arg(part.address, 0, 16)));
    }
    package.built = !package.rows.isEmpty() && CreateFwpkg(package.rows, packagePath, package.rows.first().filePath);
    // With no parts `built` stays false, and first() is not called on the empty map.
    return package;
}

}  // namespace wifitest
