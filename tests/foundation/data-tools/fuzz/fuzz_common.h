#pragma once
// Shared set-up of the fuzz targets: no prompts, no stdout noise, one scratch folder.
#include "platform/prompt.h"

#include <QByteArray>
#include <QFile>
#include <QtGlobal>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzzsupport {

class SilentPrompt : public platform::IPromptService {
public:
    int Message(const platform::PromptRequest&) override { return 0; }
    QString OpenFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QStringList OpenFileNames(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString SaveFileName(QWidget*, const QString&, const QString&, const QString&,
                         const platform::SaveFileOptions&) override
    {
        return {};
    }
    QString ExistingDirectory(QWidget*, const QString&, const QString&) override { return {}; }
};

inline void Init()
{
    static bool done = false;
    if (!done) {
        static SilentPrompt prompt;
        platform::SetPrompt(&prompt);
        // The HEX reader reports bad digits on stdout and the controllers log bad replies; keep the
        // fuzzer's output readable and its runs fast.
        if (std::freopen("/dev/null", "w", stdout) == nullptr) {
            std::abort();
        }
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        done = true;
    }
}

inline QString ScratchDir()
{
    static QTemporaryDir dir;
    return dir.path();
}

inline QString WriteInput(const uint8_t* data, size_t size, const QString& name = QStringLiteral("input.bin"))
{
    const QString path = ScratchDir() + QLatin1Char('/') + name;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) != static_cast<qint64>(size)) {
        std::abort();
    }
    return path;
}

// A property of the code under test does not hold: stop with a crash the fuzzer records.
inline void Require(bool condition)
{
    if (!condition) {
        __builtin_trap();
    }
}

}  // namespace fuzzsupport
