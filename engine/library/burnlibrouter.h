#pragma once
// Routes the burn library's callbacks to the controller that opened the device. The library takes one
// set of callbacks for the whole process, so the router registers its own set once (again whenever
// the library in force is replaced) and keeps a locked map from device handle to the owner's
// handlers. A callback for a handle that is unknown or already removed is ignored. Handlers run
// under the router's lock: once Remove or RemoveOwner has returned, no handler of that owner is
// running or will run, so an owner may be freed right after. Handlers must therefore not call back
// into the router, and an owner must not hold a lock its handlers take while it calls Remove.
#include "platform/burnlib.h"

#include <QByteArray>

class QThread;

#include <functional>
#include <map>
#include <mutex>

class BurnLibRouter {
public:
    struct Handlers {
        // Info and debug text as the library sent them (never null here).
        std::function<void(const char* info, const char* debug)> log;
        std::function<void(int percent)> progress;
    };

    static BurnLibRouter& Instance();

    // Registers the router's callbacks with the library in force, unless they are registered there
    // already. Every owner calls it before it opens a device.
    void EnsureRegistered();

    // Routes `handle` to `owner`'s handlers (an entry of another owner for the same handle is replaced:
    // the library gave the handle out afresh).
    void Add(platform::BurnHandle handle, const void* owner, Handlers handlers);
    // Removes the entry of `handle` when it belongs to `owner`.
    void Remove(platform::BurnHandle handle, const void* owner);
    // Removes every entry and the cancel query of `owner`.
    void RemoveOwner(const void* owner);
    bool Contains(platform::BurnHandle handle) const;

    // The library asks one process-wide cancel query without saying for which device; the router
    // answers it with the query that an owner registered for the calling thread (the thread that runs
    // that owner's library calls, platform::BurnCallingThread), and false on any other thread. An
    // empty query removes it.
    void SetCancelQuery(const void* owner, const QThread* thread, std::function<bool()> query);

    // The router's callbacks, as the library calls them (public for tests).
    static void OnLog(platform::BurnHandle handle, int reserved, const char* info, const char* debug);
    static void OnProgress(platform::BurnHandle handle, int percent);
    static bool OnCancelQuery();

private:
    BurnLibRouter() = default;

    struct Entry {
        const void* owner = nullptr;
        Handlers handlers;
    };
    struct CancelEntry {
        const void* owner = nullptr;
        std::function<bool()> query;
    };

    mutable std::recursive_mutex mutex_;
    std::map<platform::BurnHandle, Entry> entries_;
    std::map<const QThread*, CancelEntry> cancelQueries_;
    std::mutex registerMutex_;
    quint64 registeredGeneration_ = 0;
};
