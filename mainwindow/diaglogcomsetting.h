#pragma once
// "Settings": the serial-link and burn options of a window's controller (baud rate, data bits, stop
// bits, parity, flow control, YMODEM package size, force read) and the multiple-burn options. The
// dialog holds copies of the values: the window fills them before showing it and reads them back on
// SignalSettingSuccess; OK takes the widgets' values (and refuses, with a line under the station counts,
// while a count lies outside its field's range), Cancel puts the held ones back. The offered
// values come from the chip's "SettingConfigValue.ini", with built-in lists where it has none.
#include "mainwindow/stationcountfield.h"

#include <QWidget>

#include <cstdint>
#include <memory>

class QComboBox;
class QLineEdit;
class QRegularExpressionValidator;

namespace Ui {
class MenuSettings;
}

class DiaglogComSetting : public QWidget {
    Q_OBJECT
public:
    explicit DiaglogComSetting(QWidget* parent = nullptr);
    ~DiaglogComSetting() override;

    void SetComSetting(int baud, int dataBits, int stopBits, int parity, int flowCtrl);
    void GetComSetting(int& baud, int& dataBits, int& stopBits, int& parity, int& flowCtrl) const;
    void SetForceRead(bool forceRead);
    bool GetForceRead() const;
    void SetForceReadTime(int time);
    int GetForceReadTime() const;
    void SetPackageSize(int size);
    int GetPackageSize() const;
    void SetMultipleBurnSetting(int totalNum, int numPerLine, bool independent, bool reopenCom);
    void GetMultipleBurnSetting(int& totalNum, int& numPerLine, bool& independent, bool& reopenCom) const;
    void SetResetAfterSuccess(bool reset);
    void GetResetAfterSuccess(bool& reset) const;
    void SetSwitchBaudRate(bool doSwitch);
    void GetSwitchBaudRate(bool& doSwitch) const;

    // Shows the held values in the widgets.
    void UpdateUi();
    // Enables or disables the five serial-parameter combo boxes.
    void SetComSettingEnabled(bool enabled);
    // Chip types 16, 20, 36, 38 and 40 burn at most 16 stations, 4 to 8 in a line.
    void LimitMultipleBurnForChip(int chipType);
    // The variant of the serial library family's window: its own package sizes, always independent
    // burn, no force read, no baud switch, no reopening, up to 32 stations.
    void AdaptToZ9Chip(int chipType);

signals:
    void SignalSettingSuccess();

public slots:
    void SlotOkButtonClick();
    void SlotCancelButtonClick();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void InitUi();
    void LoadItemLists();
    void SetStationFields(const StationCountField& total, const StationCountField& perLine);

    std::unique_ptr<Ui::MenuSettings> ui;
    QRegularExpressionValidator* totalNumValidator = nullptr;    // child of the dialog
    QRegularExpressionValidator* numPerLineValidator = nullptr;  // child of the dialog
    StationCountField totalField{};
    StationCountField perLineField{};

    int baudRate = 115200;
    int parity = 0;
    int dataBits = 8;
    int stopBits = 1;
    int flowCtrl = 0;
    int packageSize = 1024;
    bool forceRead = true;
    uint32_t forceReadTime = 10;
    bool independentBurn = false;
    bool reopenComEverytime = false;
    bool resetAfterSuccess = false;
    bool switchBaudRateAfterLoader = false;
    uint32_t totalNum = 20;
    uint32_t numPerLine = 10;
};
