// A USB device whose descriptors and answers are the fuzzer's: the device and configuration
// descriptors (interfaces, alternate settings, the extra bytes that hold the DFU functional
// descriptor), the string descriptors, every status answer and every result code. The DFU engine
// probes it, connects (detach road or DFU mode), then sends a frame and downloads a small image.
#include "controllers/dfu/dfuengine.h"
#include "foundation/dfuclaims.h"
#include "fuzz_common.h"
#include "platform/usbdevices.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <deque>
#include <vector>

namespace {

// Answers the engine without a user interface or a worker thread. Target and Saved return
// references, so what the engine stores there lasts for the whole run, while Settings hands out a
// copy. Stop is never requested and Pause always lets the work go on, so a run ends through the
// engine's own logic or the device disappearing.
class Host : public DfuHost {
public:
    DfuSettings settings;
    UsbDeviceInfo target;
    UsbDeviceInfo saved;

    DfuSettings Settings() const override { return settings; }
    UsbDeviceInfo& Target() override { return target; }
    UsbDeviceInfo& Saved() override { return saved; }
    int Delay(const DfuDelay::Delay&) const override { return 1; }
    QString WorkerName() const override { return QStringLiteral("fuzz"); }
    void PrintLine(const QString&) override {}
    void SetResult(int) override {}
    void Fail(int) override {}
    void Post(long) override {}
    void SetConnected(bool) override {}
    void AddProgress(int) override {}
    bool Pause(int) override { return true; }
    bool StopRequested() const override { return false; }
};

// Reports no devices and refuses to cycle a port or remove a device, so a run has no effect on the
// USB hardware of the machine it runs on.
class NoDeviceServices : public platform::IUsbDeviceServices {
public:
    QString PortPathOfLocation(const QString&) override { return {}; }
    QStringList DeviceInstanceIds() override { return {}; }
    bool CycleHubPort(const QString&) override { return false; }
    bool RemoveDevice(const QString&) override { return false; }
};

// One device; everything it says comes from the input. Once the input is used up the device is gone,
// so every loop of the engine ends.
class FuzzUsb : public platform::IUsbBackend {
public:
    // The provider is shared with the caller, which draws the settings from it first, and must
    // outlive this object. FuzzedDataProvider takes integers from the end of the input and byte
    // strings from the front, so adding or reordering a draw changes what existing corpus inputs
    // mean.
    explicit FuzzUsb(FuzzedDataProvider& in) : in_(in) {}

    // The context, device and handle are addresses of tag members, cast to the opaque types. They
    // only serve as non-null identities and must not be dereferenced.
    int Init(platform::UsbContext** context) override
    {
        *context = reinterpret_cast<platform::UsbContext*>(&contextTag_);
        return LIBUSB_SUCCESS;
    }
    void Exit(platform::UsbContext*) override {}
    // Follows the libusb convention: the list ends in a null entry that the returned count leaves
    // out, so one device gives two entries and a count of 1.
    ssize_t GetDeviceList(platform::UsbContext*, platform::UsbDevice*** list) override
    {
        // A deque does not move its elements when it grows at the end, so lists handed out earlier
        // stay valid. FreeDeviceList releases nothing; the storage lives as long as this object.
        lists_.emplace_back();
        std::vector<platform::UsbDevice*>& l = lists_.back();
        if (Gone()) {
            l.push_back(nullptr);
            *list = l.data();
            return 0;
        }
        l.push_back(Device());
        l.push_back(nullptr);
        *list = l.data();
        return 1;
    }
    void FreeDeviceList(platform::UsbDevice**, int) override {}
    int GetDeviceDescriptor(platform::UsbDevice*, libusb_device_descriptor* d) override
    {
        if (Gone()) {
            return LIBUSB_ERROR_NO_DEVICE;
        }
        // Fields not drawn below, such as the device class, stay zero.
        std::memset(d, 0, sizeof(*d));
        d->bLength = 18;
        d->bDescriptorType = LIBUSB_DT_DEVICE;
        d->idVendor = in_.ConsumeIntegral<uint16_t>();
        d->idProduct = in_.ConsumeIntegral<uint16_t>();
        d->bcdDevice = in_.ConsumeIntegral<uint16_t>();
        d->bMaxPacketSize0 = in_.ConsumeIntegral<uint8_t>();
        // Index 0 means in USB that the device has no such string, so both cases are reached.
        d->iSerialNumber = in_.ConsumeIntegralInRange<uint8_t>(0, 3);
        d->bNumConfigurations = in_.ConsumeIntegralInRange<uint8_t>(0, 2);
        return LIBUSB_SUCCESS;
    }
    // Builds a new descriptor tree on each call and ignores the configuration index, so two reads
    // of the same configuration may differ. The vectors are filled first and the raw pointers set
    // afterwards; the tree stays in configs_ because the caller receives a pointer into it.
    int GetConfigDescriptor(platform::UsbDevice*, uint8_t, libusb_config_descriptor** config) override
    {
        if (Gone()) {
            return LIBUSB_ERROR_NO_DEVICE;
        }
        configs_.emplace_back();
        Config& c = configs_.back();
        // Fewer bytes than asked for come back when the input runs short, so the lengths set below
        // are taken from the vectors and not from the drawn number.
        c.extra = in_.ConsumeBytes<uint8_t>(in_.ConsumeIntegralInRange<size_t>(0, 24));
        const int interfaces = in_.ConsumeIntegralInRange<int>(0, 3);
        c.settings.resize(static_cast<size_t>(interfaces));
        c.interfaces.resize(static_cast<size_t>(interfaces));
        for (int i = 0; i < interfaces; ++i) {
            const int alts = in_.ConsumeIntegralInRange<int>(0, 3);
            for (int a = 0; a < alts; ++a) {
                libusb_interface_descriptor s{};
                s.bLength = 9;
                s.bDescriptorType = LIBUSB_DT_INTERFACE;
                s.bInterfaceNumber = static_cast<uint8_t>(i);
                s.bAlternateSetting = static_cast<uint8_t>(a);
                // Class 0xFE with subclass 0x01 marks a DFU interface. Two independent random
                // bytes would hit that pair once in 65536 tries, so one drawn bit forces it.
                const bool dfu = in_.ConsumeBool();
                s.bInterfaceClass = dfu ? 0xFE : in_.ConsumeIntegral<uint8_t>();
                s.bInterfaceSubClass = dfu ? 0x01 : in_.ConsumeIntegral<uint8_t>();
                // In the DFU standard 1 is the run-time protocol and 2 is DFU mode; 0 and 3 stand
                // for devices that report neither.
                s.bInterfaceProtocol = in_.ConsumeIntegralInRange<uint8_t>(0, 3);
                s.iInterface = in_.ConsumeIntegralInRange<uint8_t>(0, 3);
                c.extras.push_back(in_.ConsumeBytes<uint8_t>(in_.ConsumeIntegralInRange<size_t>(0, 24)));
                c.settings[static_cast<size_t>(i)].push_back(s);
            }
        }
        // Pointers last, once no vector moves any more.
        size_t extra = 0;
        // The extras form one flat list in the order the settings were created, so this walk must
        // use the same order. With two settings on interface 0 and one on interface 1, extras 0
        // and 1 go to the first and extra 2 to the second.
        for (int i = 0; i < interfaces; ++i) {
            for (libusb_interface_descriptor& s : c.settings[static_cast<size_t>(i)]) {
                std::vector<uint8_t>& bytes = c.extras[extra++];
                s.extra = bytes.empty() ? nullptr : bytes.data();
                s.extra_length = static_cast<int>(bytes.size());
            }
            // An interface without settings gets a null pointer together with a count of 0.
            c.interfaces[static_cast<size_t>(i)].altsetting =
                c.settings[static_cast<size_t>(i)].empty() ? nullptr : c.settings[static_cast<size_t>(i)].data();
            c.interfaces[static_cast<size_t>(i)].num_altsetting = static_cast<int>(c.settings[static_cast<size_t>(i)].size());
        }
        c.descriptor.bLength = 9;
        c.descriptor.bDescriptorType = LIBUSB_DT_CONFIG;
        c.descriptor.bNumInterfaces = static_cast<uint8_t>(interfaces);
        c.descriptor.bConfigurationValue = 1;
        c.descriptor.interface = c.interfaces.empty() ? nullptr : c.interfaces.data();
        c.descriptor.extra = c.extra.empty() ? nullptr : c.extra.data();
        c.descriptor.extra_length = static_cast<int>(c.extra.size());
        *config = &c.descriptor;
        return LIBUSB_SUCCESS;
    }
    void FreeConfigDescriptor(libusb_config_descriptor*) override {}
    int Open(platform::UsbDevice*, platform::UsbDeviceHandle** handle) override
    {
        // The handle is non-null only on success, so a caller that ignores the error gets no
        // usable handle.
        const int r = Result();
        *handle = r == LIBUSB_SUCCESS ? reinterpret_cast<platform::UsbDeviceHandle*>(&handleTag_) : nullptr;
        return r;
    }
    void Close(platform::UsbDeviceHandle*) override {}
    int ClaimInterface(platform::UsbDeviceHandle*, int) override { return Result(); }
    int ReleaseInterface(platform::UsbDeviceHandle*, int) override { return LIBUSB_SUCCESS; }
    int SetInterfaceAltSetting(platform::UsbDeviceHandle*, int, int) override { return Result(); }
    // Draws a result first and returns a libusb error as it is. Otherwise it returns a byte count
    // as libusb does, which may be 0 or shorter than requested for a read.
    int ControlTransfer(platform::UsbDeviceHandle*, uint8_t requestType, uint8_t, uint16_t, uint16_t,
                        unsigned char* data, uint16_t length, unsigned int) override
    {
        const int r = Result();
        if (r != LIBUSB_SUCCESS) {
            return r;
        }
        // Bit 7 of the request type gives the direction. When it is clear the host is sending, and
        // the device takes all the bytes without looking at them.
        if ((requestType & 0x80) == 0) {
            return length;
        }
        // An answer of any length up to what was asked for (a device never sends more).
        const std::vector<uint8_t> answer =
            in_.ConsumeBytes<uint8_t>(in_.ConsumeIntegralInRange<size_t>(0, length));
        // The data pointer of an empty vector may be null, which memcpy must not be given even for
        // zero bytes.
        if (!answer.empty()) {
            std::memcpy(data, answer.data(), answer.size());
        }
        return static_cast<int>(answer.size());
    }
    int ResetDevice(platform::UsbDeviceHandle*) override { return Result(); }
    platform::UsbDevice* RefDevice(platform::UsbDevice* device) override { return device; }
    void UnrefDevice(platform::UsbDevice*) override {}
    uint8_t GetBusNumber(platform::UsbDevice*) override { return 1; }
    uint8_t GetDeviceAddress(platform::UsbDevice*) override { return 2; }
    int GetPortNumbers(platform::UsbDevice*, uint8_t* ports, int length) override
    {
        const std::vector<uint8_t> p = in_.ConsumeBytes<uint8_t>(in_.ConsumeIntegralInRange<size_t>(0, 3));
        // Never writes more than the caller's array holds, even if more port numbers were drawn.
        const int n = std::min(length, static_cast<int>(p.size()));
        std::memcpy(ports, p.data(), static_cast<size_t>(n));
        return n;
    }
    const char* ErrorName(int) override { return "LIBUSB_ERROR"; }

private:
    // The descriptor points into the vectors beside it, so a Config must stay where it is once
    // filled; a copy would still point at the original's data.
    struct Config {
        libusb_config_descriptor descriptor{};
        std::vector<uint8_t> extra;
        std::vector<libusb_interface> interfaces;
        std::vector<std::vector<libusb_interface_descriptor>> settings;
        std::vector<std::vector<uint8_t>> extras;
    };

    // Nothing refills the input, so once this is true it stays true for the rest of the run.
    bool Gone() const { return in_.remaining_bytes() == 0; }
    // Mostly success; one byte in eight picks a libusb error.
    int Result()
    {
        // Checked before drawing, because an exhausted provider yields 0, which would select
        // LIBUSB_ERROR_IO below instead of a missing device.
        if (Gone()) {
            return LIBUSB_ERROR_NO_DEVICE;
        }
        const uint8_t pick = in_.ConsumeIntegral<uint8_t>();
        // The low three bits decide on failure and the next three choose the error. 0x11 has low
        // bits set and succeeds; 0x10 has none, and 0x10 >> 3 is 2, which gives
        // LIBUSB_ERROR_TIMEOUT.
        if ((pick & 7) != 0) {
            return LIBUSB_SUCCESS;
        }
        static const int errors[] = {LIBUSB_ERROR_IO, LIBUSB_ERROR_PIPE, LIBUSB_ERROR_TIMEOUT,
                                     LIBUSB_ERROR_NO_DEVICE, LIBUSB_ERROR_NOT_FOUND, LIBUSB_ERROR_BUSY,
                                     LIBUSB_ERROR_OVERFLOW, LIBUSB_ERROR_OTHER};
        return errors[(pick >> 3) & 7];
    }
    // The same address each time, so the engine sees one and the same device in every list;
    // references are not counted.
    platform::UsbDevice* Device() { return reinterpret_cast<platform::UsbDevice*>(&deviceTag_); }

    FuzzedDataProvider& in_;
    int contextTag_ = 0;
    int deviceTag_ = 0;
    int handleTag_ = 0;
    std::deque<std::vector<platform::UsbDevice*>> lists_;
    std::deque<Config> configs_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Init();
    // Static because the registered pointer stays in place after this call returns.
    static NoDeviceServices services;
    platform::SetUsbDeviceServices(&services);
    // One process runs many inputs, so claims left by an earlier one are dropped; otherwise a
    // result would depend on what ran before.
    ClearDfuDeviceClaims();
    FuzzedDataProvider in(data, size);
    Host host;
    host.settings.chipType = in.PickValueInArray({10, 20, 36});
    host.settings.dfuMode = in.ConsumeIntegralInRange<int>(0, 1);
    host.settings.cmdLine = in.ConsumeBool();
    host.settings.autoBurn = false;
    FuzzUsb usb(in);
    // Declared after usb and before the engine's block, so the engine is destroyed first, then the
    // backend is uninstalled, and only then does the fake device go away.
    platform::ScopedUsbBackend installed(&usb);
    {
        DfuEngine engine(host);
        // Each step relies on the one before it, and the chain stops at the first that fails. Many
        // inputs end here, which exercises the engine's error paths.
        if (engine.StartContext() == 0 && engine.ProbeDfuDevices() == 0 && engine.InterfaceCount() > 0 &&
            engine.OpenDfuCapableDevice() == 0 && engine.HasOpenDevice()) {
            // An open device must leave a positive block size, whatever its functional descriptor
            // said or if it had none.
            fuzzsupport::Require(engine.transferSize > 0);
            const QByteArray frame = QByteArray::fromHex("c8d7e6f5d22d0c00000000");
            engine.SendFrame(reinterpret_cast<const uint8_t*>(frame.constData()), frame.size(), false, 50);
            // Written once per process, when an input first gets this far; later inputs reuse the
            // file, which saves a disk write on each run.
            static const QString image = [] {
                const QByteArray bytes(5000, '\x5a');
                return fuzzsupport::WriteInput(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                               static_cast<size_t>(bytes.size()), QStringLiteral("dfu.bin"));
            }();
            if (engine.Loader().LoadFirmware(image, 0, 0) == 0) {
                DfuDownloadJob job;
                job.path = image;
                // Must equal the number of bytes written to the file above.
                job.length = 5000;
                engine.DownloadDfuImage(job);
            }
        }
        // Also reached when the chain stopped early, so both calls are exercised with no device
        // open or no context started.
        engine.CloseDevice();
        engine.Release();
    }
    return 0;
}
