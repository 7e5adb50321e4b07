#include "common/test_support.h"
#include "foundation/cmdctrl_base.h"
#include "foundation/mythread.h"

#include <QPointer>
#include <QThread>
#include <atomic>
#include <memory>
#include <gtest/gtest.h>

namespace {

// Stands for a controller's dispatcher: records where and what it received. The thread is stored last,
// so a test that has seen it also sees the message.
class Receiver : public QObject {
    Q_OBJECT
public:
    std::atomic<QThread*> ranOn{nullptr};
    long msgId = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;

public slots:
    void SlotMsg(long int id, WPARAM w, LPARAM l)
    {
        msgId = id;
        wParam = w;
        lParam = l;
        ranOn = QThread::currentThread();
    }
};

TEST(MyThread, QueuedMessageArrivesOnTheThreadAndWorkerDiesWithIt)
{
    const auto thread = std::make_unique<MyThreadClass::MyThread>();
    auto* receiver = new Receiver();  // deleted by the thread's end
    receiver->moveToThread(thread.get());
    QObject::connect(thread.get(), &QThread::finished, receiver, &QObject::deleteLater);
    QPointer<Receiver> alive(receiver);
    thread->start();

    CmdCtrlBase sender;
    QObject::connect(&sender, &CmdCtrlBase::SignalSendMsg, receiver, &Receiver::SlotMsg);
    emit sender.SignalSendMsg(1312, static_cast<WPARAM>(-16), 4);
    // A signal spy would be fed on the receiver's thread while this one reads it: wait on the flag.
    ASSERT_TRUE(testsupport::WaitFor([&] { return receiver->ranOn.load() != nullptr; }, 5000));
    EXPECT_EQ(receiver->ranOn.load(), thread.get());
    EXPECT_EQ(receiver->msgId, 1312);
    EXPECT_EQ(static_cast<int>(receiver->wParam), -16);
    EXPECT_EQ(receiver->lParam, 4);

    thread->quit();
    EXPECT_TRUE(thread->wait());
    EXPECT_TRUE(thread->isFinished());
    EXPECT_TRUE(testsupport::WaitFor([&] { return alive.isNull(); }, 5000));
}

TEST(MyThread, CommandDriverInstanceComesFromTheRegisteredProvider)
{
    CmdCtrlBase::SetInstanceProvider(nullptr);
    EXPECT_EQ(CmdCtrlBase::Instance(), nullptr);
    CmdCtrlBase driver;
    CmdCtrlBase::SetInstanceProvider([&driver]() -> CmdCtrlBase* { return &driver; });
    EXPECT_EQ(CmdCtrlBase::Instance(), &driver);
    CmdCtrlBase::SetInstanceProvider(nullptr);
}

}  // namespace

#include "mythread_test.moc"
