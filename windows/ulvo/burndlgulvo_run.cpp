// The network boot window's settings handlers and its run: port and host address lists, board
// addresses, erase areas, the file, the boot-row marking, Start/Stop and the result.
#include "windows/ulvo/burndlgulvo.h"

#include "engine/burnctrl.h"
#include "engine/messageids.h"
#include "foundation/dataconvert.h"
#include "mainwindow/binfilemodel.h"
#include "mainwindow/boardipsetting.h"
#include "mainwindow/burnlistrefusal.h"
#include "mainwindow/comboboxcom.h"
#include "mainwindow/eraseareasetting.h"
#include "platform/hostaddresses.h"
#include "platform/process.h"
#include "platform/prompt.h"
#include "windows/common/familylog.h"
#include "windows/common/familytable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextEdit>

namespace BurnDlg {
namespace {
// With this transport the port list is left as it is, because SlotCbnSetfocusComboCom returns
// before it clears anything.
constexpr int kTcpTransport = 1;
// This and the three types below are file types of boot rows. MarkBootRows changes their checks by
// link type and "Empty flash"; rows of other types keep theirs.
constexpr int kDdrBootType = 40;
constexpr int kBootSpecType = 41;
constexpr int kUsbBootTypeA = 43;
constexpr int kUsbBootTypeB = 44;
constexpr int kPortNumberStart = 3;  // "COM12" -> 12
constexpr uint kMaxUsbId = 0xFFFF;
}  // namespace

// The icon is a platform::PromptIcon value passed as int, so callers cast it on the way in and it
// is cast back here.
void BurnDlgUlvo::ShowBox(int icon, const QString& title, const QString& text)
{
    platform::PromptRequest box;
    box.icon = static_cast<platform::PromptIcon>(icon);
    box.title = title;
    box.text = text;
    box.parent = this;
    platform::Prompt().Message(box);
}

// ---- Port and addresses ---------------------------------------------------------------------------

void BurnDlgUlvo::SlotCbnSetfocusComboCom()
{
    if (transportKind == kTcpTransport) {
        return;
    }
    // The selection is remembered across the refill: with COM5 chosen, a new list of COM3 and COM5
    // keeps COM5. If the port is gone the first one is taken, and an empty list leaves no
    // selection.
    const QString current = cbCom->currentText();
    cbCom->clear();
    QStringList ports;
    GetComPortList(ports);
    cbCom->addItems(ports);
    const int again = cbCom->findText(current);
    cbCom->setCurrentIndex(again >= 0 ? again : (ports.isEmpty() ? -1 : 0));
}

// Hands the chosen port to the controller. False means that no burn may start; only the empty list
// is explained with a box.
bool BurnDlgUlvo::ApplySelectedPort()
{
    if (cbCom->count() == 0) {
        ShowBox(static_cast<int>(platform::PromptIcon::Warning), QString(), stringClass.noValidCom);
        return false;
    }
    // The text must match a list entry exactly, so a text that is not in the list never reaches
    // the controller.
    const int index = cbCom->findText(cbCom->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) {
        return false;
    }
    cbCom->setCurrentIndex(index);
    if (burnCtrl == nullptr) {
        return false;
    }
    burnCtrl->SetComNum(cbCom->currentText().mid(kPortNumberStart).toInt());
    return true;
}

// Keeps the host's first three numbers and derives the board's last one: a host ending in 10 gives
// 11, one ending in 253 gives 254, and one ending in 254 gives 2. An empty host gives the bare
// number 1, which IsCompleteIPv4 rejects at Start.
IpConfigInfo BurnDlgUlvo::DefaultBoardAddress(const QString& hostAddress)
{
    const int dot = hostAddress.lastIndexOf(QLatin1Char('.'));
    const QString prefix = hostAddress.left(dot + 1);
    const int last = hostAddress.mid(dot + 1).toInt();
    // The broadcast-like last numbers 254 and 255 wrap to the first free host number.
    const int board = last >= 254 ? 2 : last + 1;
    return {prefix + QString::number(board), QStringLiteral("255.255.254.0"), prefix + QStringLiteral("1")};
}

bool BurnDlgUlvo::IsCompleteIPv4(const QString& text)
{
    // Static, so the pattern is compiled once. At most three digits per part also means that toInt
    // below cannot overflow.
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) {
        return false;
    }
    for (int i = 1; i <= 4; ++i) {
        // The pattern alone would let 256 to 999 through.
        if (match.captured(i).toInt() > 255) {
            return false;
        }
    }
    return true;
}

// Refills the combo from the host's present addresses. Triples of addresses that have disappeared
// stay in the map, so they are there again when the address returns.
void BurnDlgUlvo::SlotGetIpAddressList()
{
    cbIpAddr->clear();
    const QStringList hosts = platform::HostIPv4Addresses();
    cbIpAddr->addItems(hosts);
    for (const QString& host : hosts) {
        // A triple the user saved for a host stays; only new hosts get the proposal.
        if (!boardAddresses.contains(host)) {
            boardAddresses.insert(host, DefaultBoardAddress(host));
        }
    }
}

void BurnDlgUlvo::SlotBtnClickIPConfig(bool)
{
    // Here operator[] adds an empty triple if the shown address has none, and the dialog then
    // opens with empty fields.
    const IpConfigInfo& entry = boardAddresses[cbIpAddr->currentText()];
    ipConfigDlg->SetAddress(entry.ip, entry.netmask, entry.gateway);
    ipConfigDlg->show();
}

// The triple is filed under the host address shown at the moment of saving. It reaches the
// controller only at the next Start.
void BurnDlgUlvo::SlotSaveAddress(const QString& ip, const QString& mask, const QString& gateway)
{
    boardAddresses.insert(cbIpAddr->currentText(), {ip, mask, gateway});
}

void BurnDlgUlvo::SlotBtnClickEraseConfig(bool)
{
    eraseConfigDlg->show();
}

// Unlike the addresses and USB ids, which wait for Start, the erase areas go to the controller as
// soon as the dialog reports them.
void BurnDlgUlvo::SlotSetEraseConfig(uint mask, const QVector<EraseConfig>& areas)
{
    if (burnCtrl != nullptr) {
        burnCtrl->SetEraseConfig(mask, areas);
    }
}

// ---- File and rows --------------------------------------------------------------------------------

void BurnDlgUlvo::SlotBnClickedButtonSelectfile()
{
    const QString path =
        platform::Prompt().OpenFileName(this, tr("Select File"), QString(), stringClass.burnFilesFilterAll);
    // An empty path means the user cancelled, and the present file and rows stay.
    if (!path.isEmpty()) {
        LoadBurnFileToTable(path);
    }
    // Newly loaded boot rows must follow the current link type and "Empty flash";
    // LoadBurnFileToTable does not see to that itself.
    MarkBootRows();
}

void BurnDlgUlvo::LoadBurnFileToTable(const QString& path)
{
    // The rows must not change under a running burn, so the file is refused before the path or the
    // table is touched.
    if (burnCtrl == nullptr || runInProgress) {
        platform::PromptRequest box;
        box.icon = platform::PromptIcon::Critical;
        box.title = stringClass.error;
        box.text = stringClass.busy;
        box.buttons = QStringList{stringClass.yes};
        box.parent = this;
        platform::Prompt().Message(box);
        return;
    }
    lineEditSeleteFile->setText(path);
    QVector<BinFileInfo> images;
    QString packageName;
    LoadWindowBurnFile(path, images, packageName);
    if (useMemoryImage) {
        // The burn library's TFTP server serves files, and decrypted firmware never goes to disk.
        images.clear();
        platform::Warning(nullptr, QStringLiteral("Embervox"),
                          tr("%1 is an encrypted package; encrypted packages cannot be burnt over the network.")
                              .arg(path));
    }
    familytable::FillAllChecked(*binFileModel, images);
}

void BurnDlgUlvo::SlotEmptyFlashStateChanged(int)
{
    MarkBootRows();
}

void BurnDlgUlvo::SlotCurrentIndexChangedType(int)
{
    MarkBootRows();
}

// Over serial, rows 43 and 44 are cleared and row 40 follows "Empty flash" in both directions,
// while 41 is left alone. Over USB, 40 and 41 are cleared, and 43 and 44 as well when "Empty
// flash" is off. So a serial link with the box ticked has 40 checked and 43 and 44 unchecked.
void BurnDlgUlvo::MarkBootRows()
{
    emptyFlash = cbEmptyFlash->isChecked();
    const QString link = LinkType();
    const QMap<int, BinFileInfo> rows = binFileModel->GetFileInfoMap();
    // A copy is edited and handed back in one call after the loop. It uses the same row keys as
    // the file map.
    QMap<int, bool> checks = binFileModel->GetCheckMap();
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        const int type = it->fileType;
        if (link == QLatin1String("Serial")) {
            if (type == kUsbBootTypeA || type == kUsbBootTypeB) {
                checks[it.key()] = false;
            } else if (type == kDdrBootType) {
                checks[it.key()] = emptyFlash;
            }
        } else if (link == QLatin1String("USB")) {
            if (type == kDdrBootType || type == kBootSpecType) {
                checks[it.key()] = false;
            } else if ((type == kUsbBootTypeA || type == kUsbBootTypeB) && !emptyFlash) {
                checks[it.key()] = false;
            }
        }
    }
    binFileModel->SetCheckMap(checks);
}

// ---- Start, stop and the result -------------------------------------------------------------------

void BurnDlgUlvo::SlotBnClickedButtonStartburn()
{
    if (burnCtrl == nullptr) {
        return;
    }
    if (btnStart->text() != stringClass.start) {
        // Stop only cancels: no port, server or setting work that could fail or race the worker.
        burnCtrl->SetCancelFlag(1);
        // The button keeps its Stop text here; the run ends for the window only when the
        // controller reports a result and EndRun runs.
        burnCtrl->CancelBurn();
        return;
    }
    if (runInProgress || !ApplySelectedPort()) {
        return;
    }
    if (platform::IsProgramRunning(kOutsideTftpServer)) {
        platform::PromptRequest box;
        box.icon = platform::PromptIcon::Critical;
        box.title = tr("error");
        box.text = tr("It is detected that tftpd32.exe is running. Close it.");
        box.buttons = QStringList{tr("Yes")};
        box.parent = this;
        platform::Prompt().Message(box);
        return;
    }
    const QString host = cbIpAddr->currentText();
    // value() adds nothing to the map: an unknown host gives an empty triple, which the check
    // below refuses.
    const IpConfigInfo board = boardAddresses.value(host);
    if (!IsCompleteIPv4(host) || !IsCompleteIPv4(board.ip) || !IsCompleteIPv4(board.netmask) ||
        !IsCompleteIPv4(board.gateway)) {
        platform::Warning(nullptr, QStringLiteral("Embervox"),
                          tr("The host address and the board's IP address, netmask and gateway must each be "
                             "four numbers from 0 to 255 joined by dots. Check them with \"IP config\"."));
        return;
    }
    if (!UsbIdsUsable()) {
        return;
    }
    UsbDeviceInfo usb;
    // The fields are read as hexadecimal, so "1A" becomes 26. Over serial they may be empty or
    // unreadable, and the id is then 0.
    bool ok = false;
    const uint vid = leVid->text().toUInt(&ok, 16);
    usb.vid = ok ? static_cast<int>(vid) : 0;
    const uint pid = lePid->text().toUInt(&ok, 16);
    usb.pid = ok ? static_cast<int>(pid) : 0;
    // The controller must have these four settings before StartBurn sends the start message.
    burnCtrl->SetUsbDeviceInfo(usb);
    burnCtrl->SetBoardIpConfig(board);
    burnCtrl->SetServerIp(host);
    burnCtrl->SetConnectType(LinkType());
    StartBurn();
}

bool BurnDlgUlvo::UsbIdsUsable()
{
    // Over the serial console alone the ids are not used; over USB the library opens exactly these.
    if (LinkType() != QLatin1String("USB")) {
        return true;
    }
    // Accepts a hexadecimal number from the given lowest value up to FFFF. So 0 passes as Pid but
    // not as Vid, and 10000 fails for both.
    const auto reads = [](const QString& text, uint lowest) {
        bool ok = false;
        const uint value = text.trimmed().toUInt(&ok, 16);
        return ok && value >= lowest && value <= kMaxUsbId;
    };
    QString refusal;
    if (!reads(leVid->text(), 1)) {
        refusal = tr("No valid Vid: enter the board's USB vendor id in hexadecimal digits (1 to FFFF).");
    } else if (!reads(lePid->text(), 0)) {
        refusal = tr("No valid Pid: enter the board's USB product id in hexadecimal digits (0 to FFFF).");
    }
    if (refusal.isEmpty()) {
        return true;
    }
    platform::Warning(nullptr, QStringLiteral("Embervox"), refusal);
    return false;
}

// Expects the port, addresses and ids to be set by the caller. It clears the last run's traces,
// refuses a list that cannot be burnt, then gives the controller its commands and starts it.
void BurnDlgUlvo::StartBurn()
{
    textEditReceive->clear();
    progressBarReceive->setValue(0);
    // A Stop in an earlier run left this flag at 1, so it must be cleared before the new burn
    // begins.
    burnCtrl->SetCancelFlag(0);
    SlotInsertPlainText(stringClass.connectingLine);
    const QMap<int, BinFileInfo> list = CheckedFileMap();
    // Three reasons to refuse share one message: no row is checked, the file no longer exists on
    // disk, or the rows come from an encrypted package held in memory.
    if (list.isEmpty() || !QFileInfo(lineEditSeleteFile->text()).isFile() || TableUsesMemoryImage()) {
        platform::Warning(nullptr, QStringLiteral("Embervox"), stringClass.noValidFlashFile);
        btnStart->setText(stringClass.start);
        return;
    }
    // True means the list was refused. Nothing has been sent yet, so returning here leaves no run
    // to end.
    if (RefuseBurnList(burnCtrl, list)) {
        btnStart->setText(stringClass.start);
        return;
    }
    MarkBootRows();
    burnCtrl->SetLogBurnFile(lineEditSeleteFile->text());
    burnCtrl->BuildBurnCmdList(list);
    burnCtrl->SetEmptyFlash(emptyFlash);
    btnStart->setText(stringClass.stopButton);
    // Set before the message goes out, so that a result can only arrive after the run is marked
    // and EndRun has the last word.
    runInProgress = true;
    emit SignalSendMsgInBurnDlg(MSG_START_CONNECT, 0, 0);
}

// Flag and button text change together because a new start needs both. The flag also blocks file
// loading and makes the destructor cancel, so it must not outlive the run.
void BurnDlgUlvo::EndRun()
{
    runInProgress = false;
    btnStart->setText(stringClass.start);
}

void BurnDlgUlvo::SlotBurnFileFinish()
{
    EndRun();
    SlotInsertPlainText(familylog::Banner(stringClass.allImagesBurnt));
}

// The bar returns to empty so that a partial value is not taken for progress of a burn that has
// ended.
void BurnDlgUlvo::SlotBurnFileFailed()
{
    EndRun();
    SlotInsertPlainText(familylog::Banner(stringClass.imagesBurnFailed));
    progressBarReceive->setValue(0);
}

}  // namespace BurnDlg
