#pragma once
// "USB Setting": the multi-station layout of the USB burning windows (total stations, stations per
// line). It holds copies of the two numbers; the owning window loads and stores them. OK takes only
// numbers within the fields' ranges (1 to 20, 4 to 8): otherwise it says the range and stays open.
#include <QWidget>

#include <cstdint>
#include <memory>

class QRegularExpressionValidator;
namespace Ui {
class DiaglogUSBSetting;
}

namespace BurnDlg {

class DiaglogUSBSetting : public QWidget {
    Q_OBJECT
public:
    explicit DiaglogUSBSetting(QWidget* parent = nullptr);
    ~DiaglogUSBSetting() override;

    // Sets the held numbers; the editors follow at the next UpdateUi.
    void SetMultipleConfig(int totalNum, int numPerLine);
    void GetMultipleConfig(uint32_t& totalNum, uint32_t& numPerLine) const;
    // Shows the held numbers in the editors.
    void UpdateUi();

signals:
    void SignalSettingSuccess();

public slots:
    void SlotOkButtonClick();
    void SlotCancelButtonClick();

private:
    void InitUi();

    std::unique_ptr<Ui::DiaglogUSBSetting> ui_;
    QRegularExpressionValidator* totalNumValidator_ = nullptr;   // child of the dialog
    QRegularExpressionValidator* numPerLineValidator_ = nullptr;  // child of the dialog
    uint32_t totalNum_ = 4;
    uint32_t numPerLine_ = 8;
};

}  // namespace BurnDlg
