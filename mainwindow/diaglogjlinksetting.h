#pragma once
// "J-Link Settings": the folder of the J-Link commander, kept under "JLinkPath/path" in the current
// chip's config.ini, where the J-Link controller and the command line read it.
#include <QString>
#include <QWidget>

#include <memory>

class QSettings;
namespace Ui {
class MenuSettingsJLink;
}

class DiaglogJLinkSetting : public QWidget {
    Q_OBJECT
public:
    // Proposed whenever no stored folder exists.
    static const QString kDefaultJLinkFolder;

    explicit DiaglogJLinkSetting(QWidget* parent = nullptr);
    ~DiaglogJLinkSetting() override;

public slots:
    void SlotMoreButtonClick();
    void SlotOkButtonClick();
    void SlotCancelButtonClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::MenuSettingsJLink> ui_;
    // Bound to the chip current at construction; a chip change restarts the program.
    std::unique_ptr<QSettings> settings_;
};
