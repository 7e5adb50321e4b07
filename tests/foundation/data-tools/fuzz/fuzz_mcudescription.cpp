// An MCU model's description as the configure folder holds it: the chip list config/config.ini
// (chip codes, description paths, chip ids), the model's description file and its save file with
// protect areas. Every model the list names is loaded.
//
// Input: sections separated by "\n@@\n" lines: the chip list, the description (written to every
// chip/NAME.ini the list's [path] group names), the save file (config/<model>_save.ini of every model).
#include "controllers/mcu/mcuchipdescription.h"
#include "fuzz_common.h"
#include "platform/appdir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

namespace {

void Put(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Init();
    const QString app = fuzzsupport::ScratchDir() + QStringLiteral("/app");
    platform::SetApplicationDir(app);
    const QString folder = McuChipDescription::ConfigFolder();
    QDir(folder).removeRecursively();

    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const QList<QByteArray> parts = input.split('\n');
    QList<QByteArray> sections{QByteArray()};
    for (const QByteArray& line : parts) {
        if (line == "@@") {
            sections.append(QByteArray());
        } else {
            sections.last().append(line).append('\n');
        }
    }
    Put(folder + QStringLiteral("/config/config.ini"), sections.value(0));

    QStringList models;
    {
        QSettings list(folder + QStringLiteral("/config/config.ini"), QSettings::IniFormat);
        static const QRegularExpression descriptionName(QStringLiteral("^chip/\\w{1,40}\\.ini$"));
        list.beginGroup(QStringLiteral("path"));
        for (const QString& key : list.childKeys()) {
            const QString name = list.value(key).toString().trimmed();
            if (descriptionName.match(name).hasMatch()) {
                Put(folder + QLatin1Char('/') + name, sections.value(1));
            }
        }
        list.endGroup();
        list.beginGroup(QStringLiteral("chipName"));
        for (const QString& key : list.childKeys()) {
            const int dash = key.indexOf(QLatin1Char('-'));
            models.append(dash < 0 ? key : key.mid(dash + 1));
        }
    }
    for (const QString& model : models.mid(0, 4)) {
        static const QRegularExpression plainName(QStringLiteral("^\\w{1,40}$"));
        if (sections.size() > 2 && plainName.match(model.trimmed()).hasMatch()) {
            Put(folder + QStringLiteral("/config/") + model.trimmed() + QStringLiteral("_save.ini"), sections.value(2));
        }
        McuModelDescription d;
        QString error;
        if (McuChipDescription::Load(model, d, error)) {
            // A description named by the list never lies outside the folder.
            const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
            const QString canonical = QFileInfo(d.descriptionFile).canonicalFilePath();
            fuzzsupport::Require(canonical.startsWith(canonicalFolder + QLatin1Char('/')));
            fuzzsupport::Require(d.eraseBaseNum >= 1);
            McuChipDescription::ControllerJtagInfo(d);
            const QList<AddrRange> areas = McuChipDescription::ProtectAreas(d);
            fuzzsupport::Require(areas.isEmpty() || areas.size() == 2);
        } else {
            fuzzsupport::Require(!error.isEmpty());
        }
    }
    return 0;
}
