#include "windows/mcu/closewithwindow.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace BurnDlg {

namespace {

// Lives as a child of the dialog and watches the window's close events.
class WindowCloseWatcher : public QObject {
public:
    WindowCloseWatcher(QWidget* dialog, QWidget* window) : QObject(dialog), dialog_(dialog), window_(window)
    {
        window->installEventFilter(this);
        connect(window, &QObject::destroyed, this, [this] { CloseDialog(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == window_ && event->type() == QEvent::Close) {
            // The window decides in its own close handler, after this filter: look once it has.
            QTimer::singleShot(0, this, [this] {
                if (window_ == nullptr || !window_->isVisible()) {
                    CloseDialog();
                }
            });
        }
        return false;
    }

private:
    void CloseDialog()
    {
        if (dialog_ != nullptr) {
            dialog_->close();
        }
    }

    QPointer<QWidget> dialog_;
    QPointer<QWidget> window_;
};

}  // namespace

void CloseWithWindow(QWidget* dialog, QWidget* window)
{
    if (dialog != nullptr && window != nullptr) {
        new WindowCloseWatcher(dialog, window);
    }
}

}  // namespace BurnDlg
