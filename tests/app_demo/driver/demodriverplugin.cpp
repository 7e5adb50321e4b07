// Loaded into the real program by Qt itself (QT_PLUGIN_PATH + QT_QPA_GENERIC_PLUGINS), so the test drives
// exactly the window that `scripts/run --family NAME --gui` opens, with no hook in the program.
#include "demodriver.h"

#include <QGenericPlugin>

class DemoDriverPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "demodriver.json")
public:
    QObject* create(const QString& key, const QString&) override
    {
        if (key.compare(QLatin1String("embervoxdemodriver"), Qt::CaseInsensitive) != 0) {
            return nullptr;
        }
        return new demodriver::Driver();
    }
};

#include "demodriverplugin.moc"
