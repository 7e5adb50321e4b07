/*
 * Drives one program window from a repeating timer in the program's own event loop. The
 * constructor picks a script from the environment and starts the ticks; each tick answers message
 * boxes, then a file dialog, checks the time limit, finds the window if need be and tries the
 * current step once. Clicks, typing and the closing are queued as zero timers, so the tick that
 * asked for them returns before they run. Two flags steer the end: `finished` silences the ticks
 * altogether, while `closing` leaves only the answering of boxes.
 */
#include "demodriver.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <cstdio>

namespace demodriver {
namespace {

// A step is tried once per tick, so this is roughly the shortest time a step can take.
constexpr int kTickMs = 50;
// Covers the whole run from the constructor on, the wait for the window included, not a single
// step.
constexpr int kDefaultLimitS = 300;
// Counts from Finish, where the run limit no longer applies because Tick returns early once
// `closing` is set.
constexpr int kQuitLimitMs = 30000;
constexpr int kFailStatus = 70;

void Say(const QString& line)
{
    std::fprintf(stderr, "demo-driver: %s\n", qUtf8Printable(line));
    // Flushed line by line, so what was said last is out even when the program ends abruptly.
    std::fflush(stderr);
}

// Tries the widget kinds in turn and leaves the text empty for a kind it does not know. `w` must
// not be null.
QString Describe(const QWidget* w)
{
    QString text;
    if (const auto* b = qobject_cast<const QAbstractButton*>(w)) {
        text = b->text();
    } else if (const auto* l = qobject_cast<const QLabel*>(w)) {
        text = l->text();
    } else if (const auto* e = qobject_cast<const QLineEdit*>(w)) {
        text = e->text();
    } else if (const auto* c = qobject_cast<const QComboBox*>(w)) {
        QStringList items;
        for (int i = 0; i < c->count(); ++i) {
            items.append(c->itemText(i));
        }
        // A combo box tells its choice and its whole list, as in `COM7 [COM7 | COM11]`, so a
        // failed choice shows what was on offer.
        text = c->currentText() + QStringLiteral(" [") + items.join(QLatin1String(" | ")) + QLatin1Char(']');
    }
    // One call of arg with all five strings, so a percent sign in a widget's text is not taken for
    // a place marker.
    return QStringLiteral("%1 \"%2\" %3%4 %5")
        .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(),
             w->isVisible() ? QStringLiteral("shown") : QStringLiteral("hidden"),
             w->isEnabled() ? QString() : QStringLiteral(" disabled"), text.left(200));
}

}  // namespace

Driver::Driver()
{
    family = qEnvironmentVariable("EMBERVOX_DEMO_DRIVE");
    if (family.isEmpty()) {
        return;  // loaded without a task: a bystander
    }
    // "dump" has no script: its steps stay empty, and Tick takes any visible window of the BurnDlg
    // namespace instead of one class.
    if (family != QLatin1String("dump")) {
        script = ScriptFor(family);
        if (script.windowClass.isEmpty()) {
            Say(QStringLiteral("FAIL no script for the family \"%1\"").arg(family));
            return;
        }
    }
    runClock.start();
    stepClock.start();
    ticker = new QTimer(this);
    ticker->setInterval(kTickMs);
    connect(ticker, &QTimer::timeout, this, &Driver::Tick);
    ticker->start();
    Say(QStringLiteral("driving the %1 window").arg(family));
}

Driver::~Driver() = default;

// Null before the window is found and again after it is destroyed, so steps must take null as "not
// yet".
QWidget* Driver::Child(const QString& name) const
{
    return window ? window->findChild<QWidget*>(name) : nullptr;
}

void Driver::ClickLater(QWidget* target, const QPoint& at)
{
    // The widget may be destroyed before the timer fires; the click is then dropped.
    QPointer<QWidget> guarded(target);
    QTimer::singleShot(0, this, [guarded, at] {
        if (guarded) {
            // QPoint(0, 0) counts as null, so the default means the centre and the very corner
            // cannot be asked for.
            QTest::mouseClick(guarded, Qt::LeftButton, Qt::NoModifier, at.isNull() ? guarded->rect().center() : at);
        }
    });
}

// Must be called before the dialog opens, since AnswerFileDialog fails the run when no file is
// pending. It also clears the answer of an earlier dialog.
void Driver::ExpectFileDialog(const QString& fileName)
{
    pendingFile = QDir(DemoFolder()).filePath(fileName);
    fileAnswered = false;
}

void Driver::Note(const QString& line)
{
    Say(line);
}

QString Driver::DemoFolder() const
{
    // The parent comes from the path's text: /tmp/demo/app gives /tmp/demo, but a trailing slash
    // would give /tmp/demo/app.
    return QFileInfo(qEnvironmentVariable("EMBERVOX_APP_DIR")).absolutePath();
}

void Driver::Tick()
{
    if (finished) {
        return;
    }
    // Boxes come before everything else and are answered in the closing phase too, since an open
    // modal box would block the window.
    AnswerBoxes();
    if (closing) {
        return;
    }
    AnswerFileDialog();
    // A value that is not a number reads as 0, which ends the run on the first tick after the
    // clock has moved.
    const int limitS = qEnvironmentVariableIsSet("EMBERVOX_DEMO_DRIVE_LIMIT_S")
                           ? qEnvironmentVariableIntValue("EMBERVOX_DEMO_DRIVE_LIMIT_S")
                           : kDefaultLimitS;
    // Widened before multiplying, so a large limit in seconds does not overflow an int: 300
    // becomes 300000 ms.
    if (runClock.elapsed() > qint64(limitS) * 1000) {
        Fail(current < script.steps.size() ? QStringLiteral("no end within %1 s at: %2").arg(limitS).arg(script.steps.at(current).what)
                                           : QStringLiteral("no window within %1 s").arg(limitS));
        return;
    }
    // The pointer turns null if the window is destroyed, and the search then starts again with
    // `current` unchanged.
    if (!window) {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            const QString name = QString::fromLatin1(top->metaObject()->className());
            const bool wanted = family == QLatin1String("dump") ? name.startsWith(QLatin1String("BurnDlg::"))
                                                                 : name == script.windowClass;
            if (wanted && top->isVisible()) {
                window = top;
                Say(QStringLiteral("the window %1 is up").arg(name));
                // Restarted here so the first step's reported time leaves out the wait for the
                // window.
                stepClock.restart();
            }
        }
        if (!window) {
            return;
        }
        if (family == QLatin1String("dump")) {
            // The window gets 1.5 s to fill its lists before they are printed. `finished` is set
            // at once, so no further tick acts or fails meanwhile.
            QTimer::singleShot(1500, this, [this] {
                Dump();
                finished = true;
                QCoreApplication::exit(0);
            });
            finished = true;
            return;
        }
    }
    if (current < script.steps.size()) {
        const Step& step = script.steps.at(current);
        // False means "try again next tick". At most one step completes per tick, so what it
        // queued can run before the next step looks.
        if (step.done(*this)) {
            Say(QStringLiteral("done: %1 (%2 ms)").arg(step.what).arg(stepClock.elapsed()));
            ++current;
            stepClock.restart();
        }
        return;
    }
    Finish();
}

void Driver::AnswerBoxes()
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(top);
        if (box == nullptr || !box->isVisible() || box->property("demoDriverAnswered").toBool()) {
            continue;
        }
        // Marked before the click is queued: the box stays visible until then, and a second tick
        // would otherwise answer it again.
        box->setProperty("demoDriverAnswered", true);
        QAbstractButton* choice = nullptr;
        for (QAbstractButton* button : box->buttons()) {
            const QMessageBox::ButtonRole role = box->buttonRole(button);
            if (choice == nullptr && (role == QMessageBox::AcceptRole || role == QMessageBox::YesRole)) {
                choice = button;
            }
        }
        if (choice == nullptr) {
            // A box without an accept or yes button gets its default button, else its first;
            // value(0) gives null when it has none.
            choice = box->defaultButton() != nullptr ? box->defaultButton() : box->buttons().value(0);
        }
        const QString seen = box->windowTitle() + QLatin1Char('|') + box->text();
        answeredBoxes.append(seen);
        Say(QStringLiteral("box \"%1\" answered \"%2\"").arg(seen, choice ? choice->text() : QString()));
        if (choice != nullptr) {
            ClickLater(choice);
        }
    }
}

void Driver::AnswerFileDialog()
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QFileDialog*>(top);
        if (dialog == nullptr || !dialog->isVisible() || dialog->property("demoDriverAnswered").toBool()) {
            continue;
        }
        if (pendingFile.isEmpty()) {
            Fail(QStringLiteral("a file dialog \"%1\" opened that no step asked for").arg(dialog->windowTitle()));
            return;
        }
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (name == nullptr || !name->isVisible()) {
            continue;  // not laid out yet
        }
        dialog->setProperty("demoDriverAnswered", true);
        const QString file = pendingFile;
        // One file answers one dialog; a second dialog without a new ExpectFileDialog fails the
        // run.
        pendingFile.clear();
        // Set when the typing is queued, not when the dialog has closed, so Load also waits for
        // the dialog to go.
        fileAnswered = true;
        Say(QStringLiteral("file dialog \"%1\" answered %2").arg(dialog->windowTitle(), file));
        // Typed into the name field, then the dialog's own accept button (Return could go to the
        // completer's list instead).
        QPointer<QLineEdit> guarded(name);
        QPointer<QFileDialog> owner(dialog);
        QTimer::singleShot(0, this, [guarded, owner, file] {
            if (!guarded || !owner) {
                return;
            }
            // Cleared first, so the typed path does not join a name already in the field.
            guarded->clear();
            QTest::keyClicks(guarded, file);
            auto* buttons = owner->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
            QPushButton* accept = nullptr;
            // Without a button box the list is empty, `accept` stays null and Return is the
            // fallback.
            for (QAbstractButton* b : buttons != nullptr ? buttons->buttons() : QList<QAbstractButton*>()) {
                if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole) {
                    accept = qobject_cast<QPushButton*>(b);
                }
            }
            if (accept != nullptr) {
                QTest::mouseClick(accept, Qt::LeftButton);
            } else {
                QTest::keyClick(guarded, Qt::Key_Return);
            }
        });
    }
}

void Driver::Fail(const QString& why)
{
    if (finished) {
        return;
    }
    // Set before the dump, so the first reason is the one reported and later ticks do nothing.
    finished = true;
    // Printed ahead of the FAIL line, which thus stays the last word.
    Dump();
    Say(QStringLiteral("FAIL %1").arg(why));
    QCoreApplication::exit(kFailStatus);
}

void Driver::Finish()
{
    closing = true;
    const QString shots = qEnvironmentVariable("EMBERVOX_SCREENSHOT_DIR");
    if (!shots.isEmpty() && window) {
        QDir().mkpath(shots);
        const QString file = QDir(shots).filePath(QStringLiteral("demo-%1.png").arg(family));
        // Taken while the window is still open. A picture that cannot be saved is reported but
        // does not fail the run.
        if (!window->grab().save(file)) {
            Say(QStringLiteral("the picture %1 cannot be written").arg(file));
        }
    }
    Say(QStringLiteral("PASS the %1 window burned in %2 ms").arg(family).arg(runClock.elapsed()));
    // A user ends by closing the window; the ticks go on answering what it may ask.
    QTimer::singleShot(kQuitLimitMs, this, [] {
        Say(QStringLiteral("FAIL the program did not end after its window was closed"));
        QCoreApplication::exit(kFailStatus);
    });
    if (window) {
        QPointer<QWidget> guarded(window);
        // Queued because closing may open a question with its own event loop, which the ticks must
        // be free to answer.
        QTimer::singleShot(0, this, [guarded] {
            if (guarded) {
                guarded->close();
            }
        });
    }
}

// Without a window it lists the top-level widgets, which shows what came up instead.
void Driver::Dump() const
{
    if (!window) {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            Say(QStringLiteral("top-level ") + Describe(top));
        }
        return;
    }
    Say(QStringLiteral("window ") + Describe(window));
    for (QWidget* child : window->findChildren<QWidget*>()) {
        // Leaves out unnamed widgets and those Qt names itself, which no step could look up
        // usefully.
        if (!child->objectName().isEmpty() && !child->objectName().startsWith(QLatin1String("qt_"))) {
            Say(QStringLiteral("  ") + Describe(child));
        }
    }
    for (const QTextEdit* log : window->findChildren<QTextEdit*>()) {
        // Only the last 3000 characters, where the end of the burn is found.
        Say(QStringLiteral("log %1:\n%2").arg(log->objectName(), log->toPlainText().right(3000)));
    }
}

}  // namespace demodriver
