#pragma once
// The MCU protect-area dialog: the first and second flash ranges that the MCU window keeps out of
// burning and erasing, as hexadecimal texts. The four addresses must rise strictly and begin above
// the chip's main flash start; the dialog then hands the texts on as typed. It stores nothing and
// touches no device. The MCU window creates it once, without a parent, and keeps it.
#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>

namespace Ui {
class ProtectAreaSetting;
}

namespace BurnDlg {

class ProtectAreaSetting : public QWidget {
    Q_OBJECT
public:
    explicit ProtectAreaSetting(QWidget* parent = nullptr);
    ~ProtectAreaSetting() override;

    // The first area must start above this address.
    void SetMinStartAddress(uint32_t address) { minStartAddress = address; }
    uint32_t GetMinStartAddress() const { return minStartAddress; }
    void SetAddresses(const QString& firstStart, const QString& firstEnd, const QString& secondStart,
                      const QString& secondEnd);

    // The message of the first failed check, or empty when the four addresses pass.
    static QString CheckAddresses(uint32_t minStart, uint32_t firstStart, uint32_t firstEnd, uint32_t secondStart,
                                  uint32_t secondEnd);

signals:
    void SignalSaveProtectAreaAddr(const QString& firstStart, const QString& firstEnd, const QString& secondStart,
                                   const QString& secondEnd);

public slots:
    void SlotSaveClicked(bool checked = false);

private:
    std::unique_ptr<Ui::ProtectAreaSetting> ui;
    uint32_t minStartAddress = 0;
};

}  // namespace BurnDlg
