#pragma once
// The upgrade's DIAG command ids (little-endian on the wire: 0x0502 travels as 02 05).
#include <cstdint>

namespace SleOta {

constexpr uint16_t kStart = 0x0502;          // to the board: u16 1; reply: u16 type, u16 length, u32 status
constexpr uint16_t kFileInfo = 0x0102;       // to the board: u32 image size; reply: u32 status
constexpr uint16_t kTransferStart = 0x0206;  // to the board: the 20-byte transfer header
constexpr uint16_t kBlockRequest = 0x0306;   // from the board: u32 id, u32 count, count x (u32 offset, u32 length)
constexpr uint16_t kData = 0x0406;           // to the board: u32 id, u32 offset, u32 length, the bytes
constexpr uint16_t kTransferDone = 0x0506;   // from the board: u32 id, u32 result, more (12 bytes at least)
constexpr uint16_t kStatus = 0x0202;         // from the board: u32 status
constexpr uint16_t kFinish = 0x0302;         // to the board: empty
constexpr uint16_t kStop = 0x0402;           // to the board: empty

constexpr uint8_t kItemId = 1;
constexpr uint32_t kTransferIdBase = 2340;
constexpr uint32_t kTransferIdSpan = 100;
constexpr uint32_t kTransferVersion = 0x30001;
constexpr uint32_t kTransferHeaderSize = 20;
constexpr uint32_t kDataHeaderSize = 12;
constexpr uint32_t kBusyResult = 17;  // a transfer-done result that ends nothing

}  // namespace SleOta
