#pragma once
// Fixtures of the COM-then-DFU window tests: an application folder with chip types 41 and 42 and a COM
// folder of its own, a two-stage controller that records what the window asks of it (its stages only
// emit what a test makes them emit), creators that put it into the factory, and the window with the
// members the tests look at opened.
#include "common/test_support.h"
#include "engine/burnctrl.h"
#include "mainwindow/binfilemodel.h"
#include "platform/prompt.h"
#include "windows/comdfu/burndlgcomdfu.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>
#include <memory>

namespace comdfuwintest {

// Chip types comdfu41 (41) and comdfu42 (42), `current` in use; COM ports are files in a folder of the
// test's own. As shipped, both switch the line settings after the loader (attribute bit 0) unless
// `switchAfterLoader` is false.
class ComDfuAppDir : public testsupport::ComPortAppDir {
public:
    explicit ComDfuAppDir(int current = 41, bool switchAfterLoader = true);
    QString ConfigPath(int chipType = 41) const;
    QString ChipSettingPath(int chipType = 41) const;
};

// A stage: the window only listens to it.
class RecordingStage : public BurnCtrl {
    Q_OBJECT
public:
    explicit RecordingStage(int chipType) : BurnCtrl(chipType, nullptr) {}
    ~RecordingStage() override { Shutdown(); }
};

// The composite: notes the window's calls and the messages its dispatcher (on the GUI thread) ran.
class RecordingComDfuCtrl : public BurnCtrl {
    Q_OBJECT
public:
    explicit RecordingComDfuCtrl(int chipType);
    ~RecordingComDfuCtrl() override;

    bool busyFlag = false;
    bool IsBusy() override { return busyFlag; }
    void SetCancelFlag(int flag) override;
    int SetComParams(int baud, int dataBits, int stopBits, int parity, int flowCtrl) override;
    void SetPortType(int type) override;
    void SetEraseMode(int mode) override;
    void BuildBurnCmdList(const QMap<int, BinFileInfo>& files) override;
    void StartConnect() override;
    void InitBurnCmd() override;
    void ResetUIAndFSM() override;
    void KillAllTimer() override;
    void RequestStop() override;

    bool UsesImageFlag() const { return useMemoryImage; }
    bool HoldsImageBytes() const { return memoryImageData != nullptr && memoryImageSize > 0; }
    BurnCtrl* Stage(int index) const { return index == 0 ? serial.get() : dfu.get(); }
    // The file names of the last map handed over, in key order.
    QStringList LastNames() const;

    QStringList calls;
    QVector<QMap<int, BinFileInfo>> fileMaps;

private:
    std::unique_ptr<RecordingStage> serial;
    std::unique_ptr<RecordingStage> dfu;
};

// Puts RecordingComDfuCtrl into the factory for the family while it lives.
class RecordingCreator {
public:
    RecordingCreator();
    ~RecordingCreator();
    QList<QPointer<RecordingComDfuCtrl>> made;
    RecordingComDfuCtrl* Last() const { return made.isEmpty() ? nullptr : made.last().data(); }
};

class Window : public ::BurnDlg::BurnDlgComDfu {
public:
    explicit Window(int chipTypeId = 41) : ::BurnDlg::BurnDlgComDfu(chipTypeId, nullptr) {}

    template <typename T>
    T* Child(const char* name) const
    {
        T* child = findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    ::BurnDlg::BinFileModel* Model() const { return binFileModel; }
    void SetRows(const QVector<BinFileInfo>& rows, const QVector<bool>& checks);
    QString LogText() const;
    // Answers the start-up question now, so no test meets it later.
    void FireConfigTimer() { SlotConfigQuestion(); }
    // The board's USB ids in the Vid and Pid fields, which a start needs.
    void TypeUsbIds(const QString& vid = QStringLiteral("fff0"), const QString& pid = QStringLiteral("0001"));
    RecordingComDfuCtrl* Ctrl() const { return qobject_cast<RecordingComDfuCtrl*>(burnCtrl); }

    using ::BurnDlg::BurnDlgComDfu::burnCtrl;
    using ::BurnDlg::BurnDlgComDfu::burning;
    using ::BurnDlg::BurnDlgComDfu::LoadBurnFileToTable;
    using ::BurnDlg::BurnDlgComDfu::LoadConfig;
    using ::BurnDlg::BurnDlgComDfu::multipleBurnActive;
    using ::BurnDlg::BurnDlgComDfu::usbSettingDlg;
    using ::BurnDlg::BurnDlgComDfu::UsbIdentity;
    using ::BurnDlg::BurnDlgComDfu::SlotSaveAsConfig;
    using ::BurnDlg::BurnDlgComDfu::SlotImportConfig;
};

class Prompts : public platform::ScriptedPrompt {
public:
    Prompts() : guard_(this) {}
    QStringList Boxes() const;  // "title|text" of every box

private:
    platform::ScopedPrompt guard_;
};

BinFileInfo Row(const QString& path, const QString& name, int type, const QString& addr = QStringLiteral("0x0"));

}  // namespace comdfuwintest
