/*
 * Opens the multi-station window the way the USB DFU window does, on settings made for the line.
 * The constructor installs process-wide hooks (the prompt, the DFU controller creator, the
 * window's registration), and the destructor removes them once the windows are closed. WriteChip
 * comes before OpenWindow, and OpenWindowAgain reuses the opener that OpenWindow left.
 */
#include "dfu_line_window.h"

#include "line_usb.h"

#include "controllers/dfu/burnctrldfu.h"
#include "engine/burnctrlfactory.h"
#include "foundation/chiptype.h"
#include "foundation/dfuclaims.h"
#include "multiburn/multiburnregistration.h"
#include "multiburn/multipleburndlg.h"
#include "windows/dfu/burndlgdfu.h"

#include <QLineEdit>
#include <QPushButton>

namespace dfuline {

using BurnDlg::MultipleBurnDlg;

const usbrows::Package& DfuLinePackage()
{
    static const usbrows::Package package{
        "line.fwpkg",
        {13, 71, 257},
        {{"loader.bin", 0, 0, 3000}, {"app.bin", 1, 0x10000, 20000}, {"data.bin", 1, 0x30000, 4096}}};
    return package;
}

class DfuWindowLine::Opener : public BurnDlg::BurnDlgDfu {
public:
    explicit Opener(int chip) : BurnDlgDfu(chip) {}
    // The cast gives null both for no window and for one of another class; OpenWindow hands that
    // null on.
    MultipleBurnDlg* Multiple() const { return qobject_cast<MultipleBurnDlg*>(multipleBurnDlg.data()); }
};

DfuWindowLine::DfuWindowLine(int goneAfterMs, int slowReenumerationMs)
{
    ClearDfuDeviceClaims();
    platform::SetPrompt(&prompts);
    // Both times are captured by value, because the creator runs after this constructor has
    // returned.
    BurnCtrlFactory::RegisterCreator(ControllerKind::Dfu, [goneAfterMs, slowReenumerationMs](int chip) -> BurnCtrl* {
        auto* ctrl = new BurnCtrlDfuClass::BurnCtrlDfu(chip, nullptr);
        ctrl->SetTimeoutTable(usbrows::DfuTimeouts(10, goneAfterMs, slowReenumerationMs));
        return ctrl;
    });
    BurnDlg::RegisterMultipleBurnDlg();
}

DfuWindowLine::~DfuWindowLine()
{
    CloseWindow();
    BurnDlg::RegisterMultipleBurnDlgCreator(nullptr);
    BurnCtrlFactory::RegisterCreator(ControllerKind::Dfu, nullptr);
    // The prompt is a member, so the global pointer to it is cleared before the member is
    // destroyed.
    platform::SetPrompt(nullptr);
}

void DfuWindowLine::CloseWindow()
{
    opener.reset();
}

void DfuWindowLine::WriteChip(int chip, int stations)
{
    app.writeFile(QStringLiteral("configure/config_all_chip_type.ini"),
                  "[ZOQCHIPTYPECONFIG]\nTRANSLATE=0\nCONFIG_ID_NUM=1\nCONFIG_ID1=" + QByteArray::number(chip)
                      + "\nCHIP_NAME1=dfu" + QByteArray::number(chip) + "\nBAUND_RATE1=115200\n");
    app.writeFile(QStringLiteral("configure/config_chip_type.ini"),
                  "[ChipType]\nCurrentChipTypeId=" + QByteArray::number(chip) + "\n");
    QByteArray locations = "[USB_LOCATION_CONFIG]\n";
    for (int k = 0; k < stations; ++k) {
        locations += "LOCATION" + QByteArray::number(k + 1) + "=" + UsbLine::Location(k).toLatin1() + "\n";
    }
    app.writeFile(QStringLiteral("configure/config_dfu/config.ini"), locations);
    // Loaded only after the files are written, so that the tables follow this chip.
    LoadChipTypeTable();
    LoadCurrentChipType();
}

MultipleBurnDlg* DfuWindowLine::OpenWindow(int chip, int stations, const QString& package)
{
    // On a second call the new opener is built before the assignment destroys the old one.
    opener = std::make_unique<Opener>(chip);
    opener->LoadBurnFileToTable(package);
    usbrows::Child<QLineEdit>(*opener, "leVid")->setText(QStringLiteral("FFF0"));
    usbrows::Child<QLineEdit>(*opener, "lePid")->setText(QStringLiteral("0001"));
    opener->Controller()->SetBurnNum(stations);
    opener->Controller()->SetOneLineNum(4);
    usbrows::Child<QPushButton>(*opener, "btnMultipleBurn")->click();
    return opener->Multiple();
}

MultipleBurnDlg* DfuWindowLine::OpenWindowAgain()
{
    // Needs a live opener: after CloseWindow, OpenWindow must come first.
    usbrows::Child<QPushButton>(*opener, "btnMultipleBurn")->click();
    return opener->Multiple();
}

}  // namespace dfuline
