#pragma once
// Shared pieces of the MCU dialog tests: a controller that records the parameter setters, chip
// descriptions written into a private application folder, and a dialog opened the way the MCU window
// opens it.
#include "common/test_support.h"
#include "engine/burnctrl.h"
#include "platform/prompt.h"
#include "windows/mcu/paramsettingdlg.h"

#include <QSettings>
#include <QStringList>
#include <memory>
#include <ostream>

// Readable failure output for texts and text lists.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace mcutest {

// Notes every parameter setter in call order ("SetTotalDigits 96") and keeps the last values.
class RecordingCtrl : public BurnCtrl {
    Q_OBJECT
public:
    RecordingCtrl() : BurnCtrl(28) {}

    void SetTotalDigits(int bits) override;
    void SetParamStartAddress(ulong address) override;
    void SetProtectionPara(const ParameterInfo& info) override;
    void SetChipModeName(const QString& name) override;
    void SetIsInfoPart(bool infoPart) override;
    void SetInfoArea(int area) override;
    void SetParameterInfoList(const QList<ParameterInfo>& parameters, const QList<ParameterInfo>& unlockEntries,
                              const QList<ParameterBuff>& buffers) override;
    void SetParameterSaveInfo(const QString& path, ulong eraseBase) override;
    void SetIsParameterReset(bool reset) override;

    QStringList calls;
    int totalDigits = -1;
    ulong startAddress = 0;
    ParameterInfo protection;
    QList<ParameterInfo> parameters;
    QList<ParameterInfo> unlockEntries;
    QString savePath;
    ulong eraseBase = 0;
};

// One read the dialog asked for.
struct ReadRequest {
    ulong address = 0;
    QString area;
    int bits = 0;
    int totalDigitsSet = -1;   // the controller's bit count at the time
    ulong startAddressSet = 0;  // and its start address
};

// A private application folder with the shipped config_mcu sample copied in.
class McuAppDir : public testsupport::TempAppDir {
public:
    McuAppDir();
    QString McuDir() const;
    // Writes configure/config_mcu/chip/<name> and returns its path.
    QString WriteDescription(const QString& name, const QByteArray& text) const;
    QString SamplePath(const QString& relative) const;
};

// A dialog with its recording controller, prompt and the signals it sent.
class DialogRig {
public:
    explicit DialogRig(const QString& descriptionPath);
    ~DialogRig();

    // The MCU window's opening order.
    void Open(bool infoPart = false, const QString& method = QStringLiteral("uart"), int chipCode = 0x20001,
              const QString& model = QStringLiteral("EVM2001"));

    // Table access.
    int Rows() const;
    QString Cell(int row, int column) const;
    QLineEdit* Editor(int row) const;
    // The row whose column 0 shows `text`; -1 when none.
    int RowOf(const QString& text) const;
    void Type(const QString& rowText, const QString& value);
    QString Shown(const QString& rowText) const;
    void SetSavePath(const QString& path);
    QComboBox* Areas() const;
    QLineEdit* SizeField() const;
    QCheckBox* ResetBox() const;
    void ClickRead();
    void ClickWrite();
    void ClickSave();

    QStringList MessageTexts() const { return prompt.Texts(); }

    QSettings description;
    RecordingCtrl ctrl;
    platform::ScriptedPrompt prompt;
    platform::ScopedPrompt promptGuard{&prompt};
    BurnDlg::ParamSettingDlg dlg;
    QList<ReadRequest> reads;
    int writes = 0;
    int callsAtWrite = -1;
    QStringList log;
    QList<QColor> logColours;
};

// Hex of each byte value of `list`'s fields, packed by the reference packer.
QByteArray ReferenceImage(const QList<ParameterInfo>& list, int totalBits);

}  // namespace mcutest
