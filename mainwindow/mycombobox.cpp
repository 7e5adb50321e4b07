/*
 * Installs the popup's list view at construction and refits the popup width on each left press, so
 * entries added in between are taken into account.
 */
#include "mainwindow/mycombobox.h"

#include "mainwindow/combopopup.h"

#include <QMouseEvent>

namespace BurnDlg {

MyComboBox::MyComboBox(QWidget* parent) : QComboBox(parent)
{
    InstallPopupListView(this);
}

MyComboBox::~MyComboBox() = default;

void MyComboBox::FitPopupWidth()
{
    FitComboPopupWidth(this);
}

void MyComboBox::mousePressEvent(QMouseEvent* event)
{
    if (event == nullptr) {
        return;
    }
    if (event->button() == Qt::LeftButton) {
        FitPopupWidth();
    }
    // This call opens the popup, so the width must be settled before it.
    QComboBox::mousePressEvent(event);
}

}  // namespace BurnDlg
