/*
 * Shows two address ranges as hexadecimal texts and passes them on once they are in strictly
 * rising order. The owner sets the lower limit and fills the fields, then the save slot parses the
 * texts, lets the static check judge the numbers and either warns or emits the texts and closes.
 * The limit has to be set before saving, because it starts at 0 and the first start must lie above
 * it.
 */
#include "windows/mcu/protectareasetting.h"

#include "ui_protectareasetting.h"

#include "platform/prompt.h"
#include "windows/mcu/paramkeys.h"

namespace BurnDlg {

ProtectAreaSetting::ProtectAreaSetting(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::ProtectAreaSetting>())
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    // The size is fixed to what setupUi gave the form, so this has to come after it.
    setFixedSize(size());
    connect(ui->pbSave, &QPushButton::clicked, this, &ProtectAreaSetting::SlotSaveClicked);
    // The last end address cannot be typed; it changes through SetAddresses, yet it is read and
    // checked on saving like the other three.
    ui->leSecondProtectEndAddr->setEnabled(false);
}

ProtectAreaSetting::~ProtectAreaSetting() = default;

void ProtectAreaSetting::SetAddresses(const QString& firstStart, const QString& firstEnd, const QString& secondStart,
                                      const QString& secondEnd)
{
    ui->leFirstProtectStartAddr->setText(firstStart);
    ui->leFirstProtectEndAddr->setText(firstEnd);
    ui->leSecondProtectStartAddr->setText(secondStart);
    ui->leSecondProtectEndAddr->setText(secondEnd);
}

// Tests the chain minStart < firstStart < firstEnd < secondStart < secondEnd link by link and
// reports the first break. Equal values fail: a first end of 0x3000 with a second start of 0x3000
// gives the third message, while a first end of 0x2fff passes that link.
QString ProtectAreaSetting::CheckAddresses(uint32_t minStart, uint32_t firstStart, uint32_t firstEnd,
                                           uint32_t secondStart, uint32_t secondEnd)
{
    if (!(minStart < firstStart)) {
        return QStringLiteral("firstProtectAreaStartAddr must be larger than 0x%1").arg(minStart, 0, 16);
    }
    if (!(firstStart < firstEnd)) {
        return QStringLiteral("firstProtectAreaStartAddr must be less than firstProtectAreaEndAddr");
    }
    if (!(firstEnd < secondStart)) {
        return QStringLiteral("firstProtectAreaEndAddr must be less than secondProtectAreaStartAddr");
    }
    if (!(secondStart < secondEnd)) {
        return QStringLiteral("secondProtectAreaStartAddr must be less than secondProtectAreaEndAddr");
    }
    return QString();
}

void ProtectAreaSetting::SlotSaveClicked(bool checked)
{
    Q_UNUSED(checked);
    const QString firstStart = ui->leFirstProtectStartAddr->text();
    const QString firstEnd = ui->leFirstProtectEndAddr->text();
    const QString secondStart = ui->leSecondProtectStartAddr->text();
    const QString secondEnd = ui->leSecondProtectEndAddr->text();
    const QString failure = CheckAddresses(minStartAddress, McuParamKeys::HexUnsigned(firstStart),
                                           McuParamKeys::HexUnsigned(firstEnd), McuParamKeys::HexUnsigned(secondStart),
                                           McuParamKeys::HexUnsigned(secondEnd));
    if (!failure.isEmpty()) {
        platform::Warning(nullptr, QStringLiteral("warning"), failure);
        // The dialog stays open with the texts untouched, so they can be corrected.
        return;
    }
    // The numbers serve only the check; receivers get the typed texts and must parse them as
    // hexadecimal themselves.
    emit SignalSaveProtectAreaAddr(firstStart, firstEnd, secondStart, secondEnd);
    close();
}

}  // namespace BurnDlg
