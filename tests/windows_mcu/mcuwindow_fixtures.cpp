#include "mcuwindow_fixtures.h"

#include "engine/burnctrlfactory.h"
#include "engine/messageids.h"
#include "foundation/chiptype.h"
#include "mainwindow/binfilemodel.h"

#include <QComboBox>
#include <QPushButton>
#include <QTableView>
#include <QTextEdit>

namespace mcuwin {

void WindowCtrl::SetCancelFlag(int flag)
{
    calls << QStringLiteral("SetCancelFlag %1").arg(flag);
    BurnCtrl::SetCancelFlag(flag);
}

void WindowCtrl::SetLoaderInfo(const QString& path, int address)
{
    // Only the file name is noted, because the folder differs from run to run. With an empty path
    // and address 0 the entry reads "SetLoaderInfo  0x0", with two spaces.
    calls << QStringLiteral("SetLoaderInfo %1 0x%2").arg(QFileInfo(path).fileName()).arg(address, 0, 16);
}

void WindowCtrl::SetParameterSaveInfo(const QString& path, ulong eraseBase)
{
    calls << QStringLiteral("SetParameterSaveInfo '%1' %2").arg(path).arg(eraseBase);
}

void WindowCtrl::BuildBurnCmdList(const QMap<int, BinFileInfo>& files)
{
    calls << QStringLiteral("BuildBurnCmdList %1").arg(files.size());
    burnFiles = files;
}

void WindowCtrl::Keep(WPARAM request)
{
    // Takes ownership of the request. The lock guards the list because the slots run on the worker
    // side.
    QMutexLocker lock(&keptLock);
    kept.emplace_back(reinterpret_cast<McuRangeRequest*>(request));
}

Sent WindowCtrl::Snapshot(long id) const
{
    // Copies the base controller's settings as they stand now. The tag and the request are not
    // known here; the rig fills them in from the message.
    Sent s;
    s.id = id;
    s.chipCode = mcuChipCode;
    s.connectType = mcuConnectType;
    s.transfer = mcuTransferSettings;
    s.jtag = jtagTargetInfo;
    s.chipId = chipIdAddrInfo;
    s.mainArea = mainFlashInfo;
    s.infoStart = mcuInfoStartAddress;
    s.limit = mcuLimitAddress;
    s.checkSumPath = checkSumFilePath;
    s.isCheck = isCheck;
    s.isRun = isRun;
    return s;
}

void RecordingMultiDlg::SetBinFileMap(const QMap<int, BinFileInfo>& f)
{
    files = f;
    calls << QStringLiteral("SetBinFileMap %1").arg(f.size());
}

void RecordingMultiDlg::SetMcuTransferSettings(const McuConnectParam& p)
{
    transfer = p;
    calls << QStringLiteral("SetMcuTransferSettings");
}

void RecordingMultiDlg::SetJtagTargetInfo(const JtagTargetInfo& info)
{
    jtag = info;
    calls << QStringLiteral("SetJtagTargetInfo");
}

void RecordingMultiDlg::SetMcuExpectedChipIds(const QList<uint32_t>& ids)
{
    QStringList texts;
    for (const uint32_t id : ids) {
        texts << QStringLiteral("0x") + QString::number(id, 16);
    }
    calls << QStringLiteral("SetMcuExpectedChipIds ") + texts.join(QLatin1Char(','));
}

void RecordingMultiDlg::SetMcuProtectAreas(const QList<AddrRange>& areas)
{
    QStringList texts;
    for (const AddrRange& area : areas) {
        texts << QStringLiteral("0x%1-0x%2").arg(area.start, 0, 16).arg(area.end, 0, 16);
    }
    calls << QStringLiteral("SetMcuProtectAreas ") + texts.join(QLatin1Char(','));
}

void RecordingMultiDlg::SetMcuInfoStartAddress(uint32_t v)
{
    calls << QStringLiteral("SetMcuInfoStartAddress 0x") + QString::number(v, 16);
}

void RecordingMultiDlg::SetParameterSaveInfo(const QString& path, int v)
{
    calls << QStringLiteral("SetParameterSaveInfo '%1' %2").arg(path).arg(v);
}

WindowRig::WindowRig(const std::function<void(mcutest::McuAppDir&)>& prepare)
{
    // Written before the callback runs, so a test can still replace the stored chip type.
    app.writeFile(QStringLiteral("configure/config_chip_type.ini"), "[ChipType]\nCurrentChipTypeId=28\n");
    if (prepare) {
        prepare(app);
    }
    BurnCtrlFactory::RegisterCreator(ControllerKind::Mcu, [this](int) -> BurnCtrl* {
        ctrl = new WindowCtrl();
        return ctrl;
    });
    BurnDlg::RegisterMultipleBurnDlgCreator([this]() -> std::unique_ptr<BurnDlg::MultipleBurnDlgInterface> {
        auto made = std::make_unique<RecordingMultiDlg>();
        // The list holds guarded pointers because ownership goes to the caller; an entry turns
        // null once its window is deleted.
        multiWindows.append(made.get());
        return made;
    });
    window = std::make_unique<BurnDlg::BurnDlgMcu>(28);
    BurnDlg::BurnDlgMcu::ResetSharedHashRun();
    // Messages are noted as they leave, with what the controller held at that moment; the controller
    // keeps the requests, so the copy is sound whichever thread takes the message first.
    QObject::connect(window.get(), &BurnDlg::BurnDlg::SignalSendMsgInBurnDlg, window.get(),
                     [this](long id, WPARAM w, LPARAM l) {
                         Sent s = ctrl != nullptr ? ctrl->Snapshot(id) : Sent{};
                         s.id = id;
                         s.tag = l;
                         // The first argument is read as a request for these three messages alone,
                         // and zero means that none came with it.
                         if (w != 0 && (id == MSG_EXPORT || id == MSG_ERASE || id == MSG_GET_PARAMETER)) {
                             s.withRequest = true;
                             s.request = *reinterpret_cast<McuRangeRequest*>(w);
                         }
                         sent.append(s);
                         if (ctrl != nullptr) {
                             ctrl->calls << QStringLiteral("msg %1").arg(id);
                         }
                     },
                     Qt::DirectConnection);
}

WindowRig::~WindowRig()
{
    window.reset();
    // The registered creators capture this rig, so they must not outlive it.
    BurnDlg::RegisterMultipleBurnDlgCreator({});
    BurnCtrlFactory::RegisterCreator(ControllerKind::Mcu, {});
}

void WindowRig::SelectModel(const QString& model) const
{
    auto* combo = Child<QComboBox>("cbChipModel");
    const int index = combo->findText(model);
    // A failed assertion leaves this helper, not the calling test, which goes on with the former
    // selection.
    ASSERT_GE(index, 0) << model.toStdString();
    combo->setCurrentIndex(index);
}

void WindowRig::SelectMethod(const QString& text) const
{
    auto* combo = Child<QComboBox>("cbTransferMethod");
    const int index = combo->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    combo->setCurrentIndex(index);
}

void WindowRig::Click(const char* button) const
{
    Child<QPushButton>(button)->click();
}

QString WindowRig::Log() const
{
    return Child<QTextEdit>("textEditReceive")->toPlainText();
}

QList<long> WindowRig::Ids() const
{
    QList<long> ids;
    for (const Sent& s : sent) {
        ids.append(s.id);
    }
    return ids;
}

QStringList WindowRig::Rows() const
{
    QStringList rows;
    auto* model = qobject_cast<BurnDlg::BinFileModel*>(Child<QTableView>("tableView")->model());
    const QMap<int, BinFileInfo> map = model->GetFileInfoMap();
    const QString temp = McuDir() + QStringLiteral("/temp/");
    const QString own = window->RowFilesFolder() + QLatin1Char('/');
    for (const BinFileInfo& info : map) {
        QString path = info.filePath;
        // Without the empty check the prefix would be a lone "/", and every absolute path would be
        // shown as "own/".
        if (!window->RowFilesFolder().isEmpty() && path.startsWith(own)) {
            path = QStringLiteral("own/") + path.mid(own.size());
        } else if (path.startsWith(temp)) {
            path = QStringLiteral("temp/") + path.mid(temp.size());
        }
        rows << path + QLatin1Char('|') + info.burnAddr + QLatin1Char('|') + info.fileSize;
    }
    return rows;
}

QByteArray Pattern(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        // The i / 251 term stops the bytes from repeating every 256 positions: with seed 1, byte 0
        // is 7 and byte 256 is 8.
        bytes[i] = static_cast<char>((i * 31 + seed * 7 + i / 251) & 0xFF);
    }
    return bytes;
}

}  // namespace mcuwin
