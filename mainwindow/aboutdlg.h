#pragma once
// "About Embervox": product name, version and build date. Fixed size and application-modal; its OK
// button closes it, and its owner keeps it to show it again.
#include <QWidget>

#include <memory>

namespace Ui {
class AboutWindow;
}

namespace BurnDlg {

inline const char* const kProductVersion = "26.03.3";
inline const char* const kProductBuildDate = "20260328";

class AboutWindow : public QWidget {
    Q_OBJECT
public:
    explicit AboutWindow(QWidget* parent = nullptr);
    ~AboutWindow() override;

private:
    std::unique_ptr<::Ui::AboutWindow> ui;
};

}  // namespace BurnDlg
