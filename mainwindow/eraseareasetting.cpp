/*
 * Loads the chip's erase areas on construction, shows them as check boxes and turns the ticked
 * ones into a mask on OK. The boxes are drawn from the list last read, so a reload calls
 * ReadEraseConfigXml and then BuildEraseCheckBoxes. OK only hides the window, so the ticks are
 * still there at the next showing.
 */
#include "mainwindow/eraseareasetting.h"

#include "ui_eraseareasetting.h"

#include "foundation/chiptype.h"
#include "mainwindow/eraseareaxml.h"
#include "platform/appdir.h"

#include <QCheckBox>

namespace BurnDlg {

EraseConfigSetting::EraseConfigSetting(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::EarseConfigSetting>())
{
    // A queued connection needs the vector type registered under this name to carry the signal's
    // argument.
    qRegisterMetaType<QVector<EraseConfig>>("QVector<EraseConfig>");
    ui_->setupUi(this);
    setWindowFlags(windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    ReadEraseConfigXml();
    BuildEraseCheckBoxes();
    connect(ui_->pbOk, &QPushButton::clicked, this, &EraseConfigSetting::SlotBnClickedOK);
}

EraseConfigSetting::~EraseConfigSetting() = default;

void EraseConfigSetting::ReadEraseConfigXml()
{
    eraseConfigs_ = LoadEraseConfigXml(platform::JoinPath(GetChipConfigDir(), QStringLiteral("EraseConfig.xml")));
}

void EraseConfigSetting::BuildEraseCheckBoxes()
{
    // The map still points at these boxes, so it is cleared right after.
    qDeleteAll(ui_->groupBox->findChildren<QCheckBox*>(QString(), Qt::FindDirectChildrenOnly));
    checkBoxes_.clear();
    for (int i = 0; i < eraseConfigs_.size(); ++i) {
        auto* box = new QCheckBox(eraseConfigs_.at(i).name, ui_->groupBox);
        box->setChecked(false);
        // With four to a row, area 5 lands in row 1, column 1.
        ui_->glEraseConfig->addWidget(box, i / kBoxesPerRow, i % kBoxesPerRow);
        checkBoxes_.insert(eraseConfigs_.at(i).id, box);
    }
}

void EraseConfigSetting::SlotBnClickedOK(bool checked)
{
    Q_UNUSED(checked);
    uint32_t mask = 0;
    for (auto it = checkBoxes_.cbegin(); it != checkBoxes_.cend(); ++it) {
        if (it.value()->isChecked()) {
            // Ids act as bit patterns: 1 and 4 give 5, and id 0 adds nothing.
            mask |= it.key();
        }
    }
    eraseMask_ = mask;
    emit SignalSetEraseConfig(mask, eraseConfigs_);
    hide();
}

}  // namespace BurnDlg
