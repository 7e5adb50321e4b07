#pragma once
// What the USB DFU engine needs of the controller it works for: its options, its texts and results,
// its own message queue, and waits that end when the burn is stopped. The controller implements it;
// tests give a recording one.
#include "controllers/dfu/dfudelays.h"
#include "foundation/records.h"

#include <QString>

// The controller's options as the engine reads them.
struct DfuSettings {
    int chipType = 0;
    int dfuMode = 0;            // 0 plain DFU, 1 automatic DFU, 2 HID DFU
    bool cmdLine = false;
    bool multipleBurn = false;
    bool autoBurn = true;
    int connectTimeoutMs = 60000;
    // How long a device lost after a reset is searched for before the burn fails; 0: until stopped.
    int lostDeviceLimitMs = 0;
    int eraseTimeoutMs = 60000;  // the status wait of an image whose first block erases a large area
};

class DfuHost {
public:
    virtual ~DfuHost() = default;

    virtual DfuSettings Settings() const = 0;
    // The device the controller looks for; the engine writes the found device's ids and serial into it.
    virtual UsbDeviceInfo& Target() = 0;
    // The identity of the board's application, kept from the first device of a burn.
    virtual UsbDeviceInfo& Saved() = 0;
    virtual int Delay(const DfuDelay::Delay& delay) const = 0;
    // The thread name shown in the claim messages of the application log.
    virtual QString WorkerName() const = 0;

    virtual void PrintLine(const QString& text) = 0;
    virtual void SetResult(int code) = 0;
    // Sets the result; on the command line the program then ends with it.
    virtual void Fail(int code) = 0;
    // Posts a message to the controller's own worker.
    virtual void Post(long msgId) = 0;
    virtual void SetConnected(bool connected) = 0;
    virtual void AddProgress(int bytes) = 0;

    // Sleeps in short slices; false (cut short) once the burn is stopped or the controller shuts down.
    virtual bool Pause(int ms) = 0;
    virtual bool StopRequested() const = 0;
};
