#pragma once
// A real firmware package for fixtures that list its images themselves, written by the format tests'
// own encoder (not the product's writer): the program checks a package against its entry table as a
// burn begins, so a fixture's rows must be where the table says.
#include "foundation/data-tools/fwpkg_encoder.h"
#include "foundation/records.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QMap>
#include <QString>
#include <QVector>

#include <cstdint>

namespace testsupport {

struct TestPackageEntry {
    QString name;
    int type = 1;
    uint32_t address = 0;
    QByteArray bytes;
    uint32_t burnSize = 0;  // 0: the image's size
};

// Writes `entries` as a package to `path` (false when it cannot); `rows` receives the burn list of its
// images as the package reader lists them: the file, the name, "0x" and the offset of the image's
// bytes in the file, its size (decimal, also as burn size unless the entry gives one), "0x" and the
// address, and the type.
inline bool WriteTestPackage(const QString& path, const QList<TestPackageEntry>& entries, QMap<int, BinFileInfo>& rows)
{
    QVector<fwfixtures::RefEntry> refs;
    for (const TestPackageEntry& entry : entries) {
        fwfixtures::RefEntry ref;
        ref.name = entry.name.toUtf8();
        ref.data = entry.bytes;
        ref.burnAddr = entry.address;
        ref.burnSize = entry.burnSize != 0 ? entry.burnSize : static_cast<uint32_t>(entry.bytes.size());
        ref.type = static_cast<uint32_t>(entry.type);
        refs.append(ref);
    }
    // Version 1: a 12-byte header, 52 bytes per entry, each image followed by 16 zero bytes.
    rows.clear();
    qint64 at = 12 + 52 * static_cast<qint64>(entries.size());
    for (const TestPackageEntry& entry : entries) {
        BinFileInfo row;
        row.filePath = path;
        row.fileName = entry.name;
        row.fileIndex = QStringLiteral("0x") + QString::number(at, 16);
        row.fileSize = QString::number(entry.bytes.size());
        row.burnAddr = QStringLiteral("0x") + QString::number(entry.address, 16);
        row.burnSize = entry.burnSize != 0 ? QString::number(entry.burnSize) : row.fileSize;
        row.fileType = entry.type;
        rows.insert(rows.size(), row);
        at += entry.bytes.size() + 16;
    }
    QFile out(path);
    const QByteArray bytes = fwfixtures::EncodePackage(false, refs);
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(bytes) == bytes.size();
}

}  // namespace testsupport
