/*
 * Loads a picture at the first request for its name and serves later requests from a cache that
 * lives as long as the program.
 */
#include "mainwindow/tableicons.h"

#include <QHash>
#include <QPixmap>

namespace BurnDlg {

QIcon TableIcon(const QString& pictureName)
{
    static QHash<QString, QIcon> cache;
    auto it = cache.constFind(pictureName);
    if (it != cache.constEnd()) {
        return it.value();
    }
    QIcon icon;
    QPixmap picture(QStringLiteral(":/icons/%1").arg(pictureName));
    if (!picture.isNull()) {
        icon.addPixmap(picture.scaled(120, 120, Qt::KeepAspectRatio, Qt::FastTransformation), QIcon::Normal,
                       QIcon::Off);
    }
    // A picture that failed to load is cached too, as an empty icon, so it is not tried again.
    cache.insert(pictureName, icon);
    return icon;
}

}  // namespace BurnDlg
