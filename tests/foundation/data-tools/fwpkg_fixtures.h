#pragma once
// Fixture helpers of the firmware-file tests: external oracles (objcopy, openssl, sha256sum), random
// data, and a package encoder written independently of the production writer so that a layout mistake
// cannot cancel out between writer and reader.
#include "foundation/records.h"
#include "platform/prompt.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <QVector>

#include <gtest/gtest.h>

#include <cstdint>

namespace fwfixtures {

struct ToolResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a tool with a bounded wait; a tool that does not start or finish gives exit code -1.
inline ToolResult RunTool(const QString& program, const QStringList& args, const QByteArray& input = {})
{
    ToolResult r;
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(10000)) {
        return r;
    }
    if (!input.isEmpty()) {
        p.write(input);
    }
    p.closeWriteChannel();
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(1000);
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

inline void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

inline QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QByteArray RandomBytes(int size, quint32 seed)
{
    QRandomGenerator rng(seed);
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i) {
        b[i] = static_cast<char>(rng.bounded(256));
    }
    return b;
}

// The digest printed by sha256sum, or empty when it fails.
inline QByteArray Sha256Sum(const QString& path)
{
    const ToolResult r = RunTool(QStringLiteral("sha256sum"), {QStringLiteral("-b"), path});
    return r.exitCode == 0 ? r.out.left(64) : QByteArray();
}

// All files below a folder, relative names, sorted.
inline QStringList ListTree(const QString& root)
{
    QStringList out;
    QDir dir(root);
    for (const QFileInfo& fi :
         dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System, QDir::Name)) {
        out.append(fi.fileName());
        if (fi.isDir() && !fi.isSymLink()) {
            for (const QString& sub : ListTree(fi.absoluteFilePath())) {
                out.append(fi.fileName() + QLatin1Char('/') + sub);
            }
        }
    }
    return out;
}

// ---- independent package encoder ------------------------------------------------------------------

inline uint16_t RefCrc16(const QByteArray& data, int from, int to)
{
    uint16_t crc = 0;
    for (int i = from; i < to; ++i) {
        crc ^= static_cast<uint16_t>(static_cast<uint8_t>(data[i]) << 8);
        for (int b = 0; b < 8; ++b) {
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
        }
    }
    return crc;
}

inline void PutLe(QByteArray& a, int at, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        a[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
}

struct RefEntry {
    QByteArray name;
    QByteArray data;
    uint32_t burnAddr = 0;
    uint32_t burnSize = 0;
    uint32_t type = 1;
};

// A package laid out as the format prescribes: table, then each image followed by 16 zero bytes.
inline QByteArray EncodePackage(bool v2, const QVector<RefEntry>& entries, uint32_t magic = 0,
                                const QByteArray& packageName = "pkg")
{
    const int h = v2 ? 272 : 12;
    const int e = v2 ? 280 : 52;
    const int nameSize = v2 ? 260 : 32;
    const int count = entries.size();
    QByteArray out(h + e * count, '\0');
    uint32_t pos = static_cast<uint32_t>(out.size());
    for (int i = 0; i < count; ++i) {
        const int at = h + e * i;
        const QByteArray name = entries[i].name.left(nameSize);
        out.replace(at, name.size(), name);
        PutLe(out, at + nameSize, pos, 4);
        PutLe(out, at + nameSize + 4, static_cast<uint32_t>(entries[i].data.size()), 4);
        PutLe(out, at + nameSize + 8, entries[i].burnAddr, 4);
        PutLe(out, at + nameSize + 12, entries[i].burnSize, 4);
        PutLe(out, at + nameSize + 16, entries[i].type, 4);
        pos += static_cast<uint32_t>(entries[i].data.size()) + 16;
    }
    for (const RefEntry& en : entries) {
        out += en.data;
        out += QByteArray(16, '\0');
    }
    PutLe(out, 0, magic != 0 ? magic : (v2 ? 0xEFBEADDCu : 0xEFBEADDFu), 4);
    PutLe(out, 6, static_cast<uint32_t>(count), 2);
    PutLe(out, 8, static_cast<uint32_t>(out.size()), 4);
    if (v2) {
        out.replace(12, packageName.size(), packageName);
    }
    PutLe(out, 4, RefCrc16(out, 6, h + e * count), 2);
    return out;
}

// Recomputes the CRC after a test changed header or table bytes on purpose.
inline void FixCrc(QByteArray& pkg, bool v2)
{
    const int count = static_cast<uint8_t>(pkg[6]) | (static_cast<uint8_t>(pkg[7]) << 8);
    PutLe(pkg, 4, RefCrc16(pkg, 6, (v2 ? 272 : 12) + (v2 ? 280 : 52) * count), 2);
}

// Collects the warning texts shown while it lives.
class WarningCapture {
public:
    WarningCapture() : guard_(&prompt_) {}
    QStringList Texts() const { return prompt_.Texts(); }
    bool AllTitled(const QString& title) const
    {
        for (const platform::PromptRequest& r : prompt_.messages) {
            if (r.title != title || r.icon != platform::PromptIcon::Warning) {
                return false;
            }
        }
        return true;
    }

private:
    platform::ScriptedPrompt prompt_;
    platform::ScopedPrompt guard_;
};

inline BinFileInfo PlainImage(const QString& path, qint64 size, int type = 1, const QString& name = QString())
{
    BinFileInfo b;
    b.filePath = path;
    b.fileName = name;
    b.fileIndex = QStringLiteral("0");
    b.fileSize = QString::number(size);
    b.burnAddr = QStringLiteral("0x1000");
    b.burnSize = QStringLiteral("0x200000");
    b.fileType = type;
    return b;
}

}  // namespace fwfixtures
