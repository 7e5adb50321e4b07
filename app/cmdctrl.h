#pragma once
// The headless driver of the command line: the option record, one burn controller for the run, and
// the reports it prints on standard output. There is one per process (GetInstance); it lives on the
// GUI thread, and the controller's signals reach its slots queued.
#include "app/cmdoptions.h"
#include "foundation/cmdctrl_base.h"
#include "foundation/hidenumerate.h"
#include "foundation/records.h"
#include "foundation/stringclass.h"

#include <QString>
#include <QVector>
#include <cstdint>
#include <cstdlib>
#include <memory>

class BurnCtrl;
struct CmdRun;
namespace BurnCtrlSleClass {
class BurnCtrlSle;
}
namespace MyThreadClass {
class MyThread;
}

class CmdCtrl : public CmdCtrlBase {
    Q_OBJECT
public:
    // Outcomes of RunCommandLine besides 0 (the job is prepared).
    static constexpr int kRunRejected = 2;
    static constexpr int kHidDevicesListed = 20019;
    // Exit codes of the run.
    static constexpr int kRejectedExitCode = -16;
    static constexpr int kPortFailedExitCode = 17;
    // GetBurnResult without a controller.
    static constexpr int kNoControllerResult = 255;
    static constexpr int kSleAddressBytes = 6;

    static CmdCtrl* GetInstance();
    // Lets the lower layers reach the driver through CmdCtrlBase::Instance() before it is made.
    static void RegisterInstanceProvider();

    // The program uses GetInstance; tests make their own drivers.
    CmdCtrl();
    ~CmdCtrl() override;

    CmdOptions& Options() { return options; }
    const CmdOptions& Options() const { return options; }

    // Stores the J-Link folder and writes it at once as JLinkPath/path of the current chip's config.ini.
    void SetJLinkPath(const QString& folder);
    QString GetSleAddress() const { return options.sleAddress; }
    static bool IsJLinkChip(int chipType);
    static bool IsZ9Chip(int chipType);
    static bool IsLoaderFamilyChip(int chipType);
    // Chip types whose controller opens its own link: the driver posts the job without opening a port.
    static bool IsDirectStartChip(int chipType);
    // Block sizes the transfer can announce.
    static bool IsSendablePackageSize(int size);
    // The controller's result, or 255 while there is none.
    int GetBurnResult() const;
    // The highest erase mode a run accepts: 3 when the chip's settings enable maintenance, else 2.
    int GetMaintenanceLevel() const;
    // Removes the work folder "tempFile_<COM number>" beside the program when it is empty: the folder
    // of this run's copies inside is its controller's to remove, and other runs' are not this run's.
    void RemoveTempDir() const;
    // The parameter-error block, then the end of the run with -16.
    void ReportInvalidArguments();
    // A chip-type table that cannot be used: the problem, then the file-error block and the end of
    // the run with -16, before the chip type is settled or stored and before any board is touched.
    void ReportUnusableChipTable(const QString& problem);

    // The headless run: settle and store the chip type, make the controller, check the options and the
    // firmware file, prepare the family's job. 0 when prepared; otherwise the end is already requested.
    int RunCommandLine();
    // Posts the job's start message (opening the port first where the driver does). 0, or 17 when the
    // port cannot be opened.
    int StartBurn();
    // The SLE route for a configured SLE chip type with a target address: the SLE controller, in a
    // thread of its own, opens the dongle found by -vid/-pid/-usage/-usagepage, connects to the target
    // and upgrades it with the package's images; it ends the run with its exit code. 0 when the job was
    // set up (or ended for want of a dongle: 17), 2 when the address or the firmware file is refused.
    int RunSleCommandLine();
    // The path of the first HID device, in path order, with these four numbers; empty when none has.
    QString FindHidDevicePath(int vid, int pid, int usage, int usagePage);
    BurnCtrlSleClass::BurnCtrlSle* GetSleCtrl() const { return sleCtrl.get(); }
    // Six parts of one or two hex digits separated by ':' into six bytes in the order written.
    static bool ParseSleAddress(const QString& text, uint8_t address[kSleAddressBytes]);

    void SyncChipType();
    // False when this build has no controller for the chip type's family.
    bool CreateCtrl();
    void ConnectCtrlSignals(BurnCtrl* ctrl);
    void ConfigureCtrl();
    // Appends the images the only-burn names select (all when there are none) under keys k, k+1, ...
    void SelectPackageImages(const QVector<BinFileInfo>& images, BinFileMap& selected) const;
    // The name "-onlyburn:" and "-checkhash:" give an image, lower-cased: its package entry name, or
    // the file name of a plain image.
    static QString ImageName(const BinFileInfo& image);
    // Whether the board takes no image before this one has run: the serial library family's loader with
    // its pre-loader and companions, the loader of the USB DFU chip types that send one (20, 36, 37).
    bool BoardNeedsLoaderPart(const BinFileInfo& image) const;
    bool KeptOutByOnlyBurn(const BinFileInfo& image) const;
    void PrepareLoaderBurn();
    // The settings of the loader family's extra jobs (eFuse read, hash check, block size, ...), also for
    // a read-back or an erase without images.
    void HandOverLoaderJobSettings();
    // Whether the images the run sends start with a loader (which the board takes in ROM boot).
    bool ImagesHoldLoader();
    // Prints why each option the run's family does not take is refused, then the parameter-error block
    // and the end of the run; false when every option is taken.
    bool RefuseOptionsNotOffered(const CmdRun& run);
    void PrepareZ9Burn();
    void PrepareDfuBurn();
    // The network boot family: images, and the addresses and erase areas of the chip's settings.
    void PrepareUlvoBurn();
    void ListHidDevices();
    // "Name:<name>,PID:0x<pid>,VID:0x<vid>,Usage:0x<usage>,UsagePage:0x<page>\n", lower-case hex.
    static QString FormatHidDeviceLine(const UsbDeviceInfo& device);

    // The firmware file is read by the job (not by erasing all, nor by the read-back of a direct-start
    // family). Such a file must be readable and not empty.
    bool JobUsesBurnFile() const;
    // The job burns the images of the file: the package must be accepted by the reader, every
    // "-onlyburn:" and "-checkhash:" name must match one of its images, and at least one image must be
    // selected. A family route that reads the file must be listed here, so its runs are checked too.
    bool JobReadsImageList() const;
    // Why the "-export" arguments cannot work (no target, the firmware file itself, a folder); empty
    // when they can, or without "-export".
    QString ExportArgumentProblem() const;
    // Why -bin: names no file to open (empty when it does).
    QString MissingBurnFileText() const;
    // Why the firmware file cannot be burnt (unreadable, empty); empty when it can.
    QString BurnFileProblem() const;
    // Reads the package and checks its images and the name filters; prints the reason and the block
    // and requests the end when they do not allow a burn.
    bool CheckPackageImages();
    // Why the selected images would burn nothing (in a run that only burns) or overwrite one another in
    // flash, by the family's rule; empty when they would not.
    QString BurnListProblem(const BinFileMap& selected) const;
    // At the end of the event loop: prints the one block the run's result calls for, after everything
    // the run printed (an SLE upgrade's success is its own last line).
    void FinishRun(int result);

    // Writes the text to standard output at once (UTF-8, flushed).
    void Print(const QString& text) const;

    BurnCtrl* GetCtrl() const { return ctrl.get(); }
    // Stops and deletes the run's controller (the SLE controller: closes the dongle and ends both its
    // threads); main calls it before the application object goes away.
    void DeleteCtrl();

signals:
    void SignalSendMsgSle(long int msgId, WPARAM wParam, LPARAM lParam);

public slots:
    void SlotOpenComFail();
    void SlotBurnFileFinish();
    void SlotBurnFileFailed();
    void SlotInsertPlainText(const QString& text);
    void SlotPassParamError(int kind);
    // The SLE upgrade's progress in percent, one number a line.
    void PrintSleProgress(double value);
    // SLE texts end with their own line feed.
    void PrintSleText(const QString& text);

private:
    struct FreeDeleter {
        void operator()(uint8_t* data) const { std::free(data); }
    };

    // Asks for the end of the run: through the controller's exit message (it pauses, then ends the
    // event loop) or, without a controller, straight to the application; both work before the loop runs.
    void RequestEnd(int code);
    void ReportUnsupportedChipType(int chipType);
    // Reads the firmware file once per run into packageImages and packageName; a decrypted package
    // stays with the driver, which outlives the controller that reads it. The reader's refusal, or
    // empty when it gave images.
    QString LoadPackage();
    void PrintFailureBlock();
    void WriteSerialSettingsFrame();
    void PrintBlock(const QString& text) const;

    std::unique_ptr<BurnCtrl> ctrl;
    std::unique_ptr<MyThreadClass::MyThread> sleThread;
    std::unique_ptr<BurnCtrlSleClass::BurnCtrlSle> sleCtrl;
    CmdOptions options;
    // Made with the driver, after the translator is installed, so its texts are translated.
    MyStringClass::StringClass texts;
    bool packageLoaded = false;
    QString packageRefusal;
    // The run went past its checks (the start message went to the controller, or the port did not
    // open): it ends with the outcome block its result calls for.
    bool jobStarted = false;
    bool successPending = false;
    bool failureBlockPrinted = false;
    QVector<BinFileInfo> packageImages;
    QString packageName;
    bool encryptedPackage = false;
    int decryptedImageSize = 0;
    std::unique_ptr<uint8_t, FreeDeleter> decryptedImage;
};
