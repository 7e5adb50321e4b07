#pragma once
// Output files of the package writer and splitter: written to a temporary file and renamed over the
// target only when complete, so a failure never leaves a half-written package or image, and never
// destroys an older file of the same name.
#include <QString>

#include <memory>

class QFile;
class QFileDevice;

namespace fwpkg {

class OutputFile {
public:
    explicit OutputFile(const QString& path);
    ~OutputFile();  // discards whatever was not committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Regular files go through a temporary file; an existing device (such as /dev/full) or pipe is
    // written directly, since it cannot be replaced by renaming.
    bool Open();
    // True only when every byte was written.
    bool Write(const char* data, qint64 size);
    bool WriteZeros(qint64 size);
    bool Commit();

private:
    QString path_;
    std::unique_ptr<QFileDevice> device_;
    bool direct_ = false;
};

// True when both paths name the same existing file (same device and inode, links followed).
bool IsSameFile(const QString& a, const QString& b);

enum class CopyResult { Ok, ReadFailed, WriteFailed };
// Copies `size` bytes from `offset` of an open source to `out`, in bounded chunks.
CopyResult CopyRange(QFile& source, qint64 offset, qint64 size, OutputFile& out);

}  // namespace fwpkg
