// The command line's route for the network boot family (chip types 22 to 27).
#include "app/cmdctrl.h"

#include "app/netbootsettings.h"
#include "engine/burnctrl.h"
#include "foundation/chiptype.h"

void CmdCtrl::PrepareUlvoBurn()
{
    LoadPackage();
    BinFileMap selected;
    SelectPackageImages(packageImages, selected);
    const NetworkBootSettings settings = ReadNetworkBootSettings(GetChipConfigDir());
    UsbDeviceInfo usb;
    usb.vid = options.vid != 0 ? options.vid : settings.vid;
    usb.pid = options.pid != 0 ? options.pid : settings.pid;
    // The same hand-over as the window's start; the controller checks every address and area name
    // before anything reaches the board.
    ctrl->SetUsbDeviceInfo(usb);
    ctrl->SetBoardIpConfig(settings.board);
    ctrl->SetServerIp(settings.serverIp);
    ctrl->SetConnectType(settings.linkType);
    ctrl->SetEraseConfig(settings.eraseMask, settings.eraseAreas);
    // The family hands files to the library: it refuses an encrypted package rather than write its
    // decrypted images to disk.
    ctrl->SetUseMemoryImage(encryptedPackage);
    ctrl->SetCancelFlag(0);
    ctrl->BuildBurnCmdList(selected);
    ctrl->SetEmptyFlash(settings.emptyFlash);
}
