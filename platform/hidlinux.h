#pragma once
// The system's HID service on Linux: hidapi lists the interfaces, the hidraw node carries the reports.
#include "platform/hid.h"

namespace platform {

class LinuxHidBackend : public IHidBackend {
public:
    HidListError List(QVector<HidInterfaceInfo>& out) override;
    std::unique_ptr<IHidDevice> Open(const QByteArray& path, bool readWrite) override;
};

}  // namespace platform
