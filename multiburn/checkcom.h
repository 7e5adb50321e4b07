#pragma once
// The COM-port prober: finds which serial port carries which station's board. A board to be located
// sends its station number in a 12-byte reply frame; the prober listens on every serial port in turn
// for at most the configured time, records the station number heard on each port and never sends a
// byte.
//
// It lives in a thread of its own: the window moves it there, starts a probe by posting message 1297
// (OnPostMessage, queued) and learns the result from SignalFinished. Shutdown, run in the prober's
// thread (blocking), stops its port and timer before the thread ends and the prober is destroyed.
#include "engine/port/portmanager.h"
#include "platform/wintypes.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>

class QTimer;

class CheckCom : public QObject {
    Q_OBJECT
public:
    static constexpr int kStartMessage = 1297;
    static constexpr int kDataMessage = 1037;
    static constexpr int kDefaultProbeTimeMs = 300;
    static constexpr int kRxBufferSize = 409600;

    explicit CheckCom(QObject* parent = nullptr);
    ~CheckCom() override;

    // The product configuration that holds the probe time and receives the assignment. Set before a
    // probe starts.
    void SetConfigPath(const QString& path);

    // Safe from any thread.
    bool IsRunning() const { return running.load(); }
    QString GetResultText() const;
    bool IsApplied() const { return applied.load(); }
    void SetApplied(bool value) { applied.store(value); }
    int ProbeTime() const { return probeTime.load(); }
    // Writes the last probe's hits to group "com_disposition": every key COM_INDEX1..1000 emptied first,
    // then COM_INDEX<station> = COM number for each hit in order (a station heard twice keeps the later).
    void SaveComDisposition();

signals:
    // The probe is over: the result text ("3=COM7 " per hit) and whether no serial port was found.
    void SignalFinished(const QString& resultText, bool noPorts);

public slots:
    // 1297 starts a probe (ignored while one runs); other ids are ignored.
    void OnPostMessage(uint message, WPARAM wParam, LPARAM lParam);
    // Stops the probe, its timer and its port; call in the prober's thread.
    void Shutdown();

private:
    void StartCheck();
    void ReadProbeTime();
    void OpenProbePort(int comNumber);
    void StartProbeTimer();
    void NextPort();
    void OnData(const QByteArray& bytes, unsigned int generation);
    void Parse();
    void Finish(bool noPorts);
    static int ComNumberOf(const QString& portName);

    PortManager port;
    QByteArray rxBuffer;
    QStringList portList;
    int portIndex = 0;
    int currentCom = -1;
    QTimer* probeTimer = nullptr;  // lives in the prober's thread
    // Bumped at every port change, so data of a port already closed is not taken for the next one.
    std::atomic<unsigned int> portGeneration{0};
    std::atomic<bool> running{false};
    std::atomic<bool> applied{false};
    std::atomic<int> probeTime{kDefaultProbeTimeMs};

    mutable QMutex resultLock;  // guards the fields below
    QString configPath;
    QStringList stationKeys;
    QStringList comNumbers;
    QString resultText;
};
