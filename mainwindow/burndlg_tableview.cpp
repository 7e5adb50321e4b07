// The base window's file table view: its set-up, its geometry in a maximised or normal window, and
// the lock a chip's settings can put on it.
#include "mainwindow/burndlg.h"

#include "foundation/chiptype.h"
#include "mainwindow/binfilemodel.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QSettings>
#include <QTableView>

namespace BurnDlg {
namespace {
constexpr int kIconColumnWidth = 20;
constexpr int kMaximisedNameWidth = 300;
constexpr int kMaximisedPathWidth = 500;
constexpr int kMaximisedTableHeight = 400;
constexpr int kNormalNameWidth = 100;
constexpr int kNormalPathWidth = 200;
constexpr int kNormalTableHeight = 192;
}  // namespace

// The table needs its model before this call, because header sections, whose resize mode is set
// here, exist only for columns a model supplies.
void BurnDlg::SetUpFileTable(QTableView* table)
{
    fileTable = table;
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setDefaultDropAction(Qt::MoveAction);
    table->setDragDropMode(QAbstractItemView::InternalMove);
    QHeaderView* header = table->horizontalHeader();
    header->setMinimumSectionSize(kIconColumnWidth);  // the style's minimum is wider than the icons
    for (int column : {int(kColumnCheck), int(kColumnPlus), int(kColumnMinus)}) {
        header->setSectionResizeMode(column, QHeaderView::Fixed);
        table->setColumnWidth(column, kIconColumnWidth);
    }
    // Starts from the normal sizes; changeEvent switches them once the window is maximised.
    ApplyTableGeometry(false);
}

void BurnDlg::ApplyTableGeometry(bool maximised)
{
    if (fileTable == nullptr) {
        return;
    }
    fileTable->setColumnWidth(kColumnName, maximised ? kMaximisedNameWidth : kNormalNameWidth);
    fileTable->setColumnWidth(kColumnPath, maximised ? kMaximisedPathWidth : kNormalPathWidth);
    fileTable->setMinimumHeight(maximised ? kMaximisedTableHeight : kNormalTableHeight);
}

void BurnDlg::changeEvent(QEvent* event)
{
    if (fileTable != nullptr && event != nullptr && event->type() == QEvent::WindowStateChange) {
        // Compared as a whole value, not bit by bit: a maximised window that is minimised carries
        // both flags and matches neither plain state.
        const Qt::WindowStates now = windowState();
        // Only the plain states resize the table; minimised or full screen leaves it as it was.
        if (static_cast<int>(now) != lastWindowState && (now == Qt::WindowMaximized || now == Qt::WindowNoState)) {
            // Remembers the last plain state that was applied. Going from maximised to minimised
            // and back finds the same value, so column widths the user dragged meanwhile are not
            // reset.
            lastWindowState = static_cast<int>(now);
            ApplyTableGeometry(now == Qt::WindowMaximized);
        }
    }
    QMainWindow::changeEvent(event);
}

// packagePath is a function so that the path is asked for when an action is triggered, not when
// the menu is built. Each action holds its own copy. A second call replaces the menu together with
// its actions.
void BurnDlg::SetUpPackageMenu(std::function<QString()> packagePath)
{
    delete packageMenu;
    packageMenu = new QMenu(this);
    connect(packageMenu->addAction(stringClass.createNewFile), &QAction::triggered, this,
            [this, packagePath] { CreateNewFwpkgFile(packagePath()); });
    connect(packageMenu->addAction(stringClass.saveSplitFile), &QAction::triggered, this,
            [this, packagePath] { SplitFwpkgFile(packagePath()); });
}

void BurnDlg::contextMenuEvent(QContextMenuEvent* event)
{
    // Without a current row no menu opens. exec blocks until the menu closes, and the chosen
    // action runs before it returns.
    if (packageMenu != nullptr && fileTable != nullptr && fileTable->currentIndex().isValid()) {
        packageMenu->exec(QCursor::pos());
    }
    if (event != nullptr) {
        // Accepted even when no menu opened, so the event does not travel on to a parent widget.
        event->accept();
    }
}

bool BurnDlg::TableLockedBySettings() const
{
    const QSettings settings(GetChipSettingPath(), QSettings::IniFormat);
    const QString key = QStringLiteral("editable_checkbox/EDITABLE");
    // A missing key leaves the table editable; the lock needs an explicit false value. QVariant
    // reads the texts "0" and "false", and an empty one, as false.
    return settings.contains(key) && !settings.value(key).toBool();
}

void BurnDlg::LockFileTable(QWidget* noWheel)
{
    if (fileTable == nullptr) {
        return;
    }
    // eventFilter lets everything through until this flag is set, even for widgets it is already
    // installed on.
    fileTableLocked = true;
    fileTable->viewport()->setEnabled(false);
    // Both filters are needed: an item view gets mouse events through its viewport but key events
    // on the table itself.
    fileTable->viewport()->installEventFilter(this);
    fileTable->installEventFilter(this);
    // The headers are widgets of their own, which the two filters do not cover, so their clicks
    // are switched off separately.
    fileTable->horizontalHeader()->setSectionsClickable(false);
    fileTable->verticalHeader()->setSectionsClickable(false);
    noWheelWidget = noWheel;
    if (noWheel != nullptr) {
        noWheel->installEventFilter(this);
    }
}

bool BurnDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (fileTableLocked && event != nullptr) {
        // Wheel turns are dropped over this one widget; over the table they are not filtered.
        if (noWheelWidget != nullptr && watched == noWheelWidget && event->type() == QEvent::Wheel) {
            return true;
        }
        if (fileTable != nullptr && (watched == fileTable || watched == fileTable->viewport())) {
            switch (event->type()) {
            case QEvent::MouseButtonPress:
                // Returning true swallows the event. A left press gives true and stops here; a
                // right press gives false and goes on to the normal handling, though its release
                // is swallowed below.
                return static_cast<QMouseEvent*>(event)->button() != Qt::RightButton;
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::MouseMove:
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
                return true;
            default:
                break;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace BurnDlg
