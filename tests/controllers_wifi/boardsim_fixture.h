#pragma once
// A Wi-Fi controller against one board simulator process over its pseudo-terminal or over TCP: the
// process, its journal and flash file, the controller with shortened waits, and what it reported.
#include "wifi_test_support.h"

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace wifitest {

enum class Link { Pty, Tcp };
std::string LinkName(Link link);

// One boardsim process, killed at the end of the test.
class SimulatorProcess {
public:
    ~SimulatorProcess();
    // Starts it and returns what its READY line names (the pty link or the TCP port); empty on failure.
    QString Start(const QStringList& arguments);
    QByteArray Errors() { return process.readAllStandardError(); }
    // Waits for the process to end (it ends when a pty host closes with --once) and gives its status.
    int ExitStatus(int timeoutMs = 3000);
    QProcess process;
};

// Standard output of this process, collected in a file while the guard lives (progress lines).
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    QByteArray Text();  // what was written so far

private:
    void Restore();
    QTemporaryDir dir;
    QString path;
    int savedFd = -1;
};

// One image of a test package.
struct PackagePart {
    const char* name;
    uint32_t address;
    int size;
    int type;  // 0 loader, 1 image
};

// A package written with the project's package writer and read back with its reader.
struct Package {
    QString path;
    QVector<BinFileInfo> entries;  // as the reader lists them (offsets and sizes as hex texts)
    QList<QByteArray> contents;    // the images' bytes, in the parts' order
    // The entries as a window's checked-file map; without loaders for flash boot.
    BinFileMap Map(bool withLoader = true) const;
};

class BoardFixture : public ::testing::Test {
protected:
    static constexpr int kCom = 9;

    void SetUp() override;
    void TearDown() override;

    // Starts the simulator (flash file, journal, RAM folder added) and opens the controller's port.
    bool Open(Link link, QStringList arguments = {});
    void Connect();
    // A board in its flash agent (flash boot, nothing to burn), its flash filled with a pattern that
    // flashContent keeps, and the controller connected and idle.
    bool ConnectIdle(const QStringList& arguments = {}, Link link = Link::Pty);
    QString WriteFile(const QString& name, const QByteArray& content);
    // The final result once one arrived (-2 "doing" does not count); -100 when none came in time.
    int ResultAfterBurn(int timeoutMs = 20000);
    bool WaitForState(int state, int timeoutMs = 5000);
    QByteArray Flash() const;
    QList<QJsonObject> Events(const QString& name = QString()) const;
    QString Path(const QString& name) const { return work.filePath(name); }
    Package MakePackage(const QList<PackagePart>& parts);

    testsupport::TempAppDir app;
    QTemporaryDir work;
    SimulatorProcess sim;
    std::unique_ptr<TestWifiCtrl> ctrl;
    std::unique_ptr<Reports> reports;
    QByteArray flashContent;
    int shortWaitMs = 1500;
    int chipType = 3;
};

}  // namespace wifitest
