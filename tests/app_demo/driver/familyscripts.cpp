// What a user does in each family's window to burn the demo's board, as steps of the driver. The port
// or device the demo's board sits on must be offered in the window's own list; files come from the
// demo's folder through the window's file dialog.
#include "demodriver.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QTableView>
#include <QTextEdit>

#include <memory>

namespace demodriver {
namespace {

// Compared as a part of the log's text, so it must match the window's wording to the letter.
const QString kBurnt = QStringLiteral("All images burnt successfully.");
// A popup takes no release as a choice in its first double-click interval.
constexpr int kPopupSettleMs = 700;

// Gives null when the widget is missing, of another type, hidden or disabled. The steps take that
// as "not yet" and try again next tick, so a control that is enabled late is simply waited for.
template <typename T>
T* Usable(Driver& d, const QString& name)
{
    auto* widget = qobject_cast<T*>(d.Child(name));
    return widget != nullptr && widget->isVisible() && widget->isEnabled() ? widget : nullptr;
}

// Done as soon as the click is queued, so it clicks once and says nothing of the effect. Follow it
// with a step that waits for the result, such as ButtonReads or LogShows.
Step Click(const QString& name)
{
    return {QStringLiteral("click %1").arg(name), [name](Driver& d) {
                QWidget* button = Usable<QAbstractButton>(d, name);
                if (button != nullptr) {
                    d.ClickLater(button);
                }
                return button != nullptr;
            }};
}

Step Tick(const QString& name)
{
    return {QStringLiteral("tick %1").arg(name), [name](Driver& d) {
                auto* box = Usable<QAbstractButton>(d, name);
                if (box == nullptr) {
                    return false;
                }
                // A box already ticked is left alone, as a click would untick it. After a click
                // the step returns false and is done only when a later tick sees the box checked.
                if (box->isChecked()) {
                    return true;
                }
                d.ClickLater(box);
                return false;
            }};
}

// Opens the list (a click on its arrow, which also refreshes the ports), waits for an entry holding
// `text` and clicks it.
Step Choose(const QString& name, const QString& text)
{
    // Steps are copied into the script and called through a const reference, so the state lives
    // behind a shared pointer that all copies use. The clock starts out invalid, meaning that no
    // open popup has been seen.
    auto popupSeen = std::make_shared<QElapsedTimer>();
    return {QStringLiteral("choose \"%1\" in %2").arg(text, name), [name, text, popupSeen](Driver& d) {
                auto* combo = Usable<QComboBox>(d, name);
                if (combo == nullptr) {
                    return false;
                }
                QAbstractItemView* view = combo->view();
                const bool open = view != nullptr && view->isVisible();
                if (!open) {
                    popupSeen->invalidate();
                    // The choice is judged with the list closed, by the text the box shows. This
                    // confirms an earlier click on an entry, and also finishes at once when the
                    // wanted entry is already selected.
                    if (combo->currentText().contains(text)) {
                        d.Note(QStringLiteral("%1 offers: %2").arg(name, combo->currentText()));
                        return true;
                    }
                    // Six pixels in from the right edge, at half height: in a box of 120 by 24 the
                    // click lands at (114, 12).
                    d.ClickLater(combo, QPoint(combo->width() - 6, combo->height() / 2));
                    return false;
                }
                // The first tick that sees the popup only starts the clock. With ticks of 50 ms,
                // the entry is clicked some 14 ticks later.
                if (!popupSeen->isValid()) {
                    popupSeen->start();
                    return false;
                }
                if (popupSeen->elapsed() < kPopupSettleMs) {
                    return false;
                }
                int row = -1;
                for (int i = 0; i < combo->count() && row < 0; ++i) {
                    // The first entry holding the text wins, and part of a name is enough: "COM1"
                    // would also match "COM11". Scripts should give a text that only the wanted
                    // entry holds.
                    row = combo->itemText(i).contains(text) ? i : -1;
                }
                if (row < 0) {
                    combo->hidePopup();  // not offered (yet): the next click refreshes the list
                    return false;
                }
                // visualRect answers in the viewport's coordinates, so the click must go to the
                // viewport and not to the view. The model column is the one the box takes its
                // texts from.
                const QRect item = view->visualRect(combo->model()->index(row, combo->modelColumn()));
                // Should the popup stay open after the click, the settling time is waited out
                // again before the next one.
                popupSeen->invalidate();
                d.ClickLater(view->viewport(), item.center());
                return false;
            }};
}

// Clicks the file button and answers its dialog with the demo's file; done once the dialog is gone.
Step Load(const QString& button, const QString& file)
{
    // Shared for the same reason as the clock in Choose. It keeps the button from being clicked
    // again on each tick while the dialog is up.
    auto clicked = std::make_shared<bool>(false);
    return {QStringLiteral("load %1 through %2").arg(file, button), [button, file, clicked](Driver& d) {
                if (!*clicked) {
                    QWidget* widget = Usable<QAbstractButton>(d, button);
                    if (widget == nullptr) {
                        return false;
                    }
                    // Names the file before the click, because a dialog that opens with none
                    // pending ends the run as failed. The call also resets the answered flag
                    // tested below.
                    d.ExpectFileDialog(file);
                    d.ClickLater(widget);
                    *clicked = true;
                    return false;
                }
                if (!d.FileDialogAnswered()) {
                    return false;
                }
                // The flag is set while the typing is still to come, so the step also waits until
                // no file dialog is visible. A dialog that refuses the name holds the step until
                // the run's time limit.
                for (QWidget* top : QApplication::topLevelWidgets()) {
                    if (qobject_cast<QFileDialog*>(top) != nullptr && top->isVisible()) {
                        return false;
                    }
                }
                return true;
            }};
}

// Shows that the package was read: a missing table or one without a model counts as 0 rows and is
// asked again next tick.
Step TableFilled(const QString& name = QStringLiteral("tableView"))
{
    return {QStringLiteral("rows in %1").arg(name), [name](Driver& d) {
                auto* table = qobject_cast<QTableView*>(d.Child(name));
                const int rows = table != nullptr && table->model() != nullptr ? table->model()->rowCount() : 0;
                if (rows > 0) {
                    d.Note(QStringLiteral("%1 rows listed").arg(rows));
                }
                return rows > 0;
            }};
}

// Compares the whole text without regard to case: "FFF0" passes for "fff0", but "0xfff0" does not.
// The field may be hidden or disabled, as it is only read.
Step FieldHolds(const QString& name, const QString& text)
{
    return {QStringLiteral("%1 holds \"%2\"").arg(name, text), [name, text](Driver& d) {
                auto* field = qobject_cast<QLineEdit*>(d.Child(name));
                return field != nullptr && field->text().compare(text, Qt::CaseInsensitive) == 0;
            }};
}

// Waits for the effect of an earlier click. The text must be equal, case included, so "Connect"
// does not pass for "Disconnect".
Step ButtonReads(const QString& name, const QString& text)
{
    return {QStringLiteral("%1 reads \"%2\"").arg(name, text), [name, text](Driver& d) {
                auto* button = qobject_cast<QAbstractButton*>(d.Child(name));
                return button != nullptr && button->text() == text;
            }};
}

// Looks through the whole log on each tick, so a line written before this step began counts as
// well.
Step LogShows(const QString& text, const QString& name = QStringLiteral("textEditReceive"))
{
    return {QStringLiteral("the log shows \"%1\"").arg(text), [name, text](Driver& d) {
                auto* log = qobject_cast<QTextEdit*>(d.Child(name));
                return log != nullptr && log->toPlainText().contains(text);
            }};
}

}  // namespace

// Steps run strictly in the order listed. Each script ends with a LogShows, so the driver closes
// the window only after the success text has appeared. Family names are compared with case.
Script ScriptFor(const QString& family)
{
    const QString package = QStringLiteral("sample.fwpkg");
    // No start button is clicked here: the auto-burn box is ticked before connecting, and the next
    // thing awaited is the success text.
    if (family == QLatin1String("wifi")) {
        return {QStringLiteral("BurnDlg::WifiBurnDlg"),
                {Choose(QStringLiteral("comboBoxCom"), QStringLiteral("COM7")),
                 Load(QStringLiteral("btnSelectFile"), QStringLiteral("fw.fwpkg")), TableFilled(),
                 Tick(QStringLiteral("checkBoxAutoBurn")), Click(QStringLiteral("btnConnect")), LogShows(kBurnt)}};
    }
    if (family == QLatin1String("serlib")) {
        return {QStringLiteral("BurnDlg::BurnDlgZ9"),
                {Choose(QStringLiteral("comboBoxCom"), QStringLiteral("COM11")),
                 Load(QStringLiteral("btnSelectFile"), package), TableFilled(), Click(QStringLiteral("btnStartBurn")),
                 LogShows(kBurnt)}};
    }
    if (family == QLatin1String("netboot")) {
        return {QStringLiteral("BurnDlg::BurnDlgUlvo"),
                {Choose(QStringLiteral("cbCom"), QStringLiteral("COM12")), Load(QStringLiteral("btnSelectFile"), package),
                 TableFilled(), Click(QStringLiteral("btnStart")), LogShows(kBurnt)}};
    }
    // The board is connected first, and the file is loaded only once the button has turned to
    // "Disconnect". This window takes a plain .bin file instead of the package.
    if (family == QLatin1String("mcu")) {
        return {QStringLiteral("BurnDlg::BurnDlgMcu"),
                {Choose(QStringLiteral("cbCom"), QStringLiteral("COM13")), Click(QStringLiteral("pbConnect")),
                 ButtonReads(QStringLiteral("pbConnect"), QStringLiteral("Disconnect")),
                 Load(QStringLiteral("btnSelectFile"), QStringLiteral("firmware.bin")), TableFilled(),
                 Click(QStringLiteral("btnStartBurn")), LogShows(kBurnt)}};
    }
    // The list is searched by the USB vendor id, as the entry wanted here is a device and not a
    // COM port.
    if (family == QLatin1String("dfu")) {
        return {QStringLiteral("BurnDlg::BurnDlgDfu"),
                {Choose(QStringLiteral("comboBoxCom"), QStringLiteral("vid: 0xfff0")),
                 Load(QStringLiteral("btnSelectFile"), package), TableFilled(), Click(QStringLiteral("btnStartBurn")),
                 LogShows(kBurnt)}};
    }
    // Both fields are checked before any click. The product id is compared as text, so "1" must
    // stand there without leading zeros.
    if (family == QLatin1String("comdfu")) {
        // The demo saved the board's port and USB ids as the window's settings, offered at start.
        return {QStringLiteral("BurnDlg::BurnDlgComDfu"),
                {FieldHolds(QStringLiteral("leVid"), QStringLiteral("fff0")),
                 FieldHolds(QStringLiteral("lePid"), QStringLiteral("1")),
                 Choose(QStringLiteral("comboBoxCom"), QStringLiteral("COM9")),
                 Load(QStringLiteral("btnSelectFile"), package), TableFilled(), Click(QStringLiteral("btnStartBurn")),
                 LogShows(kBurnt)}};
    }
    if (family == QLatin1String("jlink")) {
        // The probe is the commander of the J-Link folder in the chip's settings: no list to choose from.
        return {QStringLiteral("BurnDlg::BurnDlgJLink"),
                {Load(QStringLiteral("btnSelectFile"), package), TableFilled(), Click(QStringLiteral("btnStartBurn")),
                 LogShows(kBurnt)}};
    }
    // Two choices in a row: the USB device is opened first, then the board's address is picked and
    // connected. Choose closes and reopens the address list until the address is in it. The
    // success text differs from the other families', hence no kBurnt.
    if (family == QLatin1String("sle")) {
        return {QStringLiteral("BurnDlg::BurnDlgSle"),
                {Choose(QStringLiteral("comboBoxUsb"), QStringLiteral("vid: 0xfff1")), Click(QStringLiteral("btnOpen")),
                 Choose(QStringLiteral("cbAddress"), QStringLiteral("0a:1b:2c:3d:4e:5f")),
                 Click(QStringLiteral("btnConnect")), ButtonReads(QStringLiteral("btnConnect"), QStringLiteral("Disconnect")),
                 Load(QStringLiteral("btnSelectFile"), package), TableFilled(), Click(QStringLiteral("btnStart")),
                 LogShows(QStringLiteral("Upgrade successfully!"))}};
    }
    // The empty window class is what the Driver constructor tests to report an unknown family.
    return {};
}

}  // namespace demodriver
