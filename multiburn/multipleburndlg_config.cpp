// The window's configuration: the station ports and the robotic-arm settings in the chip's product
// configuration, loaded 100 ms after the layout, saved by "Save config" and copied to a file on request.
#include "multiburn/multipleburndlg.h"

#include "foundation/chiptype.h"
#include "foundation/dataconvert.h"
#include "foundation/stringclass.h"
#include "mainwindow/burndlg.h"
#include "mainwindow/diaglogserialsetting.h"
#include "multiburn/multipleburndlgforone.h"
#include "platform/prompt.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QSettings>
#include <QTimer>

namespace BurnDlg {
namespace {
Q_LOGGING_CATEGORY(lcMultiBurnConfig, "embervox.multiburn", QtInfoMsg)

const QString kDispositionGroup = QStringLiteral("com_disposition");
const QString kArmGroup = QStringLiteral("robotic_arm_com_config");
// A prefix: the station's number, counted from 1, is appended, so the station at index 0 is kept
// under COM_INDEX1.
const QString kStationKey = QStringLiteral("COM_INDEX");
constexpr int kMaxStationKeys = 1000;

// Holds back only the load on the start-up timer; a direct call of LoadMultiBurnConfig still loads
// for these chip types.
bool SkipsStartupLoad(int chipType)
{
    return chipType == 20 || IsComDfuChipType(chipType);
}

// Returns the answer as a position in `buttons`: with {yes, no}, 0 is yes and 1 is no. The load
// and export questions stop only on 1, while the overwrite question goes on only on 0.
int Ask(QWidget* parent, platform::PromptIcon icon, const QString& title, const QString& text, const QStringList& buttons)
{
    platform::PromptRequest request;
    request.icon = icon;
    request.title = title;
    request.text = text;
    request.buttons = buttons;
    request.parent = parent;
    return platform::Prompt().Message(request);
}

bool SameFile(const QString& a, const QString& b)
{
    const QFileInfo first(a);
    const QFileInfo second(b);
    // Canonical paths also see through links and differing spellings, but Qt returns an empty one
    // for a file that does not exist. Two missing files would then look the same, so absolute
    // paths are compared unless both exist.
    if (first.exists() && second.exists()) {
        return first.canonicalFilePath() == second.canonicalFilePath();
    }
    return first.absoluteFilePath() == second.absoluteFilePath();
}

// F10: the copy goes to a temporary beside the target and replaces it only once complete, so a failed
// export leaves the file that was there. Unbuffered, so a write that fails (a full disk) is seen before
// the commit: a buffered one would only fail inside it, and the cut copy would still replace the file.
bool CopyReplacing(const QString& source, const QString& target)
{
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly)) {
        qCWarning(lcMultiBurnConfig).noquote() << "Cannot read" << source << ":" << input.errorString();
        return false;
    }
    const QByteArray content = input.readAll();
    QSaveFile output(target);
    // The chain stops at the first failure, so commit() is reached only when every byte was
    // accepted. Without a commit, QSaveFile discards its temporary when it goes out of scope.
    if (!output.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || output.write(content) != content.size()
        || !output.commit()) {
        qCWarning(lcMultiBurnConfig).noquote() << "Cannot write" << target << ":" << output.errorString();
        return false;
    }
    return true;
}
}  // namespace

void MultipleBurnDlg::SlotConfigTimerTimeOut()
{
    // deleteLater() because this slot may be running from the timer's own timeout. Clearing the
    // pointer lets a second call pass over the timer.
    if (configTimer != nullptr) {
        configTimer->stop();
        configTimer->deleteLater();
        configTimer = nullptr;
    }
    if (!SkipsStartupLoad(settings.chipType)) {
        LoadMultiBurnConfig();
    }
}

void MultipleBurnDlg::LoadMultiBurnConfig()
{
    const QString path = GetProductConfigPath(settings.chipType);
    // With nothing saved yet, the user is not asked at all.
    if (!QFileInfo::exists(path)) {
        return;
    }
    QSettings config(path, QSettings::IniFormat);
    const QStringList groups = config.childGroups();
    const QSettings chipSettings(GetChipSettingPath(), QSettings::IniFormat);
    // A missing key reads as false, so the question is asked by default.
    if (!chipSettings.value(QStringLiteral("setting_config/DEFAULT_LOAD_CONFIG")).toBool()) {
        const MyStringClass::StringClass texts;
        if (Ask(nullptr, platform::PromptIcon::Information, texts.information, texts.loadComConfig,
                {texts.yes, texts.no})
            == 1) {
            return;
        }
    }
    // F11: the USB families keep their stations' USB locations; a port list saved for serial
    // stations would empty them.
    if (groups.contains(kDispositionGroup) && !IsDfuChipType(settings.chipType)) {
        config.beginGroup(kDispositionGroup);
        // The smaller of the two limits ends the loop, so saved ports beyond the present station
        // count are ignored. For j = 0, a COM_INDEX1 of 7 selects "COM7"; a missing or non-numeric
        // value reads as 0 and gives "COM0".
        for (int j = 0; j < kMaxStationKeys && j < stations.size(); ++j) {
            const int comNumber = config.value(kStationKey + QString::number(j + 1)).toInt();
            stations.at(j)->SelectComboText(QStringLiteral("COM%1").arg(comNumber));
        }
        // QSettings groups nest: left open, this one would make the arm's keys be looked up below
        // com_disposition.
        config.endGroup();
    }
    // Not tied to the chip family: the USB families skip the station ports above but still get
    // their arm settings.
    if (groups.contains(kArmGroup)) {
        LoadRoboticArmConfig(config);
    }
}

// Expects `config` at its top level and leaves it there. A key missing from the group does not
// keep the dialog's present value: numbers become 0, the use flag false and the commands empty.
void MultipleBurnDlg::LoadRoboticArmConfig(QSettings& config)
{
    config.beginGroup(kArmGroup);
    const auto number = [&config](const char* key) { return config.value(QString::fromLatin1(key)).toInt(); };
    armDialog->SetComSetting(number("ROBOTIC_ARM_BAUD"), number("ROBOTIC_ARM_DATABIT"), number("ROBOTIC_ARM_STOPBIT"),
                             number("ROBOTIC_ARM_PARITY"), number("ROBOTIC_ARM_FLOWCTRL"));
    armDialog->SetComNum(config.value(QStringLiteral("ROBOTIC_ARM_COM")).toString().toInt());
    armDialog->SetUseRoboticArm(config.value(QStringLiteral("ROBOTIC_ARM_IS_USE")).toBool());
    armDialog->SetPassInfo(config.value(QStringLiteral("ROBOTIC_ARM_PASS_CMD")).toString());
    armDialog->SetFailInfo(config.value(QStringLiteral("ROBOTIC_ARM_FAILED_CMD")).toString());
    config.endGroup();
    // Comes last, once all the loaded values have been handed to the dialog.
    armDialog->UpdateUi();
}

void MultipleBurnDlg::SlotSaveConfigAction()
{
    if (!form) {
        return;
    }
    // Only this save's answer counts: an opener that does not answer writes nothing.
    dlgConfigSaved = false;
    // The answer must be in dlgConfigSaved before emit returns, so the receiver has to run
    // directly in this call; with a queued connection the flag would still be false below and
    // nothing would be saved.
    emit SignalSaveDlgConfig();
    if (!dlgConfigSaved) {
        return;
    }
    const QString path = GetProductConfigPath(settings.chipType);
    {
        // The inner block ends this object's life before ExportConfig reads the same file.
        QSettings config(path, QSettings::IniFormat);
        config.beginGroup(kDispositionGroup);
        // Only the present stations' keys are written and none are removed. After a save with 8
        // stations and then one with 4, COM_INDEX5 to COM_INDEX8 keep their old ports, which a
        // load with 4 stations does not read.
        for (int i = 0; i < stations.size(); ++i) {
            config.setValue(kStationKey + QString::number(i + 1), QString::number(stations.at(i)->GetComNumber()));
        }
        config.endGroup();
        int baud = 0;
        int dataBits = 0;
        int stopBits = 0;
        int parity = 0;
        int flowCtrl = 0;
        armDialog->GetComSetting(baud, dataBits, stopBits, parity, flowCtrl);
        config.beginGroup(kArmGroup);
        config.setValue(QStringLiteral("ROBOTIC_ARM_COM"), QString::number(armDialog->GetComNum()));
        config.setValue(QStringLiteral("ROBOTIC_ARM_BAUD"), QString::number(baud));
        config.setValue(QStringLiteral("ROBOTIC_ARM_DATABIT"), QString::number(dataBits));
        config.setValue(QStringLiteral("ROBOTIC_ARM_STOPBIT"), QString::number(stopBits));
        config.setValue(QStringLiteral("ROBOTIC_ARM_PARITY"), QString::number(parity));
        config.setValue(QStringLiteral("ROBOTIC_ARM_FLOWCTRL"), QString::number(flowCtrl));
        // Qt reads the text "0" as false and "1" as true, so toBool() in the load gives the flag
        // back.
        config.setValue(QStringLiteral("ROBOTIC_ARM_IS_USE"), armDialog->IsUseRoboticArm() ? QStringLiteral("1")
                                                                                            : QStringLiteral("0"));
        config.setValue(QStringLiteral("ROBOTIC_ARM_PASS_CMD"), armDialog->GetPassInfo());
        config.setValue(QStringLiteral("ROBOTIC_ARM_FAILED_CMD"), armDialog->GetFailInfo());
        config.endGroup();
        // QSettings may put off writing; sync() forces it now, so that status() reflects this save
        // and the export finds the new content on disk.
        config.sync();
        if (config.status() != QSettings::NoError) {
            qCWarning(lcMultiBurnConfig).noquote() << "Cannot write" << path;
        }
    }
    ExportConfig(path);
}

// Copies the file on disk, not the window's present values, so it has to run after the save has
// been written.
void MultipleBurnDlg::ExportConfig(const QString& configPath)
{
    const MyStringClass::StringClass texts;
    if (Ask(this, platform::PromptIcon::Information, texts.information, texts.outputConfigFile, {texts.yes, texts.no})
        == 1) {
        return;
    }
    const QString target = BurnDlg::AskConfigSaveAsPath(this, tr("Select File"), texts.configFilesFilter);
    if (target.isEmpty() || target == configPath) {
        return;
    }
    // Asked only when the target is another file that exists. A new name needs no consent, and the
    // configuration itself under another spelling is left to the check below.
    if (!SameFile(target, configPath) && QFileInfo::exists(target)) {
        // Only a plain "yes" replaces the user's file.
        if (Ask(nullptr, platform::PromptIcon::Warning, QString(), texts.overwriteExistingConfig, {texts.yes, texts.no})
            != 0) {
            return;
        }
    }
    if (SameFile(target, configPath)) {
        return;  // the configuration is there already
    }
    CopyReplacing(configPath, target);
}

}  // namespace BurnDlg
