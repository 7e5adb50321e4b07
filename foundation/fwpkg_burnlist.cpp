/*
 * Reads an XML burn list as a stream and turns its image elements into BinFileInfo records placed
 * at the front of the caller's list.
 */
#include "foundation/fwpkg_burnlist.h"

#include "foundation/globalhelpers.h"

#include <QDir>
#include <QFile>
#include <QXmlStreamReader>

namespace {
const QString kSelectFileAttr = QStringLiteral("SelectFile");
const QString kFileSizeAttr = QStringLiteral("FileSize");
const QString kStartAttr = QStringLiteral("Start");
}  // namespace

void ReadBurnFileXml(const QString& path, QVector<BinFileInfo>& images)
{
    QFile file(QDir::cleanPath(path));
    // A file that cannot be opened leaves the list as it was, with no error reported.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return;
    }
    QXmlStreamReader xml(&file);
    int inserted = 0;
    // Malformed XML ends the loop too, and images inserted before the error stay in the list.
    while (!xml.atEnd() && !xml.hasError()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        BinFileInfo info;
        info.fileIndex = QStringLiteral("0");
        info.fileType = 1;
        bool selected = false;
        // Attributes may come in any order, so the record is filled first and judged after the
        // loop.
        for (const QXmlStreamAttribute& attr : xml.attributes()) {
            const QString value = attr.value().toString();
            if (attr.name() == kSelectFileAttr) {
                info.filePath = value;
                selected = true;
            } else if (attr.name() == kFileSizeAttr) {
                info.fileSize = QString::number(StrToLongLong(value));
                info.burnSize = info.fileSize;
            } else if (attr.name() == kStartAttr) {
                info.burnAddr = value;
            }
        }
        if (selected) {
            // The growing index keeps document order: A and B read into a list holding X give A,
            // B, X.
            images.insert(inserted++, info);
        }
    }
}
