#pragma once
// The chip list's combo box: a left press widens the list to its longest entry before it opens.
#include <QComboBox>

namespace BurnDlg {

class MyComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit MyComboBox(QWidget* parent = nullptr);
    ~MyComboBox() override;

    virtual void FitPopupWidth();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

}  // namespace BurnDlg
