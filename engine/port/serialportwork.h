#pragma once
#include <QObject>

namespace Work {

// Lives in the serial port's reading thread and relays the device's readyRead to the port's read
// routine there.
class SerialPortWork : public QObject {
    Q_OBJECT
public:
    explicit SerialPortWork(QObject* parent = nullptr);
    ~SerialPortWork() override;

public slots:
    void CommThread();

signals:
    void SignalEventProcess();
};

}  // namespace Work
