/*
 * Edits one value, the J-Link folder, in the chip's config.ini. Each show loads the line afresh
 * from the settings, so Cancel has nothing to restore. The folder picker changes only the line;
 * the file is written on OK.
 */
#include "mainwindow/diaglogjlinksetting.h"

#include "ui_diaglogjlinksetting.h"

#include "foundation/chiptype.h"
#include "foundation/common_constants.h"
#include "platform/appdir.h"
#include "platform/prompt.h"

#include <QDebug>
#include <QFileInfo>
#include <QSettings>

// Where the J-Link software installs itself on Linux; the commander there is "JLinkExe".
const QString DiaglogJLinkSetting::kDefaultJLinkFolder = QStringLiteral("/opt/SEGGER/JLink/");

DiaglogJLinkSetting::DiaglogJLinkSetting(QWidget* parent)
    : QWidget(parent),
      ui_(std::make_unique<Ui::MenuSettingsJLink>()),
      settings_(std::make_unique<QSettings>(platform::JoinPath(GetChipConfigDir(), QStringLiteral("config.ini")),
                                            QSettings::IniFormat))
{
    ui_->setupUi(this);
    setWindowTitle(QObject::tr("J-Link Settings"));
    connect(ui_->pbMore, &QPushButton::clicked, this, &DiaglogJLinkSetting::SlotMoreButtonClick);
    connect(ui_->pbOk, &QPushButton::clicked, this, &DiaglogJLinkSetting::SlotOkButtonClick);
    connect(ui_->pbCancel, &QPushButton::clicked, this, &DiaglogJLinkSetting::SlotCancelButtonClick);
}

DiaglogJLinkSetting::~DiaglogJLinkSetting() = default;

void DiaglogJLinkSetting::showEvent(QShowEvent* event)
{
    QString folder = kDefaultJLinkFolder;
    const QString stored = settings_->value(JLINK_PATH).toString();
    // A stored path that is empty or no longer a folder is passed over for display only; the file
    // keeps it until OK overwrites it with the line's text.
    if (!stored.isEmpty() && QFileInfo(stored).isDir()) {
        folder = stored;
    }
    ui_->lineJLinkPath->setText(folder);
    QWidget::showEvent(event);
}

void DiaglogJLinkSetting::SlotMoreButtonClick()
{
    const QString chosen =
        platform::Prompt().ExistingDirectory(this, tr("Select File"), ui_->lineJLinkPath->text());
    // An empty result leaves the line as it was.
    if (!chosen.isEmpty()) {
        ui_->lineJLinkPath->setText(chosen);
    }
}

void DiaglogJLinkSetting::SlotOkButtonClick()
{
    settings_->setValue(JLINK_PATH, ui_->lineJLinkPath->text());
    // setValue only changes the settings in memory. sync writes them out now, so that status can
    // report a failed write; a failure is logged and the dialog closes all the same.
    settings_->sync();
    if (settings_->status() != QSettings::NoError) {
        qWarning() << "J-Link folder could not be stored in" << settings_->fileName();
    }
    close();
}

void DiaglogJLinkSetting::SlotCancelButtonClick()
{
    close();
}
