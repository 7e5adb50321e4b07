#pragma once
// What the protocol pieces of the board (YMODEM receiver and sender) need from the board around
// them, and what the board needs from the line it is plugged into.
#include "core/line_settings.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <functional>
#include <optional>

namespace boardsim {

struct Fault;

// The transport side: the program's pseudo-terminal or socket, or a test's recorder.
class DeviceLink {
public:
    virtual ~DeviceLink() = default;
    virtual void Send(const QByteArray& bytes) = 0;
    // Cuts the line (the disconnect fault).
    virtual void Disconnect() = 0;
    // The host's serial settings as far as the line shows them (a pseudo-terminal does; TCP does not).
    virtual std::optional<LineSettings> HostLineSettings() const { return std::nullopt; }
};

class BoardContext {
public:
    virtual ~BoardContext() = default;
    virtual qint64 Now() const = 0;
    // Sends without a fault point (repeated 'C's, resends).
    virtual void Send(const QByteArray& bytes) = 0;
    // Counts one arrival at the answer point `where`; returns the fault acting there, if any.
    virtual const Fault* Hit(const QString& where) = 0;
    // Sends the answer of point `where`, as `fault` changes it (silence, delay, NAK, doubling,
    // garbage in front); the caller has already applied changes to the bytes themselves (refusal,
    // bad CRC). `then` runs once the answer has gone out (never when it never does).
    virtual void Respond(const QString& where, const Fault* fault, const QByteArray& bytes,
                         std::function<void()> then = {}) = 0;
    virtual int After(int delayMs, std::function<void()> action) = 0;
    virtual void Cancel(int timerId) = 0;
    // Throws away every received byte not yet processed (after a damaged block).
    virtual void DropInput() = 0;
    virtual void ProtocolError(const QString& what) = 0;
    virtual void Log(const QString& event, const QJsonObject& fields = QJsonObject()) = 0;
};

}  // namespace boardsim
