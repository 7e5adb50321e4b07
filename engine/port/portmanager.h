#pragma once
#include "engine/port/portconfig.h"

#include <memory>

class PortBase;
class SerialPort;
namespace SerialPortClass {
class TcpPort;
}

// Holds one serial port and one TCP port and forwards every operation to the one selected by the port
// type (0 serial, 1 TCP). Owners keep it by value; the ports live as long as the manager.
class PortManager {
public:
    PortManager();
    virtual ~PortManager();
    PortManager(const PortManager&) = delete;
    PortManager& operator=(const PortManager&) = delete;

    bool Open(const PortConfig* config);
    int Configure(int stopBits, int flowControl, int baudRate, int parity, int dataBits);
    bool Reopen();
    bool StartRead();
    bool ReservedOp1();
    bool ReservedOp2();
    void ReservedOp3();
    void WaitForBytesWritten(int milliseconds);
    void Write(const char* data, int length);
    bool IsOpen() const;
    void SetReadThreshold(int bytes);
    void Close();
    // 0 selects the serial port, 1 the TCP port; any other value leaves the selection as it is.
    void SetPortType(int type);
    SerialPort* GetSerialPort() const;
    SerialPortClass::TcpPort* GetTcpPort() const;

private:
    PortBase* Current() const;

    int portType = 0;
    std::unique_ptr<SerialPort> serialPort;
    std::unique_ptr<SerialPortClass::TcpPort> tcpClient;
};
