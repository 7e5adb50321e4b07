/*
 * Moves one simulated DFU board between its modes, shows or hides it on the USB and HID buses, and
 * builds the descriptors it answers with. An action such as Unplug or PowerCycle takes mutex_,
 * lets GoToLocked or RebootLocked change the mode and fill a Moves plan, then releases the lock
 * and hands the plan to Apply, which carries it out on the buses at once or through the scheduler.
 * The descriptors are worked out from the current mode and the configuration at each call, so a
 * mode change shows in them without further steps. Configured faults are looked up along the way
 * and can change the outcome.
 */
#include "sim/simdfuboard.h"

#include "sim/simdfuboard_internal.h"
#include "sim/simdfuboardhid.h"

#include <QFileInfo>
#include <QJsonObject>

namespace platform::sim {

using namespace dfuboard;

namespace {

QString ModeName(SimDfuBoardConfig::Mode mode)
{
    switch (mode) {
    case SimDfuBoardConfig::Mode::Runtime: return QStringLiteral("runtime");
    case SimDfuBoardConfig::Mode::Dfu: return QStringLiteral("dfu");
    case SimDfuBoardConfig::Mode::HidDfu: return QStringLiteral("hid-dfu");
    case SimDfuBoardConfig::Mode::Absent: return QStringLiteral("absent");
    }
    return QString();
}

}  // namespace

// Takes a number or a name, ignoring case and surrounding blanks. Base 0 lets a number be written
// in hex too: "0xA" gives 10, while "11" is past kError and gives -1.
int DfuState::FromText(const QString& text)
{
    static const QStringList names = {QStringLiteral("appidle"),        QStringLiteral("appdetach"),
                                      QStringLiteral("dfuidle"),        QStringLiteral("dfudnload-sync"),
                                      QStringLiteral("dfudnbusy"),      QStringLiteral("dfudnload-idle"),
                                      QStringLiteral("dfumanifest-sync"), QStringLiteral("dfumanifest"),
                                      QStringLiteral("dfumanifest-wait-reset"), QStringLiteral("dfuupload-idle"),
                                      QStringLiteral("dfuerror")};
    QString key = text.trimmed().toLower();
    bool ok = false;
    const int n = key.toInt(&ok, 0);
    if (ok) {
        return n >= 0 && n <= kError ? n : -1;
    }
    // The list is in the order of the state values, so the index found is the state itself. A name
    // may drop its prefix: "error" matches "dfuerror" at index 10, and "detach" matches
    // "appdetach" at index 1.
    for (int i = 0; i < names.size(); ++i) {
        if (names[i] == key || names[i] == QStringLiteral("dfu") + key || names[i] == QStringLiteral("app") + key) {
            return i;
        }
    }
    if (key == QLatin1String("idle")) {
        return kIdle;
    }
    return -1;
}

// A configured fault with the number of times its place was reached, which FaultHitsLocked
// compares with the fault's occurrence.
struct SimDfuBoard::Fault {
    BenchFault fault;
    int hits = 0;
};

std::shared_ptr<SimDfuBoard> SimDfuBoard::Create(const SimDfuBoardConfig& config, SimUsbBus* usb, SimHidBackend* hid)
{
    // The board must be owned by a shared pointer before Attach runs: inside the constructor
    // weak_from_this would be empty and shared_from_this would throw.
    auto board = std::make_shared<SimDfuBoard>(Key{}, config);
    board->Attach(usb, hid);
    return board;
}

// flash_ is declared before loader_, so the loader is handed the address of a mirror that is
// already constructed. The board is on no bus until Attach.
SimDfuBoard::SimDfuBoard(Key, const SimDfuBoardConfig& config)
    : config_(config),
      flash_(config.flashPath, config.flashSize, config.keepFlash),
      loader_(&flash_, config.loader),
      journal_(config.journalPath, config.journalStartMs)
{
    for (const BenchFault& f : config.faults) {
        faults_.append({f, 0});
    }
    // Several openfail faults add up: one without an argument counts 1 and one with "3" counts 3,
    // so together they give 4.
    for (Fault& f : faults_) {
        if (f.fault.kind == QLatin1String("openfail")) {
            openFailuresLeft_ += f.fault.argument.isEmpty() ? 1 : f.fault.argument.toInt();
        }
    }
}

SimDfuBoard::~SimDfuBoard()
{
    Disconnect();
}

void SimDfuBoard::Attach(SimUsbBus* usb, SimHidBackend* hid)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        usb_ = usb;
        hidBus_ = hid;
        if (hid != nullptr && config_.hid) {
            hidDevice_ = std::make_shared<SimDfuBoardHid>(
                QByteArrayLiteral("sim-hid:") + config_.name.toUtf8(), config_.vid, config_.pid, config_.usagePage,
                config_.usage, config_.product, weak_from_this());
            // Hidden before it is added to the HID bus, so that the board does not show there
            // until Apply has settled which mode it starts in.
            hidDevice_->Vanish();
        }
    }
    if (hid != nullptr && hidDevice_) {
        hid->Add(hidDevice_);
    }
    if (usb != nullptr) {
        usb->Plug(shared_from_this(), config_.busNumber, config_.ports, false);
    }
    Moves moves;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A present_file that does not exist yet keeps the board Absent at power on.
        // presentFileSeen_ records what was found here, as the baseline BeforeListing compares
        // later checks with.
        const bool waitsForFile = !config_.presentFile.isEmpty() && !QFileInfo::exists(config_.presentFile);
        GoToLocked(waitsForFile ? Mode::Absent : config_.start, 0, moves, QStringLiteral("power on"));
        presentFileSeen_ = !waitsForFile;
    }
    Apply(moves);
}

void SimDfuBoard::Disconnect()
{
    // Stopped before mutex_ is taken: a running task locks the same mutex in Apply's stillIn
    // check, so waiting for it with the lock held would deadlock.
    scheduler_.Stop();  // waits for a task that may be running
    SimUsbBus* usb = nullptr;
    std::shared_ptr<SimDfuBoardHid> hid;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        usb = usb_;
        // With the pointer cleared, a later Apply finds no USB bus to act on, and a second
        // Disconnect, such as the destructor's after an explicit one, skips the unplugging.
        usb_ = nullptr;
        hidBus_ = nullptr;
        hid = hidDevice_;
    }
    if (usb != nullptr) {
        usb->Unplug(this);
    }
    if (hid) {
        hid->Vanish();
    }
}

// ---- Modes -----------------------------------------------------------------------------------------------

void SimDfuBoard::GoToLocked(Mode mode, int awayMs, Moves& moves, const QString& why)
{
    // Only plans the bus side: the caller has to pass `moves` to Apply after releasing the lock.
    // The board leaves both buses even when the mode stays the same, since a reboot also looks
    // like that to the host. For example, Runtime with runtimeUsb but no HID and awayMs 50 gives
    // returnUsbMs 50 and showHidMs -1.
    mode_ = mode;
    moves.leaveUsb = true;
    moves.hideHid = true;
    const bool usbPresent = mode == Mode::Dfu || ((mode == Mode::Runtime || mode == Mode::HidDfu) && config_.runtimeUsb);
    moves.returnUsbMs = usbPresent ? awayMs : -1;
    moves.showHidMs = (mode == Mode::Runtime || mode == Mode::HidDfu) && config_.hid ? awayMs : -1;
    if (mode == Mode::Dfu) {
        EnterDfuStateLocked();
    } else {
        state_ = DfuState::kAppIdle;
        status_ = DfuStatus::kOk;
        // Dfu and HidDfu keep the loader's running flag, so a loader that has been started is
        // still running after the board re-enumerates. Run-time mode and absence end it.
        if (mode != Mode::HidDfu) {
            loader_.SetLoaderRunning(false);
        }
    }
    altSetting_ = 0;
    QJsonObject fields;
    fields.insert(QStringLiteral("mode"), ModeName(mode));
    fields.insert(QStringLiteral("why"), why);
    JournalLocked(QStringLiteral("mode"), fields);
}

void SimDfuBoard::RebootLocked(Mode mode, Moves& moves, const QString& why)
{
    // A board that never comes back from this kind of leave stays away.
    if (HasFaultLocked(QStringLiteral("noreturn"), why)) {
        GoToLocked(Mode::Absent, 0, moves, why);
        JournalLocked(QStringLiteral("noreturn"));
        return;
    }
    GoToLocked(mode, config_.reenumerateMs, moves, why);
}

void SimDfuBoard::EnterDfuStateLocked()
{
    ++dfuEntries_;
    state_ = DfuState::kIdle;
    status_ = DfuStatus::kOk;
    pendingStatus_ = DfuStatus::kOk;
    manifestEvent_ = SimLoaderEvent::None;
    QString argument;
    // A "state" fault makes the board enter DFU mode in another state than dfuIDLE. Values below 2
    // are the application's states and unreadable text gives -1; both leave dfuIDLE in place.
    // "dfuerror" also sets an error status, to go with the state.
    if (FaultHitsLocked(QStringLiteral("state"), QStringLiteral("dfu"), &argument)) {
        const int s = DfuState::FromText(argument);
        if (s >= DfuState::kIdle) {
            state_ = static_cast<uint8_t>(s);
            status_ = s == DfuState::kError ? DfuStatus::kErrUnknown : DfuStatus::kOk;
        }
    }
}

void SimDfuBoard::Apply(Moves moves)
{
    SimUsbBus* usb = nullptr;
    std::shared_ptr<SimDfuBoardHid> hid;
    Mode mode = Mode::Absent;
    {
        // Copies what the bus calls need, so that they can run without the lock. The mode copied
        // here is what a delayed return is checked against.
        std::lock_guard<std::mutex> lock(mutex_);
        usb = usb_;
        hid = hidDevice_;
        mode = mode_;
    }
    // The reply is queued before the device is hidden, so a report that makes the board reboot is
    // still answered first.
    if (!moves.hidReply.isEmpty() && hid) {
        hid->QueueInputReport(moves.hidReply);
        if (moves.extraHidReply) {
            // The extra report repeats the first byte of the reply and is zero from there on,
            // kHidReplySize bytes in all.
            hid->QueueInputReport(moves.hidReply.left(1) + QByteArray(kHidReplySize - 1, '\0'));
        }
    }
    if (moves.hideHid && hid) {
        hid->Vanish();
    }
    if (moves.leaveUsb && usb != nullptr) {
        usb->Leave(this);
    }
    // What comes back later only comes back while the board is still in the mode it went to.
    std::weak_ptr<SimDfuBoard> self = weak_from_this();
    // The weak pointer keeps a queued task from prolonging the board's life. The mode is compared
    // under the lock, but the action runs after its release because it calls a bus. Example: a
    // reboot to Dfu plans the return in 50 ms and Unplug comes after 20 ms; at 50 ms the mode is
    // Absent and the board stays away.
    auto stillIn = [self, mode](const std::function<void(SimDfuBoard&)>& action) {
        if (auto board = self.lock()) {
            bool same = false;
            {
                std::lock_guard<std::mutex> lock(board->mutex_);
                same = board->mode_ == mode;
            }
            if (same) {
                action(*board);
            }
        }
    };
    // Zero brings the board back within this call, a positive delay goes through the scheduler,
    // and -1 leaves it away.
    if (moves.returnUsbMs >= 0 && usb != nullptr) {
        if (moves.returnUsbMs == 0) {
            usb->Return(this);
        } else {
            scheduler_.After(moves.returnUsbMs, [stillIn, usb] {
                stillIn([usb](SimDfuBoard& board) { usb->Return(&board); });
            });
        }
    }
    if (moves.showHidMs >= 0 && hid) {
        if (moves.showHidMs == 0) {
            hid->Reappear();
        } else {
            scheduler_.After(moves.showHidMs, [stillIn, hid] {
                stillIn([hid](SimDfuBoard&) { hid->Reappear(); });
            });
        }
    }
}

void SimDfuBoard::EnterDfuMode()
{
    Moves moves;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pulled_ = false;
        GoToLocked(Mode::Dfu, 0, moves, QStringLiteral("plugged in DFU mode"));
    }
    Apply(moves);
}

void SimDfuBoard::EnterRuntime()
{
    Moves moves;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pulled_ = false;
        // A board whose start mode is HidDfu comes back in it; with any other start mode, Dfu and
        // Absent included, it comes up in Runtime.
        GoToLocked(config_.start == Mode::HidDfu ? Mode::HidDfu : Mode::Runtime, 0, moves, QStringLiteral("plugged in"));
    }
    Apply(moves);
}

void SimDfuBoard::Unplug()
{
    Moves moves;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Keeps BeforeListing from acting on the present_file until EnterDfuMode or EnterRuntime
        // clears the flag.
        pulled_ = true;
        GoToLocked(Mode::Absent, 0, moves, QStringLiteral("unplugged"));
    }
    Apply(moves);
}

void SimDfuBoard::Journal(const QString& event, const QJsonObject& fields)
{
    journal_.Record(config_.name, event, fields);
}

void SimDfuBoard::PowerCycle()
{
    Moves moves;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Counted and journaled even for an absent board, which then stays as it is.
        ++hubCycles_;
        JournalLocked(QStringLiteral("hub port cycle"));
        if (mode_ == Mode::Absent) {
            return;
        }
        // A pending detach request survives the power cycle: the board then starts in DFU mode. A loader
        // running from RAM does not: the board starts in its ROM again.
        const bool detaching = mode_ == Mode::Runtime && state_ == DfuState::kAppDetach;
        // Cleared here because GoToLocked leaves the flag alone when the target is Dfu or HidDfu.
        // `detaching` had to be read before the reboot, which resets state_.
        loader_.SetLoaderRunning(false);
        RebootLocked(detaching ? Mode::Dfu : config_.start, moves, QStringLiteral("cycle"));
    }
    Apply(moves);
}

void SimDfuBoard::RestoreFlash(const QByteArray& contents)
{
    // Written from address 0; contents longer than the flash are cut to its size.
    flash_.Program(0, contents.left(static_cast<int>(flash_.Size())), true);
}

void SimDfuBoard::BeforeListing()
{
    if (config_.presentFile.isEmpty()) {
        return;
    }
    const bool exists = QFileInfo::exists(config_.presentFile);
    Moves moves;
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Acts on a change of the file, not on its mere presence. While the board is pulled the
        // change is not recorded either: if the file is deleted in that time and EnterRuntime
        // follows, the next listing sees the difference and takes the board away.
        if (!pulled_ && exists != presentFileSeen_) {
            presentFileSeen_ = exists;
            changed = true;
            // Switched into its start mode by its other side, the board enumerates in its own time.
            GoToLocked(exists ? config_.start : Mode::Absent, exists ? config_.reenumerateMs : 0, moves,
                       exists ? QStringLiteral("appeared") : QStringLiteral("went away"));
        }
    }
    // Without a change the plan is empty and the buses are left alone.
    if (changed) {
        Apply(moves);
    }
}

// ---- Queries ---------------------------------------------------------------------------------------------

SimDfuBoard::Mode SimDfuBoard::CurrentMode() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return mode_;
}

uint8_t SimDfuBoard::State() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return state_;
}

uint8_t SimDfuBoard::Status() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return status_;
}

QString SimDfuBoard::InstanceId() const
{
    // Asked before locking, because OnUsbBus takes mutex_ itself and the mutex is not recursive.
    if (!OnUsbBus()) {
        return QString();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    auto hex4 = [](uint16_t v) { return QString::number(v, 16).rightJustified(4, QLatin1Char('0')).toUpper(); };
    // With the default configuration this gives USB\VID_FFF0&PID_0001\SIMDFU0001. Without a serial
    // the text ends at the last backslash.
    return QStringLiteral("USB\\VID_") + hex4(CurrentVidLocked()) + QStringLiteral("&PID_") + hex4(CurrentPidLocked())
           + QStringLiteral("\\") + (config_.serialMissing ? QString() : config_.serial);
}

bool SimDfuBoard::OnUsbBus() const
{
    SimUsbBus* usb = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        usb = usb_;
    }
    // The bus is asked rather than mode_, since a board that is re-enumerating already has its new
    // mode while it is still away.
    return usb != nullptr && usb->IsPresent(this);
}

QByteArray SimDfuBoard::FlashContents() const { return flash_.Contents(); }

QList<SimLoaderJob> SimDfuBoard::Jobs() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return loader_.Jobs();
}

QList<SimDfuRequest> SimDfuBoard::Requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

QByteArray SimDfuBoard::LastRamImage() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return loader_.LastRamImage();
}

std::shared_ptr<SimHidDevice> SimDfuBoard::HidDevice() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return hidDevice_;
}

QByteArray SimDfuBoard::HidPath() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return hidDevice_ ? hidDevice_->Path() : QByteArray();
}

int SimDfuBoard::HubCycles() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return hubCycles_;
}

// ---- Faults ----------------------------------------------------------------------------------------------

bool SimDfuBoard::FaultHitsLocked(const QString& kind, const QString& where, QString* argument)
{
    // An empty `where` in the fault matches every place. Each match raises the counter, and the
    // fault fires only when it equals the occurrence, so once: with occurrence 2 the first call
    // passes, the second fires and the third passes again. A call that fires returns at once, so
    // matching faults further down the list are not counted by it.
    for (Fault& f : faults_) {
        if (f.fault.kind != kind
            || (!f.fault.where.isEmpty() && f.fault.where.compare(where, Qt::CaseInsensitive) != 0)) {
            continue;
        }
        if (++f.hits == f.fault.occurrence) {
            if (argument != nullptr) {
                *argument = f.fault.argument;
            }
            QJsonObject fields;
            fields.insert(QStringLiteral("kind"), kind);
            fields.insert(QStringLiteral("where"), where);
            JournalLocked(QStringLiteral("fault"), fields);
            return true;
        }
    }
    return false;
}

bool SimDfuBoard::HasFaultLocked(const QString& kind, const QString& where) const
{
    // Unlike FaultHitsLocked it neither counts nor looks at the occurrence: such a fault holds for
    // as long as the board exists.
    for (const Fault& f : faults_) {
        if (f.fault.kind == kind
            && (f.fault.where.isEmpty() || f.fault.where.compare(where, Qt::CaseInsensitive) == 0)) {
            return true;
        }
    }
    return false;
}

// ---- Descriptors -----------------------------------------------------------------------------------------

uint16_t SimDfuBoard::CurrentVidLocked() const { return mode_ == Mode::Dfu ? config_.dfuVid : config_.vid; }
// Only Dfu mode uses the DFU ids; HidDfu keeps the run-time ones.
uint16_t SimDfuBoard::CurrentPidLocked() const { return mode_ == Mode::Dfu ? config_.dfuPid : config_.pid; }

int SimDfuBoard::DfuInterfaceNumberLocked() const
{
    // Has to agree with the numbering in ConfigDescriptorsLocked, where the HID interface, if
    // there is one, takes number 0.
    return mode_ == Mode::Runtime && config_.hid ? 1 : 0;
}

int SimDfuBoard::MaxBlockLocked() const
{
    // An announced size of 0 counts as 4096, and the result is not below the packet size: 32
    // announced with 64-byte packets gives 64.
    const int announced = config_.transferSize != 0 ? config_.transferSize : 4096;
    return qMax(announced, static_cast<int>(config_.packetSize));
}

QByteArray SimDfuBoard::FunctionalDescriptorLocked() const
{
    QByteArray d;
    d.append(static_cast<char>(config_.functionalLength));
    d.append(static_cast<char>(kDescFunctional));
    uint8_t attributes = 0x01;  // can download
    if (config_.manifestTolerant) {
        attributes |= 0x04;
    }
    if (config_.willDetach) {
        attributes |= 0x08;
    }
    d.append(static_cast<char>(attributes));
    Append16(d, config_.detachTimeoutMs);
    Append16(d, config_.transferSize);
    Append16(d, config_.dfuVersion);
    // The full nine bytes are built and then cut to the configured length: 7 drops the DFU
    // version, 8 leaves half of it. At least the length and type bytes remain.
    return d.left(qMax(2, config_.functionalLength));
}

QByteArray SimDfuBoard::DeviceDescriptor()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return DeviceDescriptorLocked();
}

QList<QByteArray> SimDfuBoard::ConfigDescriptors()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return ConfigDescriptorsLocked();
}

QByteArray SimDfuBoard::DeviceDescriptorLocked() const
{
    QByteArray d;
    d.append(char(18)).append(char(kDescDevice));
    Append16(d, 0x0200);
    d.append(char(0)).append(char(0)).append(char(0));
    d.append(static_cast<char>(config_.packetSize));
    Append16(d, CurrentVidLocked());
    Append16(d, CurrentPidLocked());
    // The ROM and the loader are different programs: each shows its own release.
    Append16(d, loader_.LoaderRunning() ? config_.loaderBcdDevice : config_.bcdDevice);
    d.append(char(kStringManufacturer)).append(char(kStringProduct));
    // Index 0 tells the host that the device has no serial string.
    d.append(static_cast<char>(config_.serialMissing ? 0 : kStringSerial));
    d.append(char(1));
    return d;
}

QList<QByteArray> SimDfuBoard::ConfigDescriptorsLocked() const
{
    const bool dfu = mode_ == Mode::Dfu;
    const bool withDfu = dfu || (mode_ == Mode::Runtime && config_.runtimeDfuInterface);
    const bool withHid = !dfu && config_.hid;
    const QByteArray functional = FunctionalDescriptorLocked();
    QByteArray body;
    int interfaces = 0;
    // The functional descriptor stands either before all interfaces or after the first alternate
    // setting of the DFU interface. With RequestOnly and Missing it does not appear in the
    // configuration at all.
    if (withDfu && config_.functional == SimDfuBoardConfig::Functional::ConfigExtra) {
        body.append(functional);
    }
    if (withHid) {
        body.append(QByteArray::fromHex("0904000001030000 00").replace(' ', ""));
        body.append(QByteArray::fromHex("092111010001221c00"));  // the HID class descriptor: also type 0x21
        body.append(QByteArray::fromHex("0705810340 0001").replace(' ', ""));
        ++interfaces;
    }
    if (withDfu) {
        const int number = withHid ? 1 : 0;
        const int alts = dfu ? qMax(1, config_.dfuAltSettings) : 1;
        for (int alt = 0; alt < alts; ++alt) {
            QByteArray iface;
            iface.append(char(9)).append(char(4)).append(static_cast<char>(number)).append(static_cast<char>(alt));
            iface.append(char(0)).append(char(0xFE)).append(char(0x01)).append(static_cast<char>(dfu ? 2 : 1));
            iface.append(char(kStringInterface));
            body.append(iface);
            if (alt == 0 && config_.functional == SimDfuBoardConfig::Functional::InterfaceExtra) {
                body.append(functional);
            }
        }
        // Alternate settings share one interface number, so they count as one interface however
        // many there are.
        ++interfaces;
    }
    QByteArray config;
    config.append(char(9)).append(char(kDescConfig));
    // The total covers this 9-byte header and all that follows. By default in run-time mode: HID 9
    // + 9 + 7 = 25, DFU interface 9 and functional descriptor 9, so the body is 43 and the total
    // 52.
    Append16(config, static_cast<uint16_t>(9 + body.size()));
    config.append(static_cast<char>(interfaces)).append(char(1)).append(char(0)).append(char(0x80)).append(char(50));
    return {config + body};
}

QByteArray SimDfuBoard::StringDescriptorLocked(uint8_t index, uint16_t language, bool& ok) const
{
    // The same text is returned whatever language is asked for.
    Q_UNUSED(language);
    ok = true;
    QByteArray d;
    if (index == 0) {
        // The descriptor sent here is only its 2-byte header, with no language listed.
        if (HasFaultLocked(QStringLiteral("badlangid"), QString())) {
            return QByteArray::fromHex("0203");
        }
        d.append(char(4)).append(char(kDescString));
        Append16(d, config_.langId);
        return d;
    }
    QString text;
    switch (index) {
    case kStringManufacturer: text = QStringLiteral("Simulated boards"); break;
    case kStringProduct: text = config_.product; break;
    case kStringSerial:
        if (config_.serialMissing) {
            ok = false;
            return d;
        }
        text = config_.serial;
        break;
    case kStringInterface: text = config_.interfaceName; break;
    default: ok = false; return d;
    }
    // The descriptor's length is a single byte: 126 UTF-16 units give 2 + 252 = 254, while 127
    // would give 256 and no longer fit.
    text.truncate(126);
    d.append(static_cast<char>(2 + 2 * text.size())).append(char(kDescString));
    for (const QChar c : text) {
        Append16(d, c.unicode());
    }
    return d;
}

}  // namespace platform::sim
