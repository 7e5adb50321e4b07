/*
 * Forwards port operations to whichever of two ports is selected. Both are created with the
 * manager and last until its destructor, so SetPortType only changes what Current returns.
 * Switching neither opens nor closes anything: the port left behind keeps its state, and Close
 * reaches only the current one.
 */
#include "engine/port/portmanager.h"

#include "engine/port/serialport.h"
#include "engine/port/tcpport.h"

namespace {
constexpr int kSerialType = 0;
constexpr int kTcpType = 1;
}  // namespace

PortManager::PortManager()
    : serialPort(std::make_unique<SerialPort>()), tcpClient(std::make_unique<SerialPortClass::TcpPort>())
{
}

// Defined here, where both port types are complete, as unique_ptr needs to delete them. The serial
// port goes first; plain member destruction would take the TCP port first.
PortManager::~PortManager()
{
    serialPort.reset();
    tcpClient.reset();
}

PortBase* PortManager::Current() const
{
    if (portType == kTcpType) {
        return tcpClient.get();
    }
    return serialPort.get();
}

bool PortManager::Open(const PortConfig* config)
{
    PortBase* port = Current();
    return port ? port->Open(config) : false;
}

int PortManager::Configure(int stopBits, int flowControl, int baudRate, int parity, int dataBits)
{
    // Lies outside the results 0 to 6 that Configure documents, so a missing port can be told from
    // a refused setting.
    constexpr int kNoPort = 255;
    PortBase* port = Current();
    return port ? port->Configure(stopBits, flowControl, baudRate, parity, dataBits) : kNoPort;
}

bool PortManager::Reopen()
{
    PortBase* port = Current();
    return port ? port->Reopen() : false;
}

bool PortManager::StartRead()
{
    PortBase* port = Current();
    return port ? port->StartRead() : false;
}

bool PortManager::ReservedOp1()
{
    PortBase* port = Current();
    return port ? port->ReservedOp1() : false;
}

bool PortManager::ReservedOp2()
{
    PortBase* port = Current();
    return port ? port->ReservedOp2() : false;
}

void PortManager::ReservedOp3()
{
    if (PortBase* port = Current()) {
        port->ReservedOp3();
    }
}

void PortManager::WaitForBytesWritten(int milliseconds)
{
    if (PortBase* port = Current()) {
        port->WaitForBytesWritten(milliseconds);
    }
}

void PortManager::Write(const char* data, int length)
{
    if (PortBase* port = Current()) {
        port->Write(data, length);
    }
}

bool PortManager::IsOpen() const
{
    PortBase* port = Current();
    return port ? port->IsOpen() : false;
}

void PortManager::SetReadThreshold(int bytes)
{
    if (PortBase* port = Current()) {
        port->SetReadThreshold(bytes);
    }
}

void PortManager::Close()
{
    if (PortBase* port = Current()) {
        port->Close();
    }
}

void PortManager::SetPortType(int type)
{
    // With TCP selected, a call with 5 changes nothing and TCP stays selected.
    if (type == kSerialType || type == kTcpType) {
        portType = type;
    }
}

// Returns the serial port whatever the selection is; the manager keeps ownership, so the pointer
// must not outlive it.
SerialPort* PortManager::GetSerialPort() const
{
    return serialPort.get();
}

SerialPortClass::TcpPort* PortManager::GetTcpPort() const
{
    return tcpClient.get();
}
