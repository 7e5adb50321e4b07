#pragma once
// A bench for the J-Link controller: an application folder with the chip's settings, the fake
// commander as "JLinkPath/path", its flash, journal and run counters in the folder, and a recorder of
// what the controller reports.
#include "common/test_support.h"
#include "controllers/jlink/burnctrljlink.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <memory>

namespace jlinktest {

constexpr int kFlashSize = 0x40000;
constexpr int kFullProgress = 32767;

// What the controller reported, in the test's thread.
class Recorder : public QObject {
public:
    explicit Recorder(BurnCtrl* ctrl);
    bool Ended() const { return finished + failed > 0; }
    QString AllText() const { return texts.join(QLatin1Char('\n')); }

    QStringList texts;
    QList<int> progress;
    int finished = 0;
    int failed = 0;
};

class JLinkBench {
public:
    explicit JLinkBench(int chipType = 8);
    ~JLinkBench();
    JLinkBench(const JLinkBench&) = delete;
    JLinkBench& operator=(const JLinkBench&) = delete;

    QString AppDir() const { return app.path(); }
    QString ChipFolder() const;
    // The folder of the run in tempFileJlink while there is one, else tempFileJlink itself.
    QString WorkFolder() const;
    QString FlashFile() const;
    QString JournalFile() const;
    // One key of the chip's config.ini.
    void SetSetting(const QString& key, const QVariant& value) const;
    void RemoveSetting(const QString& key) const;
    // The fake commander's faults (its fault syntax), for the runs that follow.
    void SetFault(const QString& faults) const;
    // A file of the test's own folder (outside the application folder).
    QString WriteSource(const QString& name, const QByteArray& bytes) const;
    QByteArray Flash() const;

    // The journal's events of one kind ("start", "loadbin", "child", ...), all when empty.
    QList<QJsonObject> Journal(const QString& event = QString()) const;
    // Commander runs so far of one kind: "erase" or "loadbin".
    int Runs(const QString& kind) const;

    // A controller with its message worker running; the waits of the table are shrunk unless given.
    std::unique_ptr<BurnCtrlJLinkClass::BurnCtrlJLink> MakeController(int burnEndMs = 20000) const;

    const int chipType;

private:
    testsupport::TempAppDir app;
    QTemporaryDir sources;
};

// Posts a message to the controller's worker as a window does.
void Post(BurnCtrl& ctrl, long message);
// Starts a run and waits for its end; false when it did not end in time.
bool RunToEnd(BurnCtrl& ctrl, Recorder& recorder, int timeoutMs = 90000);
// An image of `size` random bytes (same seed, same bytes).
QByteArray RandomBytes(int size, quint32 seed);
BinFileInfo Entry(const QString& path, const QString& name, qint64 index, qint64 size, uint32_t address,
                  int type = 1);
// True while any process of the group exists (zombies waiting to be reaped do not count).
bool GroupAlive(qint64 groupId);

}  // namespace jlinktest
