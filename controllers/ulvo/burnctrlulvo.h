#pragma once
// The network boot family's controller (chip types 22 to 27): boards that run U-Boot. The burn library
// owns the link: it opens the board's console (a serial port, or USB plus the serial console), boots
// U-Boot from files when the flash is empty, passes console lines, runs the TFTP server the board
// fetches its images from and writes each image into its flash partition. The controller copies the
// images into a work folder, checks every text that will reach the console, and drives the library
// synchronously inside one message handler on its worker thread. It sets no result code: a burn ends
// with SignalBurnFileFinish or SignalBurnFileFailed (and, on the command line, exit status 0 or 15).
//
// Threads: StartConnect runs on the worker. The setters, BuildBurnCmdList, SetCancelFlag and
// CancelBurn come from the window's thread; the library's log callback from any thread (through
// BurnLibRouter), and it only emits a signal.
#include "engine/burnctrl.h"
#include "engine/library/librarydevice.h"
#include "engine/library/portclaim.h"
#include "foundation/runscratch.h"
#include "platform/burnlib.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>

#include <atomic>
#include <memory>

namespace EmbervoxSpace {

class BurnCtrlUlvo : public BurnCtrl {
    Q_OBJECT
public:
    // Link types of SetConnectType.
    static constexpr int kSerialTransport = 0;
    static constexpr int kUsbSerialTransport = 3;
    static constexpr int kProgressMax = 32767;
    static constexpr int kTftpPort = 69;
    static constexpr int kTftpBlockSize = 512;
    static constexpr int kUsbOpenTimeoutMs = 30000;
    // Exit statuses of a command-line run.
    static constexpr int kCmdLineFinished = 0;
    static constexpr int kCmdLineFailed = 15;

    explicit BurnCtrlUlvo(int chipType, QObject* parent = nullptr);
    ~BurnCtrlUlvo() override;

    // "Serial" (0) or "USB" (3), exactly as written; any other text keeps the link type. A window
    // passes its combo box's item data here, never the shown (translated) text.
    void SetConnectType(const QString& type) override;
    // The board has no U-Boot in flash: boot it from the boot files of the list.
    void SetEmptyFlash(bool empty) override;
    // Keeps the list; the copies are made on the worker when the burn starts.
    void BuildBurnCmdList(const QMap<int, BinFileInfo>& files) override;
    // The partitions are written; the boot entries (40 to 44) only boot the board.
    BurnListRule GetBurnListRule() const override;
    // The whole burn (message 1303).
    void StartConnect() override;
    // Ends the library call in progress (after SetCancelFlag(1)); later calls on the device return 0.
    void CancelBurn() override;
    void PrintMessage(const QString& text) override;
    // The library opens the console port itself: the controller never takes it.
    bool OpenComPort() override;
    bool IsBusy() override;

    int GetTransport() const { return transport; }
    bool GetEmptyFlash() const { return emptyFlash; }
    // The folder of this run's copies, a folder of its own in "tempFile_<COM>" beside the program
    // (foundation/runscratch.h); empty while the run has none. Worker thread.
    QString WorkFolder() const;

    // The library's log callback for this controller's device (routed by BurnLibRouter).
    void OnBurnLibLog(const char* info, const char* debug);

private:
    // One partition image, ready for the library.
    struct Partition {
        QString name;
        QByteArray path;  // GBK
        int code = 0;
        uint32_t address = 0;
    };
    // What the library gets for the boot; empty when the list has no such entry.
    struct BootFiles {
        QByteArray bootSpec;  // GBK, zero-terminated by QByteArray
        QByteArray firstFile;
        QByteArray secondFile;
    };

    // ---- Before the link opens (burnctrlulvo.cpp) ----
    // The texts that will reach the console; false with a user text.
    bool CheckSettings(QString& error) const;
    // The burn-list check of the list about to be burnt; false with a user text, its reason and images
    // in the burn record.
    bool CheckBurnList(QString& error);
    // Copies the list into the work folder and encodes what the library gets; false with a user text
    // (empty for a Stop).
    bool PrepareImages(QString& error);
    QMap<int, BinFileInfo> LastList() const;

    // ---- The run (burnctrlulvo_burn.cpp) ----
    platform::BurnHandle OpenLink();
    bool BootUboot();
    void SetUbootNetEnv();
    void SendUbootLine(const QString& line);
    bool EraseAreas();
    bool WritePartitions();
    // The burn record's port and the images this burn sends.
    void RecordStagedImages();
    void CloseTftpServer();
    // A Stop arrived: the server goes, then the run ends as failed.
    bool Stopped();
    void OnBurnFinished();
    void OnBurnFailed();
    // The failure's burn record, unless a Stop ended the run.
    void RecordFailure();
    // Ends a command-line run with `code` (nothing in a window).
    void EndCommandLine(int code);
    void Pause(const char* name, int defaultMs);

    // ---- Device ----
    void AttachDevice(platform::BurnHandle handle);
    // Destroys the open device (never a null one) and removes its routing entry, under the mutex.
    void DestroyDevice();
    platform::BurnHandle Device();
    void RemoveWorkFolder();
    // The port the run burns on is its own until the run ends (engine/library/portclaim.h).
    bool ClaimPort(QString& refusal);

    std::atomic<int> transport{kSerialTransport};
    std::atomic<bool> emptyFlash{false};
    LibraryDevice device{this};
    mutable QMutex listMutex;  // guards libBinFileMap (set from the window's thread)
    BootFiles bootFiles;
    QList<Partition> partitions;
    bool tftpStarted = false;  // this run started the server and must close it
    std::atomic<bool> busy{false};
    std::unique_ptr<RunScratch> scratch;  // worker only
    PortClaim portClaim;                  // worker only
};

}  // namespace EmbervoxSpace
