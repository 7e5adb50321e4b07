#pragma once
// "Settings" of the robotic arm on a production line: whether the arm is used, the COM port and serial
// parameters of its link, and the two command texts sent to it after each batch of stations (PASS when
// every station passed, FAIL otherwise). The dialog holds the values only and stores nothing on disk;
// the multi-station window that owns it fills and reads it. OK takes the widgets' values and emits
// SignalSettingSuccess, Cancel shows the held values again; both only hide the dialog.
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace Ui {
class MenuSettingsSerial;
}

namespace DiaglogSerialSettingClass {

class DiaglogSerialSetting : public QWidget {
    Q_OBJECT
public:
    explicit DiaglogSerialSetting(QWidget* parent = nullptr);
    ~DiaglogSerialSetting() override;

    // The number after "COM" in the port name; 0 when none was chosen.
    void SetComNum(int number);
    int GetComNum() const;
    void SetComSetting(int baud, int dataBits, int stopBits, int parity, int flowCtrl);
    void GetComSetting(int& baud, int& dataBits, int& stopBits, int& parity, int& flowCtrl) const;
    void SetUseRoboticArm(bool use);
    bool IsUseRoboticArm() const;
    // An empty text keeps the held one, so a saved empty text leaves the configured default.
    void SetPassInfo(const QString& text);
    void SetFailInfo(const QString& text);
    // Exactly as typed, blanks included.
    QString GetPassInfo() const;
    QString GetFailInfo() const;

    // Shows the held values in the widgets; a value no item offers leaves that combo as it is.
    void UpdateUi();
    // Enables or disables the port and command widgets together; the use switch stays enabled.
    void SetComSettingEnabled(bool enabled);
    // Asked on OK, with the arm in use, about the COM number chosen: a text refuses it (shown in a
    // box; the dialog stays open and holds its values as they were), an empty text accepts it.
    void SetPortRefusal(std::function<QString(int comNumber)> refusal);

signals:
    void SignalSettingSuccess();

public slots:
    void SlotOkButtonClick();
    void SlotCancelButtonClick();
    // Refills the port list on every click on the COM combo, keeping the chosen port when present.
    void SlotCbnSetfocusComboCom();
    void SlotCbUseRoboticArmSerial();

private:
    void InitUi();
    void LoadDefaultCommands();

    std::unique_ptr<Ui::MenuSettingsSerial> ui;
    int comNum = 0;
    int baudRate = 115200;
    int parity = 0;
    int dataBits = 8;
    int stopBits = 1;
    int flowCtrl = 0;
    bool useRoboticArm = false;
    QString passInfo;
    QString failInfo;
    std::function<QString(int)> portRefusal;
};

}  // namespace DiaglogSerialSettingClass
