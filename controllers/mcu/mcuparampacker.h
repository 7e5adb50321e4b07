#pragma once
// The image of an MCU parameter or information area: the fields of a parameter list laid end to end
// in list order, each `bitWidth` bits wide, least significant bit first. Stream bit k is bit (k mod 8)
// of byte (k div 8); field bit i is bit (i mod 32) of the entry's value. The same bytes are what the
// parameter dialog saves, what the controller programs and what a read of the area returns.
#include "engine/mcurecords.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace McuParamArea {

// Sum of the entries' widths; a negative width counts as 0.
int TotalBits(const QList<ParameterInfo>& entries);

// Bytes of an image of `totalBits` bits.
int ImageSize(int totalBits);

// The packed image: ImageSize(totalBits) bytes, all zero but for the fields. Field bits at or beyond
// `totalBits` are dropped (never written past the image); the spare high bits of the last byte stay 0.
// A negative `totalBits` gives an empty image.
QByteArray Pack(const QList<ParameterInfo>& entries, int totalBits);

// Decodes `data` into the entries' values, in list order from bit 0, reading the stream as Pack lays
// it out; the bytes need not fill whole 32-bit words, so fields in a last, partial word are decoded
// too. An entry is decoded only when its whole field lies within the bytes received; later entries
// keep their values. Surplus data beyond the fields is ignored. With `alsoReadValue` each decoded
// value is copied to `readValue` as well. Returns how many entries, from the first, were decoded.
int Decode(const QByteArray& data, QList<ParameterInfo>& entries, bool alsoReadValue);

// Writes the image through a temporary file renamed over `path` once complete, so a failed write
// leaves an earlier file whole. False, with the reason in `error`, when it cannot be written.
bool WriteImageFile(const QString& path, const QByteArray& image, QString* error = nullptr);

}  // namespace McuParamArea
