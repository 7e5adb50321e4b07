#pragma once
// What a network boot run needs besides the firmware file, for the command line: the options carry
// no addresses, so the run takes what the window would hand over from the chip's settings folder.
//
//   config.ini   [NETBOOT]    SERVER_IP   the host address the board fetches its images from
//                             BOARD_IP, NETMASK, GATEWAY   the board's; missing ones follow the
//                                         window's defaults for SERVER_IP
//                             LINK_TYPE   "Serial" (default) or "USB"
//                             EMPTY_FLASH 1: the board has no U-Boot in flash, boot it from files
//                             ERASE_MASK  the areas of EraseConfig.xml to erase (hex with 0x, or decimal)
//                [USB_CONFIG] VID, PID    hexadecimal, as the window stores them (-vid:/-pid: win)
//   EraseConfig.xml           the erasable areas, as the window's erase dialog reads them
#include "foundation/records.h"

#include <QString>
#include <QVector>

#include <cstdint>

struct NetworkBootSettings {
    QString serverIp;
    IpConfigInfo board;
    QString linkType = QStringLiteral("Serial");
    bool emptyFlash = false;
    uint32_t eraseMask = 0;
    QVector<EraseConfig> eraseAreas;
    int vid = 0;
    int pid = 0;
};

// Reads the settings of the chip whose settings folder is `chipFolder`.
NetworkBootSettings ReadNetworkBootSettings(const QString& chipFolder);
