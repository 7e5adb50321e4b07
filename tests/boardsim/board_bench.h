#pragma once
// A board engine on a fake clock with a recording line, for byte-exact tests.
#include "core/board_engine.h"
#include "core/flash_memory.h"
#include "core/journal.h"

#include <QBuffer>
#include <QJsonObject>
#include <QList>
#include <memory>

class RecordingLink : public boardsim::DeviceLink {
public:
    void Send(const QByteArray& bytes) override { writes << bytes; }
    void Disconnect() override { ++cuts; }
    std::optional<boardsim::LineSettings> HostLineSettings() const override { return host; }

    QList<QByteArray> writes;
    int cuts = 0;
    std::optional<boardsim::LineSettings> host;
};

class BoardBench {
public:
    explicit BoardBench(qint64 flashSize = 256 * 1024);

    boardsim::BoardSettings settings;  // adjust before Start()
    boardsim::FlashMemory flash;
    RecordingLink link;

    void Start();
    // Feeds host bytes and returns everything the board wrote meanwhile.
    QByteArray Send(const QByteArray& hostBytes);
    QByteArray Take();
    QList<QByteArray> TakeWrites();
    // Moves the clock on, firing due timers; returns what the board wrote.
    QByteArray Advance(qint64 ms);
    qint64 now() const { return now_; }
    boardsim::BoardEngine& engine() { return *engine_; }

    // Journal events, all or of one name.
    QList<QJsonObject> Events(const QString& name = QString()) const;
    int Errors() const { return engine_->ProtocolErrorCount(); }

    // Flash-boot handshake: the board is in its agent afterwards; output dropped.
    void BootToAgent();
    // ROM handshake: the board has sent its first 'C' for the loader; output dropped.
    void BootToLoader();
    // Host side of one YMODEM upload after the board's 'C': block 0, data blocks, EOT, empty
    // block 0. Checks each answer of the family's receiver and returns what followed the last ACK.
    QByteArray PushFile(const QByteArray& name, const QByteArray& sizeText, const QByteArray& image, int blockSize);

private:
    QBuffer journalBuffer_;
    boardsim::Journal journal_;
    std::unique_ptr<boardsim::BoardEngine> engine_;
    qint64 now_ = 0;
};
