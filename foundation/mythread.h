#pragma once
#include <QThread>

namespace MyThreadClass {

// A thread that only runs its event loop, so objects moved onto it receive queued signals.
class MyThread : public QThread {
    Q_OBJECT
public:
    explicit MyThread(QObject* parent = nullptr);
    ~MyThread() override;

protected:
    void run() override;
};

}  // namespace MyThreadClass
