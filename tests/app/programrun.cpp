/*
 * Runs the built program as a separate process for tests and prepares what such a run needs. A
 * test copies the shipped settings into an application folder, builds an environment pointing
 * there, and then either runs one program to its end or hands RunTable a list of runs to work
 * through side by side. Firmware packages are filled with computed bytes, so a test can work out
 * the expected content again from the same image description and compare it with a flash file. The
 * chip list is read from the source tree's table, not from a test's copy.
 */
#include "programrun.h"

#include "common/test_support.h"
#include "foundation/fwpkg_writer.h"
#include "foundation/records.h"

#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sched.h>

namespace programrun {

// The part of each path after `from` is appended to `to`: with from /s/configure, the file
// /s/configure/a/b.ini lands at to + /a/b.ini. `from` must therefore have no trailing slash, or
// the separator is lost. Empty folders are not copied.
void CopyTree(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + source.mid(from.size());
        QDir().mkpath(QFileInfo(target).absolutePath());
        // QFile::copy does not overwrite, so an existing target has to go first.
        QFile::remove(target);
        EXPECT_TRUE(QFile::copy(source, target)) << source.toStdString();
    }
}

void CopyShippedConfiguration(const QString& appDir)
{
    CopyTree(testsupport::SourcePath(QStringLiteral("configure")), appDir + QStringLiteral("/configure"));
}

QProcessEnvironment Environment(const QString& appDir, const QString& comDir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("EMBERVOX_APP_DIR"), appDir);
    env.insert(QStringLiteral("EMBERVOX_COM_DIR"), comDir);
    for (const QString& name :
         {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY")}) {
        // The program must not inherit the platform plugin or display of the session the tests run
        // in.
        env.remove(name);
    }
    return env;
}

Outcome Run(const QStringList& args, const QProcessEnvironment& env, int timeoutMs)
{
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(EMBERVOX_EXECUTABLE), args);
    Outcome outcome;
    outcome.finished = program.waitForFinished(timeoutMs);
    // A program that cannot be started also ends up here. The status then keeps the default of
    // Outcome, and the test is marked as failed.
    if (!outcome.finished) {
        program.kill();
        program.waitForFinished(2000);
        ADD_FAILURE() << "the program did not end: " << args.join(QLatin1Char(' ')).toStdString();
    } else {
        // After a crash the exit code means nothing, so the kind of exit is checked as well.
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        outcome.status = program.exitCode();
    }
    outcome.out = program.readAllStandardOutput();
    outcome.err = program.readAllStandardError();
    return outcome;
}

// The i / 251 term keeps neighbouring 256-byte blocks different: with seed 1, byte 0 is 7 and byte
// 256 is 8, where the first two terms alone would give 7 again. Data shifted by a block is thus
// noticed. The pattern repeats after 251 * 256 = 64256 bytes.
QByteArray PatternBytes(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 29 + seed * 7 + i / 251) & 0xFF);
    }
    return bytes;
}

namespace {

// Writes the images' files (`pathOf`, `bytesOf`) and the package of them; false (with a failure) when
// it cannot.
bool WriteImagesAndPackage(const QList<PackageImage>& images, const QString& package,
                           const std::function<QString(int)>& pathOf,
                           const std::function<QByteArray(const PackageImage&)>& bytesOf, bool ownBurnSizes)
{
    BinFileMap map;
    for (const PackageImage& image : images) {
        BinFileInfo info;
        // The map's size before the insert is the index of the current image, so keys and paths
        // follow the order of the list.
        info.filePath = pathOf(map.size());
        QFile file(info.filePath);
        const QByteArray bytes = bytesOf(image);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
            ADD_FAILURE() << "cannot write " << info.filePath.toStdString();
            return false;
        }
        info.fileName = image.name;
        info.fileIndex = QStringLiteral("0");
        info.fileSize = QString::number(image.size);
        info.burnAddr = QStringLiteral("0x") + QString::number(image.address, 16);
        // A burn size of 0 stands for the image size. For size 4096 and burnSize 8192 the record
        // gets 8192 if ownBurnSizes is set, otherwise 4096.
        info.burnSize = QString::number(ownBurnSizes && image.burnSize != 0 ? image.burnSize : image.size);
        info.fileType = image.type;
        map.insert(map.size(), info);
    }
    // A package left from an earlier call must not pass for the new one.
    QFile::remove(package);
    // The empty check comes first because first() needs an entry. An empty image list gives false
    // and a test failure.
    const bool written = !map.isEmpty() && CreateFwpkg(map, package, map.first().filePath);
    EXPECT_TRUE(written) << package.toStdString();
    return written;
}

}  // namespace

// The folder must already exist, and image names must differ, because each name is used directly
// as a file name.
bool WritePackage(const QList<PackageImage>& images, const QString& folder, const QString& package)
{
    return WriteImagesAndPackage(
        images, package, [&](int i) { return QDir(folder).filePath(images.at(i).name); },
        [](const PackageImage& image) {
            return PatternBytes(image.size, image.type + static_cast<int>(image.address >> 12));
        },
        false);
}

// A seed of 0 means one derived from type and address: type 1 at 0x10000 gives 1 + 16 = 17. A seed
// of its own lets two images with the same type and address differ.
QByteArray EntryBytes(const PackageImage& image)
{
    return PatternBytes(image.size, image.seed != 0 ? image.seed : image.type + static_cast<int>(image.address >> 12));
}

bool WriteEntryPackage(const QList<PackageImage>& images, const QString& folder, const QString& package)
{
    QDir().mkpath(folder);
    // The index in front, as in 0-app.bin and 1-app.bin, keeps images of the same name in separate
    // files.
    return WriteImagesAndPackage(
        images, package,
        [&](int i) { return QDir(folder).filePath(QStringLiteral("%1-%2").arg(i).arg(images.at(i).name)); },
        EntryBytes, true);
}

// Compares `length` bytes from the start of `file` with those at `offset` in `flash`. A
// difference, a flash file that ends too early, an error or a timeout all give false.
bool SameBytesAt(const QString& file, const QString& flash, qint64 offset, qint64 length)
{
    QProcess cmp;
    cmp.start(QStringLiteral("cmp"), {QStringLiteral("-n"), QString::number(length), file, flash, QStringLiteral("0"),
                                      QString::number(offset)});
    return cmp.waitForFinished(30000) && cmp.exitStatus() == QProcess::NormalExit && cmp.exitCode() == 0;
}

TableRun::~TableRun()
{
    if (Running()) {
        program.kill();
        program.waitForFinished(3000);
    }
}

void TableRun::Launch(const QStringList& args, const QProcessEnvironment& env)
{
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    if (launcher_.isEmpty()) {
        program.start(QStringLiteral(EMBERVOX_EXECUTABLE), args);
    } else {
        // The launcher's first entry is the command and the rest are its own arguments; the
        // program and its arguments follow. A launcher of nice, -n, 5 runs the program under nice
        // -n 5.
        program.start(launcher_.first(), launcher_.mid(1) + QStringList{QStringLiteral(EMBERVOX_EXECUTABLE)} + args);
    }
    clock_.start();
}

// A run that has already ended is not marked late, even if it is looked at after its limit.
void TableRun::KillWhenLate()
{
    if (Running() && clock_.elapsed() > limitMs_) {
        program.kill();
        program.waitForFinished(3000);
        late_ = true;
    }
}

// Gives -1 for a crashed or killed program, which no ordinary exit status equals.
int TableRun::Status() const
{
    return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
}

// Counts the cores this process may use, which can be fewer than the machine has. If the system
// call fails, 1 is assumed.
int CoresToRunOn()
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    return sched_getaffinity(0, sizeof(cores), &cores) == 0 ? qMax(1, CPU_COUNT(&cores)) : 1;
}

// The requested number is held between 1 and twice the cores: 8 on two cores becomes 4, and 0
// becomes 1. Ownership stays with `runs`.
void RunTable(const std::vector<std::unique_ptr<TableRun>>& runs, int parallel)
{
    // The runs mostly wait on their boards, but each program starts, burns and ends on the machine's
    // cores: more than two per core on a small machine starve each other past the rows' time bounds.
    parallel = qMax(1, qMin(parallel, 2 * CoresToRunOn()));
    std::vector<TableRun*> running;
    size_t next = 0;
    // The loop wakes when a run ends, and once a second to end the runs that are late.
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(1000);
    QObject::connect(&tick, &QTimer::timeout, &loop, &QEventLoop::quit);
    tick.start();
    while (next < runs.size() || !running.empty()) {
        while (next < runs.size() && static_cast<int>(running.size()) < parallel) {
            TableRun* run = runs[next++].get();
            // A run whose Start returns false takes no slot and is not judged here.
            if (run->Start()) {
                QObject::connect(&run->Process(), QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop,
                                 &QEventLoop::quit);
                running.push_back(run);
            }
        }
        // A quit sent while the loop is not executing is lost, so runs that have already ended are
        // looked for before waiting.
        const bool oneEnded = std::any_of(running.begin(), running.end(), [](TableRun* run) { return !run->Running(); });
        if (!oneEnded) {
            loop.exec();
        }
        // Late runs are killed before the pass below, which then removes them in the same round.
        for (TableRun* run : running) {
            run->KillWhenLate();
        }
        for (auto it = running.begin(); it != running.end();) {
            if ((*it)->Running()) {
                ++it;
                continue;
            }
            // A run that was killed for being late is reported as such, without asking for its
            // verdict.
            const QString verdict = (*it)->Late() ? QStringLiteral("did not end in time") : (*it)->Verdict();
            std::printf("%s: %.1f s\n", qPrintable((*it)->Label()), (*it)->ElapsedMs() / 1000.0);
            EXPECT_TRUE(verdict.isEmpty()) << (*it)->Label().toStdString() << ": " << verdict.toStdString();
            it = running.erase(it);
        }
    }
}

QList<ChipType> ShippedChipTypes()
{
    const QSettings table(testsupport::SourcePath(QStringLiteral("configure/config_all_chip_type.ini")),
                          QSettings::IniFormat);
    const int count = table.value(QStringLiteral("ZOQCHIPTYPECONFIG/CONFIG_ID_NUM")).toInt();
    QList<ChipType> chips;
    // The keys in the table count from 1. A missing count reads as 0 and gives an empty list.
    for (int i = 1; i <= count; ++i) {
        chips.append({table.value(QStringLiteral("ZOQCHIPTYPECONFIG/CONFIG_ID%1").arg(i)).toInt(),
                      table.value(QStringLiteral("ZOQCHIPTYPECONFIG/CHIP_NAME%1").arg(i)).toString()});
    }
    return chips;
}

QString ChipName(int id)
{
    for (const ChipType& chip : ShippedChipTypes()) {
        if (chip.id == id) {
            return chip.name;
        }
    }
    return QString();
}

// Takes the text before the first digit: comdfu41 gives comdfu. A name without digits is returned
// whole.
QString FamilyOf(const QString& chipName)
{
    return chipName.section(QRegularExpression(QStringLiteral("[0-9]")), 0, 0);
}

}  // namespace programrun
