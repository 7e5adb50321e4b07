#pragma once
// A recording controller for the base-class tests: every virtual operation a message or timer reaches
// notes its name, arguments and thread; selected operations also run the base version.
#include "engine/burnctrl.h"

#include <QList>
#include <mutex>
#include <QSet>
#include <QString>
#include <QThread>
#include <functional>

namespace enginetest {

inline BinFileInfo ImageInfo(const QString& path, const QString& name)
{
    BinFileInfo info;
    info.filePath = path;
    info.fileName = name;
    return info;
}

struct Call {
    QString name;
    QThread* thread = nullptr;
    quint64 w = 0;
    qint64 l = 0;
    QByteArray data;
};

class TestCtrl : public BurnCtrl {
    Q_OBJECT
public:
    explicit TestCtrl(int chipType = 3);
    ~TestCtrl() override;

    // Operations whose base version runs after the call is recorded.
    QSet<QString> forwardToBase;
    // Runs inside the recorded operation of that name (on the worker thread), before the base version.
    QHash<QString, std::function<void()>> during;

    QList<Call> Calls() const;
    QStringList Names() const;
    int Count(const QString& name) const;
    // The largest number of recorded operations that ran at the same time.
    int MaxConcurrent() const { return maxConcurrent; }
    QByteArray SentBytes() const;

    // Runs fn on the worker thread and waits for it.
    void OnWorker(const std::function<void()>& fn);
    // Shrinks every delay so tests stay fast.
    void UseShortDelays();

    using BurnCtrl::AfterFailure;
    using BurnCtrl::AppendRx;
    using BurnCtrl::IsWorkerThread;
    using BurnCtrl::PostSelf;
    using BurnCtrl::connectTimer;
    using BurnCtrl::timeoutTimer;
    using BurnCtrl::communicationId;
    using BurnCtrl::confirmRetryCount;
    using BurnCtrl::confirmRetryLimit;
    using BurnCtrl::connected;
    using BurnCtrl::currentFileSize;
    using BurnCtrl::binFileMap;
    using BurnCtrl::fileTypeMap;
    using BurnCtrl::filePathMap;
    using BurnCtrl::currentImageIndex;
    using BurnCtrl::nakCount;
    using BurnCtrl::optLog;
    using BurnCtrl::packageSize;
    using BurnCtrl::rxBuffer;
    using BurnCtrl::rxLength;
    using BurnCtrl::workerThread;
    using BurnCtrl::eraseMode;
    using BurnCtrl::portManager;

    void StartConnectTimerOut() override;
    void KillAllTimer() override;
    void ResetUIAndFSM() override;
    void InitBurnCmd() override;
    void StartConnect() override;
    void ResetBurnState() override;
    void SetResult(int code) override;
    void CommonAction1() override;
    void CommonAction2() override;
    void CommonAction3() override;
    void EraseAll() override;
    void McuReopen() override;
    int StartBurn() override;
    void RetryAfterTimeout() override;
    void ResetDevice() override;
    int SendData(const char* data, quint64 length) override;
    int SlotCommunication(WPARAM block, LPARAM length) override;
    void SlotCloseJlink() override;
    void SlotExport(WPARAM request) override;
    void SlotEraseMemory(WPARAM request) override;
    void SlotGetParameter(WPARAM request, LPARAM tag) override;
    void SlotSetParameter() override;

private:
    // Notes one call for its lifetime; `base` tells whether the base version should run too.
    class Scope {
    public:
        Scope(TestCtrl* ctrl, const QString& name, quint64 w = 0, qint64 l = 0, const QByteArray& data = {});
        ~Scope();
        bool base = false;

    private:
        TestCtrl* ctrl;
    };

    mutable std::mutex mutex;
    QList<Call> calls;
    QByteArray sent;
    int running = 0;
    int maxConcurrent = 0;
};

// Collects what a controller reports, in the test's thread (signals from the worker arrive queued).
class SignalLog : public QObject {
    Q_OBJECT
public:
    explicit SignalLog(BurnCtrl* ctrl);
    QStringList texts;
    QList<QPair<uint, uint>> notes;
    QList<uint> stageResults;
    QList<QTextCharFormat> formats;
    int autoDisconnects = 0;
    int openComFails = 0;

    QString AllText() const { return texts.join(QString()); }
    bool HasNote(uint kind, uint value) const { return notes.contains(qMakePair(kind, value)); }
};

// A stand-in for an owner window: only its message signal.
class FakeWindow : public QObject {
    Q_OBJECT
signals:
    void SignalSendMsgInBurnDlg(long int msgId, WPARAM wParam, LPARAM lParam);
};

}  // namespace enginetest
