#pragma once
// Registers the MCU family (chip type 28) with the controller factory.
namespace mcu {

void RegisterMcuFamily();

}  // namespace mcu
