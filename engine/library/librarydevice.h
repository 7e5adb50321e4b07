#pragma once
// The device a library family's controller has open: the handle, guarded so that a Cancel from the
// window's thread never meets a handle being destroyed on the worker, and its entry in the callback
// router, added and removed with the handle.
#include "engine/library/burnlibrouter.h"
#include "platform/burnlib.h"

#include <QMutex>

class LibraryDevice {
public:
    // `owner` is the controller the router's entries belong to.
    explicit LibraryDevice(const void* owner) : owner(owner) {}
    LibraryDevice(const LibraryDevice&) = delete;
    LibraryDevice& operator=(const LibraryDevice&) = delete;

    // Holds `handle` and routes its callbacks to `handlers`.
    void Attach(platform::BurnHandle handle, BurnLibRouter::Handlers handlers);
    // The held device; null when none is open.
    platform::BurnHandle Get() const;
    // Ends the library call running on the held device, if any (any thread).
    void Cancel();
    // Destroys the held device and drops its routing; true when the library destroyed one. With
    // `keepWhenRefused`, a device the library would not destroy stays held and routed.
    bool Destroy(bool keepWhenRefused = false);
    // The last device destroyed here was given up with a call still inside the library, which holds
    // its link (the port) until that call returns (platform/burnlibbound.h): the port does not open
    // meanwhile, though the board may well be there.
    bool LinkHeld();
    // A call of the held device was given up (platform/burnlibbound.h): nothing more goes through it.
    bool GivenUp() const;

private:
    mutable QMutex mutex;
    const void* owner;
    platform::BurnHandle handle = nullptr;
    platform::BurnHandle held = nullptr;
};
