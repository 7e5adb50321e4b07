#include "engine/library/librarydevice.h"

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
    BurnLibRouter::Instance().Remove(handle, owner);
    handle = nullptr;
    return destroyed;
}
