/*
 * Records what the parameter dialog asks of its controller and drives the dialog's widgets for
 * tests. The recording controller turns each setter call into one text line in a shared list, and
 * the rig's signal handlers read that same controller to note how far it had been set up when a
 * read or write was requested. Open must run before the table helpers are of use, since it hands
 * the dialog its controller and settings and loads the groups. Expected images come from a
 * separate reference packer.
 */
#include "mcudlg_fixtures.h"

#include "param_oracle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

namespace mcutest {

namespace {

// Both values are printed in hex and the width in decimal: a width of 8 with value 255 gives "w8
// vff".
QString Describe(const ParameterInfo& info)
{
    return QStringLiteral("%1 w%2 v%3 r%4 e%5")
        .arg(info.name)
        .arg(info.bitWidth)
        .arg(info.value, 0, 16)
        .arg(info.readValue, 0, 16)
        .arg(info.enableValue);
}

QTableWidget* TableOf(const BurnDlg::ParamSettingDlg& dlg)
{
    return dlg.findChild<QTableWidget*>(QStringLiteral("parameterTable"));
}

}  // namespace

void RecordingCtrl::SetTotalDigits(int bits)
{
    totalDigits = bits;
    calls << QStringLiteral("SetTotalDigits %1").arg(bits);
}

// The address is logged in hex, so 4096 appears as "1000"; SetParameterSaveInfo logs its base in
// decimal, as "4096".
void RecordingCtrl::SetParamStartAddress(ulong address)
{
    startAddress = address;
    calls << QStringLiteral("SetParamStartAddress %1").arg(address, 0, 16);
}

void RecordingCtrl::SetProtectionPara(const ParameterInfo& info)
{
    protection = info;
    calls << QStringLiteral("SetProtectionPara ") + Describe(info);
}

void RecordingCtrl::SetChipModeName(const QString& name)
{
    calls << QStringLiteral("SetChipModeName ") + name;
}

void RecordingCtrl::SetIsInfoPart(bool infoPart)
{
    calls << QStringLiteral("SetIsInfoPart %1").arg(infoPart);
}

void RecordingCtrl::SetInfoArea(int area)
{
    calls << QStringLiteral("SetInfoArea %1").arg(area);
}

// Only the sizes go into the call line, so 3 parameters, 1 unlock entry and 2 buffers read
// "SetParameterInfoList 3 1 2". The buffers' contents are not kept.
void RecordingCtrl::SetParameterInfoList(const QList<ParameterInfo>& parametersIn,
                                         const QList<ParameterInfo>& unlockIn, const QList<ParameterBuff>& buffers)
{
    parameters = parametersIn;
    unlockEntries = unlockIn;
    calls << QStringLiteral("SetParameterInfoList %1 %2 %3").arg(parametersIn.size()).arg(unlockIn.size()).arg(buffers.size());
}

// The path is left out of the call line, so a comparison of calls does not depend on where the
// test saves.
void RecordingCtrl::SetParameterSaveInfo(const QString& path, ulong base)
{
    savePath = path;
    eraseBase = base;
    calls << QStringLiteral("SetParameterSaveInfo %1").arg(base);
}

void RecordingCtrl::SetIsParameterReset(bool reset)
{
    calls << QStringLiteral("SetIsParameterReset %1").arg(reset);
}

McuAppDir::McuAppDir()
{
    const QString source = testsupport::SourcePath(QStringLiteral("configure/config_mcu"));
    QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // The cut leaves the leading slash: "<source>/chip/a.ini" becomes "/chip/a.ini" and is
        // appended to McuDir(). The source path must therefore not end in a slash.
        const QString target = McuDir() + file.mid(source.size());
        // QFile::copy creates no folders, so the target's folder has to exist first.
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::copy(file, target);
    }
}

QString McuAppDir::McuDir() const
{
    return configureDir() + QStringLiteral("/config_mcu");
}

QString McuAppDir::WriteDescription(const QString& name, const QByteArray& text) const
{
    return writeFile(QStringLiteral("configure/config_mcu/chip/") + name, text);
}

QString McuAppDir::SamplePath(const QString& relative) const
{
    return McuDir() + QLatin1Char('/') + relative;
}

DialogRig::DialogRig(const QString& descriptionPath) : description(descriptionPath, QSettings::IniFormat)
{
    QObject::connect(&dlg, &BurnDlg::ParamSettingDlg::SignalGetParameter, &dlg,
                     [this](ulong address, const QString& area, int bits) {
                         // The digits and start address are captured as the signal arrives, which
                         // shows whether the dialog had set them before asking for the read.
                         reads.append({address, area, bits, ctrl.totalDigits, ctrl.startAddress});
                     });
    QObject::connect(&dlg, &BurnDlg::ParamSettingDlg::SignalSetParameter, &dlg, [this] {
        ++writes;
        // Calls with an index below this count were made before the latest write request.
        callsAtWrite = ctrl.calls.size();
    });
    QObject::connect(&dlg, &BurnDlg::ParamSettingDlg::SignalSetLog, &dlg,
                     [this](const QString& text, bool, const QColor& colour) {
                         // Text and colour are appended together, so the same index in both lists
                         // belongs to one message.
                         log << text;
                         logColours << colour;
                     });
}

DialogRig::~DialogRig() = default;

// The dialog receives pointers to the rig's own controller and settings, set before the Load
// calls. The parameter request comes last, once everything is loaded and shown.
void DialogRig::Open(bool infoPart, const QString& method, int chipCode, const QString& model)
{
    dlg.SetBurnCtrl(&ctrl);
    dlg.SetSettings(&description);
    dlg.SetInfoPartVisible(infoPart);
    dlg.LoadParameterGroup(QStringLiteral("parameter"));
    dlg.LoadEnableValues(QStringLiteral("parameterEnableValue"));
    dlg.LoadUnlockList();
    dlg.SetTransferMethod(method);
    dlg.SetChipCode(chipCode);
    dlg.SetChipModelName(model);
    dlg.LoadAreaAddresses(QString());
    dlg.LoadProtectionParam(QString());
    dlg.show();
    dlg.ShowSavePath();
    dlg.RequestInfoAreaParameters();
}


int DialogRig::Rows() const
{
    return TableOf(dlg)->rowCount();
}

QString DialogRig::Cell(int row, int column) const
{
    // A cell without an item and a row outside the table both read as an empty string.
    const QTableWidgetItem* item = TableOf(dlg)->item(row, column);
    return item != nullptr ? item->text() : QString();
}

QLineEdit* DialogRig::Editor(int row) const
{
    return qobject_cast<QLineEdit*>(TableOf(dlg)->cellWidget(row, 1));
}

// The match is exact and the first row wins when a text occurs twice; -1 means no such row.
int DialogRig::RowOf(const QString& text) const
{
    for (int row = 0; row < Rows(); ++row) {
        if (Cell(row, 0) == text) {
            return row;
        }
    }
    return -1;
}

void DialogRig::Type(const QString& rowText, const QString& value)
{
    QLineEdit* editor = Editor(RowOf(rowText));
    // An unknown row gives -1, for which the table has no widget, so it ends here too. The
    // assertion leaves only this function; the caller runs on unless it checks for fatal failures.
    ASSERT_NE(editor, nullptr) << rowText.toStdString();
    editor->setText(value);
}

QString DialogRig::Shown(const QString& rowText) const
{
    const int row = RowOf(rowText);
    QLineEdit* editor = row >= 0 ? Editor(row) : nullptr;
    // A marker text instead of an empty string keeps a missing editor apart from an empty one.
    return editor != nullptr ? editor->text() : QStringLiteral("<no editor>");
}

void DialogRig::SetSavePath(const QString& path)
{
    dlg.findChild<QLineEdit*>(QStringLiteral("parameterSavePath"))->setText(path);
}

QComboBox* DialogRig::Areas() const
{
    return dlg.findChild<QComboBox*>(QStringLiteral("infoArea"));
}

QLineEdit* DialogRig::SizeField() const
{
    return dlg.findChild<QLineEdit*>(QStringLiteral("leMainRgnSize"));
}

QCheckBox* DialogRig::ResetBox() const
{
    return dlg.findChild<QCheckBox*>(QStringLiteral("cbParameterReset"));
}

// click() has no effect on a disabled button, so a test sees no request in that case.
void DialogRig::ClickRead()
{
    dlg.findChild<QPushButton*>(QStringLiteral("pbRead"))->click();
}

void DialogRig::ClickWrite()
{
    dlg.findChild<QPushButton*>(QStringLiteral("pbWrite"))->click();
}

void DialogRig::ClickSave()
{
    dlg.findChild<QPushButton*>(QStringLiteral("parameterSave"))->click();
}

QByteArray ReferenceImage(const QList<ParameterInfo>& list, int totalBits)
{
    PackCase c;
    c.totalBits = totalBits;
    c.entries = list;
    const QList<QByteArray> images = OraclePack({c});
    // One case goes in, so the first image is the answer. On failure the marker text makes the
    // caller's comparison fail with a readable reason.
    return images.isEmpty() ? QByteArray("<reference packer failed>") : images.first();
}

}  // namespace mcutest
