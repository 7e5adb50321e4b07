#pragma once
// The MCU parameter dialog: reads, edits, writes and saves the parameter area of an MCU chip, or one
// info area at a time on chips whose description defines info areas. What an area holds, its bit
// layout and how it is shown all come from the chip description (an INI file the MCU window opens).
// The dialog touches no device: it hands values to the controller through the controller's setter
// slots and asks the MCU window, through its signals, to send the read and write messages.
//
// GUI thread only. The MCU window creates it once, without a parent, and keeps it; hiding it keeps
// its state (remembered save path, decoded areas, current area).
#include "engine/mcurecords.h"

#include <QColor>
#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QSettings>
#include <QString>
#include <QVector>
#include <memory>

class BurnCtrl;
class QLineEdit;
namespace MyStringClass {
class StringClass;
}
namespace Ui {
class ParamSettingDlg;
}

namespace BurnDlg {

class ParamSettingDlg : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kChipCodeRollback = 0x40005;  // re-reads protection, checks unlock entries

    explicit ParamSettingDlg(QWidget* parent = nullptr);
    ~ParamSettingDlg() override;

    // ---- What the MCU window hands over, in the order it opens the dialog -------------------------
    void SetBurnCtrl(BurnCtrl* controller);
    // Source of every key; not owned. Nothing is loaded without it.
    void SetSettings(QSettings* description);
    // Shows or hides the info-area row, tells the controller, fills the area list from "infoPart".
    void SetInfoPartVisible(bool show);
    // Rebuilds the table and the area's records from group (area + suffix).
    void LoadParameterGroup(const QString& suffix);
    // Enable values of the area's records from group (area + suffix).
    void LoadEnableValues(const QString& suffix);
    void LoadUnlockList();
    void SetTransferMethod(const QString& method) { transferMethod = method; }
    void SetChipCode(int code) { chipCode = code; }
    void SetChipModelName(const QString& name);
    // Start address and erase base of the area ("" = the area selected).
    void LoadAreaAddresses(const QString& area);
    // Protection parameter name and enable value of the area ("" = the area selected).
    void LoadProtectionParam(const QString& area);
    void ShowSavePath();
    // Asks for a read of every info area (only while connected).
    void RequestInfoAreaParameters();
    // Automatic reads happen only while connected.
    void SetConnected(bool isConnected) { connected = isConnected; }

    // ---- State, for the window and for checks -----------------------------------------------------
    const QList<ParameterInfo>& GetParameterList() const { return parameterList; }
    const QList<ParameterInfo>& GetUnlockList() const { return unlockList; }
    const ParameterInfo& GetProtectionParam() const { return protectionParam; }
    const QMap<QString, QList<ParameterInfo>>& GetAreaLists() const { return areaLists; }
    int GetTotalDigits() const { return totalDigits; }
    uint32_t GetParamStartAddress() const { return paramStartAddress; }
    uint32_t GetEraseBaseNum() const { return eraseBaseNum; }
    QString GetCurrentArea() const { return currentArea; }
    bool IsFirstRead() const { return firstRead; }

signals:
    // A read: with a non-zero address and an area name, `bits` bits of that info area; otherwise the
    // area on screen, with the bit count and address just given to the controller.
    void SignalGetParameter(ulong address = 0, const QString& areaName = QString(), int bits = 0);
    // The write prepared by the setter calls just made.
    void SignalSetParameter();
    void SignalSetLog(const QString& text, bool withTime, const QColor& colour);

public slots:
    void SlotParameterSavePathButClicked();
    void SlotParameterSavePathTextChange(const QString& text);
    void SlotSetInfoAreaValue(const QString& area);
    void SlotGetParameterInfoClicked();
    // Data of the area on screen.
    void SlotSetParameterInfoList(const QByteArray& data);
    // Data of a named info area.
    void SlotSetParameterInfoListString(const QByteArray& data, const QString& area);
    void SlotSetParameterInfoClicked();
    void SlotParameterSave();
    void SlotRgnSizeEditingFinished(const QString& text);

private:
    QString AreaPrefix() const;
    void ClearTable();
    void BuildTable(const QString& group);
    QLineEdit* MakeValueEditor(const ParameterInfo& record);
    void FillInfoAreaCombo();
    void AttachInfoAreaSpacer(bool attach);
    void UpdateRegionWidgets();
    void UpdateProtectionFrom(const ParameterInfo& entry);
    void ShowValues();
    void CollectValues();
    bool PassesBoundChecks();
    bool PassesWriteChecks();
    bool ConfirmChanges();
    bool Ask(const QString& text);
    bool RefusesSaveTarget(const QString& path);
    void RefreshRegionSize();
    bool CheckAreaOrder(const QString& area);
    void Warn(const QString& text);
    void Inform(const QString& text);

    std::unique_ptr<Ui::ParamSettingDlg> ui;
    MyStringClass::StringClass* texts = nullptr;
    bool spacerAttached = true;

    QList<ParameterInfo> parameterList;
    QList<ParameterInfo> unlockList;
    QList<ParameterBuff> bufferList;
    ParameterInfo protectionParam;
    int totalDigits = 0;
    uint32_t paramStartAddress = 0;
    uint32_t eraseBaseNum = 1;
    QPointer<QSettings> chipDescription;
    QPointer<BurnCtrl> burnCtrl;
    QString transferMethod;
    int chipCode = 0;
    QString chipModelName;
    QString savePath;
    QString rememberedSavePath;
    QString currentArea;
    bool connected = false;
    bool firstRead = true;
    QMap<QString, QList<ParameterInfo>> areaLists;
    QMap<QString, QLineEdit*> valueEditors;  // owned by the table
    // The record of each table row, linked when the table is built; -1 for rows without one.
    QVector<int> rowRecords;
};

}  // namespace BurnDlg
