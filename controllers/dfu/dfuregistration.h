#pragma once
// Registers the USB DFU family (chip types 10, 14, 20, 35, 36, 37 and the default family's DFU
// transport, 100) with the controller factory.
namespace BurnCtrlDfuClass {

void RegisterDfuFamily();

}  // namespace BurnCtrlDfuClass
