#pragma once
// A board of the simulated burn library. The base holds what every board kind shares: its bench
// section, a flash mirrored to a file, its journal, its faults, its presence, and helpers for the
// kinds' operations (handshake, paced transfers with progress, spec parsing, file checks). Every
// operation answers "not simulated" (journal event, result 0) unless a kind overrides it.
//
// A new board kind derives from this class in a file of its own, overrides Matches() and the
// operations it serves, and adds one row to SimBurnBoardKinds() (simburnkinds.cpp).
#include "platform/burnlib.h"
#include "sim/flashmirror.h"
#include "sim/simbench.h"
#include "sim/simjournal.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace platform::sim {

class SimBurnSession;

// The process-wide settings of the MCU's opens, as the last calls left them.
struct SimLinkSettings {
    int baudRate = 0;
    int i2cRate = 0;
    int i2cParam = 0;
    int spiRate = 0;
    int canBaudRate = 0;
    QString checkSumFile;
    QString openocdParamFile;
    // Whether the two file setters were called since the last OpenJtag.
    bool checkSumFileSet = false;
    bool openocdParamFileSet = false;
};

// What an open operation asks for.
struct SimOpenRequest {
    enum class Kind { Serial, UsbAndSerial, Usb, Jtag };
    Kind kind = Kind::Serial;
    QString portName;   // "COM7" (serial and USB + serial)
    int baudRate = 0;
    int stopCode = 0;
    int parityCode = 0;
    int vid = 0;
    int pid = 0;
    QString serial;     // "-1" from the callers
    int mode = 0;       // OpenUsb
    int timeoutMs = 0;
    QString targetFile;  // OpenJtag
    QString configFile;
    QString debuggerFolder;
    int frequency = 0;
    int chipCode = 0;    // the library's chip code when the open ran
    SimLinkSettings link;  // the link settings when the open ran
};

// A file spec as the library received it: raw bytes, and the GBK text split on '|'.
struct SimSpec {
    bool present = false;  // false for a null pointer
    QByteArray raw;
    QString text;
    QStringList fields;
    QString Field(int i) const { return i < fields.size() ? fields.at(i) : QString(); }
};

class SimBurnBoard {
public:
    explicit SimBurnBoard(const BenchBoard& bench);
    virtual ~SimBurnBoard();
    SimBurnBoard(const SimBurnBoard&) = delete;
    SimBurnBoard& operator=(const SimBurnBoard&) = delete;

    // Reads the shared keys (flash, flash_size, flash_base, journal, fault, chip_code, present_after_ms)
    // and the kind's own (ReadKeys). False with a reason naming the board.
    bool Init(QString& error);

    QString Name() const { return bench_.name; }
    const BenchBoard& Bench() const { return bench_; }
    FlashMirror& Flash() { return *flash_; }
    const FlashMirror& Flash() const { return *flash_; }
    qint64 FlashBase() const { return flashBase_; }
    int ChipCode() const { return chipCode_; }
    void Record(const QString& event, const QJsonObject& fields = QJsonObject());

    // ---- Faults ----
    // Counts a call of `op` and returns its number (1 = the first) on this board.
    int CountCall(const QString& op);
    // The fault of `kind` that strikes the `occurrence`th call of `op` (a fault without WHERE strikes
    // every operation's Nth call); none when none does. Copies: a swap may replace the faults meanwhile.
    std::optional<BenchFault> FaultAt(const QString& kind, const QString& op, int occurrence) const;
    bool HasFault(const QString& kind) const;
    std::optional<BenchFault> FirstFault(const QString& kind) const;

    // ---- Presence ----
    // Which open this board answers; the base answers the serial port "COM<com>" at any baud.
    virtual bool Matches(const SimOpenRequest& request) const;
    // How long after an open the board first answers; SimBurnSession::kNever when it never does.
    virtual qint64 PresentAfterMs(const SimOpenRequest& request) const;
    // Runs inside an open, after OnOpen, before the handle is given out: a kind whose opens wait for the
    // board (or check what the open names) does it here. False makes the open fail (null handle); the
    // library's cancel query can end the wait. The base answers at once.
    virtual bool AwaitOpen(SimBurnSession& session, const SimOpenRequest& request);
    // The board answers now on its open device (a test plays the user pressing reset).
    void Arrive();
    // The session of the open device, if any.
    std::shared_ptr<SimBurnSession> OpenSession() const;
    void Attach(const std::shared_ptr<SimBurnSession>& session);
    void Detach();

    // ---- Operations (handle already checked; a null text pointer gives a spec with present false) ----
    virtual void OnOpen(SimBurnSession& session, const SimOpenRequest& request);
    virtual void OnClose(SimBurnSession& session);
    virtual int BootDownload(SimBurnSession& session, const SimSpec& spec, int address);
    virtual int DownloadToFlash(SimBurnSession& session, const SimSpec& spec, uint32_t address, uint32_t length,
                                int areaCode);
    virtual int EraseAllFlash(SimBurnSession& session, const SimSpec& spec, uint32_t length);
    virtual int UploadFile(SimBurnSession& session, uint32_t address, uint32_t length, const QString& file);
    virtual int Reset(SimBurnSession& session);
    virtual int DownloadSmartHomeBoot(SimBurnSession& session, const SimSpec& bootSpec, const SimSpec& firstFile,
                                      const SimSpec& secondFile);
    virtual int RefreshSmartHomeUboot(SimBurnSession& session, const SimSpec& bootSpec, int transport);
    virtual int StartTftpServer(SimBurnSession& session, const QString& hostAddress, int port, int blockSize);
    virtual int CloseTftpServer(SimBurnSession& session);
    virtual int DownloadFileToFlashPartition(SimBurnSession& session, const SimSpec& file, int partitionCode,
                                             uint32_t address);
    virtual int SendBytes(SimBurnSession& session, const QByteArray& bytes);
    virtual int SendCmd(SimBurnSession& session, const QByteArray& command, uint8_t* reply, int replyLength,
                        int timeoutMs);
    virtual int EraseFlash(SimBurnSession& session, uint32_t start, uint32_t length);
    virtual int ReadFlashToFile(SimBurnSession& session, int area, const QString& file, uint32_t offset,
                                uint32_t length);
    virtual int DownloadTargetBinByElf(SimBurnSession& session, const SimSpec& imageFile, const SimSpec& elfFile,
                                       uint32_t address);
    virtual int DownloadAllinoneBin(SimBurnSession& session, const SimSpec& file, uint32_t address);

    // The "unplug" fault: the board's port was pulled out; every later call fails at once and the
    // port cannot be opened again.
    void Unplug() { unplugged_ = true; }
    bool Unplugged() const { return unplugged_; }

    // ---- Swaps: the board taken off its fixture, a fresh one put in its place ----
    // The board is taken away while its port (the adapter on the fixture) stays: opens still succeed,
    // but nothing answers their handshake, and a call that is talking to the board fails as the
    // "leave" fault makes it. Its flash mirror then holds what the board holds as it leaves. False
    // when it is away already.
    bool TakeAway();
    // A fresh board is put in: its flash erased (unless "keep_flash", or `keepFlash`: the board taken
    // out put back as it was), `faults` in place of the old ones with every count from zero, a port
    // pulled out by the "unplug" fault back, powered on in its boot ROM: it answers the next handshake,
    // also that of an open waiting for it now.
    void PutFresh(const QList<BenchFault>& faults, bool keepFlash = false);
    bool Away() const { return away_; }

    // ---- What runs on the board ----
    // The board restarts (a reset after a download, Reset, the MCU's run or reset command): with an
    // application in its flash it runs it and answers no handshake until it is powered on again (a
    // swap) or, with "reset_on_open", an open resets it into its boot ROM; with an erased flash the
    // boot ROM finds nothing to run and answers the next handshake. `after` names what restarted it
    // (journal event "reset").
    void Restart(SimBurnSession& session, const QString& after);
    // The board runs its application from now on (what Restart does to a board that holds one).
    void RunApplication(SimBurnSession& session);
    bool RunsApplication() const { return runsApplication_; }
    // Called by an open before it asks whether the board answers: "reset_on_open" resets a board that
    // runs its application into its boot ROM (an operator pressing reset when the program asks).
    void OnOpenReset();
    // Counts the boards put in this place (0: the bench's own); a session talks to one of them.
    quint64 Life() const;

    // Helpers for the kinds (public so that small helper classes of a kind can use them).
    // Journals `op` as not simulated by this board kind; returns 0.
    int NotSimulated(const QString& op);
    // The handshake with a log line on failure.
    bool AwaitBoard(SimBurnSession& session, const QString& op);
    // Sends `size` bytes to the board (into its RAM) in packets of the session's size, with progress
    // callbacks, the bench's pacing ("rate", bytes per second) and the "leave" fault of the call in
    // progress. False when the board leaves or the call is cancelled.
    bool TransferWithProgress(SimBurnSession& session, qint64 size);
    // The same transfer, programming `bytes` at `address` (absolute) as it goes. NOR rules: the range
    // must have been erased. False also when the range leaves the flash.
    bool ProgramWithProgress(SimBurnSession& session, uint32_t address, const QByteArray& bytes);
    // Reads a range with progress callbacks, pacing and the "leave" fault; false when it leaves the
    // flash, the board leaves or the call is cancelled.
    bool ReadWithProgress(SimBurnSession& session, uint32_t address, uint32_t length, QByteArray& out);
    // Erases [address, address + length) (absolute); false when it leaves the flash.
    bool EraseRange(uint32_t address, uint32_t length);
    // Erases what a NOR flash erases to write [address, address + length): the whole `sector`-byte
    // sectors (aligned by absolute address) that hold any of its bytes. Nothing for a length of 0.
    // False, erasing nothing, when the range leaves the flash.
    bool EraseSectorsOf(uint32_t address, quint64 length, quint64 sector);
    // The file of a spec field: false with a log line when it cannot be read.
    bool ReadSpecFile(SimBurnSession& session, const QString& path, QByteArray& out);
    // With "strict" on (the default), a side file must hold the SHA-256 of its image (computed here with
    // OpenSSL, independently of the program). False with a log line when it does not.
    bool CheckSideFile(SimBurnSession& session, const QString& sidePath, const QByteArray& image);
    bool Strict() const { return strict_; }
    static QByteArray Sha256(const QByteArray& data);

protected:
    // A kind reads its own keys here; false with a reason.
    virtual bool ReadKeys(QString& error);
    // A fresh board was put in (PutFresh, flash already reset): a kind forgets what its board held.
    virtual void OnFreshBoard() {}
    // Whether the flash holds something a restart runs; the base: any byte that is not erased.
    virtual bool HoldsApplication() const;
    // The chip code the board answers when the bench gives no "chip_code"; 0: any.
    virtual int DefaultChipCode() const { return 0; }

private:
    // Puts `faults` in force with every call count from zero.
    void SetFaults(const QList<BenchFault>& faults);
    // The transfer loop; `program` writes each piece (null: nothing is written).
    bool Transfer(SimBurnSession& session, qint64 size, const std::function<void(qint64 done, qint64 piece)>& program);
    bool InFlash(uint32_t address, qint64 length) const;

    BenchBoard bench_;
    std::unique_ptr<FlashMirror> flash_;
    SimJournal journal_;
    QList<BenchFault> faults_;  // guarded by mutex_
    qint64 flashBase_ = 0;
    int chipCode_ = 0;
    std::atomic<qint64> presentAfterMs_{0};
    qint64 rateBytesPerSecond_ = 0;
    bool strict_ = true;

    std::atomic<bool> unplugged_{false};
    std::atomic<bool> away_{false};
    std::atomic<bool> runsApplication_{false};
    bool resetOnOpen_ = false;
    mutable std::mutex lifeMutex_;  // orders a swap against a transfer's writes
    quint64 life_ = 0;
    mutable std::mutex mutex_;
    QMap<QString, int> callCounts_;
    std::weak_ptr<SimBurnSession> session_;
};

}  // namespace platform::sim
