/*
 * Connects the burn library's process-wide callbacks to per-device handlers and per-thread cancel
 * queries. An owner first calls EnsureRegistered, then adds its handle; from there OnLog and
 * OnProgress look the handle up, while OnCancelQuery looks up the calling thread. One recursive
 * mutex covers both maps and stays held while a handler or query runs, so a slow handler delays
 * the callbacks of other devices too.
 */
#include "engine/library/burnlibrouter.h"

#include "platform/burnlibbound.h"

#include <QThread>

BurnLibRouter& BurnLibRouter::Instance()
{
    static BurnLibRouter router;
    return router;
}

void BurnLibRouter::EnsureRegistered()
{
    std::lock_guard<std::mutex> lock(registerMutex_);
    // Read before the library is fetched: if the library is replaced in between, the older number
    // is stored and the next call simply registers again.
    const quint64 generation = platform::BurnLibraryGeneration();
    if (registeredGeneration_ == generation) {
        return;
    }
    platform::BurnLibrary().RegisterCallback(&BurnLibRouter::OnLog, &BurnLibRouter::OnCancelQuery,
                                             &BurnLibRouter::OnProgress);
    registeredGeneration_ = generation;
}

void BurnLibRouter::Add(platform::BurnHandle handle, const void* owner, Handlers handlers)
{
    if (handle == nullptr) {
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    entries_[handle] = Entry{owner, std::move(handlers)};
}

void BurnLibRouter::Remove(platform::BurnHandle handle, const void* owner)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const auto it = entries_.find(handle);
    // The owner check protects a reused handle: if A's handle was given out again and added by B,
    // a late Remove from A leaves B's entry in place.
    if (it != entries_.end() && it->second.owner == owner) {
        entries_.erase(it);
    }
}

void BurnLibRouter::RemoveOwner(const void* owner)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
        // Erasing invalidates the current iterator, so the loop continues from the one that erase
        // returns.
        it = it->second.owner == owner ? entries_.erase(it) : std::next(it);
    }
    for (auto it = cancelQueries_.begin(); it != cancelQueries_.end();) {
        it = it->second.owner == owner ? cancelQueries_.erase(it) : std::next(it);
    }
}

bool BurnLibRouter::Contains(platform::BurnHandle handle) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return entries_.count(handle) != 0;
}

void BurnLibRouter::SetCancelQuery(const void* owner, const QThread* thread, std::function<bool()> query)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (query) {
        // There is one query per thread, and a new one replaces the old even if another owner set
        // it. Removal below does need the same owner.
        cancelQueries_[thread] = CancelEntry{owner, std::move(query)};
        return;
    }
    const auto it = cancelQueries_.find(thread);
    if (it != cancelQueries_.end() && it->second.owner == owner) {
        cancelQueries_.erase(it);
    }
}

void BurnLibRouter::OnLog(platform::BurnHandle handle, int, const char* info, const char* debug)
{
    BurnLibRouter& router = Instance();
    std::lock_guard<std::recursive_mutex> lock(router.mutex_);
    const auto it = router.entries_.find(handle);
    // An owner may leave either handler empty; its callback is then ignored like one for an
    // unknown handle.
    if (it == router.entries_.end() || !it->second.handlers.log) {
        return;
    }
    it->second.handlers.log(info != nullptr ? info : "", debug != nullptr ? debug : "");
}

void BurnLibRouter::OnProgress(platform::BurnHandle handle, int percent)
{
    BurnLibRouter& router = Instance();
    std::lock_guard<std::recursive_mutex> lock(router.mutex_);
    const auto it = router.entries_.find(handle);
    if (it == router.entries_.end() || !it->second.handlers.progress) {
        return;
    }
    it->second.handlers.progress(percent);
}

bool BurnLibRouter::OnCancelQuery()
{
    BurnLibRouter& router = Instance();
    std::lock_guard<std::recursive_mutex> lock(router.mutex_);
    // Each library call runs on a thread of its own: the query is the one of the thread that made it.
    const auto it = router.cancelQueries_.find(platform::BurnCallingThread());
    // The query runs under the lock, so another thread that removes it waits until a running query
    // has returned.
    return it != router.cancelQueries_.end() && it->second.query && it->second.query();
}
