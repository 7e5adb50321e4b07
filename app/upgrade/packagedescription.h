#pragma once
// The package description file that lies beside every upgrade image ("fw.bin" -> "fw.ini"): KEY=value
// lines naming the package, its product and its partitions, protected by a CRC-32 self-check
// (INI_CRC_SUM over the file's first bytes up to 12 bytes past the FIRMWARE_CRC_SUM line).
#include "app/upgrade/upgradestate.h"

#include <QByteArray>

namespace UpgradeDlgClass {

enum PackageDescriptionResult {
    kDescriptionOk = 0,
    kDescriptionNoPath = 1,
    kDescriptionCannotOpen = 2,
    kDescriptionMalformed = 6,   // read error, missing, empty or misplaced field, or no covered text
    kDescriptionBadCrc = 9,      // the self-check does not match
    kDescriptionPathTooLong = 11,
};

constexpr int kCoveredTextCapacity = 2049;
constexpr int kDescriptionPieceSize = 511;

// The description path of an image: a dot among the last four bytes drops those four, then ".ini".
// Returns 0, 1 for an empty path, or 11 when the result would exceed 2048 bytes (out left empty).
int MakeIniPath(const QByteArray& imagePath, QByteArray& descriptionPath);

// Removes a final CR LF, or else a final LF; a lone final CR stays.
void TrimLineEnd(QByteArray& line);

// Reads and self-checks the description into the job's package id, product id and partition table
// (which are cleared first and keep what was read even when the result is not 0). Never shows anything.
int ParsePackageIni(const QByteArray& descriptionPath, UpgradeJob& job);

}  // namespace UpgradeDlgClass
