#pragma once
// Fixtures of the serial library window tests: an application folder with the family's chip types and
// a COM folder of its own, a controller that records what the window asks of it, and the window with
// the members the tests look at opened.
#include "common/test_support.h"
#include "engine/burnctrl.h"
#include "mainwindow/binfilemodel.h"
#include "platform/prompt.h"
#include "windows/seriallib/burndlgz9.h"

#include <QMap>
#include <QMutex>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>

namespace z9wintest {

// Chip types serlib6 (6), serlib9 (9), serlib11 (11) and wifi3 (3), `current` in use; COM ports are
// devices in a folder of the test's own.
class Z9AppDir : public testsupport::ComPortAppDir {
public:
    explicit Z9AppDir(int current = 6, const QByteArray& chipSettings = QByteArray());
    QString ConfigPath(int chipType) const;
};

// Notes the window's calls (GUI thread) and the messages its worker ran.
class RecordingZ9Ctrl : public BurnCtrl {
    Q_OBJECT
public:
    explicit RecordingZ9Ctrl(int chipType);
    ~RecordingZ9Ctrl() override;

    void SetStarted(bool value) { started = value; }
    bool busyFlag = false;

    bool IsBusy() override { return busyFlag; }
    int SetComParams(int baud, int dataBits, int stopBits, int parity, int flowCtrl) override;
    void SetCancelFlag(int flag) override;
    void CancelBurn() override;
    void BuildBurnCmdList(const QMap<int, BinFileInfo>& files) override;
    void StartConnect() override;
    void EraseAll() override;
    void ResetUIAndFSM() override;
    void SlotExport(WPARAM request) override;

    QStringList calls;
    QVector<QMap<int, BinFileInfo>> fileMaps;
    QStringList WorkerCalls() const;
    bool UsesImageFlag() const { return useMemoryImage; }

private:
    mutable QMutex lock;
    QStringList workerCalls;
};

// Puts RecordingZ9Ctrl into the factory for the family while it lives.
class RecordingCreator {
public:
    RecordingCreator();
    ~RecordingCreator();
    RecordingZ9Ctrl* ctrl = nullptr;
};

class Window : public ::BurnDlg::BurnDlgZ9 {
public:
    explicit Window(int chipTypeId = 6) : ::BurnDlg::BurnDlgZ9(chipTypeId, nullptr) {}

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
    void FireConfigTimer() { SlotConfigQuestion(); }

    using ::BurnDlg::BurnDlgZ9::burnCtrl;
    using ::BurnDlg::BurnDlgZ9::checkBoxEditable;
    using ::BurnDlg::BurnDlgZ9::comSettingDlg;
    using ::BurnDlg::BurnDlg::configQuestionTimer;
    using ::BurnDlg::BurnDlgZ9::multipleBurnDlg;
    using ::BurnDlg::BurnDlgZ9::multipleBurnOpen;
    using ::BurnDlg::BurnDlgZ9::settingsAction;
    using ::BurnDlg::BurnDlgZ9::saveConfigAction;
    using ::BurnDlg::BurnDlgZ9::importConfigAction;
    using ::BurnDlg::BurnDlgZ9::LoadBurnFileToTable;
};

class Prompts : public platform::ScriptedPrompt {
public:
    Prompts() : guard_(this) {}
    QStringList Boxes() const;  // "title|text" of every box

private:
    platform::ScopedPrompt guard_;
};

BinFileInfo Row(const QString& path, const QString& name, int type, const QString& addr = QStringLiteral("0x0"));
QByteArray Bytes(int size, int seed);
// Writes a firmware package of `images` (name, type, address, bytes) into `path`.
struct PackageImage {
    QString name;
    int type;
    uint32_t address;
    QByteArray bytes;
};
bool WritePackage(const QString& folder, const QString& path, const QList<PackageImage>& images);
// The same package from the tests' own encoder, which also writes what the program's writer refuses
// (flash images that overlap).
bool WriteOwnPackage(const QString& path, const QList<PackageImage>& images);

}  // namespace z9wintest
