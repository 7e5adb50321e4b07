#pragma once
// A user at the desk, played inside the program: once the family's window is up it picks the simulated
// board's port or device, loads the demo's package through the file dialog, clicks Start, waits for the
// success text, and closes the window. Each family is a list of steps (familyscripts.cpp); every tick
// answers the message boxes and fills the file dialog the steps call up. Lines starting "demo-driver:"
// on standard error say what happened; the last is "demo-driver: PASS" or "demo-driver: FAIL ...".
//
// Environment: EMBERVOX_DEMO_DRIVE names the family (or "dump": list the window's widgets and quit);
// EMBERVOX_APP_DIR is the demo's application folder, whose parent holds the demo's files;
// EMBERVOX_SCREENSHOT_DIR, when set, receives demo-<family>.png of the window after its burn.
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QTimer;

namespace demodriver {

class Driver;

// One thing a user does or waits for; `done` runs on every tick until it returns true.
struct Step {
    QString what;
    std::function<bool(Driver&)> done;
};

struct Script {
    QString windowClass;  // the family window's class, as its meta-object names it
    QList<Step> steps;
};

// The script of a family, empty when the name is unknown.
Script ScriptFor(const QString& family);

class Driver : public QObject {
    Q_OBJECT
public:
    Driver();
    ~Driver() override;

    // ---- For the steps ----
    QWidget* Window() const { return window; }
    QWidget* Child(const QString& name) const;
    // Clicks on the widget as a user's mouse would, once the tick has returned (a click may open a
    // modal box or dialog whose own event loop must not run inside the tick).
    void ClickLater(QWidget* target, const QPoint& at = QPoint());
    // The file the next file dialog is answered with (a name in the demo's folder).
    void ExpectFileDialog(const QString& fileName);
    bool FileDialogAnswered() const { return fileAnswered; }
    void Note(const QString& line);

private:
    void Tick();
    void AnswerBoxes();
    void AnswerFileDialog();
    void Fail(const QString& why);
    void Finish();
    void Dump() const;
    QString DemoFolder() const;

    QString family;
    Script script;
    int current = 0;
    QPointer<QWidget> window;
    QTimer* ticker = nullptr;
    QElapsedTimer runClock;
    QElapsedTimer stepClock;
    QStringList answeredBoxes;
    QString pendingFile;
    bool fileAnswered = false;
    bool finished = false;
    bool closing = false;  // the burn passed and the window is being closed
};

}  // namespace demodriver
