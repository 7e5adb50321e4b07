#pragma once
// String constants shared by every source file: settings groups and keys, port names, result banner.
// Each file holds its own copy (internal linkage); nothing may rely on them being one object.
#include <QObject>
#include <QString>

namespace {
const QString NEW_LINE = QStringLiteral("\n");
const QString SET_RESULT = QStringLiteral("Set result ");
const QString SEPARATOR_LINE = QString(54, QLatin1Char('='));
const QString HEX_PREFIX = QStringLiteral("0x");
const QString SERIAL_COMM_KEY = QStringLiteral("Hardware\\DeviceMap\\SerialComm");
const QString COM_INDEX = QStringLiteral("COM_INDEX");
const QString COM_DEVICE_PATH = QStringLiteral("\\\\.\\COM%1");
const QString COM_DCB_FORMAT = QStringLiteral("baud=%d parity=%c data=%d");
const QString COM_CONFIG = QStringLiteral("com_config");
const QString IP_CONFIG = QStringLiteral("ip_config");
const QString FILE_CONFIG = QStringLiteral("file_config");
const QString FILE_CHECK = QStringLiteral("FILE_CHECK");
const QString FILE_PATH = QStringLiteral("FILE_PATH");
const QString FILE_NAME = QStringLiteral("FILE_NAME");
const QString FILE_INDEX = QStringLiteral("FILE_INDEX");
const QString FILE_SIZE = QStringLiteral("FILE_SIZE");
const QString BURN_ADDR = QStringLiteral("BURN_ADDR");
const QString BURN_SIZE = QStringLiteral("BURN_SIZE");
const QString FILE_TYPE = QStringLiteral("FILE_TYPE");
const QString DLG_CONFIG = QStringLiteral("dlg_config");
const QString SETTING_CONFIG = QStringLiteral("setting_config");
const QString BAUD = QStringLiteral("BAUD");
const QString DATABIT = QStringLiteral("DATABIT");
const QString STOPBIT = QStringLiteral("STOPBIT");
const QString PARITY = QStringLiteral("PARITY");
const QString FLOWCTRL = QStringLiteral("FLOWCTRL");
const QString COM = QStringLiteral("COM");
const QString IP_INFO = QStringLiteral("IP_INFO");
const QString EFUSE_CONFIG = QStringLiteral("EFUSE_CONFIG");
const QString EFUSE_NAME = QStringLiteral("efuse_name");
const QString EFUSE_START_BIT = QStringLiteral("efuse_start_bit");
const QString EFUSE_BIT_WIDTH = QStringLiteral("efuse_bit_width");
const QString JLINK_GROUP = QStringLiteral("JLink/");
const QString JLINK_PATH = QStringLiteral("JLinkPath/path");
// Written out rather than joined from JLINK_GROUP so no static-initialisation order is involved.
const QString JLINK_DEVICE = QStringLiteral("JLink/Device");
const QString JLINK_IF = QStringLiteral("JLink/If");
const QString JLINK_SPEED = QStringLiteral("JLink/Speed");
// Translated before any translator exists, so it always reads in English.
const QString PRODUCT_NAME = QObject::tr("Embervox");
const QString USB_CONFIG = QStringLiteral("usb_config");
const QString TOTAL_NUM = QStringLiteral("TOTAL_NUM");
const QString NUM_PER_LINE = QStringLiteral("NUM_PER_LINE");
const QString CHIP_TYPE = QStringLiteral("CHIP_TYPE");
const QString ERASE_MODE = QStringLiteral("ERASE_MODE");
const QString DFU_MODE = QStringLiteral("DFU_MODE");
const QString USB_PORT = QStringLiteral("USB_PORT");
const QString VID = QStringLiteral("VID");
const QString PID = QStringLiteral("PID");
}  // namespace
