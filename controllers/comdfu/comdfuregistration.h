#pragma once
// Registers the COM-then-DFU family (chip types 41 and 42) with the controller factory.
namespace BurnCtrlComDfuClass {

void RegisterComDfuFamily();

}  // namespace BurnCtrlComDfuClass
