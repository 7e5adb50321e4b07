/*
 * Collects the network boot settings from a chip folder's config.ini and EraseConfig.xml.
 * PrepareUlvoBurn hands them to the controller, with USB ids from the command line taking
 * precedence.
 */
#include "app/netbootsettings.h"

#include "controllers/ulvo/ulvorules.h"
#include "foundation/globalhelpers.h"
#include "mainwindow/eraseareaxml.h"
#include "platform/appdir.h"

#include <QSettings>

NetworkBootSettings ReadNetworkBootSettings(const QString& chipFolder)
{
    NetworkBootSettings settings;
    QSettings ini(platform::JoinPath(chipFolder, QStringLiteral("config.ini")), QSettings::IniFormat);
    settings.serverIp = ini.value(QStringLiteral("NETBOOT/SERVER_IP")).toString().trimmed();
    // The server address must be read first, as the board's defaults are derived from it. A
    // default replaces only a missing key; one that is present but empty stays empty.
    const IpConfigInfo defaults = ulvo::DefaultBoardConfig(settings.serverIp);
    settings.board.ip = ini.value(QStringLiteral("NETBOOT/BOARD_IP"), defaults.ip).toString().trimmed();
    settings.board.netmask = ini.value(QStringLiteral("NETBOOT/NETMASK"), defaults.netmask).toString().trimmed();
    settings.board.gateway = ini.value(QStringLiteral("NETBOOT/GATEWAY"), defaults.gateway).toString().trimmed();
    settings.linkType = ini.value(QStringLiteral("NETBOOT/LINK_TYPE"), settings.linkType).toString().trimmed();
    settings.emptyFlash = ini.value(QStringLiteral("NETBOOT/EMPTY_FLASH"), 0).toInt() != 0;
    settings.eraseMask = StrToUInt(ini.value(QStringLiteral("NETBOOT/ERASE_MASK")).toString().trimmed());
    // Read as hex with or without "0x": "0010" gives 16. A missing or malformed id gives 0.
    settings.vid = static_cast<int>(ini.value(QStringLiteral("USB_CONFIG/VID")).toString().trimmed().toUInt(nullptr, 16));
    settings.pid = static_cast<int>(ini.value(QStringLiteral("USB_CONFIG/PID")).toString().trimmed().toUInt(nullptr, 16));
    settings.eraseAreas = LoadEraseConfigXml(platform::JoinPath(chipFolder, QStringLiteral("EraseConfig.xml")));
    return settings;
}
