#pragma once
// Start-up registration of the serial library family's window (chip types 6, 9 and 11).
namespace seriallib {

// Puts the window's creator into the window factory; the family's controller must be registered for
// the window to open (otherwise the program says the family is not in this build).
void RegisterSerialLibWindow();

}  // namespace seriallib
