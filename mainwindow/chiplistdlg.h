#pragma once
// "Embervox Tools": the chip list that starts a chip change. OK with another chip than the current one
// announces its name; the dialog deletes itself when closed.
#include <QString>
#include <QWidget>

#include <memory>

namespace Ui {
class ChangeChip;
}

namespace BurnDlg {
class MyComboBox;

class ChangeChip : public QWidget {
    Q_OBJECT
public:
    explicit ChangeChip(QWidget* parent = nullptr);
    ~ChangeChip() override;

    MyComboBox* ChipCombo() const;

signals:
    void SignalChanceChipVersion(QString chipName);

public slots:
    void SlotOKClick();
    void SlotCancelClick();

private:
    std::unique_ptr<::Ui::ChangeChip> ui;
};

}  // namespace BurnDlg
