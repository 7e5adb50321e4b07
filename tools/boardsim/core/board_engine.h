#pragma once
// The simulated board of the Wi-Fi family: boot ROM, ROM loader download, the flash agent's
// command frames, YMODEM in both directions, faults on demand. Fed with received bytes and the
// time; answers through a DeviceLink. No I/O, threads or clocks of its own, so tests drive it
// byte by byte on a fake clock.
#include "core/board_context.h"
#include "core/board_settings.h"
#include "core/fault_plan.h"
#include "core/frames.h"
#include "core/scheduler.h"
#include "core/ymodem_receiver.h"
#include "core/ymodem_sender.h"

#include <QByteArray>
#include <limits>

namespace boardsim {

class FlashMemory;
class Journal;

class BoardEngine : public BoardContext {
public:
    BoardEngine(const BoardSettings& settings, FlashMemory& flash, DeviceLink& link, Journal& journal);

    // A host opened the line (the board powers on in its start phase) or closed it.
    void HostConnected(qint64 now);
    void HostDisconnected(qint64 now);
    void Feed(qint64 now, const QByteArray& bytes);
    void Tick(qint64 now);
    // When Tick is next needed; -1 when nothing is scheduled.
    qint64 NextWakeMs() const { return scheduler_.NextDue(); }

    // A board swap on the bench: unplugged, the board is off whether or not a host holds the line;
    // plugged, a fresh board (flash erased, the given faults) powers on if a host holds the line. A
    // board put back (`back`) is the one taken out, its flash as it was.
    void Unplug(qint64 now);
    void Plug(qint64 now, const QList<Fault>& faults, bool back = false);
    bool IsPlugged() const { return !unplugged_; }
    // One control line: "unplug", "plug [boot=MS] [FAULT ...]" or "back [boot=MS] [FAULT ...]" (boot=MS:
    // the board's own start-up time, see BoardSettings::bootMs). False with `error` set for a bad line.
    bool Control(qint64 now, const QString& line, QString* error);

    int ProtocolErrorCount() const { return protocolErrors_; }
    QString PhaseName() const;

    // BoardContext
    qint64 Now() const override { return now_; }
    void Send(const QByteArray& bytes) override;
    const Fault* Hit(const QString& where) override;
    void Respond(const QString& where, const Fault* fault, const QByteArray& bytes,
                 std::function<void()> then = {}) override;
    int After(int delayMs, std::function<void()> action) override;
    void Cancel(int timerId) override { scheduler_.Cancel(timerId); }
    void DropInput() override { rx_.clear(); }
    void ProtocolError(const QString& what) override;
    void Log(const QString& event, const QJsonObject& fields = QJsonObject()) override;

private:
    enum class Phase { Off, Application, Boot, Loader, Agent, Dfu };
    struct BurnRequest {
        uint16_t command = 0;
        uint32_t address = 0;
        uint32_t size = 0;
        uint32_t eraseSize = 0;
        bool toRam = false;
        // 0x2DD2's area code: 0 the main flash; the others are areas the board keeps apart from it
        // (erased and written there, never in the flash).
        uint8_t area = 0;
        bool ToFlash() const { return !toRam && area == 0; }
    };

    // board_engine.cpp: phases, input, the boot ROM and the loader download
    void PowerOn(StartPhase start);
    void PowerOff();
    void SendBeacon();
    void EnterPhase(Phase phase);
    void MarkUsbPresence(bool present);
    void Process();
    int Step();
    int StepApplication();
    int StepFrames();
    void OnLooseByte(uint8_t byte);
    void FlushStray();
    void OnFrame(const Frame& frame);
    void OnHandshake(const Frame& frame);
    void OnConsoleBreak();
    void StartLoaderReception();
    void FinishLoader(const YmodemReceiver::Received& received);
    void Emit(const QString& where, const QByteArray& bytes);
    QByteArray ReplyFor(const Fault* fault, uint8_t code, bool accepted = true) const;
    LineSettings RequestedSettings(const Frame& frame);  // read from a settings frame, checked
    void AdoptSettings(const LineSettings& settings, const QString& from);
    void CheckHostSettings(const QString& when);
    void RunBusy(int delayMs, std::function<void()> action);
    void LogReceivedFile(const QString& target, const YmodemReceiver::Received& received, bool ok,
                         QJsonObject extra = QJsonObject());
    void SaveRamImage(const QByteArray& name, const QByteArray& data, const QString& fallback);
    void SaveFlash();

    // board_engine_agent.cpp: the flash agent's commands
    void OnAgentCommand(const Frame& frame);
    bool HasLength(const Frame& frame, int expected);
    void OnBaudSwitch(const Frame& frame);
    void OnBurnCommand(const Frame& frame);
    bool ParseBurnRequest(const Frame& frame, BurnRequest* request);
    qint64 EraseFor(const BurnRequest& request);
    void StartImageReception(const BurnRequest& request);
    void FinishImage(const BurnRequest& request, const YmodemReceiver::Received& received);
    void OnReadBack(const Frame& frame);
    void OnHashCheck(const Frame& frame);
    void OnReadEfuse(const Frame& frame);
    void OnReset(const Frame& frame);
    void OnSwitchToDfu(const Frame& frame);
    void AbortTransfers(const QString& why);

    static constexpr qint64 kForever = std::numeric_limits<qint64>::max();

    BoardSettings settings_;
    FlashMemory& flash_;
    DeviceLink& link_;
    Journal& journal_;
    FaultPlan faults_;
    Scheduler scheduler_;
    YmodemReceiver receiver_;
    YmodemSender sender_;
    const int commandLineBootMs_;

    Phase phase_ = Phase::Off;
    qint64 now_ = 0;
    QByteArray rx_;
    QByteArray stray_;
    QByteArray atWindow_;
    LineSettings expected_;
    bool muted_ = false;
    bool busy_ = false;
    bool processing_ = false;
    qint64 holdUntil_ = 0;
    bool answerLate_ = false;  // a late answer is pending: input waits behind it
    int protocolErrors_ = 0;
    bool hostPresent_ = false;
    bool unplugged_ = false;
    bool beaconing_ = false;
};

}  // namespace boardsim
