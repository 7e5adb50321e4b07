/*
 * Backs the window tests with an application folder, a composite controller that logs what it is
 * asked, and helpers that fill and read the window. RecordingCreator must be registered before a
 * window is built, so that the factory hands out recorders instead of real controllers. Setters
 * log and then pass the call to BurnCtrl, while the burn steps log only, so a start reaches the
 * recorder without any burn running. Tests then read the calls, file maps and prompts collected
 * along the way.
 */
#include "comdfuwindow_fixtures.h"

#include "engine/burnctrlfactory.h"
#include "foundation/chiptype.h"

#include <QFile>
#include <QLineEdit>
#include <QTextEdit>

namespace comdfuwintest {

ComDfuAppDir::ComDfuAppDir(int current, bool switchAfterLoader)
{
    const QByteArray attributes = switchAfterLoader ? "1" : "0";
    writeFile(QStringLiteral("configure/config_all_chip_type.ini"),
              "[ZOQCHIPTYPECONFIG]\nTRANSLATE=0\nCONFIG_ID_NUM=2\n"
              "CONFIG_ID1=41\nCHIP_NAME1=comdfu41\nBAUND_RATE1=115200\nATTRIBUTES1=" + attributes + "\n"
              "CONFIG_ID2=42\nCHIP_NAME2=comdfu42\nBAUND_RATE2=115200\nATTRIBUTES2=" + attributes + "\n");
    writeFile(QStringLiteral("configure/config_chip_type.ini"),
              "[ChipType]\nCurrentChipTypeId=" + QByteArray::number(current) + "\n");
    // Both ini files are written before these loads, so the tables hold chip types 41 and 42 and
    // the chosen current id.
    LoadChipTypeTable();
    LoadCurrentChipType();
}

QString ComDfuAppDir::ConfigPath(int chipType) const
{
    return configureDir() + QStringLiteral("/config_comdfu%1/Embervox_config.ini").arg(chipType);
}

QString ComDfuAppDir::ChipSettingPath(int chipType) const
{
    return configureDir() + QStringLiteral("/config_comdfu%1/config_setting.ini").arg(chipType);
}

// ---- Recording controller ----------------------------------------------------------------------------

RecordingComDfuCtrl::RecordingComDfuCtrl(int chipType)
    : BurnCtrl(chipType, nullptr),
      serial(std::make_unique<RecordingStage>(chipType)),
      dfu(std::make_unique<RecordingStage>(chipType))
{
    // The base gets plain pointers; the unique_ptr members keep ownership of both stages.
    stageCtrls[0] = serial.get();
    stageCtrls[1] = dfu.get();
}

RecordingComDfuCtrl::~RecordingComDfuCtrl()
{
    // Shutdown has to run here: once this body ends the stages are destroyed, and in ~BurnCtrl
    // virtual calls no longer reach these overrides.
    Shutdown();
}

void RecordingComDfuCtrl::SetCancelFlag(int flag)
{
    calls << QStringLiteral("SetCancelFlag %1").arg(flag);
    BurnCtrl::SetCancelFlag(flag);
}

int RecordingComDfuCtrl::SetComParams(int baud, int dataBits, int stopBits, int parity, int flowCtrl)
{
    calls << QStringLiteral("SetComParams %1 %2 %3 %4 %5").arg(baud).arg(dataBits).arg(stopBits).arg(parity).arg(flowCtrl);
    return BurnCtrl::SetComParams(baud, dataBits, stopBits, parity, flowCtrl);
}

void RecordingComDfuCtrl::SetPortType(int type)
{
    calls << QStringLiteral("SetPortType %1").arg(type);
    BurnCtrl::SetPortType(type);
}

void RecordingComDfuCtrl::SetEraseMode(int mode)
{
    calls << QStringLiteral("SetEraseMode %1").arg(mode);
    BurnCtrl::SetEraseMode(mode);
}

void RecordingComDfuCtrl::BuildBurnCmdList(const QMap<int, BinFileInfo>& files)
{
    // The log holds only the number of files; the map itself is kept for LastNames, and the base
    // is not called, so it builds no commands.
    calls << QStringLiteral("BuildBurnCmdList %1").arg(files.size());
    fileMaps.append(files);
}

void RecordingComDfuCtrl::StartConnect()
{
    // Without a call to the base no connection starts, so a burn stays open until the test stops
    // it.
    calls << QStringLiteral("1303");
}

void RecordingComDfuCtrl::InitBurnCmd()
{
    calls << QStringLiteral("1302");
}

void RecordingComDfuCtrl::ResetUIAndFSM()
{
    calls << QStringLiteral("1301");
}

void RecordingComDfuCtrl::KillAllTimer()
{
    calls << QStringLiteral("1297");
}

void RecordingComDfuCtrl::RequestStop()
{
    calls << QStringLiteral("RequestStop");
    BurnCtrl::RequestStop();
}

QStringList RecordingComDfuCtrl::LastNames() const
{
    QStringList names;
    // last() needs a non-empty list, so with no map handed over the result is an empty list.
    if (!fileMaps.isEmpty()) {
        for (const BinFileInfo& info : fileMaps.last()) {
            names << info.fileName;
        }
    }
    return names;
}

RecordingCreator::RecordingCreator()
{
    BurnCtrlFactory::RegisterCreator(ControllerKind::ComDfu, [this](int chipType) -> BurnCtrl* {
        auto* ctrl = new RecordingComDfuCtrl(chipType);
        // The QPointer turns null when the controller is deleted but its entry stays, so the size
        // of made counts every controller created.
        made.append(ctrl);
        return ctrl;
    });
}

RecordingCreator::~RecordingCreator()
{
    // The registered lambda captures this, so it must be replaced before the creator goes away.
    BurnCtrlFactory::RegisterCreator(ControllerKind::ComDfu, nullptr);
}

// ---- Window ------------------------------------------------------------------------------------------

void Window::SetRows(const QVector<BinFileInfo>& rows, const QVector<bool>& checks)
{
    QMap<int, BinFileInfo> map;
    QMap<int, bool> checkMap;
    for (int i = 0; i < rows.size(); ++i) {
        map.insert(i, rows.at(i));
        // Rows beyond the end of checks are unchecked: three rows with checks {true} leave rows 1
        // and 2 off.
        checkMap.insert(i, i < checks.size() && checks.at(i));
    }
    binFileModel->SetCheckMap(checkMap);
    binFileModel->SetFileInfoMap(map);
}

QString Window::LogText() const
{
    return Child<QTextEdit>("textEditReceive")->toPlainText();
}

void Window::TypeUsbIds(const QString& vid, const QString& pid)
{
    Child<QLineEdit>("leVid")->setText(vid);
    Child<QLineEdit>("lePid")->setText(pid);
}

QStringList Prompts::Boxes() const
{
    QStringList boxes;
    for (const platform::PromptRequest& m : messages) {
        // A box without a title yields "|text", with the bar still in front.
        boxes << m.title + QLatin1Char('|') + m.text;
    }
    return boxes;
}

BinFileInfo Row(const QString& path, const QString& name, int type, const QString& addr)
{
    BinFileInfo info;
    info.filePath = path;
    info.fileName = name;
    info.fileIndex = QStringLiteral("0");
    info.fileSize = QStringLiteral("4");
    info.burnAddr = addr;
    info.burnSize = QStringLiteral("4");
    info.fileType = type;
    return info;
}

}  // namespace comdfuwintest
