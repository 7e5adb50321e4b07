#pragma once
// What the network boot family does with each image type of a burn list, the chip codes it tells the
// burn library, and the checks its settings pass before anything reaches the board's U-Boot console.
// Pure rules, no I/O.
#include "foundation/burnlistcheck.h"
#include "foundation/records.h"

#include <QMap>
#include <QString>

#include <cstdint>

namespace ulvo {

// The burn library's chip code of a chip type (22 to 27); 0x30005 for any other.
int ChipCodeFor(int chipType);

// Types 40 to 44 boot U-Boot from files and are never written as partitions.
bool IsBootEntry(int fileType);
// The partition code a partition image is written with: 45 -> 0, 46 -> 1, 47 -> 2, 48/49 -> 3,
// 50/51 -> 4, any other -> 0.
int PartitionCodeOf(int fileType);

// The boot entries of a burn list: the first entry (in key order) of each role; null when none.
struct BootEntries {
    const BinFileInfo* bootSpec = nullptr;    // 41 or 44
    const BinFileInfo* firstFile = nullptr;   // 42 or 43
    const BinFileInfo* secondFile = nullptr;  // 40
};
BootEntries FindBootEntries(const QMap<int, BinFileInfo>& list);

// A BURN_ADDR text read as hexadecimal, with or without "0x" ("10000" and "0x10000" are 0x10000).
// False when it is empty, not hexadecimal or above 32 bits.
bool ParseBurnAddress(const QString& text, uint32_t& address);

// What the board does with an image: a partition image's download erases the whole 4 KiB sectors its
// bytes cover at its burn address, then writes them there. Boot entries only start U-Boot. An image
// whose burn address cannot be read is refused when the burn prepares its images.
ImageFlashWork FlashWorkOf(const BinFileInfo& image);

// Four decimal numbers 0-255 joined by dots, nothing else: the only form that reaches the board's
// environment, so no text can become a U-Boot command.
bool IsIpv4Address(const QString& text);
// Letters, digits, '_', '.' and '-', at least one: the only form an erase area's name goes to
// "mtd erase" in.
bool IsPlainAreaName(const QString& name);

// The board's address, netmask and gateway offered for a host address: the host's last number plus
// one (2 after 254, and also after 255), netmask 255.255.254.0, gateway the host's network with last
// number 1. Empty texts when the host address is not IPv4.
IpConfigInfo DefaultBoardConfig(const QString& hostAddress);

}  // namespace ulvo
