#include "platform/commap.h"

#include "platform/appdir.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

namespace platform {
namespace {

QString ComDir()
{
    return QString::fromLocal8Bit(qgetenv("EMBERVOX_COM_DIR"));
}

QString ComMapFile()
{
    return JoinPath(JoinPath(ApplicationDir(), QStringLiteral("configure")), QStringLiteral("com_map.ini"));
}

bool IsComName(const QString& name)
{
    static const QRegularExpression re(QStringLiteral("^COM[1-9][0-9]*$"));
    return re.match(name).hasMatch();
}

}  // namespace

QString ComDevicePath(int comNumber)
{
    const QString name = QStringLiteral("COM%1").arg(comNumber);
    const QString dir = ComDir();
    if (!dir.isEmpty()) {
        return JoinPath(dir, name);
    }
    QSettings map(ComMapFile(), QSettings::IniFormat);
    const QString mapped = map.value(QStringLiteral("com_map/") + name).toString();
    if (!mapped.isEmpty()) {
        return mapped;
    }
    return QStringLiteral("/dev/") + name;
}

QStringList ListComPortNames()
{
    QStringList names;
    const QString dir = ComDir();
    if (!dir.isEmpty()) {
        const QFileInfoList entries = QDir(dir).entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot,
                                                               QDir::Unsorted);
        for (const QFileInfo& e : entries) {
            if (IsComName(e.fileName())) {
                names.append(e.fileName());
            }
        }
        return names;
    }
    QSettings map(ComMapFile(), QSettings::IniFormat);
    map.beginGroup(QStringLiteral("com_map"));
    for (const QString& key : map.childKeys()) {
        if (IsComName(key) && QFileInfo::exists(map.value(key).toString())) {
            names.append(key);
        }
    }
    map.endGroup();
    const QFileInfoList devs = QDir(QStringLiteral("/dev")).entryInfoList(
        QStringList{QStringLiteral("COM*")}, QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& e : devs) {
        if (IsComName(e.fileName()) && !names.contains(e.fileName())) {
            names.append(e.fileName());
        }
    }
    return names;
}

}  // namespace platform
