// The multi-station window on the screen (the offscreen screen, 800 x 600): with the default 20
// stations, or 8 in a line, it fits the screen's free area and its stations scroll; it opens centred
// on the family window that opened it, moved only as far as needed to stay on the screen.
#include "station_fixtures.h"

#include "multiburn/multipleburndlg.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <memory>

namespace {

using BurnDlg::MultipleBurnDlg;
using stationtest::StationCreators;
using wifitest::WifiAppDir;

std::string Text(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

TEST(MultipleBurnDlgScreen, TheWindowFitsTheScreenAndOpensCentredOnItsOpener)
{
    WifiAppDir app(3);
    StationCreators creators;
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* name;
        int stations;
        int perLine;
        QPoint openerCentre;
    };
    const Case cases[] = {
        {"20 stations, 4 a line, opener in the middle", 20, 4, free.center()},
        {"20 stations, 8 a line", 20, 8, free.center() + QPoint(-40, 30)},
        {"a few stations, opener off centre", 3, 4, free.center() + QPoint(60, -40)},
        {"opener near the bottom right corner", 20, 4, free.bottomRight() - QPoint(60, 40)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QMainWindow opener;
        opener.resize(300, 200);
        opener.show();
        QRect openerFrame = opener.frameGeometry();
        openerFrame.moveCenter(c.openerCentre);
        opener.move(openerFrame.topLeft());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&opener));

        MultipleBurnDlg window;
        window.SetOpener(&opener);
        window.SetChipType(3);
        window.SetStationCount(c.stations);
        window.SetNumPerLine(c.perLine);
        window.LayoutStations();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        const QRect frame = window.frameGeometry();
        EXPECT_TRUE(free.contains(frame)) << Text(frame) << " on " << Text(free);
        // Centred on the opener, unless that would push it off the screen.
        const QPoint wanted = opener.frameGeometry().center();
        const int left = std::clamp(wanted.x() - frame.width() / 2, free.left(), free.right() + 1 - frame.width());
        const int top = std::clamp(wanted.y() - frame.height() / 2, free.top(), free.bottom() + 1 - frame.height());
        EXPECT_LE(std::abs(frame.left() - left), 1) << Text(frame);
        EXPECT_LE(std::abs(frame.top() - top), 1) << Text(frame);

        // Every station can be reached: what does not fit scrolls, and no tile is squeezed.
        auto* area = window.findChild<QScrollArea*>(QStringLiteral("scrollAreaStations"));
        ASSERT_NE(area, nullptr);
        const QWidget* last = window.Stations().last();
        EXPECT_GE(last->height(), last->minimumSizeHint().height());
        const int lastBottom = last->mapTo(area->widget(), QPoint(0, last->height())).y();
        EXPECT_LE(lastBottom, area->viewport()->height() + area->verticalScrollBar()->maximum());
        const int lastRight = last->mapTo(area->widget(), QPoint(last->width(), 0)).x();
        EXPECT_LE(lastRight, area->viewport()->width() + area->horizontalScrollBar()->maximum());
    }
}

}  // namespace
