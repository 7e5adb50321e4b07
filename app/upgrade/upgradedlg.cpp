/*
 * Runs the upgrade window: choosing an image and a network adapter, showing the image's
 * partitions, and starting, watching and stopping the multicast send. Selecting a file fills
 * state_.job through the description parser and then the table; Start copies the ticks back into
 * the job, validates the image and hands over to sender_. From then on the window follows the send
 * through state_, which progressTimer_ polls to update the counters, the bar and the buttons. A
 * selection must succeed before a start, because a refused description empties firmwarePath and
 * SlotBtnStart() sends nothing without it.
 */
#include "app/upgrade/upgradedlg.h"

#include "mainwindow/languagerestart.h"

#include "app/upgrade/multicastdatagram.h"
#include "app/upgrade/multicastsender.h"
#include "app/upgrade/networkadapters.h"
#include "app/upgrade/packagedescription.h"
#include "foundation/chiptype.h"
#include "foundation/globalhelpers.h"
#include "mainwindow/aboutdlg.h"
#include "mainwindow/binfilemodel.h"
#include "mainwindow/burndlg.h"
#include "mainwindow/chiplistdlg.h"
#include "mainwindow/comboboxcom.h"
#include "platform/processexit.h"
#include "platform/prompt.h"
#include "ui_upgradedlg.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QSettings>

namespace UpgradeDlgClass {
namespace {

constexpr int kProgressIntervalMs = 10;
constexpr int kProgressMaximum = 100;
constexpr int kLanguageEnglish = 0;
constexpr int kLanguageChinese = 1;
constexpr int kSuffixTrx = 1;
constexpr int kSuffixBz2 = 2;
constexpr int kSuffixBin = 3;
// ReadTransferInfo() returns this beside kSendCannotOpen, and ValidateBeforeStart() picks its
// message by it, so the two values must stay different.
constexpr int kImageTooLarge = 3;

const char* const kUpgradeTitle = "Upgrade";

QString HexText(uint32_t value)
{
    return QStringLiteral("0x") + QString::number(value, 16);
}

QString CleanedFirmwarePath(const UpgradeState& state)
{
    return QDir::cleanPath(QString::fromUtf8(state.job.firmwarePath));
}

}  // namespace

UpgradeDlg::UpgradeDlg(QWidget* parent)
    : QMainWindow(parent), ui_(std::make_unique<Ui_UpgradeDlg>()), state_(GetUpgradeState())
{
    model_ = new BurnDlg::BinFileModel(this);
    englishAction_ = new QAction(QStringLiteral("English"), this);
    chineseAction_ = new QAction(QString::fromUtf8("中文"), this);
    languageMenu_ = new QMenu(texts_.language, this);
    aboutAction_ = new QAction(texts_.about, this);
    changeChipAction_ = new QAction(texts_.changeChip, this);

    ui_->setupUi(this);
    InitMulticastDefaults(state_);
    SlotCbnSetfocusComboCom();

    ConnectSignals();
    InitTableView();
    ui_->progressBarReceive->setRange(0, kProgressMaximum);
    ui_->progressBarReceive->setValue(0);
    // Only an image whose filePolicy_ equals this policy passes ValidateBeforeStart(), and
    // CheckFileType() assigns it to bin files alone.
    state_.upgradePolicy = kPolicyBinImage;
    ui_->btnStop->setEnabled(false);
    ui_->btnStart->setEnabled(false);
    ui_->menuHelp->addAction(aboutAction_);
    ui_->menuOption->addAction(changeChipAction_);

    InitLanguageMenu();
    suffixMap_.insert(QStringLiteral("trx"), kSuffixTrx);
    suffixMap_.insert(QStringLiteral("bz2"), kSuffixBz2);
    suffixMap_.insert(QStringLiteral("bin"), kSuffixBin);
}

UpgradeDlg::~UpgradeDlg() = default;

void UpgradeDlg::ConnectSignals()
{
    connect(aboutAction_, &QAction::triggered, this, &UpgradeDlg::SlotShowAbout);
    connect(changeChipAction_, &QAction::triggered, this, &UpgradeDlg::SlotShowChangeChip);
    connect(ui_->btnSelectFile, &QPushButton::clicked, this, &UpgradeDlg::SlotBnClickedButtonSelectfile);
    connect(ui_->btnStart, &QPushButton::clicked, this, &UpgradeDlg::SlotBtnStart);
    connect(ui_->btnStop, &QPushButton::clicked, this, &UpgradeDlg::SlotBtnStop);
    connect(ui_->tableView->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &UpgradeDlg::OnTableHeaderClicked);
    connect(ui_->cbNetworkCard, &BurnDlg::ComboBoxCom::Clicked, this, &UpgradeDlg::SlotCbnSetfocusComboCom);
    connect(&progressTimer_, &QTimer::timeout, this, &UpgradeDlg::SlotStartTimerOut);
}

void UpgradeDlg::InitTableView()
{
    model_->SetCheckBoxEditable(true);
    QTableView* view = ui_->tableView;
    // The model has to be set before the column calls below: without it the header has no sections
    // to size or hide.
    view->setModel(model_);
    view->setDragEnabled(true);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setDefaultDropAction(Qt::MoveAction);
    view->setDragDropMode(QAbstractItemView::InternalMove);
    view->setColumnWidth(BurnDlg::kColumnCheck, 20);
    // ShowPartitions() fills the file index and file size with a fixed 0 and sets no type, so
    // those columns stay hidden along with plus and minus.
    for (const int hidden : {BurnDlg::kColumnPlus, BurnDlg::kColumnMinus, BurnDlg::kColumnFileIndex,
                             BurnDlg::kColumnFileSize, BurnDlg::kColumnType}) {
        view->setColumnHidden(hidden, true);
    }
    view->setColumnWidth(BurnDlg::kColumnName, 100);
    view->setColumnWidth(BurnDlg::kColumnPath, 240);
    view->setMinimumHeight(192);
}

void UpgradeDlg::InitLanguageMenu()
{
    QSettings settings(GetChipTypeTablePath(), QSettings::IniFormat);
    // A missing entry means English, and any number other than 0 is shown as Chinese. Only the
    // current language's action is made checkable, so only it can carry a tick.
    const bool english = settings.value(QLatin1String(BurnDlg::kTranslateKey), kLanguageEnglish).toInt() == kLanguageEnglish;
    englishAction_->setCheckable(english);
    englishAction_->setChecked(english);
    chineseAction_->setCheckable(!english);
    chineseAction_->setChecked(!english);
    languageMenu_->addAction(englishAction_);
    languageMenu_->addAction(chineseAction_);
    ui_->menuSetting->addMenu(languageMenu_);
    connect(englishAction_, &QAction::triggered, this, &UpgradeDlg::SlotSetEnglish);
    connect(chineseAction_, &QAction::triggered, this, &UpgradeDlg::SlotSetChinese);
}

void UpgradeDlg::SlotCbnSetfocusComboCom()
{
    ListNetworkAdapters(state_);
    ui_->cbNetworkCard->clear();
    for (const QString& entry : state_.adapterEntries) {
        // Breaking off instead of skipping keeps a combo position equal to its adapter index,
        // which SlotBtnStart() hands to the sender.
        if (entry.isEmpty()) {
            break;
        }
        ui_->cbNetworkCard->addItem(entry);
    }
}

void UpgradeDlg::SlotBnClickedButtonSelectfile()
{
    const QString path =
        platform::Prompt().OpenFileName(this, tr("Select File"), QString(), texts_.burnFilesFilterAll);
    if (!path.isEmpty()) {
        SelectPackageFile(path);
    }
}

// Order matters: firmwarePath is cleared first, so that a path refused for its length leaves
// nothing to send, and suffix_ and the new path must be in place before LoadDescription() and
// CheckFileType() read them. Start ends up enabled only when both the description and the file
// type are accepted.
void UpgradeDlg::SelectPackageFile(const QString& path)
{
    if (state_.sending == 1) {
        platform::PromptRequest request;
        request.icon = platform::PromptIcon::Critical;
        request.title = texts_.error;
        request.text = tr("Stop file sending before any other operation.");
        request.buttons = QStringList{texts_.yes};
        request.parent = this;
        platform::Prompt().Message(request);
        return;
    }
    state_.job.firmwarePath.clear();
    ui_->lineEditSeleteFile->setText(path);
    const QByteArray utf8Path = path.toUtf8();
    if (utf8Path.size() > kPathCapacity) {
        // Not taken: nothing of an earlier image may stay on show as if it were this one's.
        state_.job.partitions = PartitionTable{};
        ShowPartitions(path);
        ui_->btnStart->setEnabled(false);
        return;
    }
    state_.job.firmwarePath = utf8Path;

    suffix_ = QFileInfo(path).suffix();
    const int description = LoadDescription(path);

    ui_->btnStart->setEnabled(false);
    ui_->btnSelectFile->setEnabled(false);
    // CheckFileType() may enable Start although the description failed; the refusal below switches
    // it off again. It has to run before firmwarePath is cleared, since it gives up on an empty
    // path.
    const bool typeChecked = CheckFileType();
    if (description == kDescriptionOk) {
        return;
    }
    // An image whose description is missing or does not verify is never sent. A file of an unknown
    // type has had its own message already.
    state_.job.firmwarePath.clear();
    ui_->btnStart->setEnabled(false);
    if (typeChecked && suffixMap_.value(suffix_, 0) != 0) {
        RefuseDescription(description);
    }
}

int UpgradeDlg::LoadDescription(const QString& imagePath)
{
    int result = MakeIniPath(state_.job.firmwarePath, state_.job.descriptionPath);
    if (result == kDescriptionOk) {
        result = ParsePackageIni(state_.job.descriptionPath, state_.job);
    }
    // ParsePackageIni() keeps the partitions it read before failing. Clearing them ahead of
    // ShowPartitions() keeps the table empty for a refused image.
    if (result != kDescriptionOk) {
        state_.job.partitions = PartitionTable{};
    }
    ShowPartitions(imagePath);
    return result;
}

void UpgradeDlg::ShowPartitions(const QString& imagePath)
{
    BinFileMap rows;
    QMap<int, bool> checks;
    for (const PartitionRecord& slot : state_.job.partitions) {
        if (!slot.IsNamed()) {
            continue;
        }
        // Rows are numbered without gaps while slots may have them: named slots 0 and 2 become
        // rows 0 and 1. A row number is thus no slot number, and ApplyPartitionChecks() matches by
        // name instead.
        const int row = rows.size();
        BinFileInfo info;
        info.filePath = imagePath;
        info.fileName = QString::fromUtf8(slot.Name());
        info.fileIndex = QStringLiteral("0");
        info.fileSize = QStringLiteral("0");
        info.burnAddr = HexText(slot.start);
        info.burnSize = HexText(slot.end - slot.start);
        rows.insert(row, info);
        checks.insert(row, slot.kind == kPartitionKindCover);
    }
    model_->SetCheckMap(checks);
    model_->SetFileInfoMap(rows);
}

void UpgradeDlg::RefuseDescription(int result)
{
    QString text;
    switch (result) {
    case kDescriptionCannotOpen:
        text = tr("Make sure the file exists and is readable.");
        break;
    case kDescriptionBadCrc:
        text = tr("The package description file failed its self-check (INI_CRC_SUM). The image is refused.");
        break;
    case kDescriptionPathTooLong:
        text = tr("The path of the package description file is too long. The image is refused.");
        break;
    default:
        text = tr("The package description file is incomplete or malformed. The image is refused.");
        break;
    }
    const QString descriptionPath = QString::fromUtf8(state_.job.descriptionPath);
    // MakeIniPath() leaves the path empty when it is too long, so that message gets no second
    // line.
    if (!descriptionPath.isEmpty()) {
        text += QStringLiteral("\n") + QDir::toNativeSeparators(descriptionPath);
    }
    if (result == kDescriptionCannotOpen) {
        platform::Warning(this, texts_.error, text);
    } else {
        WarnUpgrade(text);
    }
}

// Returns false only when no path is set; true means the type was looked at, even if it was
// unknown and has been reported. A trx or bz2 file enables Start but keeps kPolicyUnchecked, which
// ValidateBeforeStart() later compares with state_.upgradePolicy.
bool UpgradeDlg::CheckFileType()
{
    filePolicy_ = kPolicyUnchecked;
    const int type = suffixMap_.value(suffix_, 0);
    if (CleanedFirmwarePath(state_).isEmpty()) {
        return false;
    }
    if (type == 0) {
        WarnUpgrade(tr("File Version: Error file type."));
        ui_->btnSelectFile->setEnabled(true);
        return true;
    }
    if (type == kSuffixBin) {
        filePolicy_ = kPolicyBinImage;
    }
    ui_->btnStart->setEnabled(true);
    ui_->btnSelectFile->setEnabled(true);
    return true;
}

// Has to run before sender_.Start(), because the thread works on a copy of the job taken there.
// Matching by name means that when slots share a name, the last such row decides for all of them.
void UpgradeDlg::ApplyPartitionChecks()
{
    const BinFileMap rows = model_->CopyFileInfoMap();
    for (auto row = rows.cbegin(); row != rows.cend(); ++row) {
        const QByteArray name = row.value().fileName.toUtf8();
        const uint32_t kind = model_->IsRowChecked(row.key()) ? kPartitionKindCover : kPartitionKindOther;
        for (PartitionRecord& slot : state_.job.partitions) {
            if (slot.IsNamed() && slot.Name() == name) {
                slot.kind = kind;
            }
        }
    }
}

void UpgradeDlg::ResetCounters()
{
    state_.packetNumber = 0;
    state_.passCount = 0;
    ui_->progressBarReceive->setValue(0);
    ui_->lineEditSendTime->clear();
    ui_->lineEditCurrentPacketNo->clear();
}

void UpgradeDlg::SlotBtnStart()
{
    ApplyPartitionChecks();
    ResetCounters();
    const QString path = CleanedFirmwarePath(state_);
    if (path.isEmpty() || !ValidateBeforeStart(path)) {
        return;
    }
    if (state_.sending == 1) {
        state_.sending = 0;
        return;
    }
    // Start() waits for an older thread and zeroes sendResult, and the timer can fire only after
    // this slot has returned to the event loop, so the first tick cannot mistake an old result for
    // this send's.
    progressTimer_.start(kProgressIntervalMs);
    sender_.Start(ui_->cbNetworkCard->currentIndex());
    if (ui_->btnStart->isEnabled()) {
        SetSendingButtons();
    }
}

bool UpgradeDlg::ValidateBeforeStart(const QString& path)
{
    const auto readable = [&path]() { return QFile(path).open(QIODevice::ReadOnly); };
    if (!readable()) {
        WarnUpgrade(tr("Make sure the file exists and is readable."));
        ui_->lineEditSeleteFile->clear();
        return false;
    }
    const int transfer = filePolicy_ == state_.upgradePolicy ? ReadTransferInfo(path) : -1;
    if (transfer == kImageTooLarge) {
        WarnUpgrade(tr("The image is too large. Images must be smaller than 2 GiB."));
        return false;
    }
    if (transfer != 0) {
        WarnUpgrade(tr("Parsing file failed, maybe caused by unmatched upgrade policy."));
        return false;
    }
    // SlotBtnStop() leaves kStopSendingCode here, so the word has to be set back before the sender
    // starts.
    state_.stopWord = kRunSendingCode;
    if (!readable()) {
        WarnUpgrade(tr("Make sure the file exists and is readable."));
        ui_->lineEditSeleteFile->clear();
        ResetCounters();
        return false;
    }
    return true;
}

int UpgradeDlg::ReadTransferInfo(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return kSendCannotOpen;
    }
    const qint64 size = file.size();
    // Compared in 64 bits before narrowing; otherwise a 5 GiB file would be recorded as 1 GiB.
    if (size > kMaxImageSize) {
        return kImageTooLarge;
    }
    state_.job.recordedImageSize = static_cast<uint32_t>(size);
    return 0;
}

void UpgradeDlg::SlotStartTimerOut()
{
    const uint32_t packetNumber = state_.packetNumber;
    ui_->lineEditSendTime->setText(QString::number(state_.passCount.load()));
    ui_->lineEditCurrentPacketNo->setText(QString::number(packetNumber));

    const uint32_t imageSize = state_.imageSize;
    if (imageSize != 0) {
        // A percentage at 1024 bytes a packet, 102400 being 100 * 1024: packet 512 of a
        // 1048576-byte image gives 50. The product needs 64 bits because 42000 packets already
        // exceed 32. An image that fits one datagram shows as full at once, and results above 100
        // are dropped, leaving the bar where it was.
        const uint64_t progress = imageSize <= static_cast<uint32_t>(kDatagramPayloadSize)
                                      ? kProgressMaximum
                                      : uint64_t{packetNumber} * 102400u / imageSize;
        if (progress <= kProgressMaximum) {
            ui_->progressBarReceive->setValue(static_cast<int>(progress));
        }
    }

    const int result = state_.sendResult;
    if (result == kSendOk) {
        return;
    }
    if (result == kSendIncomplete) {
        ui_->btnStop->setEnabled(true);
        ui_->btnStart->setEnabled(false);
        return;
    }
    const QString text = SendResultText(result);
    if (!text.isEmpty()) {
        // Cleared before the message because the timer is still running: left in place, the next
        // tick would warn about the same result again, possibly while this message is open.
        state_.sendResult = 0;
        WarnUpgrade(text);
    }
    SetIdleButtons();
}

QString UpgradeDlg::SendResultText(int result) const
{
    switch (result) {
    case kSendCannotOpen:
        return tr("Failed to open package file.") + QStringLiteral("\n") +
               tr("Please make sure the file exist and it is readable!");
    case kSendBadImage: return tr("Internal error.");
    case kSendCrcFailed: return tr("CRC error!");
    case kSendSocketError: return tr("Socket error.");
    case kSendFailedRepeatedly: return tr("File sending failed. Check network connection.");
    case kSendNoAdapterAddress: return tr("The IP address of network card is incorrect.");
    // Empty text tells SlotStartTimerOut() to show no message; it still returns the buttons to
    // idle.
    default: return QString();
    }
}

// Only asks the thread to stop and does not wait for it; the next sender_.Start() does the
// waiting. With the timer stopped, the last counters stay on show.
void UpgradeDlg::SlotBtnStop()
{
    state_.sending = 0;
    state_.stopWord = kStopSendingCode;
    SetIdleButtons();
    progressTimer_.stop();
}

void UpgradeDlg::SetIdleButtons()
{
    ui_->btnStop->setEnabled(false);
    ui_->btnStart->setEnabled(true);
    ui_->btnSelectFile->setEnabled(true);
    ui_->cbNetworkCard->setEnabled(true);
}

void UpgradeDlg::SetSendingButtons()
{
    ui_->btnStart->setEnabled(false);
    ui_->btnSelectFile->setEnabled(false);
    ui_->cbNetworkCard->setEnabled(false);
    ui_->btnStop->setEnabled(true);
}

void UpgradeDlg::OnTableHeaderClicked(int section)
{
    if (section != BurnDlg::kColumnCheck) {
        return;
    }
    QMap<int, bool> checks = model_->GetCheckMap();
    const int rows = checks.size();
    // If every row is ticked, all are cleared; otherwise all get ticked, so on, off, on becomes
    // all on, and a second click turns all off. The loop counts from 0 to size - 1, which fits the
    // gapless numbering of ShowPartitions().
    bool allChecked = true;
    for (int row = 0; row < rows; ++row) {
        allChecked = allChecked && checks.value(row, false);
    }
    for (auto it = checks.begin(); it != checks.end(); ++it) {
        it.value() = !allChecked;
    }
    model_->SetCheckMap(checks);
}

void UpgradeDlg::SlotShowAbout()
{
    if (!aboutWindow_) {
        aboutWindow_ = std::make_unique<BurnDlg::AboutWindow>(nullptr);
    }
    aboutWindow_->show();
}

void UpgradeDlg::SlotShowChangeChip()
{
    changeChipDlg_ = new BurnDlg::ChangeChip(this);
    connect(changeChipDlg_.data(), &BurnDlg::ChangeChip::SignalChanceChipVersion, this,
            &UpgradeDlg::SlotChanceChipVersion);
    changeChipDlg_->show();
}

void UpgradeDlg::SlotChanceChipVersion(const QString& chipName)
{
    // SaveCurrentChipType() takes no argument, so the global must be set first, and saving must
    // precede ExitApp() or the choice would be lost with the process.
    g_currentChipTypeId = ChipNameToId(chipName);
    SaveCurrentChipType();
    ExitApp(platform::kRestartExitCode);
}

void UpgradeDlg::SlotSetEnglish()
{
    StoreLanguageAndRestart(kLanguageEnglish);
}

void UpgradeDlg::SlotSetChinese()
{
    StoreLanguageAndRestart(kLanguageChinese);
}

void UpgradeDlg::StoreLanguageAndRestart(int language)
{
    BurnDlg::SaveLanguageChoiceAndRestart(language, this);
}

void UpgradeDlg::WarnUpgrade(const QString& text)
{
    // The title is not passed through tr(), so it reads the same in every language.
    platform::Warning(this, QString::fromLatin1(kUpgradeTitle), text);
}

}  // namespace UpgradeDlgClass
