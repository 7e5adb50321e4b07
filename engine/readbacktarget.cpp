#include "engine/readbacktarget.h"

#include <QFile>

bool ReadBackTarget::OpenFile(const QString& target)
{
    Discard();
    path = target;
    memoryData.clear();
    file = std::make_unique<QSaveFile>(target);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        error = file->errorString();
        file.reset();
        return false;
    }
    error.clear();
    return true;
}

void ReadBackTarget::OpenMemory()
{
    Discard();
    path.clear();
    memoryData.clear();
    memory = std::make_unique<QBuffer>(&memoryData);
    memory->open(QIODevice::WriteOnly);
    error.clear();
}

bool ReadBackTarget::Write(const char* data, qint64 length)
{
    QIODevice* device = file ? static_cast<QIODevice*>(file.get()) : memory.get();
    if (device == nullptr) {
        return false;
    }
    if (device->write(data, length) != length) {
        error = device->errorString();
        return false;
    }
    return true;
}

bool ReadBackTarget::Commit()
{
    if (memory) {
        memory->close();
        memory.reset();
        return true;
    }
    if (!file) {
        return false;
    }
    const bool committed = file->commit();
    if (!committed) {
        error = file->errorString();
    }
    file.reset();
    return committed;
}

void ReadBackTarget::Discard()
{
    if (file) {
        file->cancelWriting();
        file.reset();  // an uncommitted save file removes its temporary
    }
    if (memory) {
        memory->close();
        memory.reset();
    }
}

QByteArray ReadBackTarget::Content() const
{
    if (path.isEmpty()) {
        return memoryData;
    }
    QFile committed(path);
    return committed.open(QIODevice::ReadOnly) ? committed.readAll() : QByteArray();
}
