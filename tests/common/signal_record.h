#pragma once
// A signal recorder for signals a controller emits from its worker thread or from a library callback
// thread, read by the test on its own thread. QSignalSpy appends without a lock (and its wait() is
// woken from the emitting thread), so it only serves signals emitted on the thread that reads it.
//
// Each emission is stored as its argument list under a lock. The list lives in a block the connection
// shares, so a recorder may go before its sender: an emission still running on another thread writes
// into the block, never into a destroyed recorder.
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QVariant>
#include <memory>
#include <mutex>
#include <type_traits>

namespace testsupport {

class SignalRecord {
public:
    template <typename Sender, typename SignalOwner, typename... Args>
    SignalRecord(const Sender* sender, void (SignalOwner::*signal)(Args...)) : calls_(std::make_shared<Store>())
    {
        static_assert(std::is_base_of<SignalOwner, Sender>::value, "the signal is not one of the sender's");
        const std::shared_ptr<Store> calls = calls_;
        // No context object: the slot runs on the emitting thread and touches only the shared block.
        connection_ = QObject::connect(static_cast<const SignalOwner*>(sender), signal, [calls](Args... args) {
            calls->Append(QList<QVariant>{QVariant::fromValue(std::decay_t<Args>(args))...});
        });
    }
    ~SignalRecord();
    SignalRecord(const SignalRecord&) = delete;
    SignalRecord& operator=(const SignalRecord&) = delete;

    int count() const;
    int size() const { return count(); }
    bool isEmpty() const { return count() == 0; }
    // The arguments of emission i (a copy).
    QList<QVariant> at(int i) const;
    // Every emission so far, in order.
    QList<QList<QVariant>> Calls() const;
    void clear();
    // Processes events until at least `n` emissions are recorded or `timeoutMs` passes.
    bool WaitCount(int n, int timeoutMs = 30000) const;

private:
    struct Store {
        void Append(QList<QVariant>&& args);
        mutable std::mutex mutex;
        QList<QList<QVariant>> list;
    };
    std::shared_ptr<Store> calls_;
    QMetaObject::Connection connection_;
};

}  // namespace testsupport
