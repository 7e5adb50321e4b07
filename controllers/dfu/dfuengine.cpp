// The engine's lifetime: the libusb context, and giving every device, handle and list back.
#include "controllers/dfu/dfuengine.h"

DfuEngine::DfuEngine(DfuHost& host)
    : host_(host),
      hid_([this](const QString& text) { host_.PrintLine(text); },
           [this] { return host_.StopRequested(); }),
      loader_([this](const QString& text) { host_.PrintLine(text); })
{
}

DfuEngine::~DfuEngine()
{
    Release();
}

int DfuEngine::StartContext()
{
    // A context left open by an earlier connection is ended first, never leaked or shared.
    Release();
    usb_ = &platform::UsbBackend();
    const int r = Usb().Init(&context_);
    if (r != LIBUSB_SUCCESS) {
        context_ = nullptr;
    }
    return r;
}

void DfuEngine::Release()
{
    if (usb_ == nullptr) {
        return;
    }
    CloseDevice();
    FreeDfuInterfaces();
    if (context_ != nullptr) {
        Usb().Exit(context_);
        context_ = nullptr;
    }
    lookAtAddress_.clear();
}

void DfuEngine::ResetState()
{
    transferSize = 4096;
    lastUsbResult = 0;
    transaction = 0;
    claimedSerial.clear();
    claimedPortPath.clear();
    portPath.clear();
    identitySaved = false;
    leftDfuMode_ = false;
    matchVendor = -1;
    matchProduct = -1;
    status = DfuStatus();
    lost_.invalidate();
    bar_.Reset();
}

QString DfuEngine::ErrorName(int code) const
{
    const char* name = usb_ != nullptr ? Usb().ErrorName(code) : libusb_error_name(code);
    return QString::fromLatin1(name != nullptr ? name : "LIBUSB_ERROR_OTHER");
}
