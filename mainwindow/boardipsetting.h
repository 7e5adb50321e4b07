#pragma once
// "Board IP Config": the address, subnet mask and gateway a network boot board is given. The window
// presets the three editors and stores what Save hands on; the dialog keeps nothing itself.
#include <QString>
#include <QWidget>

#include <memory>

namespace Ui {
class BoardIPConfig;
}

namespace BurnDlg {

class IPConfigSetting : public QWidget {
    Q_OBJECT
public:
    explicit IPConfigSetting(QWidget* parent = nullptr);
    ~IPConfigSetting() override;

    // Presets the editors; an invalid address leaves its editor as it is.
    void SetAddress(const QString& ip, const QString& mask, const QString& gateway);

signals:
    void SignalSaveAddress(QString ip, QString mask, QString gateway);

public slots:
    void SlotSaveClicked(bool checked = false);

private:
    std::unique_ptr<Ui::BoardIPConfig> ui_;
};

}  // namespace BurnDlg
