// Renders each dialog of this folder to a picture. With EMBERVOX_SCREENSHOT_DIR set (for example under
// xvfb-run with QT_QPA_PLATFORM=xcb) the pictures are saved there for review by eye.
#include "mainwindow_fixtures.h"

#include "mainwindow/aboutdlg.h"
#include "mainwindow/binfilemodel.h"
#include "mainwindow/chiplistdlg.h"
#include "mainwindow/diaglogcomsetting.h"

#include <QCoreApplication>
#include <QDir>
#include <QHeaderView>
#include <QTableView>

namespace {

// Shows the widget, lets the pending events run so that it is laid out before the grab, and closes
// it at the end. A widget with WA_DeleteOnClose is therefore lost to the caller afterwards. With
// the variable unset or empty, the only check is that the picture is not null.
void Capture(QWidget& widget, const QString& name)
{
    widget.show();
    QCoreApplication::processEvents();
    const QPixmap picture = widget.grab();
    EXPECT_FALSE(picture.isNull()) << name.toStdString();
    const QString folder = qEnvironmentVariable("EMBERVOX_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        // Saving a pixmap does not create missing folders, so the path is made first.
        QDir().mkpath(folder);
        EXPECT_TRUE(picture.save(QDir(folder).filePath(name + QStringLiteral(".png"))));
    }
    widget.close();
}

TEST(Screenshots, EveryDialogRenders)
{
    // Comes before the dialogs so that the chip table is loaded when the chip list is built.
    mwtest::ChipTableAppDir appDir{3};

    BurnDlg::AboutWindow about;
    Capture(about, QStringLiteral("about"));

    auto* chips = new BurnDlg::ChangeChip(nullptr);  // deletes itself when closed
    Capture(*chips, QStringLiteral("chiplist"));

    DiaglogComSetting settings;
    settings.UpdateUi();
    Capture(settings, QStringLiteral("settings"));

    BurnDlg::BinFileModel model;
    QMap<int, BinFileInfo> files;
    for (int i = 0; i < 3; ++i) {
        BinFileInfo info;
        info.fileName = QStringLiteral("image%1").arg(i);
        info.filePath = QStringLiteral("/firmware/image%1.bin").arg(i);
        info.fileIndex = QStringLiteral("0");
        info.fileSize = QStringLiteral("4096");
        // Written in base 16 with a step of 0x1000: row 0 gets 0x400000, row 1 gets 0x401000 and
        // row 2 gets 0x402000.
        info.burnAddr = QStringLiteral("0x%1").arg(0x400000 + i * 0x1000, 0, 16);
        info.burnSize = QStringLiteral("4096");
        files.insert(i, info);
    }
    model.SetFileInfoMap(files);
    // Row 1 is left unchecked so that the picture shows both check states.
    model.SetCheckMap({{0, true}, {1, false}, {2, true}});
    QTableView table;
    table.setModel(&model);
    table.horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table.resize(900, 180);
    Capture(table, QStringLiteral("filetable"));
}

}  // namespace
