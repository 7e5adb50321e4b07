#pragma once
// Fixtures of the file-operation tests: an application folder with a chip-type table, a controller
// whose busy state the test sets, a window built the way family windows build themselves, and a
// scripted prompt that answers the file dialogs.
#include "common/test_support.h"
#include "engine/burnctrl.h"
#include "mainwindow/binfilemodel.h"
#include "mainwindow/burndlg.h"
#include "platform/prompt.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <string>
#include <vector>

namespace filetest {

// The chip-type table holds wifi3 (3) and mcu28 (28); `current` is the chip in use.
class ChipAppDir : public testsupport::TempAppDir {
public:
    explicit ChipAppDir(int current = 3);
    // A file below the application folder's "files" folder.
    QString File(const QString& name, const QByteArray& content) const;
};

// A controller that only reports its state; busy while the state is 9.
class FakeCtrl : public BurnCtrl {
    Q_OBJECT
public:
    explicit FakeCtrl(int chipType) : BurnCtrl(chipType, nullptr) {}
    ~FakeCtrl() override { Shutdown(); }
    void SetBusy(bool busy) { SetState(busy ? 9 : 0); }
    const uint8_t* HeldImage() const { return memoryImageData; }
    int HeldImageSize() const { return memoryImageSize; }
};

// A family window in miniature: its own model and a controller from the factory.
class FilesWindow : public BurnDlg::BurnDlg {
    Q_OBJECT
public:
    explicit FilesWindow(int chipTypeId = 3);
    ~FilesWindow() override;

    FakeCtrl* Ctrl() const { return static_cast<FakeCtrl*>(burnCtrl); }
    ::BurnDlg::BinFileModel* Model() const { return binFileModel; }
    // The model's index of a cell.
    QModelIndex Cell(int row, int column) const { return binFileModel->index(row, column); }
    // Fills the table directly: one checked row per record.
    void SetRows(const QVector<BinFileInfo>& rows, const QVector<bool>& checks = {});
    QVector<BinFileInfo> Rows() const;
    QVector<bool> Checks() const;

    using BurnDlg::BurnDlg::burnCtrl;
    using BurnDlg::BurnDlg::checkBoxEditable;
    using BurnDlg::BurnDlg::mainBurnCtrl;
    using BurnDlg::BurnDlg::memoryImage;
    using BurnDlg::BurnDlg::secondBurnCtrl;
    using BurnDlg::BurnDlg::useMemoryImage;
};

// Registers FakeCtrl for the Wi-Fi and MCU families while it lives; `made` is the last one built.
class FakeCtrlCreators {
public:
    FakeCtrlCreators();
    ~FakeCtrlCreators();
    FakeCtrlCreators(const FakeCtrlCreators&) = delete;
    FakeCtrlCreators& operator=(const FakeCtrlCreators&) = delete;
    FakeCtrl* made = nullptr;
};

// A scripted prompt installed for the test's lifetime; also notes the folders and filters of the
// file dialogs.
class PromptScript : public platform::ScriptedPrompt {
public:
    PromptScript() : guard_(this) {}
    QStringList OpenFileNames(QWidget* parent, const QString& caption, const QString& dir,
                              const QString& filter) override;
    QString SaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                         const platform::SaveFileOptions& options) override;

    QStringList fileDirs;
    QStringList fileFilters;

private:
    platform::ScopedPrompt guard_;
};

// A row record as the loader gives it for a whole plain file.
BinFileInfo PlainRow(const QString& path, const QString& name = QString(), int type = 1);

QByteArray ReadFile(const QString& path);

// All fields of a record in one text, for comparisons with readable failures.
std::string Describe(const BinFileInfo& info);
std::vector<std::string> Describe(const QVector<BinFileInfo>& rows);

}  // namespace filetest
