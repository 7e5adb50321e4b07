#pragma once
// Registers the serial library family (chip types 6, 9, 11) with the controller factory.
namespace seriallib {

void RegisterSerialLibFamily();

}  // namespace seriallib
