#pragma once
// The serial-port selector: a left press tells the owner to refresh the port list (Clicked) before the
// list opens, widened to its longest entry.
#include <QComboBox>

namespace BurnDlg {

class ComboBoxCom : public QComboBox {
    Q_OBJECT
public:
    explicit ComboBoxCom(QWidget* parent = nullptr);
    ~ComboBoxCom() override;

    void FitPopupWidth();

signals:
    void Clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

}  // namespace BurnDlg
