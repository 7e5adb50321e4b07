#pragma once
// A run's hold on the serial port its board is on, for the families whose burn library opens the port
// itself (serial library, network boot, MCU over UART). Factory scripts start several runs at once
// from one program folder, and a window may run beside them: two runs on one port would burn one
// board twice, each believing it alone. So a run claims its port before it touches anything for its
// board, and a second run on a port in use is refused, naming the port and the process that holds it.
//
// The claim is a lock file in the machine's lock folder (platform/exclusivelock.h), named after what
// the port stands for (platform::BurnPortIdentity: the device COM<n> maps to, or the simulated board
// on it), so every process of the machine sees it, and it ends with its holder however that ends.
//
// Used by one thread at a time (the controller's worker).
#include "platform/exclusivelock.h"

#include <QString>

class PortClaim {
public:
    // True when this claim holds `portName` ("COM7"), already or now. False when another run holds
    // it: `refusal` then says so for the user. A lock that cannot be tried at all (no lock folder to
    // write) does not stop the run: the claim is then held without a lock.
    bool Claim(const QString& portName, QString* refusal = nullptr);
    // Lets go of the port (nothing happens when nothing is held).
    void Release();
    bool Holds() const { return !port_.isEmpty(); }
    QString Port() const { return port_; }

    // The lock file of a port.
    static QString LockFilePath(const QString& portName);

private:
    QString port_;
    platform::ExclusiveLock lock_;
};
