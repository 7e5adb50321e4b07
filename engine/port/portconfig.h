#pragma once
#include <QString>
#include <QtGlobal>

class QObject;

// The settings a port is opened with. The opener fills it and keeps ownership; `Open` copies what it
// needs. The serial port reads the line settings, the TCP port the address; both read the buffer size,
// the message id and the threshold.
struct PortConfig {
    qint64 useDefaultMsgId = 0;   // non-zero: the serial port reports blocks under its default id 1031
    int comNumber = 0;            // device "COM<n>"
    int baudRate = 115200;
    int parity = 0;               // 0 none, 2 even, 3 odd, 4 space, 5 mark
    int dataBits = 8;             // 5..8
    int stopBits = 1;             // 1 one, 2 two, 3 one and a half
    int flowControl = 0;          // 0 none, 1 hardware (RTS/CTS)
    int reservedValue = 0;        // carried along; no port reads it
    unsigned int bufferSize = 0;  // largest accepted write; 0 makes Open fail
    int msgId = 0;                // id under which received blocks are reported
    QObject* context = nullptr;   // kept for callers; the serial device always runs on its reading thread
    int readThreshold = 0;        // hand on once more than this many bytes are collected
    int forceReadFlag = 0;        // kept by the serial port, no effect in the port layer
    int forceReadTime = 0;        // kept by the serial port, no effect in the port layer
    QString ipAddress;            // dotted IPv4 address of the TCP peer
    int tcpPort = 0;              // TCP port of the peer
};
