#pragma once
// The simulated burn library: the boards of a bench (those of the kinds in simburnkinds.h) behind the
// burn library's 31 operations. It keeps the device handles (never reused), runs each operation on
// the board the handle was opened on, applies the generic faults ("fail" and "stall" of any
// operation), journals every call, and calls back from a thread of its own. Cancel(handle) from any
// thread ends the handle's running call within milliseconds and every later transfer on it.
#include "platform/burnlib.h"
#include "sim/simbench.h"
#include "sim/simburnboard.h"
#include "sim/simcallbackthread.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace platform::sim {

class SimBurnSession;

class SimBurnLibrary final : public IBurnLibrary {
public:
    SimBurnLibrary();
    ~SimBurnLibrary() override;
    SimBurnLibrary(const SimBurnLibrary&) = delete;
    SimBurnLibrary& operator=(const SimBurnLibrary&) = delete;

    // Adds a board for every section of the bench that a burn-library kind serves.
    bool AddBoards(const Bench& bench, QString& error);
    void AddBoard(std::unique_ptr<SimBurnBoard> board);
    SimBurnBoard* Board(const QString& name) const;
    QList<SimBurnBoard*> Boards() const;
    int OpenHandleCount() const;
    // Calls on unknown or destroyed handles (each is journalled as "misuse" on its board when known).
    int MisuseCount() const;
    SimLinkSettings LinkSettings() const;
    // The COM numbers its boards answer on (their "com" key): the ports these boards sit on.
    QList<int> ComNumbers() const;
    int ChipCode() const { return chipCode_; }

    // ---- IBurnLibrary ----
    void RegisterCallback(BurnLogCallback log, BurnCancelQuery cancelQuery, BurnProgressCallback progress) override;
    int SetChipType(int chipCode) override;
    BurnHandle OpenSerialPort(const char* portName, int baudRate, int stopCode, int parityCode) override;
    BurnHandle OpenUsbAndSerialPort(int vid, int pid, const char* serial, const char* portName, int timeoutMs) override;
    BurnHandle OpenUsb(int vid, int pid, const char* serial, int mode, int timeoutMs) override;
    int DestroyDevice(BurnHandle handle) override;
    int SetHandshakeTimeout(BurnHandle handle, int ms) override;
    int SetPerPacketSize(BurnHandle handle, int bytes) override;
    int SetIsReady(BurnHandle handle, int ready) override;
    int SetIsReset(BurnHandle handle, int reset) override;
    int BootDownload(BurnHandle handle, const char* spec, int address, int reserved, const char* extra1,
                     const char* extra2) override;
    int DownloadToFlash(BurnHandle handle, const char* spec, int reserved1, int reserved2, uint32_t address,
                        uint32_t length, int reserved3, int areaCode) override;
    int EraseAllFlash(BurnHandle handle, const char* spec, uint32_t length) override;
    int UploadFile(BurnHandle handle, uint32_t address, uint32_t length, const char* file) override;
    int Reset(BurnHandle handle) override;
    int Cancel(BurnHandle handle) override;
    int DownloadSmartHomeBoot(BurnHandle handle, const char* bootSpec, const char* firstFile,
                              const char* secondFile) override;
    int RefreshSmartHomeUboot(BurnHandle handle, const char* bootSpec, int transport) override;
    int StartTftpServer(BurnHandle handle, const char* hostAddress, int port, int blockSize) override;
    int CloseTftpServer(BurnHandle handle) override;
    int DownloadFileToFlashPartition(BurnHandle handle, const char* file, int partitionCode, uint32_t address) override;
    int SendBytes(BurnHandle handle, const char* bytes, int length) override;
    int SetLinkParameters(int baudRate, int i2cRate, int i2cParam, int spiRate, int canBaudRate) override;
    int SetCalcCheckSumFile(const char* file) override;
    int SetOpenocdParamTxtFile(const char* file) override;
    BurnHandle OpenJtag(int reserved1, const char* targetFile, const char* configFile, int reserved2, int frequency,
                        int port, const char* debuggerFolder) override;
    int SendCmd(BurnHandle handle, const uint8_t* command, int commandLength, uint8_t* reply, int replyLength,
                int timeoutMs) override;
    int EraseFlash(BurnHandle handle, uint32_t start, uint32_t length) override;
    int ReadFlashToFile(BurnHandle handle, int area, const char* file, uint32_t offset, uint32_t length) override;
    int DownloadTargetBinByElf(BurnHandle handle, const char* imageFile, const char* elfFile, uint32_t address) override;
    int DownloadAllinoneBin(BurnHandle handle, const char* file, uint32_t address) override;
    // The board on the port: its flash mirror file, which every process of the bench shares.
    QString PortIdentity(const QString& portName) const override;

    // ---- For the sessions ----
    bool AskCancelQuery();
    void PostProgress(BurnHandle handle, int percent);
    void PostLog(BurnHandle handle, const QByteArray& info, const QByteArray& debug);

    // Text helpers: a GBK path or spec (null gives an empty, absent spec) and a Latin-1 text.
    static SimSpec DecodeSpec(const char* text);
    static QString DecodeLatin1(const char* text);

private:
    // What an operation waits for the board on: cancelled handles refuse these at once.
    enum class Wait { Transfer, Setting };
    int Run(BurnHandle handle, const QString& op, QJsonObject args, Wait wait,
            const std::function<int(SimBurnSession&)>& body);
    BurnHandle Open(SimOpenRequest request, const QString& op, QJsonObject args);
    std::shared_ptr<SimBurnSession> Find(BurnHandle handle) const;
    void Misuse(BurnHandle handle, const QString& op);
    void RecordOnAll(const QString& event, const QJsonObject& fields);

    std::atomic<BurnLogCallback> log_{nullptr};
    std::atomic<BurnCancelQuery> cancelQuery_{nullptr};
    std::atomic<BurnProgressCallback> progress_{nullptr};
    std::atomic<int> chipCode_{0};
    std::atomic<int> misuse_{0};

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<SimBurnBoard>> boards_;
    std::map<quintptr, std::shared_ptr<SimBurnSession>> sessions_;
    std::map<quintptr, SimBurnBoard*> retired_;
    quintptr nextHandle_ = 0x5100;
    SimLinkSettings linkSettings_;

    // Last member: its thread stops first, before anything its callbacks may touch goes away.
    SimCallbackThread callbacks_;
};

// The library the bench installed (EMBERVOX_SIM), or null.
SimBurnLibrary* ActiveSimBurnLibrary();
// The simulator row of simservices.cpp: installs a library holding the bench's burn-library boards
// as the process's burn library (nothing when the bench has none), with the boards' COM numbers in
// every port list as present ports, and removes both again.
bool InstallSimBurnLibrary(const Bench& bench, QString& error);
void RemoveSimBurnLibrary();

}  // namespace platform::sim
