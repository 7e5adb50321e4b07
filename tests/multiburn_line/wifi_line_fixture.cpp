/*
 * Builds a small firmware package and opens the multi-station window on it, for tests that then
 * plug boards in and out. SetUp writes the package and registers a creator that hands out Wi-Fi
 * controllers with short delays. OpenWindow then loads that package through the Wi-Fi window,
 * passes on the station settings and opens the multi-station window. The flash checks compare a
 * board's flash with the image bytes kept by SetUp, which rely on sharing the order of the parts
 * table.
 */
#include "wifi_line_fixture.h"

#include "controllers/wifi/wifiburnctrl.h"
#include "controllers/wifi/wifidelays.h"
#include "engine/burnctrlfactory.h"
#include "foundation/chiptype.h"
#include "multiburn/multiburnregistration.h"

#include <QCryptographicHash>
#include <QPushButton>

namespace wifiline {
namespace {

// The stations' presence probe: a short pause between probes, a generous wait for each answer.
constexpr int kProbePauseMs = 50;
constexpr int kProbeWaitMs = 1500;
// The product's: the Wi-Fi window's saved configuration holds these.
constexpr int kProductProbePauseMs = 100;
constexpr int kProductProbeWaitMs = 200;
// The images here are erased at once; a loaded machine under the sanitizer still answers well within.
constexpr int kEraseWaitMs = 10000;

// The loader must stay first: the flash checks start at index 1 and use one index for both an
// image and its part.
const QVector<wifitest::PackagePart> kParts = {
    {"loader.bin", 0x0, 6144, 0},
    {"app.bin", 0x10000, 24576, 1},
    {"nv.bin", 0x80000, 4096, 1},
};

}  // namespace

class WifiLineFixture::Opener : public wifitest::Window {
public:
    Opener() : Window(3) {}
    ::BurnDlg::MultipleBurnDlg* Multiple() const
    {
        return qobject_cast<::BurnDlg::MultipleBurnDlg*>(multipleBurnDlg.data());
    }
};

// Constructor and destructor are defined here because the unique_ptr member needs Opener complete,
// and the header only declares it.
WifiLineFixture::WifiLineFixture() = default;
WifiLineFixture::~WifiLineFixture() = default;

void WifiLineFixture::SetUp()
{
    // Saved before the first assertion: TearDown runs even when SetUp fails, and would otherwise
    // restore 0.
    savedStepTimeout = g_normalStepTimeoutMs;
    g_normalStepTimeoutMs = kStepTimeoutMs;
    package = app.path() + QStringLiteral("/files/line.fwpkg");
    const wifitest::TestPackage built = wifitest::BuildPackage(app, kParts, kPackageSeed, package);
    ASSERT_TRUE(built.built);
    images = built.images;
    names = built.names;
    // The flags are read each time a controller is created, not when the creator is registered.
    BurnCtrlFactory::RegisterCreator(ControllerKind::Wifi, [this](int chip) {
        auto* ctrl = new WifiBurnCtrl(chip);
        TimeoutTable delays = ctrl->GetTimeoutTable();
        if (!productProbe) {
            delays.timerStopPauseMs = 1;
        }
        delays.resetAfterSuccessDelayMs = 10;
        // A board that never answers its burn command is given up after this wait for its erase.
        delays.eraseMs = kEraseWaitMs;
        for (const WifiDelay::Delay& d : {WifiDelay::kStartAfterConnect, WifiDelay::kEndReplySettle,
                                          WifiDelay::kBaudSwitchSettle, WifiDelay::kCommandPause,
                                          WifiDelay::kLoaderStartDelay}) {
            delays.familyDelays.insert(QString::fromLatin1(d.name), 1);
        }
        delays.familyDelays.insert(QString::fromLatin1(WifiDelay::kRefusedHandshakeLimit.name), refusedHandshakeLimitMs);
        ctrl->SetTimeoutTable(delays);
        return ctrl;
    });
    BurnDlg::RegisterMultipleBurnDlg();
}

void WifiLineFixture::TearDown()
{
    // The windows go first, while the creator and the step time-out they ran with are still in
    // place.
    opener.reset();
    BurnDlg::RegisterMultipleBurnDlgCreator(nullptr);
    g_normalStepTimeoutMs = savedStepTimeout;
}

BurnDlg::MultipleBurnDlg* WifiLineFixture::OpenWindow(int stations, bool reopen)
{
    opener = std::make_unique<Opener>();
    // Set before the click, because click() runs directly connected slots before it returns.
    prompts.fileAnswers = QStringList{package};
    opener->Child<QPushButton>("btnSelectFile")->click();
    // An EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a value.
    EXPECT_EQ(opener->Model()->rowCount(), names.size());
    opener->mainBurnCtrl->SetBurnNum(stations);
    opener->mainBurnCtrl->SetOneLineNum(4);
    opener->mainBurnCtrl->SetReopenCom(reopen);
    opener->mainBurnCtrl->SetConfirmConnectSleepTimeout(productProbe ? kProductProbePauseMs : kProbePauseMs);
    opener->mainBurnCtrl->SetConfirmConnectWaitTimeout(productProbe ? kProductProbeWaitMs : kProbeWaitMs);
    opener->Child<QPushButton>("btnMultipleBurn")->click();
    return opener->Multiple();
}

BurnDlg::MultipleBurnDlg* WifiLineFixture::OpenWindowAgain()
{
    // Needs an earlier OpenWindow, as opener is null until then.
    opener->Child<QPushButton>("btnMultipleBurn")->click();
    return opener->Multiple();
}

QStringList WifiLineFixture::FlashImageHashes() const
{
    QStringList hashes;
    for (int i = 1; i < images.size(); ++i) {
        hashes << QString::fromLatin1(QCryptographicHash::hash(images.at(i), QCryptographicHash::Sha256).toHex());
    }
    return hashes;
}

bool WifiLineFixture::HoldsFlashImages(const QByteArray& flash) const
{
    return HoldsFlashImages(flash, images);
}

const QVector<wifitest::PackagePart>& WifiLineFixture::Parts()
{
    return kParts;
}

bool WifiLineFixture::HoldsFlashImages(const QByteArray& flash, const QList<QByteArray>& images)
{
    for (int i = 1; i < images.size(); ++i) {
        const int address = static_cast<int>(kParts[i].address);
        // For nv.bin this compares the 4096 bytes from 0x80000. A flash that ends too early gives
        // a shorter mid() and so a mismatch.
        if (flash.mid(address, images.at(i).size()) != images.at(i)) {
            return false;
        }
    }
    return true;
}

}  // namespace wifiline
