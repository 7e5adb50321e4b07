/*
 * Combo box that reports a left press before its list opens.
 */
#include "mainwindow/comboboxcom.h"

#include "mainwindow/combopopup.h"

#include <QMouseEvent>

namespace BurnDlg {

ComboBoxCom::ComboBoxCom(QWidget* parent) : QComboBox(parent)
{
    InstallPopupListView(this);
}

ComboBoxCom::~ComboBoxCom() = default;

void ComboBoxCom::FitPopupWidth()
{
    FitComboPopupWidth(this);
}

void ComboBoxCom::mousePressEvent(QMouseEvent* event)
{
    if (event == nullptr) {
        return;
    }
    // Clicked goes out first, so that a directly connected slot can refill the items before the
    // width is measured from them; the base class opens the list last.
    if (event->button() == Qt::LeftButton) {
        emit Clicked();
        FitPopupWidth();
    }
    QComboBox::mousePressEvent(event);
}

}  // namespace BurnDlg
