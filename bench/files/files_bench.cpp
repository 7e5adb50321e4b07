// Package files at size: builds a 256 MiB package (a 64 KiB loader and four 64 MiB images, or the size in
// MiB given as argument) with the package writer, loads it as a burn does (the table check, then every
// image read block by block as the YMODEM sender reads it), and splits it into one file per image.
// Each step runs three times on files the page cache already holds; the median is printed as MiB/s of
// package bytes, on one line.
#include "engine/ymodem/ymodemimage.h"
#include "foundation/fwpkg_reader.h"
#include "foundation/fwpkg_splitter.h"
#include "foundation/fwpkg_writer.h"
#include "foundation/globalhelpers.h"
#include "foundation/records.h"
#include "platform/prompt.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kRepeats = 3;
constexpr int kImages = 4;
constexpr qint64 kLoaderBytes = 64 * 1024;
constexpr int kBlockBytes = 1024;

bool WriteRandomFile(const QString& path, qint64 size, uint32_t seed)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    QByteArray chunk(1 << 20, '\0');
    uint32_t x = seed;
    for (qint64 left = size; left > 0; left -= chunk.size()) {
        for (char& c : chunk) {
            x = x * 1103515245u + 12345u;
            c = static_cast<char>(x >> 16);
        }
        const qint64 n = std::min<qint64>(left, chunk.size());
        if (out.write(chunk.constData(), n) != n) {
            return false;
        }
    }
    return true;
}

BinFileInfo PlainImage(const QString& path, qint64 size, uint32_t address, int type)
{
    BinFileInfo image;
    image.filePath = path;
    image.fileName = QFileInfo(path).fileName();
    image.fileIndex = QStringLiteral("0");
    image.fileSize = QString::number(size);
    image.burnAddr = QStringLiteral("0x") + QString::number(address, 16);
    image.burnSize = QString::number(size);
    image.fileType = type;
    return image;
}

// Median seconds of `step` over kRepeats runs; a negative value when a run failed.
double MedianSeconds(const std::function<bool()>& step)
{
    std::vector<double> seconds;
    for (int i = 0; i < kRepeats; ++i) {
        QElapsedTimer timer;
        timer.start();
        if (!step()) {
            return -1.0;
        }
        seconds.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
    std::sort(seconds.begin(), seconds.end());
    return seconds[seconds.size() / 2];
}

// What a burn does with a package before and while sending: check the table, then read each image.
bool LoadForBurning(const QString& package, qint64& imageBytes)
{
    QVector<BinFileInfo> images;
    QString packageName;
    bool inMemory = false;
    MemoryImage memory;
    LoadBurnFile(package, images, packageName, inMemory, memory);
    if (images.isEmpty() || inMemory) {
        return false;
    }
    imageBytes = 0;
    char block[kBlockBytes];
    for (const BinFileInfo& image : images) {
        YmodemImageReader reader;
        if (!reader.OpenFile(image.filePath, StrToLongLong(image.fileIndex), StrToLongLong(image.fileSize))) {
            return false;
        }
        while (!reader.AtEnd()) {
            const int n = reader.ReadBlock(block, kBlockBytes);
            if (n <= 0) {
                return false;
            }
            imageBytes += n;
        }
    }
    return true;
}

BinFileMap PackageTable(const QString& package)
{
    QVector<BinFileInfo> images;
    QString packageName;
    bool inMemory = false;
    MemoryImage memory;
    LoadBurnFile(package, images, packageName, inMemory, memory);
    BinFileMap table;
    for (const BinFileInfo& image : images) {
        table.insert(table.size(), image);
    }
    return table;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    platform::SetPromptMode(platform::PromptMode::Console);  // warnings go to stderr, nothing waits
    const int mib = argc > 1 ? std::max(kImages, QString::fromLocal8Bit(argv[1]).toInt()) : 256;
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "bench_files: no temporary folder\n");
        return 1;
    }

    BinFileMap sources;
    const QString loader = dir.filePath(QStringLiteral("loader.bin"));
    if (!WriteRandomFile(loader, kLoaderBytes, 1)) {
        return 1;
    }
    sources.insert(0, PlainImage(loader, kLoaderBytes, 0, 0));
    const qint64 imageBytes = (static_cast<qint64>(mib) << 20) / kImages - kLoaderBytes / kImages;
    for (int i = 0; i < kImages; ++i) {
        const QString path = dir.filePath(QStringLiteral("image%1.bin").arg(i));
        if (!WriteRandomFile(path, imageBytes, 2 + i)) {
            std::fprintf(stderr, "bench_files: cannot write %s\n", qPrintable(path));
            return 1;
        }
        sources.insert(sources.size(), PlainImage(path, imageBytes, 0x100000u * (i + 1), 1));
    }

    const QString package = dir.filePath(QStringLiteral("big.fwpkg"));
    const double build = MedianSeconds([&] { return CreateFwpkg(sources, package, loader); });
    const double packageMib = static_cast<double>(QFileInfo(package).size()) / (1 << 20);
    qint64 loaded = 0;
    const double load = MedianSeconds([&] { return LoadForBurning(package, loaded); });
    const BinFileMap table = PackageTable(package);
    QElapsedTimer tableTimer;
    tableTimer.start();
    const BinFileMap tableAgain = PackageTable(package);
    const qint64 tableUs = tableTimer.nsecsElapsed() / 1000;
    const QString splitDir = dir.filePath(QStringLiteral("split"));
    QDir().mkpath(splitDir);
    const double split = MedianSeconds([&] { return SplitFwpkg(table, splitDir, package); });

    if (build < 0 || load < 0 || split < 0 || tableAgain.size() != kImages + 1) {
        std::printf("files FAILED: build %s, load %s, split %s\n", build < 0 ? "failed" : "ok",
                    load < 0 ? "failed" : "ok", split < 0 ? "failed" : "ok");
        return 1;
    }
    std::printf("files %.0f MiB package: build %.0f MiB/s, load %.0f MiB/s, split %.0f MiB/s "
                "(table check alone %lld us)\n",
                packageMib, packageMib / build, packageMib / load, packageMib / split,
                static_cast<long long>(tableUs));
    return 0;
}
