#pragma once
// Intel HEX input: placing the data records of a HEX file into a flat image, and counting its data bytes.
#include <QByteArray>
#include <QString>

class QIODevice;

// Reads the records of an open HEX file line by line into `image`, whose size and fill the caller
// chooses; offsets count from the address of the first data record (`startAddress`). On success
// `length` is the highest stored end offset and `startAddress` the first data record's address (-1
// and 0 when the file has no data record). Both outputs are written only on success.
//
// Fails on a line that does not start with ':', a truncated record, a record type above 5, a type 2
// record with a non-zero segment, a checksum mismatch (when checkChecksums is non-zero), and on any
// data byte that falls outside the image (before the first record's address or past its end), so a
// partly placed image is never taken for a complete one. `error`, when given, tells why.
bool ReadIntelHex(QIODevice& file, QByteArray& image, qint64& length, int checkChecksums,
                  qint64& startAddress, QString* error = nullptr);

// Whether a path names an Intel HEX file: its file name holds ".hex" in any case ("fw.hex",
// "image.HEX.bin"). A folder's name does not count: "x.hexes/fw.bin" is a binary image.
bool NamedAsHexFile(const QString& path);

// The decimal count of data bytes in the file ("0" when it cannot be opened): the byte counts of the
// lines of more than 9 characters whose type field reads 0.
QString GetHexDataSize(const QString& path);
