#pragma once
// The erase-area dialog of the network boot family: one check box per area of the chip's
// "EraseConfig.xml"; OK hands on the erase mask (OR of the checked areas' ids) and every area.
#include "foundation/records.h"

#include <QMap>
#include <QVector>
#include <QWidget>

#include <cstdint>
#include <memory>

class QCheckBox;
namespace Ui {
class EarseConfigSetting;
}

namespace BurnDlg {

class EraseConfigSetting : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBoxesPerRow = 4;

    explicit EraseConfigSetting(QWidget* parent = nullptr);
    ~EraseConfigSetting() override;

    // Replaces the list of areas with those of the current chip's file.
    void ReadEraseConfigXml();
    // One unchecked box per area, four to a row.
    void BuildEraseCheckBoxes();

    const QVector<EraseConfig>& GetEraseConfigs() const { return eraseConfigs_; }
    uint32_t GetEraseMask() const { return eraseMask_; }

signals:
    void SignalSetEraseConfig(uint mask, QVector<EraseConfig> areas);

public slots:
    void SlotBnClickedOK(bool checked = false);

private:
    std::unique_ptr<Ui::EarseConfigSetting> ui_;
    QVector<EraseConfig> eraseConfigs_;
    // By id; when two areas share an id the later box is the one that counts.
    QMap<uint32_t, QCheckBox*> checkBoxes_;
    uint32_t eraseMask_ = 0;
};

}  // namespace BurnDlg
