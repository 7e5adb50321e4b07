#pragma once
// What the benchmark programs share: a wait that keeps the event loop turning, seeded bytes, a used
// board's flash, and a throw-away program folder (also the COM folder) for one chip type.
#include "foundation/chiptype.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QString>
#include <QThread>

#include <functional>

namespace benchsupport {

// Turns the event loop until `done`, at most `timeoutMs`; `each` runs after every turn.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs, const std::function<void()>& each = {})
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (each) {
            each();
        }
        QThread::msleep(2);
    }
    return true;
}

inline QByteArray RandomBytes(int size, quint32 seed)
{
    QByteArray bytes(size, '\0');
    QRandomGenerator rng(seed);
    for (char& b : bytes) {
        b = static_cast<char>(rng.bounded(256));
    }
    return bytes;
}

// A used board's flash: `size` old bytes (not erased) in the simulator's flash file `path`, so that an
// image written where the board did not erase it does not come out whole.
inline bool WriteUsedFlash(const QString& path, int size, quint32 seed)
{
    QFile file(path);
    const QByteArray bytes = RandomBytes(size, seed);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Makes `dir` the program's folder and its COM folder, with `chipType` as the current chip type.
inline bool UseProgramFolder(const QString& dir, int chipType)
{
    qputenv("EMBERVOX_COM_DIR", dir.toLocal8Bit());
    qputenv("EMBERVOX_APP_DIR", dir.toLocal8Bit());
    QDir(dir).mkpath(QStringLiteral("configure"));
    QFile chip(QDir(dir).filePath(QStringLiteral("configure/config_chip_type.ini")));
    if (!chip.open(QIODevice::WriteOnly)
        || chip.write(QByteArray("[ChipType]\nCurrentChipTypeId=") + QByteArray::number(chipType) + '\n') < 0) {
        return false;
    }
    chip.close();
    LoadCurrentChipType();
    return true;
}

}  // namespace benchsupport
