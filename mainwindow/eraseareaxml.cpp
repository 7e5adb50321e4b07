/*
 * Parses the whole file into a DOM tree and flattens the children of its STRUCT elements into one
 * list, which no longer tells the groups apart.
 */
#include "mainwindow/eraseareaxml.h"

#include <QDomDocument>
#include <QDomElement>
#include <QDomNodeList>
#include <QFile>

QVector<EraseConfig> LoadEraseConfigXml(const QString& path)
{
    QVector<EraseConfig> areas;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return areas;
    }
    QDomDocument doc(QStringLiteral("EraseConfig"));
    if (!doc.setContent(&file)) {
        return areas;
    }
    const QDomNodeList groups = doc.elementsByTagName(QStringLiteral("STRUCT"));
    for (int g = 0; g < groups.count(); ++g) {
        // A STRUCT nested in another one counts twice: as an area of the outer one and as a group
        // of its own.
        const QDomNodeList children = groups.at(g).childNodes();
        for (int c = 0; c < children.count(); ++c) {
            const QDomElement element = children.at(c).toElement();  // null for comments and text
            EraseConfig area;
            bool ok = false;
            const uint id = element.attribute(QStringLiteral("ID")).toUInt(&ok, 10);
            // "0x10" fails in base 10 and becomes 0.
            area.id = ok ? id : 0;
            area.name = element.attribute(QStringLiteral("NAME"));
            areas.append(area);
        }
    }
    return areas;
}
