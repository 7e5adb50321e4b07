#pragma once
// Fixture helpers of the firmware-file tests: external oracles (objcopy, openssl, sha256sum), random
// data, file helpers and a prompt capture.
#include "fwpkg_encoder.h"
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
#include <QTemporaryDir>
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

// A test with its own scratch folder and a capture of the warnings shown.
class ScratchFolderTest : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return dir.filePath(name); }
    QString Write(const QString& name, const QByteArray& bytes)
    {
        const QString path = Path(name);
        WriteBytes(path, bytes);
        return path;
    }

    QTemporaryDir dir;
    WarningCapture warnings;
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
