/*
 * Pairs an open burn handle with its callback routing: Attach enters both and Destroy drops both.
 * One mutex covers the two handle fields, so Cancel waits while Destroy is inside the library. A
 * destroyed handle that the platform still reports as held moves to `held`, which LinkHeld checks
 * again on each call.
 */
#include "engine/library/librarydevice.h"

#include "platform/burnlibbound.h"

void LibraryDevice::Attach(platform::BurnHandle opened, BurnLibRouter::Handlers handlers)
{
    {
        QMutexLocker lock(&mutex);
        handle = opened;
    }
    BurnLibRouter::Instance().Add(opened, owner, std::move(handlers));
}

platform::BurnHandle LibraryDevice::Get() const
{
    QMutexLocker lock(&mutex);
    return handle;
}

void LibraryDevice::Cancel()
{
    QMutexLocker lock(&mutex);
    if (handle != nullptr) {
        platform::BurnLibrary().Cancel(handle);
    }
}

bool LibraryDevice::Destroy(bool keepWhenRefused)
{
    QMutexLocker lock(&mutex);
    if (handle == nullptr) {
        return false;
    }
    const bool destroyed = platform::BurnLibrary().DestroyDevice(handle) != 0;
    if (!destroyed && keepWhenRefused) {
        return false;
    }
    // Also reached after a refused destroy when `keepWhenRefused` is false: handle and routing go,
    // yet the result is false.
    BurnLibRouter::Instance().Remove(handle, owner);
    if (platform::BurnDeviceHeld(handle)) {
        held = handle;
    }
    handle = nullptr;
    return destroyed;
}

bool LibraryDevice::LinkHeld()
{
    QMutexLocker lock(&mutex);
    if (held != nullptr && !platform::BurnDeviceHeld(held)) {
        held = nullptr;
    }
    return held != nullptr;
}

bool LibraryDevice::GivenUp() const
{
    QMutexLocker lock(&mutex);
    return handle != nullptr && platform::BurnDeviceGivenUp(handle);
}
