#include "platform/commap.h"

#include "platform/appdir.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSettings>

namespace platform {
namespace {

const QString kMapGroup = QStringLiteral("com_map");

QString ComDir()
{
    return QString::fromLocal8Bit(qgetenv("EMBERVOX_COM_DIR"));
}

QString ComMapFile()
{
    return JoinPath(JoinPath(ApplicationDir(), QStringLiteral("configure")), QStringLiteral("com_map.ini"));
}

// COM1 .. COM999999999: no leading zero, and the number always fits an int.
bool IsComName(const QString& name)
{
    static const QRegularExpression re(QStringLiteral("^COM[1-9][0-9]{0,8}$"));
    return re.match(name).hasMatch();
}

// Follows links: a dangling link or a missing target is no device.
bool DeviceExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo::exists(path);
}

// Entries named COM<n> in `dir`, whatever their kind (tty, pty link, plain file in tests).
QStringList ComEntriesIn(const QString& dir)
{
    QStringList names;
    const QFileInfoList entries = QDir(dir).entryInfoList(QStringList{QStringLiteral("COM*")},
                                                          QDir::System | QDir::Files | QDir::NoDotAndDotDot,
                                                          QDir::Unsorted);
    for (const QFileInfo& e : entries) {
        if (IsComName(e.fileName())) {
            names.append(e.fileName());
        }
    }
    return names;
}

constexpr int kMaxComNumber = 999999999;

// Read by port lists on any thread (the GUI, the COM prober's thread), set at start-up and by tests.
QMutex& ServiceLock()
{
    static QMutex lock;
    return lock;
}

QList<int>& ServiceNumbers()
{
    static QList<int> numbers;
    return numbers;
}

QList<int> ServiceNumbersCopy()
{
    QMutexLocker lock(&ServiceLock());
    return ServiceNumbers();
}

QStringList ListDeviceComNames()
{
    QStringList names;
    const QString dir = ComDir();
    if (!dir.isEmpty()) {
        for (const QString& name : ComEntriesIn(dir)) {
            if (DeviceExists(JoinPath(dir, name))) {
                names.append(name);
            }
        }
        return names;
    }
    QSettings map(ComMapFile(), QSettings::IniFormat);
    map.beginGroup(kMapGroup);
    QStringList mappedNames;
    for (const QString& key : map.childKeys()) {
        const QString target = map.value(key).toString();
        if (!IsComName(key) || target.isEmpty()) {
            continue;
        }
        // A mapped number resolves to its mapped path only, even when /dev/COM<n> exists too.
        mappedNames.append(key);
        if (DeviceExists(target)) {
            names.append(key);
        }
    }
    map.endGroup();
    for (const QString& name : ComEntriesIn(QStringLiteral("/dev"))) {
        if (!mappedNames.contains(name) && DeviceExists(QStringLiteral("/dev/") + name)) {
            names.append(name);
        }
    }
    return names;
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
    const QString mapped = map.value(kMapGroup + QLatin1Char('/') + name).toString();
    if (!mapped.isEmpty()) {
        return mapped;
    }
    return QStringLiteral("/dev/") + name;
}

QStringList ListComPortNames()
{
    QStringList names = ListDeviceComNames();
    for (int number : ServiceNumbersCopy()) {
        const QString name = QStringLiteral("COM%1").arg(number);
        if (!names.contains(name)) {
            names.append(name);
        }
    }
    return names;
}

void SetServiceComNumbers(const QList<int>& numbers)
{
    QList<int> kept;
    for (int number : numbers) {
        if (number >= 1 && number <= kMaxComNumber && !kept.contains(number)) {
            kept.append(number);
        }
    }
    QMutexLocker lock(&ServiceLock());
    ServiceNumbers() = kept;
}

bool IsServiceOnlyComPort(int comNumber)
{
    return ServiceNumbersCopy().contains(comNumber) && !DeviceExists(ComDevicePath(comNumber));
}

}  // namespace platform
