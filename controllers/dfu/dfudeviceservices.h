#pragma once
// The USB device services a DFU burn uses, over the platform's (platform/usbdevices.h): the port path
// of a station's location, the hub-port power cycle after a detach, removing the board's device
// instance after the burn, and the chip id the summary prints from the USB serial number. Device
// strings are only compared and printed here, never made into paths.
#include "foundation/records.h"

#include <QString>
#include <QStringList>

// The port path ("USB(a)USB(b)...") of the location; empty when it names none.
QString GetAllUSBInstanceId(const QString& location);
// The first present instance id that contains the target's vendor and product id (upper-case
// hexadecimal without leading zeros) and its device path id (the serial number); empty when none.
QString FindUsbInstanceId(const UsbDeviceInfo& target, const QStringList& instanceIds);
// Power-cycles the hub port of the target's device. False when it is not found or cannot be cycled.
bool CycleHubPort(const UsbDeviceInfo& target);
// Removes the instance "USB\VID_vvvv&PID_pppp\serial" of the board that was burnt; only logged.
void UninstallDFUDev(const UsbDeviceInfo& target, const QString& claimedSerial);
// A 16-character serial becomes the chip id: its pairs swapped, bit 3 of the first byte cleared and
// the last byte cut to five bits. Any other serial is returned as it is.
QString SerialNameToDieID(const QString& serial);
