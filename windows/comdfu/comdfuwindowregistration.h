#pragma once
// Start-up registration of the COM-then-DFU family's window (chip types 41 and 42).
namespace BurnDlg {

// Puts the window's creator into the window factory when the family's controller is in this build
// (otherwise the program says the family is not in this build).
void RegisterComDfuWindow();

}  // namespace BurnDlg
