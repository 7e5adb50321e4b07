#pragma once
// The robotic arm's serial link. "Connect all" opens it; from then until Close the link is kept: a
// port that is lost (its device hung up or removed, or a write that finds it gone) is opened again
// every kRetryMs until it is back, and once more right before a command is sent, so a command reaches
// an arm whose adapter went away and came back between two batches.
#include "engine/port/portconfig.h"
#include "engine/port/portmanager.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

namespace BurnDlg {

class RoboticArmLink : public QObject {
    Q_OBJECT
public:
    static constexpr int kRetryMs = 500;
    // The longest a command waits to be handed to the device (a few bytes take far less); only then is
    // a write that found the device gone known.
    static constexpr int kWriteWaitMs = 500;

    explicit RoboticArmLink(QObject* parent = nullptr);
    ~RoboticArmLink() override;

    // Opens the serial port with `config`; on success the link is kept until Close.
    bool Open(const PortConfig& config);
    void Close();
    bool IsOpen() const;
    // Between a successful Open and Close.
    bool IsKept() const { return kept; }
    // Kept, and its port lost and not yet opened again.
    bool IsLost() const { return lost; }
    int ComNumber() const { return config.comNumber; }
    // What the link was last opened with.
    const PortConfig& Config() const { return config; }
    // Writes one command to a kept link, opening its port again first when it is lost and once more
    // when the write finds the device gone. True when the bytes were handed to an open device that was
    // still there afterwards.
    bool Send(const QByteArray& bytes);

signals:
    // The kept link's port was lost; it is tried again every kRetryMs.
    void SignalLost();
    // The lost port is open again.
    void SignalBack();

private:
    void OnPortLost();
    void NoteLost();
    bool TryReopen();
    bool WriteOnce(const QByteArray& bytes);

    PortManager port;
    PortConfig config;
    QTimer retryTimer;
    bool kept = false;
    bool lost = false;
};

}  // namespace BurnDlg
