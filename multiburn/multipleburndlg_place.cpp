// The window's size and place when it first shows: the stations may need more room than the screen
// has (20 stations, or 8 in a line), so they scroll, and the window opens over the family window that
// opened it.
#include "multiburn/multipleburndlg.h"

#include "ui_multipleburndlg.h"

#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <algorithm>

namespace BurnDlg {

void MultipleBurnDlg::setVisible(bool visible)
{
    if (visible && !placed) {
        placed = true;
        PlaceOnScreen();
    }
    MultipleBurnDlgInterface::setVisible(visible);
}

void MultipleBurnDlg::PlaceOnScreen()
{
    QWidget* opener = Opener() != nullptr ? Opener()->window() : nullptr;
    const bool overOpener = opener != nullptr && opener->isVisible();
    QScreen* screen = overOpener ? opener->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    const QRect available = screen->availableGeometry();
    // The window manager's frame is known only once a window is shown: the opener's stands for it.
    const QSize frame = overOpener ? opener->frameGeometry().size() - opener->geometry().size() : QSize(0, 0);

    // All the stations without scrolling, when the screen has room for them: the scroll area's own
    // size hint is capped, the stations' is not.
    const QSize hint = sizeHint();
    const QSize areaHint = form->scrollAreaStations->sizeHint();
    const int areaFrame = 2 * form->scrollAreaStations->frameWidth();
    const QSize stations = form->stationsWidget->sizeHint() + QSize(areaFrame, areaFrame);
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const QSize wanted(std::max(hint.width(), stations.width() + scrollBar),
                       hint.height() - areaHint.height() + std::max(areaHint.height(), stations.height()));
    const QSize room = available.size() - frame;
    resize(wanted.boundedTo(room));

    QRect outer(QPoint(0, 0), size() + frame);
    outer.moveCenter(overOpener ? opener->frameGeometry().center() : available.center());
    // Kept on the screen; the top left corner wins when the window is larger than the free area.
    outer.moveLeft(std::max(available.left(), std::min(outer.left(), available.right() + 1 - outer.width())));
    outer.moveTop(std::max(available.top(), std::min(outer.top(), available.bottom() + 1 - outer.height())));
    move(outer.topLeft());
}

}  // namespace BurnDlg
