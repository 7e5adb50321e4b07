/*
 * Builds the simulated USB DFU boards of a bench and swaps them while the program runs.
 * InstallDfuBench turns the bench's sections into configurations with DfuBoardConfigFromBench,
 * creates the boards on one simulated bus and registers that bus and its services as the USB
 * backend. The result lives in one Installed object held by Current(), which RemoveDfuBench
 * destroys. UnplugDfuBoard and PlugDfuBoard work on that object under its mutex: the first marks a
 * board as pulled, the second puts a new board under the same name. Install and removal do not
 * take the mutex, so they must not overlap with a swap.
 */
#include "sim/simdfubench.h"

#include "platform/usb.h"
#include "sim/simbenchhid.h"
#include "sim/simusbservices.h"

#include <QJsonArray>
#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QSet>

#include <algorithm>
#include <mutex>
#include <vector>

namespace platform::sim {
namespace {

const QString kType = QStringLiteral("usbdfu");

struct Installed {
    // The bus holds the last reference to each board once `boards` is gone: a board going with the bus
    // would unplug itself from a bus halfway through its destruction (the program's exit, where nothing
    // removed the bench). Boards leave the bus first.
    ~Installed()
    {
        for (const auto& board : boards) {
            board->Disconnect();
        }
    }

    std::unique_ptr<SimUsbBus> bus;
    std::unique_ptr<SimUsbDeviceServices> services;
    // Guards the swaps' state: `boards` (a swap replaces a board), `pulled` and `serials`.
    std::mutex mutex;
    std::vector<std::shared_ptr<SimDfuBoard>> boards;
    QSet<QString> pulled;   // boards unplugged and not yet replaced
    QSet<QString> serials;  // every serial a board of the bench had
    // Filled by PlugDfuBoard as it retires a board. An unplug alone stores nothing here, since the
    // pulled board still sits in `boards`.
    QHash<QString, QByteArray> flashOf;  // by serial: each board's flash as it was taken out
    QMap<QString, int> plugs;  // boards plugged per place

    // Call with the mutex held. Null when no board has the name.
    std::shared_ptr<SimDfuBoard> FindLocked(const QString& name) const
    {
        for (const auto& b : boards) {
            if (b->Config().name == name) {
                return b;
            }
        }
        return nullptr;
    }
};

std::unique_ptr<Installed>& Current()
{
    static std::unique_ptr<Installed> installed;
    return installed;
}

// A key that DfuBoardConfigFromBench learns to read must be added here too, or a bench using it is
// refused. "type" is accepted although the converter does not read it.
const QSet<QString>& KnownKeys()
{
    static const QSet<QString> keys = {
        QStringLiteral("type"), QStringLiteral("flash"), QStringLiteral("flash_size"), QStringLiteral("keep_flash"),
        QStringLiteral("journal"),
        QStringLiteral("fault"), QStringLiteral("start"), QStringLiteral("vid"), QStringLiteral("pid"),
        QStringLiteral("dfu_vid"), QStringLiteral("dfu_pid"), QStringLiteral("bcd_device"), QStringLiteral("loader_bcd_device"),
        QStringLiteral("serial"),
        QStringLiteral("serial_missing"), QStringLiteral("product"), QStringLiteral("interface_name"),
        QStringLiteral("langid"), QStringLiteral("port"), QStringLiteral("runtime_usb"), QStringLiteral("runtime_dfu"),
        QStringLiteral("hid"), QStringLiteral("usage_page"), QStringLiteral("usage"), QStringLiteral("functional"),
        QStringLiteral("functional_length"), QStringLiteral("will_detach"), QStringLiteral("manifest_tolerant"),
        QStringLiteral("detach_timeout"), QStringLiteral("transfer_size"), QStringLiteral("dfu_version"),
        QStringLiteral("packet_size"), QStringLiteral("alt_settings"), QStringLiteral("busy_ms"),
        QStringLiteral("manifest_ms"), QStringLiteral("reenumerate_ms"), QStringLiteral("magic"),
        QStringLiteral("loader_magic"), QStringLiteral("needs_loader"), QStringLiteral("present_file")};
    return keys;
}

const QSet<QString>& KnownFaults()
{
    static const QSet<QString> kinds = {
        QStringLiteral("status"), QStringLiteral("busy"), QStringLiteral("poll"), QStringLiteral("stuck"),
        QStringLiteral("stall"), QStringLiteral("leave"), QStringLiteral("noreturn"), QStringLiteral("openfail"),
        QStringLiteral("state"), QStringLiteral("fail"), QStringLiteral("badlangid"), QStringLiteral("badcrc"),
        QStringLiteral("noreply"), QStringLiteral("extrareply"), QStringLiteral("unplug")};
    return kinds;
}

// What a HID DFU board strikes: its replies, a pull mid-report and a reboot it never returns from.
const QSet<QString>& HidDfuFaults()
{
    static const QSet<QString> kinds = {QStringLiteral("badcrc"), QStringLiteral("noreply"),
                                        QStringLiteral("extrareply"), QStringLiteral("unplug"),
                                        QStringLiteral("noreturn")};
    return kinds;
}

// An absent key is a success and leaves `out` as it was, so the caller sets the default first. The
// fallback -1 lies outside the range, so where Number returns it the board is refused.
bool Number16(const BenchBoard& b, const QString& key, uint16_t& out, QString& error)
{
    if (!b.Has(key)) {
        return true;
    }
    const qint64 v = b.Number(key, -1);
    if (v < 0 || v > 0xFFFF) {
        error = QStringLiteral("board [%1]: %2 must be a number from 0 to 0xFFFF").arg(b.name, key);
        return false;
    }
    out = static_cast<uint16_t>(v);
    return true;
}

// The same rule as Number16 with bounds of its own, both inclusive. The fallback is one below the
// range: for packet_size, 8 to 64, it is 7, which the test refuses.
bool NumberIn(const BenchBoard& b, const QString& key, qint64 low, qint64 high, int& out, QString& error)
{
    if (!b.Has(key)) {
        return true;
    }
    const qint64 v = b.Number(key, low - 1);
    if (v < low || v > high) {
        error = QStringLiteral("board [%1]: %2 must be a number from %3 to %4").arg(b.name, key).arg(low).arg(high);
        return false;
    }
    out = static_cast<int>(v);
    return true;
}

// The loader's release is the ROM's plus one unless the bench gives it.
bool LoaderRelease(const BenchBoard& b, SimDfuBoardConfig& c, QString& error)
{
    // Needs c.bcdDevice to hold its final value, so bcd_device is read before this runs. 0x0100
    // gives 0x0101; 0xFFFF wraps to 0 through the cast.
    c.loaderBcdDevice = static_cast<uint16_t>(c.bcdDevice + 1);
    return Number16(b, QStringLiteral("loader_bcd_device"), c.loaderBcdDevice, error);
}

}  // namespace

// Fills c from one bench section, starting from the defaults of SimDfuBoardConfig. What the
// section leaves out keeps its default or is derived from a key read earlier, so the order of the
// steps matters. On false, `error` names the board and c may be partly filled: do not use it.
bool DfuBoardConfigFromBench(const BenchBoard& b, SimDfuBoardConfig& c, QString& error)
{
    c = SimDfuBoardConfig();
    c.name = b.name;
    c.serial = b.name;
    // Unknown keys are refused first, so a misspelt key is reported and does not silently leave a
    // default in force.
    for (auto it = b.values.cbegin(); it != b.values.cend(); ++it) {
        if (!KnownKeys().contains(it.key())) {
            error = QStringLiteral("board [%1]: unknown key \"%2\"").arg(b.name, it.key());
            return false;
        }
    }
    const QString start = b.Value(QStringLiteral("start"), QStringLiteral("runtime")).toLower();
    if (start == QLatin1String("runtime")) {
        c.start = SimDfuBoardConfig::Mode::Runtime;
    } else if (start == QLatin1String("dfu")) {
        c.start = SimDfuBoardConfig::Mode::Dfu;
    } else if (start == QLatin1String("hid-dfu")) {
        c.start = SimDfuBoardConfig::Mode::HidDfu;
    } else if (start == QLatin1String("absent")) {
        c.start = SimDfuBoardConfig::Mode::Absent;
    } else {
        error = QStringLiteral("board [%1]: start must be runtime, dfu, hid-dfu or absent").arg(b.name);
        return false;
    }
    if (!Number16(b, QStringLiteral("vid"), c.vid, error) || !Number16(b, QStringLiteral("pid"), c.pid, error)) {
        return false;
    }
    // The DFU mode ids follow the runtime ids unless given. With vid = 0x1234 and no dfu_vid,
    // dfuVid becomes 0x1234, so this copy must stand between reading the two.
    c.dfuVid = c.vid;
    c.dfuPid = c.pid;
    if (!Number16(b, QStringLiteral("dfu_vid"), c.dfuVid, error) || !Number16(b, QStringLiteral("dfu_pid"), c.dfuPid, error)
        || !Number16(b, QStringLiteral("bcd_device"), c.bcdDevice, error)
        || !LoaderRelease(b, c, error)
        || !Number16(b, QStringLiteral("langid"), c.langId, error)
        || !Number16(b, QStringLiteral("usage_page"), c.usagePage, error)
        || !Number16(b, QStringLiteral("usage"), c.usage, error)
        || !Number16(b, QStringLiteral("detach_timeout"), c.detachTimeoutMs, error)
        || !Number16(b, QStringLiteral("transfer_size"), c.transferSize, error)
        || !Number16(b, QStringLiteral("dfu_version"), c.dfuVersion, error)) {
        return false;
    }
    if (b.Has(QStringLiteral("serial"))) {
        c.serial = b.Value(QStringLiteral("serial"));
    }
    c.serialMissing = b.Flag(QStringLiteral("serial_missing"));
    c.product = b.Value(QStringLiteral("product"), c.product);
    c.interfaceName = b.Value(QStringLiteral("interface_name"), c.interfaceName);
    const QString port = b.Value(QStringLiteral("port"), QStringLiteral("1-1"));
    if (!SimUsbBus::ParsePortPath(port, c.busNumber, c.ports)) {
        error = QStringLiteral("board [%1]: port \"%2\" is neither like 1-3.2 nor like USB(3)USB(2)").arg(b.name, port);
        return false;
    }
    c.runtimeUsb = b.Flag(QStringLiteral("runtime_usb"), c.runtimeUsb);
    c.runtimeDfuInterface = b.Flag(QStringLiteral("runtime_dfu"), c.runtimeDfuInterface);
    c.hid = b.Flag(QStringLiteral("hid"), c.hid);
    const QString functional = b.Value(QStringLiteral("functional"), QStringLiteral("interface")).toLower();
    if (functional == QLatin1String("config")) {
        c.functional = SimDfuBoardConfig::Functional::ConfigExtra;
    } else if (functional == QLatin1String("interface")) {
        c.functional = SimDfuBoardConfig::Functional::InterfaceExtra;
    } else if (functional == QLatin1String("request")) {
        c.functional = SimDfuBoardConfig::Functional::RequestOnly;
    } else if (functional == QLatin1String("none")) {
        c.functional = SimDfuBoardConfig::Functional::Missing;
    } else {
        error = QStringLiteral("board [%1]: functional must be config, interface, request or none").arg(b.name);
        return false;
    }
    // NumberIn writes an int while the value ends up as a uint8_t, so it goes through a local; the
    // upper bound of 64 fits the cast below.
    int packetSize = c.packetSize;
    if (!NumberIn(b, QStringLiteral("functional_length"), 2, 9, c.functionalLength, error)
        || !NumberIn(b, QStringLiteral("packet_size"), 8, 64, packetSize, error)
        || !NumberIn(b, QStringLiteral("alt_settings"), 1, 8, c.dfuAltSettings, error)
        || !NumberIn(b, QStringLiteral("busy_ms"), 0, 60000, c.busyMs, error)
        || !NumberIn(b, QStringLiteral("manifest_ms"), 0, 60000, c.manifestMs, error)
        || !NumberIn(b, QStringLiteral("reenumerate_ms"), 0, 60000, c.reenumerateMs, error)) {
        return false;
    }
    c.packetSize = static_cast<uint8_t>(packetSize);
    c.willDetach = b.Flag(QStringLiteral("will_detach"), c.willDetach);
    c.manifestTolerant = b.Flag(QStringLiteral("manifest_tolerant"), c.manifestTolerant);
    c.loader.magic = static_cast<uint32_t>(b.Number(QStringLiteral("magic"), c.loader.magic));
    c.loader.loaderMagic = static_cast<uint32_t>(b.Number(QStringLiteral("loader_magic"), c.loader.loaderMagic));
    c.loader.needsLoader = b.Flag(QStringLiteral("needs_loader"), c.loader.needsLoader);
    c.flashPath = b.Path(QStringLiteral("flash"));
    c.flashSize = b.Number(QStringLiteral("flash_size"), c.flashSize);
    c.keepFlash = b.Flag(QStringLiteral("keep_flash"), c.keepFlash);
    if (c.flashSize <= 0 || c.flashSize > (qint64(1) << 30)) {
        error = QStringLiteral("board [%1]: flash_size must be from 1 byte to 1 GiB").arg(b.name);
        return false;
    }
    c.journalPath = b.Path(QStringLiteral("journal"));
    c.presentFile = b.Path(QStringLiteral("present_file"));
    c.faults = b.Faults();
    for (const BenchFault& f : c.faults) {
        if (!KnownFaults().contains(f.kind)) {
            error = QStringLiteral("board [%1]: unknown fault \"%2\"").arg(b.name, f.kind);
            return false;
        }
        if (c.start != SimDfuBoardConfig::Mode::HidDfu) {
            continue;
        }
        // A HID DFU reply carries the image's CRC, read from the last piece only: a refused block or
        // frame would be written and go unseen, so the burn would pass with the refusal in the journal.
        if (f.kind == QLatin1String("status")) {
            // HidDfuFaults lacks "status" as well, so the check further down would refuse it too;
            // coming first, this one gives the more precise reason.
            error = QStringLiteral("board [%1]: a HID DFU board (start = hid-dfu) cannot report a status: its reply "
                                   "carries only the image's CRC; use badcrc, noreply or extrareply")
                        .arg(b.name);
            return false;
        }
        // The other kinds strike in DFU requests over USB, which a HID DFU burn never makes: the fault
        // would never strike and the burn would pass.
        if (!HidDfuFaults().contains(f.kind)) {
            error = QStringLiteral("board [%1]: a HID DFU board (start = hid-dfu) never strikes the fault \"%2\": "
                                   "it takes no DFU request over USB; use badcrc, noreply, extrareply, unplug or "
                                   "noreturn")
                        .arg(b.name, f.kind);
            return false;
        }
    }
    return true;
}

// Replaces the installed bench with the usbdfu boards of this one. The old bench is removed before
// anything is checked, so a false result leaves none installed. A bench without such boards is a
// success with nothing registered.
bool InstallDfuBench(const Bench& bench, QString& error)
{
    RemoveDfuBench();
    const QList<BenchBoard> boards = bench.BoardsOfType(kType);
    if (boards.isEmpty()) {
        return true;
    }
    // The sections are all converted before the first board is made, so an error in the last one
    // leaves no half-built bench behind.
    std::vector<SimDfuBoardConfig> configs;
    for (const BenchBoard& b : boards) {
        SimDfuBoardConfig c;
        if (!DfuBoardConfigFromBench(b, c, error)) {
            error = bench.file + QStringLiteral(": ") + error;
            return false;
        }
        configs.push_back(c);
    }
    auto installed = std::make_unique<Installed>();
    installed->bus = std::make_unique<SimUsbBus>();
    installed->services = std::make_unique<SimUsbDeviceServices>();
    SimHidBackend& hid = BenchHidBackend();
    for (const SimDfuBoardConfig& c : configs) {
        auto board = SimDfuBoard::Create(c, installed->bus.get(), &hid);
        installed->services->AddBoard(board);
        installed->boards.push_back(board);
        installed->serials.insert(c.serial);
    }
    // The backends get plain pointers into the Installed object. Moving the unique_ptr below moves
    // the ownership and not the object, so the pointers stay valid until RemoveDfuBench.
    SetUsbBackend(installed->bus.get());
    SetUsbDeviceServices(installed->services.get());
    Current() = std::move(installed);
    return true;
}

void RemoveDfuBench()
{
    std::unique_ptr<Installed>& installed = Current();
    if (!installed) {
        return;
    }
    // Unregistered before the reset, because the registered pointers would otherwise point at a
    // destroyed bus and services.
    SetUsbBackend(nullptr);
    SetUsbDeviceServices(nullptr);
    installed.reset();  // its boards leave the bus first
}

SimUsbBus* BenchUsbBus()
{
    return Current() ? Current()->bus.get() : nullptr;
}

// A swap puts another object under the name, so a caller that keeps the pointer goes on holding
// the board that was taken out.
std::shared_ptr<SimDfuBoard> BenchDfuBoard(const QString& name)
{
    if (!Current()) {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(Current()->mutex);
    return Current()->FindLocked(name);
}

// Marks the board as pulled under the lock, then unplugs it after the lock is released. The board
// stays in `boards`, since PlugDfuBoard needs it for its flash, its journal and its place. A
// second unplug of the same name is refused until a plug clears the mark.
bool UnplugDfuBoard(const QString& name, QString& error)
{
    Installed* installed = Current().get();
    std::shared_ptr<SimDfuBoard> board;
    if (installed != nullptr) {
        std::lock_guard<std::mutex> lock(installed->mutex);
        board = installed->FindLocked(name);
        if (board && installed->pulled.contains(name)) {
            error = QStringLiteral("board [%1] is unplugged already").arg(name);
            return false;
        }
        if (board) {
            installed->pulled.insert(name);
        }
    }
    if (!board) {
        error = QStringLiteral("no usbdfu board [%1] is installed").arg(name);
        return false;
    }
    board->Unplug();
    board->Journal(QStringLiteral("unplugged"));
    return true;
}

// Puts a new board in the place of the one named by `section`. An empty `serial` asks for a
// made-up one. The new board gets stored flash contents when keepFlash is set, or when a board
// with its serial was taken out before and `twin` is false. The mutex is held to the end, so a
// lookup finds the old board or the new one and nothing in between.
bool PlugDfuBoard(const BenchBoard& section, const QString& serial, QString& error, bool keepFlash, bool twin)
{
    Installed* installed = Current().get();
    if (installed == nullptr) {
        error = QStringLiteral("no usbdfu board [%1] is installed").arg(section.name);
        return false;
    }
    BenchBoard fresh = section;
    std::lock_guard<std::mutex> lock(installed->mutex);
    const std::shared_ptr<SimDfuBoard> old = installed->FindLocked(section.name);
    if (!old) {
        error = QStringLiteral("no usbdfu board [%1] is installed").arg(section.name);
        return false;
    }
    // The first plug raises the count from 0 to 1 and gets number 2, the next gets 3.
    const int number = ++installed->plugs[section.name] + 1;  // the bench's board was the first
    QString newSerial = serial;
    if (newSerial.isEmpty()) {
        const QString base = section.Has(QStringLiteral("serial")) ? section.Value(QStringLiteral("serial")) : section.name;
        // newSerial starts empty, so at least one name is made. With base A100 and number 2 the
        // first try is A100-2; if a board has had that, A100-3 follows, and so on up to a free
        // one.
        for (int n = number; newSerial.isEmpty() || installed->serials.contains(newSerial); ++n) {
            newSerial = QStringLiteral("%1-%2").arg(base).arg(n);
        }
    } else {
        // A serial asked for by the caller has to show, so a serial_missing carried in the section
        // is dropped.
        fresh.values.remove(QStringLiteral("serial_missing"));
    }
    fresh.values.insert(QStringLiteral("serial"), newSerial);
    SimDfuBoardConfig config;
    if (!DfuBoardConfigFromBench(fresh, config, error)) {
        // Takes the count back, so a refused section does not use up a number. Up to here neither
        // the old board nor the sets of serials and pulled boards have changed.
        --installed->plugs[section.name];
        return false;
    }
    config.journalStartMs = old->JournalStartMs();
    installed->serials.insert(newSerial);
    // A plug with no unplug before it does both steps, so the journal shows the pull either way.
    if (!installed->pulled.contains(section.name)) {
        old->Unplug();
        old->Journal(QStringLiteral("unplugged"));
    }
    installed->pulled.remove(section.name);
    // Stored before the lookup below, so that plugging the same serial again finds the flash just
    // taken out. An older entry for that serial is overwritten.
    installed->flashOf.insert(old->Config().serial, old->FlashContents());
    // A serial a board of the bench had is that board put back, unless it is a fresh twin: it keeps what
    // its flash held.
    const bool putBack = keepFlash || (!twin && installed->flashOf.contains(newSerial));
    // The fallback matters for keepFlash with a serial not taken out before: the new board then
    // takes over the old one's contents. The value is used just when putBack is true.
    const QByteArray flash = installed->flashOf.value(newSerial, old->FlashContents());
    QJsonArray faults;
    for (const BenchFault& fault : config.faults) {
        faults.append(BenchFaultText(fault));
    }
    QJsonObject plugged{{QStringLiteral("serial"), newSerial}, {QStringLiteral("faults"), faults}};
    if (putBack) {
        plugged.insert(QStringLiteral("again"), true);
        plugged.insert(QStringLiteral("kept_flash"), true);
    }
    old->Journal(QStringLiteral("plugged"), plugged);
    // The board before leaves the buses for good; the new one takes its HID path and its port.
    const QByteArray hidPath = old->HidPath();
    old->Disconnect();
    SimHidBackend& hid = BenchHidBackend();
    if (!hidPath.isEmpty()) {
        hid.Remove(hidPath);
    }
    auto board = SimDfuBoard::Create(config, installed->bus.get(), &hid);
    if (putBack) {
        board->RestoreFlash(flash);
    }
    installed->services->AddBoard(board);
    // Swapped in place, so `boards` keeps its order. `old` still holds the outgoing board until
    // the function returns.
    std::replace(installed->boards.begin(), installed->boards.end(), old, board);
    return true;
}

}  // namespace platform::sim
