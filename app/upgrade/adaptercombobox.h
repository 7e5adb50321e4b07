#pragma once
// A combo box that says when it is pressed, before its list opens, so the list can be refreshed first.
#include <QComboBox>

namespace UpgradeDlgClass {

class AdapterComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit AdapterComboBox(QWidget* parent = nullptr) : QComboBox(parent) {}

signals:
    void Clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        emit Clicked();
        QComboBox::mousePressEvent(event);
    }
};

}  // namespace UpgradeDlgClass
