#pragma once
// A pseudo-terminal whose device is linked as COM<n> in the test's COM folder: the test holds the
// master side and reads what the program writes to the port, and the line settings it set. It can go
// away and come back as a USB serial adapter that is pulled and put in again.
#include <QByteArray>
#include <QString>
#include <cstdint>

namespace stationtest {

// A pseudo-terminal keeps the speed, stop bits and flow control a program sets; it shows no parity
// and no data bits.
struct PtyLineSettings {
    uint32_t baud = 0;
    int stopBits = 0;
    bool hardwareFlow = false;
};

class PtyPeer {
public:
    explicit PtyPeer(const QString& linkPath);
    ~PtyPeer();
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    bool IsValid() const { return master >= 0; }
    // The adapter goes away: the program's side of the line is hung up and COM<n> no longer exists.
    // What arrived before is kept.
    void HangUp();
    // The adapter is back: a new pseudo-terminal under the same COM<n>. Received() goes on adding to
    // what the earlier one received. False when it could not be made.
    bool Restart();
    // Everything received so far (kept; each call adds what has arrived since).
    QByteArray Received();
    // Waits until at least `count` bytes have arrived, at most `timeoutMs`; returns all received.
    QByteArray WaitForBytes(int count, int timeoutMs);
    PtyLineSettings LineSettings() const;

private:
    void Start();

    int master = -1;
    QString link;
    QByteArray received;
};

}  // namespace stationtest
