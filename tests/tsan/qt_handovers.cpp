// A triage aid for the ThreadSanitizer build, never a way to pass it: preloaded into the test programs,
// it tells the sanitizer about the hand-overs that Debian's Qt makes inside its own, uninstrumented
// code, so that the reports left to read are the ones worth reading.
//
// Only calls from instrumented code into Qt can be caught (Qt binds its internal calls at link time):
//  - QMutex lock/unlock/tryLock, QWaitCondition wait/wake and QSemaphore acquire/release: per object;
//  - a signal emitted (QMetaObject::activate), an event posted, a functor invoked: a release on one
//    global hand-over point before, an acquire after (a blocking queued call returns after the slot);
//    an emission also releases after it, so that a later disconnect sees what its slots did;
//  - a disconnect: an acquire after (Qt frees a slot object, and what it holds, once the last emission
//    calling it has returned: a reference count in its own code);
//  - every event delivered (QApplication::notify, reached through its vtable): an acquire on that
//    point before and a release after, so a queued slot sees what its sender did before the emit;
//  - QThread::quit and exit: a release before, so the thread's next event sees what its owner did;
//  - a thread's end: Debian's Qt runs each thread's event loop on GLib and drops the thread's GLib
//    context as the thread finishes, before it marks itself finished and wakes its waiters: a
//    release there;
//  - QThread::wait: an acquire after, so what a thread did is seen by its waiter even when wait()
//    finds the thread already finished and takes no lock the sanitizer sees.
// The global point orders more than Qt does and can hide a real race: mend what the reports show and
// read what the shim hides with care. It is built without the sanitizer and finds the sanitizer's
// functions at run time, so a preloaded program that is not instrumented (python, socat) runs as usual.
// Usage: the README, next to the ThreadSanitizer build.
#include <dlfcn.h>

namespace {

char g_handOver;

template <typename Fn>
Fn Next(const char* name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

using SyncFn = void (*)(void*);

SyncFn Sanitizer(const char* name)
{
    return reinterpret_cast<SyncFn>(dlsym(RTLD_DEFAULT, name));
}

void AcquireAt(void* address)
{
    static const SyncFn acquire = Sanitizer("__tsan_acquire");
    if (acquire != nullptr) {
        acquire(address);
    }
}

void ReleaseAt(void* address)
{
    static const SyncFn release = Sanitizer("__tsan_release");
    if (release != nullptr) {
        release(address);
    }
}

void Release() { ReleaseAt(&g_handOver); }
void Acquire() { AcquireAt(&g_handOver); }

// QDeadlineTimer by value: 16 bytes of plain data, passed in two registers.
struct Deadline {
    long long a;
    long long b;
};

}  // namespace

#define EMBERVOX_NEXT(type, name) static const auto next = Next<type>(#name)

extern "C" {

// ---- Locks --------------------------------------------------------------------------------------
void _ZN6QMutex4lockEv(void* mutex)
{
    EMBERVOX_NEXT(void (*)(void*), _ZN6QMutex4lockEv);
    next(mutex);
    AcquireAt(mutex);
}

bool _ZN6QMutex7tryLockEi(void* mutex, int timeout)
{
    EMBERVOX_NEXT(bool (*)(void*, int), _ZN6QMutex7tryLockEi);
    const bool locked = next(mutex, timeout);
    if (locked) {
        AcquireAt(mutex);
    }
    return locked;
}

void _ZN6QMutex6unlockEv(void* mutex)
{
    EMBERVOX_NEXT(void (*)(void*), _ZN6QMutex6unlockEv);
    ReleaseAt(mutex);
    next(mutex);
}

bool _ZN14QWaitCondition4waitEP6QMutexm(void* condition, void* mutex, unsigned long ms)
{
    EMBERVOX_NEXT(bool (*)(void*, void*, unsigned long), _ZN14QWaitCondition4waitEP6QMutexm);
    ReleaseAt(mutex);
    const bool woken = next(condition, mutex, ms);
    AcquireAt(mutex);
    AcquireAt(condition);
    return woken;
}

bool _ZN14QWaitCondition4waitEP6QMutex14QDeadlineTimer(void* condition, void* mutex, Deadline deadline)
{
    EMBERVOX_NEXT(bool (*)(void*, void*, Deadline), _ZN14QWaitCondition4waitEP6QMutex14QDeadlineTimer);
    ReleaseAt(mutex);
    const bool woken = next(condition, mutex, deadline);
    AcquireAt(mutex);
    AcquireAt(condition);
    return woken;
}

void _ZN14QWaitCondition7wakeOneEv(void* condition)
{
    EMBERVOX_NEXT(void (*)(void*), _ZN14QWaitCondition7wakeOneEv);
    ReleaseAt(condition);
    next(condition);
}

void _ZN14QWaitCondition7wakeAllEv(void* condition)
{
    EMBERVOX_NEXT(void (*)(void*), _ZN14QWaitCondition7wakeAllEv);
    ReleaseAt(condition);
    next(condition);
}

void _ZN10QSemaphore7acquireEi(void* semaphore, int n)
{
    EMBERVOX_NEXT(void (*)(void*, int), _ZN10QSemaphore7acquireEi);
    next(semaphore, n);
    AcquireAt(semaphore);
}

bool _ZN10QSemaphore10tryAcquireEi(void* semaphore, int n)
{
    EMBERVOX_NEXT(bool (*)(void*, int), _ZN10QSemaphore10tryAcquireEi);
    const bool taken = next(semaphore, n);
    if (taken) {
        AcquireAt(semaphore);
    }
    return taken;
}

bool _ZN10QSemaphore10tryAcquireEii(void* semaphore, int n, int timeout)
{
    EMBERVOX_NEXT(bool (*)(void*, int, int), _ZN10QSemaphore10tryAcquireEii);
    const bool taken = next(semaphore, n, timeout);
    if (taken) {
        AcquireAt(semaphore);
    }
    return taken;
}

void _ZN10QSemaphore7releaseEi(void* semaphore, int n)
{
    EMBERVOX_NEXT(void (*)(void*, int), _ZN10QSemaphore7releaseEi);
    ReleaseAt(semaphore);
    next(semaphore, n);
}

// ---- Signals, events, threads -------------------------------------------------------------------
void _ZN11QMetaObject8activateEP7QObjectiPPv(void* sender, int index, void** args)
{
    EMBERVOX_NEXT(void (*)(void*, int, void**), _ZN11QMetaObject8activateEP7QObjectiPPv);
    Release();
    next(sender, index, args);
    Release();
    Acquire();
}

void _ZN11QMetaObject8activateEP7QObjectPKS_iPPv(void* sender, const void* meta, int index, void** args)
{
    EMBERVOX_NEXT(void (*)(void*, const void*, int, void**), _ZN11QMetaObject8activateEP7QObjectPKS_iPPv);
    Release();
    next(sender, meta, index, args);
    Release();
    Acquire();
}

void _ZN11QMetaObject8activateEP7QObjectiiPPv(void* sender, int offset, int index, void** args)
{
    EMBERVOX_NEXT(void (*)(void*, int, int, void**), _ZN11QMetaObject8activateEP7QObjectiiPPv);
    Release();
    next(sender, offset, index, args);
    Release();
    Acquire();
}

bool _ZN7QObject10disconnectERKN11QMetaObject10ConnectionE(const void* connection)
{
    EMBERVOX_NEXT(bool (*)(const void*), _ZN7QObject10disconnectERKN11QMetaObject10ConnectionE);
    const bool dropped = next(connection);
    Acquire();
    return dropped;
}

bool _ZN7QObject14disconnectImplEPKS_PPvS1_S3_PK11QMetaObject(const void* sender, void** signal,
                                                              const void* receiver, void** slot,
                                                              const void* meta)
{
    EMBERVOX_NEXT(bool (*)(const void*, void**, const void*, void**, const void*),
                  _ZN7QObject14disconnectImplEPKS_PPvS1_S3_PK11QMetaObject);
    const bool dropped = next(sender, signal, receiver, slot, meta);
    Acquire();
    return dropped;
}

bool _ZN7QObject10disconnectEPKS_PKcS1_S3_(const void* sender, const char* signal, const void* receiver,
                                           const char* method)
{
    EMBERVOX_NEXT(bool (*)(const void*, const char*, const void*, const char*),
                  _ZN7QObject10disconnectEPKS_PKcS1_S3_);
    const bool dropped = next(sender, signal, receiver, method);
    Acquire();
    return dropped;
}

bool _ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv(
    void* object, void* slot, int type, void* ret)
{
    EMBERVOX_NEXT(bool (*)(void*, void*, int, void*),
                  _ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv);
    Release();
    const bool invoked = next(object, slot, type, ret);
    Acquire();
    return invoked;
}

void _ZN16QCoreApplication9postEventEP7QObjectP6QEventi(void* receiver, void* event, int priority)
{
    EMBERVOX_NEXT(void (*)(void*, void*, int), _ZN16QCoreApplication9postEventEP7QObjectP6QEventi);
    Release();
    next(receiver, event, priority);
}

bool _ZN12QApplication6notifyEP7QObjectP6QEvent(void* app, void* receiver, void* event)
{
    EMBERVOX_NEXT(bool (*)(void*, void*, void*), _ZN12QApplication6notifyEP7QObjectP6QEvent);
    Acquire();
    const bool handled = next(app, receiver, event);
    Release();
    return handled;
}

void _ZN7QThread4quitEv(void* thread)
{
    EMBERVOX_NEXT(void (*)(void*), _ZN7QThread4quitEv);
    Release();
    next(thread);
}

void _ZN7QThread4exitEi(void* thread, int code)
{
    EMBERVOX_NEXT(void (*)(void*, int), _ZN7QThread4exitEi);
    Release();
    next(thread, code);
}

// Reached from Qt's thread end (the event dispatcher's destructor) and from no code of ours.
void g_main_context_unref(void* context)
{
    EMBERVOX_NEXT(void (*)(void*), g_main_context_unref);
    Release();
    next(context);
}

bool _ZN7QThread4waitEm(void* thread, unsigned long ms)
{
    EMBERVOX_NEXT(bool (*)(void*, unsigned long), _ZN7QThread4waitEm);
    const bool ended = next(thread, ms);
    Acquire();
    return ended;
}

bool _ZN7QThread4waitE14QDeadlineTimer(void* thread, Deadline deadline)
{
    EMBERVOX_NEXT(bool (*)(void*, Deadline), _ZN7QThread4waitE14QDeadlineTimer);
    const bool ended = next(thread, deadline);
    Acquire();
    return ended;
}

}  // extern "C"
