// What the SLE dongle sends back, fed to the controller as its transport hands it over: dongle frames
// (enable, search, connect replies and search reports) and, inside remote-data frames, the board's MUX
// and DIAG frames with the upgrade's replies, while an upgrade of two small images runs.
//
// Input: byte 0 sets the block size (1..256), byte 1 bit 0 starts the upgrade first; the rest is cut
// into blocks.
#include "controllers/sle/burnctrlsle.h"
#include "fuzz_common.h"
#include "platform/appdir.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstring>

namespace {

QCoreApplication& App()
{
    static int argc = 1;
    static char name[] = "fuzz_slereceive";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

BinFileMap Images()
{
    static BinFileMap rows;
    if (rows.isEmpty()) {
        QByteArray bytes(3000, '\0');
        for (int i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<char>(i * 7);
        }
        const QString path = fuzzsupport::WriteInput(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                                     static_cast<size_t>(bytes.size()), QStringLiteral("ota.bin"));
        for (int i = 0; i < 2; ++i) {
            BinFileInfo row;
            row.filePath = path;
            row.fileName = QStringLiteral("image%1.bin").arg(i);
            row.fileIndex = QString::number(i * 1000);
            row.fileSize = QString::number(1000 + i * 1000);
            rows.insert(i, row);
        }
    }
    return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Init();
    App();
    platform::SetApplicationDir(fuzzsupport::ScratchDir());
    if (size < 2) {
        return 0;
    }
    const size_t block = static_cast<size_t>(data[0]) + 1;
    const bool upgrade = (data[1] & 1) != 0;
    data += 2;
    size -= 2;

    BurnCtrlSleClass::BurnCtrlSle ctrl;
    ctrl.SetBinFileList(Images());
    QCoreApplication::processEvents();
    if (upgrade) {
        ctrl.SlotSendMsg(BurnCtrlSleClass::BurnCtrlSle::StartUpgrade, 0, 0);
    }
    for (size_t at = 0; at < size; at += block) {
        const size_t n = std::min(block, size - at);
        auto* copy = new uint8_t[n];
        std::memcpy(copy, data + at, n);
        ctrl.SlotReadData(copy, static_cast<uint32_t>(n));
        fuzzsupport::Require(ctrl.ReceiveFill() <= BurnCtrlSleClass::BurnCtrlSle::kReceiveBufferSize);
    }
    ctrl.Shutdown();
    return 0;
}
