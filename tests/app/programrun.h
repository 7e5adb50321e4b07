#pragma once
// Running the built program as a process in an application folder of its own.
#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

namespace programrun {

struct Outcome {
    bool finished = false;
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Copies every file below `from` to the same place below `to`.
void CopyTree(const QString& from, const QString& to);
// The shipped settings folder copied into `appDir`/configure.
void CopyShippedConfiguration(const QString& appDir);
// The environment of a run in `appDir` with COM ports looked up in `comDir` and no display, so the
// program chooses the offscreen platform itself.
QProcessEnvironment Environment(const QString& appDir, const QString& comDir);
// Runs the program to its end (killed after `timeoutMs`).
Outcome Run(const QStringList& args, const QProcessEnvironment& env, int timeoutMs = 20000);

// Bytes of a test image: `size` of them, a pattern that differs with `seed`.
QByteArray PatternBytes(int size, int seed);
// One image of a test package: its file name, flash address, size and file type (0 a loader).
struct PackageImage {
    QString name;
    uint32_t address;
    int size;
    int type;
    int burnSize = 0;  // 0: its size
    int seed = 0;      // of its bytes; 0: its type and address
};
// Writes each image into `folder` as a file of its name (PatternBytes of its size, seeded by its type
// and address), then the package of them to `package`; false (with a failure) when it cannot.
bool WritePackage(const QList<PackageImage>& images, const QString& folder, const QString& package);
// The same for entries that may share a name: entry i's bytes (seeded by its seed) go to a file
// "<i>-<name>" of `folder` first, and each entry gets its burn size.
bool WriteEntryPackage(const QList<PackageImage>& images, const QString& folder, const QString& package);
// The bytes WriteEntryPackage gives an image.
QByteArray EntryBytes(const PackageImage& image);
// cmp: whether `length` bytes of `file` stand at `offset` in `flash` (a board's flash mirror).
bool SameBytesAt(const QString& file, const QString& flash, qint64 offset, qint64 length);

// One run of a table of runs that go side by side: a subclass sets up its boards and starts the
// program in Start(), and judges the finished run in Verdict().
class TableRun {
public:
    explicit TableRun(int limitMs) : limitMs_(limitMs) {}
    virtual ~TableRun();
    TableRun(const TableRun&) = delete;
    TableRun& operator=(const TableRun&) = delete;

    // False when the run could not start (a failure has been added).
    virtual bool Start() = 0;
    // Empty when the finished run ended as it should, else what went wrong.
    virtual QString Verdict() = 0;
    virtual QString Label() const = 0;

    bool Running() const { return program.state() != QProcess::NotRunning; }
    // The program's process, for waiting on its end.
    QProcess& Process() { return program; }
    // Kills a run that has outlived its limit; its verdict then says so.
    void KillWhenLate();
    bool Late() const { return late_; }
    qint64 ElapsedMs() const { return clock_.elapsed(); }

protected:
    // Starts the program with merged output channels (through the launcher, when one is set).
    void Launch(const QStringList& args, const QProcessEnvironment& env);
    // A program that starts the program, with its own arguments first: Launch runs `launcher`, then
    // the program's path, then the program's arguments.
    void SetLauncher(const QStringList& launcher) { launcher_ = launcher; }
    // The exit status of a finished run, -1 when it crashed.
    int Status() const;

    QProcess program;

private:
    QStringList launcher_;
    int limitMs_;
    QElapsedTimer clock_;
    bool late_ = false;
};

// The cores this process may run on (a CI machine may give it two of many).
int CoresToRunOn();
// Runs the table, `parallel` runs at a time (at most two per core it may run on), each started once a
// slot is free; prints each run's time and adds a failure for each run whose verdict is not empty.
void RunTable(const std::vector<std::unique_ptr<TableRun>>& runs, int parallel);

// The chip types of the shipped chip table, in the table's order, with their names.
struct ChipType {
    int id;
    QString name;
};
QList<ChipType> ShippedChipTypes();
// The name of a shipped chip type; empty when the table has none.
QString ChipName(int id);
// The family part of a chip name ("wifi" of "wifi3").
QString FamilyOf(const QString& chipName);

}  // namespace programrun
