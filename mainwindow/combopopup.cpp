#include "mainwindow/combopopup.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QListView>

namespace BurnDlg {

void InstallPopupListView(QComboBox* combo)
{
    auto* view = new QListView(combo);
    combo->setView(view);
    // After setView: the combo sets its own scroll bar policy on a new view.
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view->setTextElideMode(Qt::ElideNone);
}

int PopupWidthFor(const QComboBox& combo)
{
    int longest = 0;
    for (int i = 0; i < combo.count(); ++i) {
        longest = qMax(longest, combo.itemText(i).length());
    }
    const int fitted = static_cast<int>(combo.font().pointSize() * longest * 0.75);
    return fitted >= combo.width() ? fitted : combo.width();
}

void FitComboPopupWidth(QComboBox* combo)
{
    combo->view()->setFixedWidth(PopupWidthFor(*combo));
}

}  // namespace BurnDlg
