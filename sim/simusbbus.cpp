/*
 * Simulates a USB bus behind libusb-style calls: device models sit in slots, enumerate with an
 * address and a snapshot of their descriptors, and are then listed, opened, claimed and driven. A
 * listing hands out references, opening a reference gives a handle, and transfers on a handle
 * reach the model in its slot. Enumerations have distinct ids, so a reference or handle from
 * before a device left cannot reach it after it returns. One mutex guards slots and maps; it is
 * released before a model's methods are called, so a model can call back into the bus without
 * deadlock.
 */
#include "sim/simusbbus.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <vector>

namespace platform::sim {

// Reports success for whatever is asked and stores nothing. SetInterfaceAltSetting has already
// checked that the handle is current and holds the interface.
int SimUsbDevice::SetAltSetting(int interfaceNumber, int altSetting)
{
    Q_UNUSED(interfaceNumber);
    Q_UNUSED(altSetting);
    return LIBUSB_SUCCESS;
}

// What the host's stack read when the device enumerated.
struct SimUsbBus::Enumeration {
    // Drawn from a counter shared by the whole bus. Comparing ids tells whether a device is still
    // in the enumeration that a reference was made from.
    quint64 id = 0;
    uint8_t address = 0;
    QByteArray deviceDescriptor;
    QList<QByteArray> configs;
};

// The place of one model on the bus. It outlives the model's presence, and Unplug empties it
// rather than removing it, because references hold raw pointers to it.
struct SimUsbBus::Slot {
    std::shared_ptr<SimUsbDevice> device;
    uint8_t busNumber = 1;
    QVector<uint8_t> ports;
    bool present = false;
    // Set by Return and cleared once the device enumerates, leaves or is unplugged. The two due
    // values below count only while it is set.
    bool returning = false;
    Clock::time_point returnAt;
    // The value that listings_ must reach before the device may come back, an absolute count and
    // not a number of listings left.
    int returnAtListing = 0;
    int enumerations = 0;
    std::shared_ptr<const Enumeration> current;
    std::map<int, const Handle*> claims;  // interface number -> the handle that claimed it
};

// What a UsbDevice pointer really points at. Each listing makes new ones, so the same device has
// different pointers in two listings. It shares the enumeration it was listed with, so descriptors
// and address stay readable after the device has left.
struct SimUsbBus::DeviceRef {
    Slot* slot = nullptr;  // slots live as long as the bus
    std::shared_ptr<const Enumeration> enumeration;
    uint8_t busNumber = 0;
    QVector<uint8_t> ports;
    // Starts at one for the list that handed it out. RefDevice and open handles add to it, and the
    // reference is destroyed when it reaches zero.
    int count = 1;
};

// What a UsbDeviceHandle pointer really points at. Its own set of claims is kept beside the slot's
// map, so a handle can still be told what it had claimed after the device left and the slot's
// claims were cleared.
struct SimUsbBus::Handle {
    DeviceRef* ref = nullptr;
    std::set<int> claimed;
};

// A configuration descriptor taken apart into libusb's records; the extras point into `raw`.
struct SimUsbBus::ParsedConfig {
    // The caller gets a pointer to this member, and configs_ uses that same pointer as the key for
    // freeing the whole object.
    libusb_config_descriptor config{};
    QByteArray raw;
    // These vectors own the arrays that the libusb records point into. They must not be resized
    // once the pointers are set.
    std::vector<libusb_interface> interfaces;
    std::vector<std::vector<libusb_interface_descriptor>> alts;
    std::vector<std::vector<std::vector<libusb_endpoint_descriptor>>> endpoints;
};

namespace {

constexpr uint8_t kTypeConfig = 2;
constexpr uint8_t kTypeInterface = 4;
constexpr uint8_t kTypeEndpoint = 5;

// Reads two bytes low byte first, as USB descriptors store them: 0x34 0x12 gives 0x1234. The
// caller makes sure that at + 1 is inside the array.
uint16_t Le16(const QByteArray& b, int at)
{
    // Plain char may be signed, so without the casts a byte of 0x80 or more would be sign-extended
    // and spoil the other half.
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8));
}

// Extras are runs of bytes [begin, end) of the raw blob.
struct Range {
    int begin = -1;
    int end = -1;
    // Keeps the first begin and moves the end. Adding 18 to 27 and then 27 to 32 gives [18, 32),
    // which is one run because a new interface or endpoint starts a new range.
    void Extend(int from, int to)
    {
        if (begin < 0) {
            begin = from;
        }
        end = to;
    }
};

// Splits a configuration into its interfaces, alternate settings and endpoints; descriptors of other
// types become the extras of what they follow, as the host's parser does. Null when malformed.
bool ParseConfig(const QByteArray& raw, std::vector<std::vector<Range>>& altExtras,
                 Range& configExtra, std::vector<std::vector<std::vector<Range>>>& endpointExtras,
                 std::vector<std::vector<QByteArray>>& altBytes,
                 std::vector<std::vector<std::vector<QByteArray>>>& endpointBytes, std::vector<int>& numbers)
{
    // Nine bytes is the size of a standard configuration header, and GetConfigDescriptor reads up
    // to r[8] after this check.
    if (raw.size() < 9 || static_cast<uint8_t>(raw[1]) != kTypeConfig) {
        return false;
    }
    int at = static_cast<uint8_t>(raw[0]);
    int iface = -1;
    int alt = -1;
    int ep = -1;
    // At least a length and a type byte must remain; a single byte left at the end is ignored.
    while (at + 2 <= raw.size()) {
        const int len = static_cast<uint8_t>(raw[at]);
        // A length below two could not cover its own header, and a length of zero would keep the
        // loop in place forever.
        if (len < 2 || at + len > raw.size()) {
            return false;
        }
        const uint8_t type = static_cast<uint8_t>(raw[at + 1]);
        if (type == kTypeInterface && len >= 9) {
            const int number = static_cast<uint8_t>(raw[at + 2]);
            // Interfaces are grouped by number in order of first appearance, so alternate settings
            // of one interface need not be adjacent. With numbers 2, 0, 2 the index of interface 2
            // is 0 and it gets two settings.
            auto it = std::find(numbers.begin(), numbers.end(), number);
            if (it == numbers.end()) {
                numbers.push_back(number);
                altExtras.emplace_back();
                endpointExtras.emplace_back();
                altBytes.emplace_back();
                endpointBytes.emplace_back();
                iface = static_cast<int>(numbers.size()) - 1;
            } else {
                iface = static_cast<int>(it - numbers.begin());
            }
            altExtras[iface].emplace_back();
            endpointExtras[iface].emplace_back();
            altBytes[iface].push_back(raw.mid(at, len));
            endpointBytes[iface].emplace_back();
            alt = static_cast<int>(altBytes[iface].size()) - 1;
            // No endpoint has been seen in this setting yet, so the descriptors that follow belong
            // to the setting itself.
            ep = -1;
        } else if (type == kTypeEndpoint && len >= 7 && iface >= 0) {
            endpointBytes[iface][alt].push_back(raw.mid(at, len));
            endpointExtras[iface][alt].emplace_back();
            ep = static_cast<int>(endpointBytes[iface][alt].size()) - 1;
        } else if (iface < 0) {
            // Reached before the first interface. An endpoint descriptor found there, or an
            // interface descriptor shorter than nine bytes, also lands in the configuration's
            // extras.
            configExtra.Extend(at, at + len);
        } else if (ep < 0) {
            // For example, after a 9-byte configuration and a 9-byte interface, a class descriptor
            // of 9 bytes gives this setting the range [18, 27).
            altExtras[iface][alt].Extend(at, at + len);
        } else {
            endpointExtras[iface][alt][ep].Extend(at, at + len);
        }
        at += len;
    }
    return true;
}

// Points into raw without copying, so raw must live as long as the record. An empty range becomes
// null with length zero.
void SetExtra(const QByteArray& raw, const Range& r, const unsigned char*& extra, int& length)
{
    if (r.begin < 0) {
        extra = nullptr;
        length = 0;
        return;
    }
    extra = reinterpret_cast<const unsigned char*>(raw.constData()) + r.begin;
    length = r.end - r.begin;
}

}  // namespace

SimUsbBus::SimUsbBus() = default;
SimUsbBus::~SimUsbBus() = default;

// Callers hold mutex_. An unplugged slot has no model any more, so a search for its former device
// does not find it.
SimUsbBus::Slot* SimUsbBus::FindSlot(const SimUsbDevice* device)
{
    for (auto& s : slots_) {
        if (s->device.get() == device) {
            return s.get();
        }
    }
    return nullptr;
}

const SimUsbBus::Slot* SimUsbBus::FindSlot(const SimUsbDevice* device) const
{
    for (const auto& s : slots_) {
        if (s->device.get() == device) {
            return s.get();
        }
    }
    return nullptr;
}

// Hands out addresses 1 to 127 in turn for each bus, going on from the last one given so that a
// returning device normally gets a new address. Callers hold mutex_.
uint8_t SimUsbBus::NextAddressLocked(uint8_t busNumber)
{
    uint8_t candidate = lastAddress_[busNumber];
    for (int tries = 0; tries < 127; ++tries) {
        // Wraps round without giving 0: after 126 comes 127, and after 127 comes 1.
        candidate = static_cast<uint8_t>(candidate % 127 + 1);
        bool used = false;
        for (const auto& s : slots_) {
            if (s->present && s->busNumber == busNumber && s->current && s->current->address == candidate) {
                used = true;
            }
        }
        if (!used) {
            break;
        }
    }
    lastAddress_[busNumber] = candidate;
    return candidate;
}

// Ends the current enumeration. Resetting the pointer drops just the slot's share, as older
// references keep theirs. The claims go too, so a handle opened after the return does not find the
// interfaces busy. Callers hold mutex_.
void SimUsbBus::LeaveLocked(Slot& slot)
{
    slot.present = false;
    slot.current.reset();
    slot.claims.clear();
}

// Adds a slot for the model, absent at first. Plugging a model that already has a slot does
// nothing, even if present differs.
void SimUsbBus::Plug(const std::shared_ptr<SimUsbDevice>& device, uint8_t busNumber, const QVector<uint8_t>& ports,
                     bool present)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (FindSlot(device.get()) != nullptr) {
            return;
        }
        auto slot = std::make_unique<Slot>();
        slot->device = device;
        slot->busNumber = busNumber;
        slot->ports = ports;
        slots_.push_back(std::move(slot));
    }
    // Done after the lock's scope has ended, because Return takes the same mutex.
    if (present) {
        Return(device.get());
    }
}

// Removes the model for good: open handles get LIBUSB_ERROR_NO_DEVICE, and plugging the same model
// later makes a new slot with its enumeration count back at zero.
void SimUsbBus::Unplug(const SimUsbDevice* device)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (Slot* slot = FindSlot(device)) {
        LeaveLocked(*slot);
        slot->returning = false;
        // The slot stays (references point at it) but no longer holds the model.
        slot->device.reset();
    }
}

// Takes the device off the bus but keeps its slot and model, so Return can bring it back. A return
// that was still pending is cancelled.
void SimUsbBus::Leave(const SimUsbDevice* device)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (Slot* slot = FindSlot(device)) {
        LeaveLocked(*slot);
        slot->returning = false;
    }
}

// Makes the device leave at once and come back when both the delay has passed and the number of
// listings has been made. With neither it enumerates before this call ends; otherwise a later
// GetDeviceList brings it back. A second call replaces the earlier schedule.
void SimUsbBus::Return(const SimUsbDevice* device, int delayMs, int afterListings)
{
    std::shared_ptr<SimUsbDevice> model;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Slot* slot = FindSlot(device);
        if (slot == nullptr || !slot->device) {
            return;
        }
        LeaveLocked(*slot);
        slot->returning = true;
        slot->returnAt = Clock::now() + std::chrono::milliseconds(qMax(delayMs, 0));
        // GetDeviceList counts itself before it looks for due devices. With listings_ at 4 and
        // afterListings 1 the target is 5, so the very next listing shows the device; with 2 the
        // next one still misses it.
        slot->returnAtListing = listings_ + qMax(afterListings, 0);
        if (delayMs > 0 || afterListings > 0) {
            return;
        }
        // The shared pointer keeps the model alive after the lock is released, even if Unplug runs
        // meanwhile.
        model = slot->device;
    }
    // Back at once: the descriptors are read outside the lock.
    EnumerateIfStillReturning(device, model->DeviceDescriptor(), model->ConfigDescriptors());
}

// Second half of a return: stores the descriptors the caller has read and makes the device
// present.
void SimUsbBus::EnumerateIfStillReturning(const SimUsbDevice* device, const QByteArray& deviceDescriptor,
                                          const QList<QByteArray>& configs)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Slot* slot = FindSlot(device);
    // The lock was free while the descriptors were read. A Leave or Unplug in that time wins, and
    // if two threads bring back the same device the second finds the flag cleared and does not
    // enumerate it again.
    if (slot == nullptr || !slot->returning) {
        return;
    }
    auto enumeration = std::make_shared<Enumeration>();
    enumeration->deviceDescriptor = deviceDescriptor;
    enumeration->configs = configs;
    enumeration->id = nextEnumerationId_++;
    // The slot is not present yet, so its own earlier address does not count as taken.
    enumeration->address = NextAddressLocked(slot->busNumber);
    slot->current = enumeration;
    slot->present = true;
    slot->returning = false;
    ++slot->enumerations;
}

// Enumerates the devices whose delay and listing count are both reached. Nothing runs on a timer,
// so a device whose time has come stays away until a listing calls this.
void SimUsbBus::BringBackDue()
{
    std::vector<std::shared_ptr<SimUsbDevice>> due;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const Clock::time_point now = Clock::now();
        for (const auto& s : slots_) {
            if (s->returning && s->device && now >= s->returnAt && listings_ >= s->returnAtListing) {
                due.push_back(s->device);
            }
        }
    }
    // The models were collected under the lock and are asked for their descriptors without it.
    for (const auto& model : due) {
        EnumerateIfStillReturning(model.get(), model->DeviceDescriptor(), model->ConfigDescriptors());
    }
}

bool SimUsbBus::IsPresent(const SimUsbDevice* device) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const Slot* slot = FindSlot(device);
    return slot != nullptr && slot->present;
}

// Gives 0 for a device that is away, which cannot be mistaken for an address since those start at
// 1.
uint8_t SimUsbBus::AddressOf(const SimUsbDevice* device) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const Slot* slot = FindSlot(device);
    return (slot != nullptr && slot->present && slot->current) ? slot->current->address : 0;
}

// Counts completed enumerations, so a return still pending is not included. The count survives
// Leave and Return.
int SimUsbBus::EnumerationCount(const SimUsbDevice* device) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const Slot* slot = FindSlot(device);
    return slot != nullptr ? slot->enumerations : 0;
}

int SimUsbBus::LiveContexts() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(contexts_.size());
}

// Adds up the counts and not the reference objects: a listing of two devices with one of them
// opened gives 3 until something is released.
int SimUsbBus::LiveDeviceReferences() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const auto& r : refs_) {
        n += r.second->count;
    }
    return n;
}

int SimUsbBus::OpenHandles() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(handles_.size());
}

int SimUsbBus::LiveConfigDescriptors() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(configs_.size());
}

int SimUsbBus::ListingCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return listings_;
}

// Accepts "1-4.2", which gives bus 1 and ports 4, 2, or "USB(3)USB(1)", which gives bus 1 and
// ports 3, 1. The outputs may have been changed even when the result is false, so use them only
// after true.
bool SimUsbBus::ParsePortPath(const QString& text, uint8_t& busNumber, QVector<uint8_t>& ports)
{
    ports.clear();
    static const QRegularExpression sysfs(QStringLiteral("^(\\d+)-(\\d+(?:\\.\\d+)*)$"));
    static const QRegularExpression windowsForm(QStringLiteral("^(?:USB\\((\\d+)\\))+$"),
                                                QRegularExpression::CaseInsensitiveOption);
    const QString t = text.trimmed();
    QRegularExpressionMatch m = sysfs.match(t);
    if (m.hasMatch()) {
        busNumber = static_cast<uint8_t>(m.captured(1).toUInt());
        for (const QString& p : m.captured(2).split(QLatin1Char('.'))) {
            ports.append(static_cast<uint8_t>(p.toUInt()));
        }
        // Port numbers start at 1, and libusb's port paths are at most seven deep.
        return busNumber > 0 && !ports.contains(0) && ports.size() <= 7;
    }
    if (windowsForm.match(t).hasMatch()) {
        // A repeated group keeps just its last match, so the ports are collected one by one with a
        // second pattern.
        static const QRegularExpression one(QStringLiteral("USB\\((\\d+)\\)"), QRegularExpression::CaseInsensitiveOption);
        auto it = one.globalMatch(t);
        while (it.hasNext()) {
            ports.append(static_cast<uint8_t>(it.next().captured(1).toUInt()));
        }
        busNumber = 1;
        return !ports.contains(0) && ports.size() <= 7;
    }
    return false;
}

// ---- IUsbBackend ---------------------------------------------------------------------------------------

int SimUsbBus::Init(UsbContext** context)
{
    if (context == nullptr) {
        return LIBUSB_SUCCESS;  // the default context needs nothing
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // The token serves as a unique address to hand out. GetDeviceList looks it up, so a context
    // that has been closed is refused.
    auto token = std::make_unique<ContextToken>();
    UsbContext* handle = reinterpret_cast<UsbContext*>(token.get());
    contexts_.emplace(handle, std::move(token));
    *context = handle;
    return LIBUSB_SUCCESS;
}

// Forgets the context alone. Lists, references and handles are not tied to it and must be released
// by their own calls.
void SimUsbBus::Exit(UsbContext* context)
{
    std::lock_guard<std::mutex> lock(mutex_);
    contexts_.erase(context);
}

// Counts the listing, lets the models react, brings back devices that are due and then returns a
// new reference for each present device. The caller releases the array and the references through
// FreeDeviceList.
ssize_t SimUsbBus::GetDeviceList(UsbContext* context, UsbDevice*** list)
{
    if (list == nullptr) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    std::vector<std::shared_ptr<SimUsbDevice>> models;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (context != nullptr && contexts_.count(context) == 0) {
            return LIBUSB_ERROR_INVALID_PARAM;
        }
        // Must come before BringBackDue, which compares this count with each slot's target.
        ++listings_;
        for (const auto& s : slots_) {
            if (s->device) {
                models.push_back(s->device);
            }
        }
    }
    // Called without the lock, so a model can leave or return here and this same listing already
    // shows the result.
    for (const auto& m : models) {
        m->BeforeListing();
    }
    BringBackDue();
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<UsbDevice*> found;
    for (auto& s : slots_) {
        // Slots are looked at afresh, as presence may have changed since the models were collected
        // above.
        if (!s->present || !s->current) {
            continue;
        }
        auto ref = std::make_unique<DeviceRef>();
        ref->slot = s.get();
        ref->enumeration = s->current;
        ref->busNumber = s->busNumber;
        ref->ports = s->ports;
        found.push_back(reinterpret_cast<UsbDevice*>(ref.get()));
        // The map owns the reference, keyed by its raw pointer. Later calls look a pointer up here
        // before they read through it.
        refs_.emplace(ref.get(), std::move(ref));
    }
    // A null-terminated array, as libusb gives it; FreeDeviceList takes it back.
    auto array = std::make_unique<UsbDevice*[]>(found.size() + 1);
    std::copy(found.begin(), found.end(), array.get());
    array[found.size()] = nullptr;
    *list = array.get();
    lists_.emplace(array.get(), std::move(array));
    return static_cast<ssize_t>(found.size());
}

// Frees the array, and with unrefDevices set also drops the list's count on each device. With zero
// the caller keeps those counts and must call UnrefDevice for them. An unknown list, such as null,
// is ignored.
void SimUsbBus::FreeDeviceList(UsbDevice** list, int unrefDevices)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = lists_.find(list);
    if (it == lists_.end()) {
        return;
    }
    if (unrefDevices != 0) {
        for (UsbDevice** d = list; *d != nullptr; ++d) {
            UnrefLocked(reinterpret_cast<DeviceRef*>(*d));
        }
    }
    lists_.erase(it);
}

// Drops one count and destroys the reference at zero. Unknown pointers are ignored. Callers hold
// mutex_.
void SimUsbBus::UnrefLocked(DeviceRef* ref)
{
    auto it = refs_.find(ref);
    if (it != refs_.end() && --ref->count <= 0) {
        refs_.erase(it);
    }
}

// Answers from the snapshot taken at enumeration and not from the model, so it also works after
// the device has left or returned with other descriptors.
int SimUsbBus::GetDeviceDescriptor(UsbDevice* device, libusb_device_descriptor* descriptor)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto* ref = reinterpret_cast<DeviceRef*>(device);
    if (refs_.count(ref) == 0 || descriptor == nullptr) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    const QByteArray& d = ref->enumeration->deviceDescriptor;
    // A standard device descriptor has 18 bytes, and the last field read below is d[17].
    if (d.size() < 18) {
        return LIBUSB_ERROR_IO;
    }
    descriptor->bLength = static_cast<uint8_t>(d[0]);
    descriptor->bDescriptorType = static_cast<uint8_t>(d[1]);
    descriptor->bcdUSB = Le16(d, 2);
    descriptor->bDeviceClass = static_cast<uint8_t>(d[4]);
    descriptor->bDeviceSubClass = static_cast<uint8_t>(d[5]);
    descriptor->bDeviceProtocol = static_cast<uint8_t>(d[6]);
    descriptor->bMaxPacketSize0 = static_cast<uint8_t>(d[7]);
    descriptor->idVendor = Le16(d, 8);
    descriptor->idProduct = Le16(d, 10);
    descriptor->bcdDevice = Le16(d, 12);
    descriptor->iManufacturer = static_cast<uint8_t>(d[14]);
    descriptor->iProduct = static_cast<uint8_t>(d[15]);
    descriptor->iSerialNumber = static_cast<uint8_t>(d[16]);
    descriptor->bNumConfigurations = static_cast<uint8_t>(d[17]);
    return LIBUSB_SUCCESS;
}

// Builds libusb's tree of records from the raw bytes of one configuration. The result belongs to
// the bus until FreeConfigDescriptor is called and does not depend on the device reference staying
// alive.
int SimUsbBus::GetConfigDescriptor(UsbDevice* device, uint8_t configIndex, libusb_config_descriptor** config)
{
    if (config == nullptr) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    QByteArray raw;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto* ref = reinterpret_cast<DeviceRef*>(device);
        if (refs_.count(ref) == 0) {
            return LIBUSB_ERROR_INVALID_PARAM;
        }
        if (configIndex >= ref->enumeration->configs.size()) {
            return LIBUSB_ERROR_NOT_FOUND;
        }
        // The copy shares its bytes with the snapshot, so parsing can go on without the lock even
        // if the reference is released.
        raw = ref->enumeration->configs.at(configIndex);
    }
    auto parsed = std::make_unique<ParsedConfig>();
    parsed->raw = raw;
    std::vector<std::vector<Range>> altExtras;
    Range configExtra;
    std::vector<std::vector<std::vector<Range>>> endpointExtras;
    std::vector<std::vector<QByteArray>> altBytes;
    std::vector<std::vector<std::vector<QByteArray>>> endpointBytes;
    std::vector<int> numbers;
    if (!ParseConfig(parsed->raw, altExtras, configExtra, endpointExtras, altBytes, endpointBytes, numbers)) {
        return LIBUSB_ERROR_IO;
    }
    const QByteArray& r = parsed->raw;
    libusb_config_descriptor& c = parsed->config;
    c.bLength = static_cast<uint8_t>(r[0]);
    c.bDescriptorType = static_cast<uint8_t>(r[1]);
    c.wTotalLength = Le16(r, 2);
    // The number of interfaces found, not the count byte in the descriptor, so it matches the
    // length of the array the caller walks.
    c.bNumInterfaces = static_cast<uint8_t>(numbers.size());
    c.bConfigurationValue = static_cast<uint8_t>(r[5]);
    c.iConfiguration = static_cast<uint8_t>(r[6]);
    c.bmAttributes = static_cast<uint8_t>(r[7]);
    c.MaxPower = static_cast<uint8_t>(r[8]);
    SetExtra(r, configExtra, c.extra, c.extra_length);

    parsed->alts.resize(numbers.size());
    parsed->endpoints.resize(numbers.size());
    parsed->interfaces.resize(numbers.size());
    for (size_t i = 0; i < numbers.size(); ++i) {
        // The inner vectors get their final size before any pointer into them is taken.
        parsed->alts[i].resize(altBytes[i].size());
        parsed->endpoints[i].resize(altBytes[i].size());
        for (size_t a = 0; a < altBytes[i].size(); ++a) {
            const QByteArray& b = altBytes[i][a];
            libusb_interface_descriptor& d = parsed->alts[i][a];
            d.bLength = static_cast<uint8_t>(b[0]);
            d.bDescriptorType = static_cast<uint8_t>(b[1]);
            d.bInterfaceNumber = static_cast<uint8_t>(b[2]);
            d.bAlternateSetting = static_cast<uint8_t>(b[3]);
            // Counted from the endpoints parsed for this setting, so a loop over d.endpoint stays
            // within the array whatever b[4] says.
            d.bNumEndpoints = static_cast<uint8_t>(endpointBytes[i][a].size());
            d.bInterfaceClass = static_cast<uint8_t>(b[5]);
            d.bInterfaceSubClass = static_cast<uint8_t>(b[6]);
            d.bInterfaceProtocol = static_cast<uint8_t>(b[7]);
            d.iInterface = static_cast<uint8_t>(b[8]);
            SetExtra(r, altExtras[i][a], d.extra, d.extra_length);
            auto& eps = parsed->endpoints[i][a];
            eps.resize(endpointBytes[i][a].size());
            for (size_t e = 0; e < eps.size(); ++e) {
                const QByteArray& eb = endpointBytes[i][a][e];
                libusb_endpoint_descriptor& ed = eps[e];
                ed.bLength = static_cast<uint8_t>(eb[0]);
                ed.bDescriptorType = static_cast<uint8_t>(eb[1]);
                ed.bEndpointAddress = static_cast<uint8_t>(eb[2]);
                ed.bmAttributes = static_cast<uint8_t>(eb[3]);
                ed.wMaxPacketSize = Le16(eb, 4);
                ed.bInterval = static_cast<uint8_t>(eb[6]);
                SetExtra(r, endpointExtras[i][a][e], ed.extra, ed.extra_length);
            }
            d.endpoint = eps.empty() ? nullptr : eps.data();
        }
        // Settings stand in order of appearance, so an index into altsetting need not equal
        // bAlternateSetting.
        parsed->interfaces[i].altsetting = parsed->alts[i].data();
        parsed->interfaces[i].num_altsetting = static_cast<int>(parsed->alts[i].size());
    }
    c.interface = parsed->interfaces.empty() ? nullptr : parsed->interfaces.data();

    // The parsed object is on the heap, so the address given to the caller stays valid when its
    // ownership moves into the map.
    std::lock_guard<std::mutex> lock(mutex_);
    *config = &parsed->config;
    configs_.emplace(&parsed->config, std::move(parsed));
    return LIBUSB_SUCCESS;
}

void SimUsbBus::FreeConfigDescriptor(libusb_config_descriptor* config)
{
    std::lock_guard<std::mutex> lock(mutex_);
    configs_.erase(config);
}

// Resolves a handle to its model, or sets error: LIBUSB_ERROR_INVALID_PARAM for an unknown or
// closed handle, LIBUSB_ERROR_NO_DEVICE when the device is away or has enumerated again. A handle
// opened under id 3 fails once the device is back under id 4. The shared pointer lets callers
// release mutex_ before using the model.
std::shared_ptr<SimUsbDevice> SimUsbBus::CurrentDeviceLocked(const Handle* handle, int& error) const
{
    if (handle == nullptr || handles_.count(const_cast<Handle*>(handle)) == 0 || handle->ref == nullptr) {
        error = LIBUSB_ERROR_INVALID_PARAM;
        return nullptr;
    }
    const Slot* slot = handle->ref->slot;
    if (!slot->present || !slot->current || slot->current->id != handle->ref->enumeration->id || !slot->device) {
        error = LIBUSB_ERROR_NO_DEVICE;
        return nullptr;
    }
    error = LIBUSB_SUCCESS;
    return slot->device;
}

// Checks the reference, lets the model accept or refuse, and then makes the handle. A refusal by
// the model is passed on as its own error code.
int SimUsbBus::Open(UsbDevice* device, UsbDeviceHandle** handle)
{
    if (handle == nullptr) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    std::shared_ptr<SimUsbDevice> model;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto* ref = reinterpret_cast<DeviceRef*>(device);
        if (refs_.count(ref) == 0) {
            return LIBUSB_ERROR_INVALID_PARAM;
        }
        const Slot* slot = ref->slot;
        if (!slot->present || !slot->current || slot->current->id != ref->enumeration->id || !slot->device) {
            return LIBUSB_ERROR_NO_DEVICE;
        }
        model = slot->device;
    }
    // The lock is not held here, so the reference may be released meanwhile. It is therefore
    // looked up again before it is used.
    const int r = model->Open();
    if (r != LIBUSB_SUCCESS) {
        return r;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    auto* ref = reinterpret_cast<DeviceRef*>(device);
    if (refs_.count(ref) == 0) {
        return LIBUSB_ERROR_NO_DEVICE;
    }
    auto made = std::make_unique<Handle>();
    made->ref = ref;
    ++ref->count;  // an open handle keeps its device
    *handle = reinterpret_cast<UsbDeviceHandle*>(made.get());
    handles_.emplace(made.get(), std::move(made));
    return LIBUSB_SUCCESS;
}

// Drops the handle with its claims and its count on the device. Closing an unknown handle does
// nothing, and closing works after the device has left.
void SimUsbBus::Close(UsbDeviceHandle* handle)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto* h = reinterpret_cast<Handle*>(handle);
    auto found = handles_.find(h);
    if (found == handles_.end()) {
        return;
    }
    Slot* slot = h->ref->slot;
    // Entries of other handles stay: if the device has returned, the slot may hold claims of a
    // newer handle.
    for (auto it = slot->claims.begin(); it != slot->claims.end();) {
        it = it->second == h ? slot->claims.erase(it) : std::next(it);
    }
    // Comes before the erase, which destroys the handle that h points at.
    UnrefLocked(h->ref);
    handles_.erase(found);
}

// Gives the interface to one handle at a time. Claiming it again with the same handle succeeds;
// another handle gets LIBUSB_ERROR_BUSY until it is released, its holder is closed or the device
// leaves.
int SimUsbBus::ClaimInterface(UsbDeviceHandle* handle, int interfaceNumber)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto* h = reinterpret_cast<Handle*>(handle);
    int error = LIBUSB_SUCCESS;
    if (!CurrentDeviceLocked(h, error)) {
        return error;
    }
    Slot* slot = h->ref->slot;
    bool exists = false;
    // An interface number counts as existing if it appears in any of the configurations, as no
    // active one is tracked here.
    for (const QByteArray& config : slot->current->configs) {
        // Steps by the length byte and stops at a length below two, which would otherwise keep the
        // loop from moving on.
        for (int at = 0; at + 2 <= config.size() && static_cast<uint8_t>(config[at]) >= 2;
             at += static_cast<uint8_t>(config[at])) {
            if (static_cast<uint8_t>(config[at + 1]) == kTypeInterface && at + 2 < config.size()
                && static_cast<uint8_t>(config[at + 2]) == interfaceNumber) {
                exists = true;
            }
        }
    }
    if (!exists) {
        return LIBUSB_ERROR_NOT_FOUND;
    }
    auto it = slot->claims.find(interfaceNumber);
    if (it != slot->claims.end() && it->second != h) {
        return LIBUSB_ERROR_BUSY;
    }
    slot->claims[interfaceNumber] = h;
    h->claimed.insert(interfaceNumber);
    return LIBUSB_SUCCESS;
}

int SimUsbBus::ReleaseInterface(UsbDeviceHandle* handle, int interfaceNumber)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto* h = reinterpret_cast<Handle*>(handle);
    int error = LIBUSB_SUCCESS;
    // A device that is gone does not end the call yet, because the handle's own record still has
    // to be cleared.
    const bool current = CurrentDeviceLocked(h, error) != nullptr;
    if (error == LIBUSB_ERROR_INVALID_PARAM) {
        return error;
    }
    if (h->claimed.erase(interfaceNumber) == 0) {
        return LIBUSB_ERROR_NOT_FOUND;
    }
    // The claim is already removed from the handle, so a second call gives LIBUSB_ERROR_NOT_FOUND.
    // The slot's map is left alone, since after a return it may hold a newer handle's claim on the
    // same number.
    if (!current) {
        return LIBUSB_ERROR_NO_DEVICE;
    }
    h->ref->slot->claims.erase(interfaceNumber);
    return LIBUSB_SUCCESS;
}

int SimUsbBus::SetInterfaceAltSetting(UsbDeviceHandle* handle, int interfaceNumber, int altSetting)
{
    std::shared_ptr<SimUsbDevice> model;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto* h = reinterpret_cast<Handle*>(handle);
        int error = LIBUSB_SUCCESS;
        model = CurrentDeviceLocked(h, error);
        if (!model) {
            return error;
        }
        if (h->claimed.count(interfaceNumber) == 0) {
            return LIBUSB_ERROR_NOT_FOUND;  // libusb wants the interface claimed first
        }
    }
    // The setting's number is not checked against the descriptors here; the model decides.
    return model->SetAltSetting(interfaceNumber, altSetting);
}

// Packs the setup fields and hands the transfer to the model, whose result is returned unchanged.
// Since the lock is free by then, a slow transfer does not hold up other calls and a request can
// make the device leave.
int SimUsbBus::ControlTransfer(UsbDeviceHandle* handle, uint8_t requestType, uint8_t request, uint16_t value,
                               uint16_t index, unsigned char* data, uint16_t length, unsigned int timeoutMs)
{
    std::shared_ptr<SimUsbDevice> model;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        int error = LIBUSB_SUCCESS;
        model = CurrentDeviceLocked(reinterpret_cast<Handle*>(handle), error);
        if (!model) {
            return error;
        }
    }
    if (length > 0 && data == nullptr) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    UsbSetup setup;
    setup.requestType = requestType;
    setup.request = request;
    setup.value = value;
    setup.index = index;
    setup.length = length;
    return model->Control(setup, data, timeoutMs);
}

int SimUsbBus::ResetDevice(UsbDeviceHandle* handle)
{
    std::shared_ptr<SimUsbDevice> model;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        int error = LIBUSB_SUCCESS;
        model = CurrentDeviceLocked(reinterpret_cast<Handle*>(handle), error);
        if (!model) {
            // libusb reports a device that has disconnected or must be found again as
            // LIBUSB_ERROR_NOT_FOUND on reset, so the usual code is translated.
            return error == LIBUSB_ERROR_NO_DEVICE ? LIBUSB_ERROR_NOT_FOUND : error;
        }
    }
    return model->Reset();
}

// Adds a count that must be matched by UnrefDevice. The pointer is returned even if it is unknown
// and nothing was counted.
UsbDevice* SimUsbBus::RefDevice(UsbDevice* device)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto* ref = reinterpret_cast<DeviceRef*>(device);
    if (refs_.count(ref) != 0) {
        ++ref->count;
    }
    return device;
}

void SimUsbBus::UnrefDevice(UsbDevice* device)
{
    std::lock_guard<std::mutex> lock(mutex_);
    UnrefLocked(reinterpret_cast<DeviceRef*>(device));
}

uint8_t SimUsbBus::GetBusNumber(UsbDevice* device)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto* ref = reinterpret_cast<DeviceRef*>(device);
    return refs_.count(ref) != 0 ? ref->busNumber : 0;
}

// The address from the listing this reference came from, which may differ from AddressOf once the
// device has returned.
uint8_t SimUsbBus::GetDeviceAddress(UsbDevice* device)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto* ref = reinterpret_cast<DeviceRef*>(device);
    return refs_.count(ref) != 0 ? ref->enumeration->address : 0;
}

int SimUsbBus::GetPortNumbers(UsbDevice* device, uint8_t* ports, int length)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto* ref = reinterpret_cast<DeviceRef*>(device);
    if (refs_.count(ref) == 0 || ports == nullptr || length <= 0) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    // A buffer that is too short gets nothing written, not a shortened path.
    if (ref->ports.size() > length) {
        return LIBUSB_ERROR_OVERFLOW;
    }
    for (int i = 0; i < ref->ports.size(); ++i) {
        ports[i] = ref->ports[i];
    }
    // The number of ports written, which is 0 for a device plugged without a port path.
    return ref->ports.size();
}

const char* SimUsbBus::ErrorName(int code)
{
    // A constant string owned by libusb, so the caller must not free it.
    return libusb_error_name(code);
}

}  // namespace platform::sim
