#pragma once
// The HID device list: path -> ids, top-level usage and product name of every present HID interface.
#include "foundation/records.h"
#include "platform/hid.h"

#include <QMap>
#include <QString>
#include <QVector>

using HidDeviceMap = QMap<QString, UsbDeviceInfo>;

// Adds (or replaces) one entry per present interface; entries of devices that have gone stay.
// Returns an empty text on success, otherwise the text to show.
QString EnumerateHidDevices(HidDeviceMap& devices);
// The same with the error text as an output argument.
void EnumerateHidDevices(QString& error, HidDeviceMap& devices);
// Fills the map from listed interfaces: interfaces that could not be opened, or whose collection data
// could not be read, are left out; failed single queries leave their fields at 0 or empty.
void ReadHidDeviceInfo(HidDeviceMap& devices, const QVector<platform::HidInterfaceInfo>& interfaces);
