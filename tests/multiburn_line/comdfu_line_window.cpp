/*
 * Runs the real COM-then-DFU window against simulated boards. The constructor registers creators
 * for the controllers and the multi-station window, which the window uses once a test opens it.
 * MakePlaces writes the settings file and starts the serial simulators, and OpenWindow then loads
 * a package, sets the station count and goes on into OpenWindowAgain, which clicks the button and
 * reaches the stations' controllers. The destructor takes everything down in reverse, since the
 * registrations outlive a single line.
 */
#include "comdfu_line_window.h"

#include "line_usb.h"

#include "controllers/comdfu/burnctrlcomdfu.h"
#include "controllers/dfu/dfuregistration.h"
#include "controllers/wifi/wifidelays.h"
#include "common/comdfuwaits.h"
#include "engine/burnctrlfactory.h"
#include "engine/timeouttable.h"
#include "foundation/dfuclaims.h"
#include "mainwindow/diaglogusbsetting.h"
#include "multiburn/multiburnregistration.h"
#include "multiburn/multipleburndlg.h"
#include "multiburn/multipleburndlgforone.h"

#include <QPushButton>

namespace comdfuline {
namespace {

using BurnCtrlComDfuClass::BurnCtrlComDfu;
using BurnDlg::MultipleBurnDlg;
using BurnDlg::MultipleBurnDlgForOne;

}  // namespace

const usbrows::Package& ComDfuLinePackage()
{
    // Built on the first call and kept for the whole run, so the returned reference stays valid
    // for every caller.
    static const usbrows::Package package{
        "line41.fwpkg",
        {17, 53, 241},
        {{"loader.bin", 0, 0, 3000}, {"app.bin", 1, 0x10000, 9000}, {"nv.bin", 1, 0x30000, 3000}}};
    return package;
}

class ComDfuWindowLine::Opener : public comdfuwintest::Window {
public:
    explicit Opener(int chip) : Window(chip) {}
    // Null both when no multi-station window exists and when the one there is of another class;
    // OpenWindowAgain passes that on as a failed opening.
    MultipleBurnDlg* Multiple() const { return qobject_cast<MultipleBurnDlg*>(multipleBurnDlg.data()); }
};

ComDfuWindowLine::ComDfuWindowLine(int goneAfterMs, int chip, int slowReenumerationMs, bool switchAfterLoader)
    : chip(chip), app(chip, switchAfterLoader)
{
    ClearDfuDeviceClaims();
    BurnCtrlDfuClass::RegisterDfuFamily();
    // The creator runs long after this constructor has returned, so it holds both delays by copy.
    // Its own chip parameter hides the constructor's: each controller gets the type the factory
    // asks for.
    BurnCtrlFactory::RegisterCreator(ControllerKind::ComDfu, [goneAfterMs, slowReenumerationMs](int chip) -> BurnCtrl* {
        auto* ctrl = new BurnCtrlComDfu(chip);
        TimeoutTable serialWaits = testsupport::ShortSerialStageWaits();
        // The board takes a while to switch to USB DFU mode after its serial stage's switch frame: the
        // line's serial stages keep that pause as it is.
        serialWaits.familyDelays.remove(QString::fromLatin1(WifiDelay::kSwitchDfuPause.name));
        // A board that refuses every handshake fails after 3 s of refusals (the product waits 60 s).
        serialWaits.familyDelays.insert(QString::fromLatin1(WifiDelay::kRefusedHandshakeLimit.name), 3000);
        ctrl->SerialStage()->SetTimeoutTable(serialWaits);
        // A controller may come without a DFU stage; its serial stage is taken as given.
        if (ctrl->DfuStage() != nullptr) {
            ctrl->DfuStage()->SetTimeoutTable(usbrows::DfuTimeouts(20, goneAfterMs, slowReenumerationMs));
        }
        return ctrl;
    });
    BurnDlg::RegisterMultipleBurnDlg();
}

ComDfuWindowLine::~ComDfuWindowLine()
{
    // The controllers go first, while the boards they hold still exist and the creators are still
    // registered.
    CloseWindow();
    serials.clear();
    BurnDlg::RegisterMultipleBurnDlgCreator(nullptr);
    BurnCtrlFactory::RegisterCreator(ControllerKind::ComDfu, nullptr);
    BurnCtrlFactory::RegisterCreator(ControllerKind::Dfu, nullptr);
}

void ComDfuWindowLine::CloseWindow()
{
    opener.reset();
}

QString ComDfuWindowLine::PresentFile(int place) const
{
    return app.path() + QStringLiteral("/usb-present%1").arg(place);
}

QStringList ComDfuWindowLine::PresentFiles(int stations) const
{
    QStringList files;
    for (int k = 0; k < stations; ++k) {
        files << PresentFile(k);
    }
    return files;
}

bool ComDfuWindowLine::MakePlaces(int stations)
{
    QByteArray mapping = "[USB_LOCATION_CONFIG]\n";
    for (int k = 0; k < stations; ++k) {
        // Keys count from one, places from zero: place 0 gets USB_LOCATION1 and COM_INDEX1=COM11,
        // place 1 gets USB_LOCATION2 and COM_INDEX2=COM12.
        mapping += "USB_LOCATION" + QByteArray::number(k + 1) + "=" + dfuline::UsbLine::PortPath(k).toLatin1() + "\n";
        mapping += "COM_INDEX" + QByteArray::number(k + 1) + "=COM" + QByteArray::number(kFirstCom + k) + "\n";
    }
    app.writeFile(QStringLiteral("configure/config_comdfu%1/config_setting.ini").arg(chip), mapping);
    bool ready = true;
    for (int k = 0; k < stations; ++k) {
        // Places are appended and Serial(k) looks them up by index, so call this once per line.
        // The port number must match the COM_INDEX written above.
        serials.push_back(std::make_shared<SerialPlace>(app.ComDir(), app.path(), chip, kFirstCom + k, PresentFile(k)));
        // One failed simulator makes the result false, but the loop still adds the remaining
        // places.
        ready = ready && serials.back()->IsReady();
    }
    return ready;
}

MultipleBurnDlg* ComDfuWindowLine::OpenWindow(int stations, const QString& package, bool reopen)
{
    // An opener still held is destroyed only after the new one is built; CloseWindow beforehand
    // keeps the two apart.
    opener = std::make_unique<Opener>(chip);
    opener->FireConfigTimer();
    opener->LoadBurnFileToTable(package);
    opener->TypeUsbIds();
    opener->usbSettingDlg->SetMultipleConfig(static_cast<uint32_t>(stations), 4);
    return OpenWindowAgain(reopen);
}

MultipleBurnDlg* ComDfuWindowLine::OpenWindowAgain(bool reopen)
{
    // Needs the opener from OpenWindow, so it cannot follow CloseWindow directly. The click must
    // have opened the window by the time it returns, as the next line reads it.
    opener->Child<QPushButton>("btnMultipleBurn")->click();
    MultipleBurnDlg* window = opener->Multiple();
    if (window == nullptr) {
        return nullptr;
    }
    // The COM-then-DFU window offers no "Reopen com everytime": it is set on the stations' controllers,
    // which hand it to their serial stage.
    for (MultipleBurnDlgForOne* station : window->Stations()) {
        if (station->Controller() != nullptr) {
            station->Controller()->SetReopenCom(reopen);
        }
    }
    return window;
}

}  // namespace comdfuline
