#pragma once
// The MCU window's file table: with the burn address read-only switch set, only the first row's burn
// address stays editable (the others follow from it).
#include "mainwindow/binfilemodel.h"

namespace BurnDlg {

class BinFileModelMCU : public BinFileModel {
    Q_OBJECT
public:
    explicit BinFileModelMCU(QObject* parent = nullptr);
    ~BinFileModelMCU() override;

    Qt::ItemFlags flags(const QModelIndex& index) const override;

public slots:
    void SetBurnAddrReadOnly(bool readOnly);

private:
    bool burnAddrReadOnly = false;
};

}  // namespace BurnDlg
