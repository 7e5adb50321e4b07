#pragma once
// Fixtures of the saved-configuration tests: the window with the members these tests set, the
// expected baud-switch frame built with a CRC of the tests' own, a wait on the start offer and a
// recorder of the program's exit requests.
#include "windows_wifi/wifi_fixtures.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>

namespace configtest {

class ConfigWindow : public wifitest::Window {
public:
    using wifitest::Window::Window;
    using ::BurnDlg::WifiBurnDlg::multipleBurnActive;
    wifitest::RecordingWifiCtrl* Ctrl() const { return static_cast<wifitest::RecordingWifiCtrl*>(mainBurnCtrl); }
};

// CRC-16/XMODEM bit by bit (polynomial 0x1021, initial 0), written apart from the product's tables.
uint16_t ReferenceCrc16(const QByteArray& bytes);
// The 18-byte settings frame of the 0xDEADBEEF family with these serial bytes and its CRC.
QByteArray ExpectedFrame(uint32_t baud, uint8_t dataBits, uint8_t stopBits, uint8_t parityByte, uint8_t flowCtrl);
// The working copy of the baud-switch frame as it is now.
QByteArray WorkingFrame();
// Puts `frame` into the working copy.
void SetWorkingFrame(const QByteArray& frame);

// <configure>/config_wifi<chip>/Embervox_config.ini of the test's application folder.
QString SavedConfigPath(const wifitest::WifiAppDir& appDir, int chip);
// Waits until the window's start timer has run its offer.
bool WaitForStartOffer(wifitest::Window& window);
// Notes every exit the program asks for while it lives, instead of exiting.
class ExitRecorder {
public:
    ExitRecorder();
    ~ExitRecorder();
    ExitRecorder(const ExitRecorder&) = delete;
    ExitRecorder& operator=(const ExitRecorder&) = delete;
    QList<int> codes;
};

}  // namespace configtest
