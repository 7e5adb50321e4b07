/*
 * Builds the surroundings the main window tests run in. The application folder writes its two
 * configuration files and then loads them into the chip-type state. The window makes its
 * controller through the base class, the guard decides which creator serves the Wi-Fi family, and
 * the recording overrides note a call before passing it on to the real controller. Process exits
 * are turned into a return value by a local event loop.
 */
#include "mainwindow_fixtures.h"

#include "engine/burnctrlfactory.h"
#include "foundation/chiptype.h"
#include "platform/processexit.h"

#include <QDir>
#include <QEventLoop>
#include <QTimer>

namespace mwtest {

ChipTableAppDir::ChipTableAppDir(int current, int translate)
{
    QByteArray table = "[ZOQCHIPTYPECONFIG]\n";
    // A negative value leaves the TRANSLATE key out altogether, which is a different case from
    // writing TRANSLATE=0.
    if (translate >= 0) {
        table += "TRANSLATE=" + QByteArray::number(translate) + "\n";
    }
    table += "CONFIG_ID_NUM=4\n"
             "CONFIG_ID1=3\nCHIP_NAME1=wifi3\nBAUND_RATE1=115200\n"
             "CONFIG_ID2=4\nCHIP_NAME2=wifi4\nBAUND_RATE2=115200\n"
             "CONFIG_ID3=16\nCHIP_NAME3=wifi16\nBAUND_RATE3=115200\n"
             "CONFIG_ID4=6\nCHIP_NAME4=serlib6\nBAUND_RATE4=921600\n";
    writeFile(QStringLiteral("configure/config_all_chip_type.ini"), table);
    writeFile(QStringLiteral("configure/config_chip_type.ini"),
              "[ChipType]\nCurrentChipTypeId=" + QByteArray::number(current) + "\n");
    // The loaders run last, once both files are on disk, so a fixture object is ready for use as
    // soon as it is constructed.
    LoadChipTypeTable();
    LoadCurrentChipType();
}

QString ChipTableAppDir::ChipTablePath() const
{
    return configureDir() + QStringLiteral("/config_all_chip_type.ini");
}

QString ChipTableAppDir::ChipTypePath() const
{
    return configureDir() + QStringLiteral("/config_chip_type.ini");
}

QString ChipTableAppDir::BurnRecordText() const
{
    QString text;
    const QDir folder(path() + QStringLiteral("/optLog"));
    for (const QString& name : folder.entryList(QDir::Files)) {
        text += QString::fromUtf8(testsupport::ReadAll(folder.filePath(name)));
    }
    return text;
}

int RecordingCtrl::destroyed = 0;

RecordingCtrl::RecordingCtrl(int chipType) : BurnCtrl(chipType, nullptr) {}

RecordingCtrl::~RecordingCtrl()
{
    // Called here while the object is still a RecordingCtrl, so virtual calls made during the
    // shutdown reach these overrides; from the base destructor they no longer would.
    Shutdown();
    ++destroyed;
}

void RecordingCtrl::RequestStop()
{
    calls << QStringLiteral("RequestStop");
    // The count is taken before the base handles the stop, so messages the base emits in response
    // are not included. Without a callback messagesAtStop keeps its -1.
    if (messagesSoFar) {
        messagesAtStop = messagesSoFar();
    }
    BurnCtrl::RequestStop();
}

int RecordingCtrl::SetComParams(int baud, int dataBits, int stopBits, int parity, int flowCtrl)
{
    calls << QStringLiteral("SetComParams");
    return BurnCtrl::SetComParams(baud, dataBits, stopBits, parity, flowCtrl);
}

TestWindow::TestWindow(int chipTypeId, bool selected) : portSelected(selected)
{
    // Set before CreateBurnCtrl, which takes no argument and so cannot be told the chip type any
    // other way.
    chipType = chipTypeId;
    CreateBurnCtrl();
}

TestWindow::~TestWindow() = default;

void TestWindow::ShowLogText(QString text)
{
    log << text;
}

void TestWindow::PrepareConnect()
{
    ++prepareConnectCalls;
}

bool TestWindow::ApplySelectedPort()
{
    ++applySelectedPortCalls;
    return portSelected;
}

WifiCreatorGuard::WifiCreatorGuard(std::function<BurnCtrl*(int)> creator)
{
    BurnCtrlFactory::RegisterCreator(ControllerKind::Wifi, std::move(creator));
}

WifiCreatorGuard::~WifiCreatorGuard()
{
    // Registers null instead of the creator that was there before, so an inner guard that ends
    // also ends the effect of an outer one.
    BurnCtrlFactory::RegisterCreator(ControllerKind::Wifi, nullptr);
}

int ExitCodeOf(const std::function<void()>& trigger, int timeoutMs)
{
    QEventLoop loop;
    platform::SetExitHook([&loop](int code) {
        loop.exit(code);
        return true;
    });
    // Queued rather than called directly, because an exit requested before exec() starts would be
    // lost.
    QTimer::singleShot(0, &loop, trigger);
    QTimer::singleShot(timeoutMs, &loop, [&loop] { loop.exit(-1); });
    const int code = loop.exec();
    // The hook holds a reference to the local loop and has to be gone before this function
    // returns.
    platform::SetExitHook(nullptr);
    return code;
}

}  // namespace mwtest
