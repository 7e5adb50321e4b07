#pragma once
// An MCU board of the burn library ("type = mcu"), reached over a COM port, over USB (the library's
// modes 1-4: USB, I2C, SPI, CAN) or through a debugger (JTAG/SWD). Its NOR flash holds a main area,
// info areas after it, and a parameter area whose protection byte decides whether the main area can
// be read or written. A small SRAM takes loaders and images without erasing; the chip id sits at its
// own address. Opens wait until the board answers (the user pressing reset), up to the open's
// time-out, and can be cancelled by the library's cancel query.
//
// Chosen to catch missing steps: a flash download over the boot ROM only programs (a forgotten erase
// shows in a read-back), the one-byte erase command takes at most 64 KiB, chips 0x40001-0x40003 take
// flash downloads only behind a loader, the debugger open wants its configuration, target and the
// two file settings, and lifting protection on chip 0x40005 starts a rollback that ends the link.
#include "sim/simburnboard.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <mutex>

namespace platform::sim {

class SimMcuBoard : public SimBurnBoard {
public:
    static constexpr int kDefaultChipCode = 0x20001;
    static constexpr int kRollbackChipCode = 0x40005;
    static constexpr uint32_t kMaxEraseStep = 0x10000;

    explicit SimMcuBoard(const BenchBoard& bench);

    bool Matches(const SimOpenRequest& request) const override;
    qint64 PresentAfterMs(const SimOpenRequest& request) const override;
    void OnOpen(SimBurnSession& session, const SimOpenRequest& request) override;
    bool AwaitOpen(SimBurnSession& session, const SimOpenRequest& request) override;

    int BootDownload(SimBurnSession& session, const SimSpec& spec, int address) override;
    int DownloadToFlash(SimBurnSession& session, const SimSpec& spec, uint32_t address, uint32_t length,
                        int areaCode) override;
    int EraseAllFlash(SimBurnSession& session, const SimSpec& spec, uint32_t length) override;
    int UploadFile(SimBurnSession& session, uint32_t address, uint32_t length, const QString& file) override;
    int Reset(SimBurnSession& session) override;
    int SendBytes(SimBurnSession& session, const QByteArray& bytes) override;
    int SendCmd(SimBurnSession& session, const QByteArray& command, uint8_t* reply, int replyLength,
                int timeoutMs) override;
    int EraseFlash(SimBurnSession& session, uint32_t start, uint32_t length) override;
    int ReadFlashToFile(SimBurnSession& session, int area, const QString& file, uint32_t offset,
                        uint32_t length) override;
    int DownloadTargetBinByElf(SimBurnSession& session, const SimSpec& imageFile, const SimSpec& elfFile,
                               uint32_t address) override;
    int DownloadAllinoneBin(SimBurnSession& session, const SimSpec& file, uint32_t address) override;

    // For tests.
    bool Protected() const;
    QByteArray Sram() const;

protected:
    bool ReadKeys(QString& error) override;
    void OnFreshBoard() override;
    bool HoldsApplication() const override;
    int DefaultChipCode() const override { return kDefaultChipCode; }

private:
    // Programs the protection byte a new board ships with (the bench's "protected").
    void SetShippedProtection();
    // Journals and logs why the board refused the call; 0.
    int Refuse(SimBurnSession& session, const QString& reason);
    // The board answers on this open (not rolled back, handshake done).
    bool Ready(SimBurnSession& session);
    bool InSram(uint32_t address, qint64 length) const;
    bool InParameterArea(uint32_t address, qint64 length) const;
    // A protected board refuses access to its main area outside the parameter area.
    bool Guarded(uint32_t address, qint64 length) const;
    // Reads a path (the whole spec text: the MCU hands plain paths); false with a refusal.
    bool ReadFile(SimBurnSession& session, const SimSpec& spec, QByteArray& out);
    // Writes `bytes` at `address`: SRAM is simply written, flash is erased first when `erase` holds,
    // then programmed (NOR: bits only go from 1 to 0).
    int Write(SimBurnSession& session, uint32_t address, const QByteArray& bytes, bool erase, const QString& mode);
    // Reads a range (chip id, SRAM or flash) into `file`, with the "corrupt" fault applied.
    int ReadToFile(SimBurnSession& session, uint32_t address, uint32_t length, const QString& file);
    int EraseExact(SimBurnSession& session, uint32_t address, uint32_t length, const QString& via);
    int Unprotect(SimBurnSession& session, const QByteArray& command);
    QByteArray ChipIdBytes() const;

    QList<int> usbModes_;
    QStringList jtagTargets_;
    uint32_t mainSize_ = 0;
    uint32_t infoStart_ = 0;
    uint32_t sramStart_ = 0;
    uint32_t sramEnd_ = 0;
    uint32_t chipId_ = 0;
    uint32_t chipIdAddress_ = 0;
    uint32_t paramAddress_ = 0;
    uint32_t paramSize_ = 0;
    qint64 protectAddress_ = -1;
    uint8_t unprotectedValue_ = 0xA5;
    bool needLoader_ = false;
    qint64 rollbackMs_ = 1000;

    mutable std::mutex stateMutex_;
    QByteArray sram_;
    bool linkDead_ = false;           // the open's link ended (rollback)
    qint64 rollbackUntilMs_ = 0;      // opens wait until then
    SimOpenRequest::Kind openKind_ = SimOpenRequest::Kind::Serial;
};

}  // namespace platform::sim
