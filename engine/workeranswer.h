#pragma once
// Carries one answer of a controller's worker back to the object that asked for it. The worker emits
// it on its own thread; the connection made by BurnCtrl::AskWorker delivers it, queued, on the thread
// of the asking object, and never once that object is gone (Qt drops a connection whose receiver is
// destroyed, and the events queued for it).
#include <QObject>

class WorkerAnswer : public QObject {
    Q_OBJECT
public:
    WorkerAnswer() = default;

signals:
    void SignalAnswer(int code);
};
