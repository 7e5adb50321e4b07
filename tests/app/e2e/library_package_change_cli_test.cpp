// End to end: the program, run as a process against a paced simulated board of a burn-library family
// (the serial library, the MCU, network boot), burns a file that is changed under it once the burn is
// under way (at 30 % of the transfer, or once the first partition has been fetched): overwritten in
// place with other bytes, another file renamed over it, cut short, deleted. The board gets the file as
// it was when the burn began (cmp against the original images) and the run passes. A file gone or cut
// short while the program waits for the board is refused as the burn begins, naming the file, and the
// board is not written.
#include "../programrun.h"
#include "common/test_support.h"
#include "foundation/fwpkg_writer.h"
#include "foundation/records.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

enum class Change { Overwritten, RenamedOver, CutShort, Deleted };

const char* ChangeName(Change change)
{
    switch (change) {
    case Change::Overwritten: return "overwritten in place with other bytes";
    case Change::RenamedOver: return "another file renamed over it";
    case Change::CutShort: return "cut to 1000 bytes";
    case Change::Deleted: return "deleted";
    }
    return "";
}

constexpr int kRunLimitMs = 120000;
constexpr int kPollMs = 10;

// One image of the file a run burns.
struct Image {
    QString name;
    int type;
    uint32_t address;
    QByteArray bytes;
};

bool Write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A package of `images` at `path`, written by the program's own package writer from image files in
// `folder`.
bool WritePackage(const QString& folder, const QString& path, const QList<Image>& images)
{
    BinFileMap map;
    for (const Image& image : images) {
        BinFileInfo info;
        info.filePath = QDir(folder).filePath(image.name);
        if (!Write(info.filePath, image.bytes)) {
            return false;
        }
        info.fileName = image.name;
        info.fileIndex = QStringLiteral("0");
        info.fileSize = QString::number(image.bytes.size());
        info.burnAddr = QStringLiteral("0x") + QString::number(image.address, 16);
        info.burnSize = info.fileSize;
        info.fileType = image.type;
        map.insert(map.size(), info);
    }
    QFile::remove(path);
    return CreateFwpkg(map, path, map.first().filePath);
}

// One run: the family's board and file in a folder of their own, the program started, the file changed
// once the family's sign shows in the output or the board's journal.
class ChangeRun : public programrun::TableRun {
public:
    ChangeRun(Change change, bool beforeTheBurn) : TableRun(kRunLimitMs), change_(change), before_(beforeTheBurn)
    {
        app_ = work_.filePath(QStringLiteral("app"));
        QDir().mkpath(app_);
        programrun::CopyShippedConfiguration(app_);
        env_ = programrun::Environment(app_, work_.filePath(QStringLiteral("com")));
        env_.insert(QStringLiteral("EMBERVOX_SIM"), work_.filePath(QStringLiteral("bench.ini")));
    }

    bool Start() override
    {
        if (!Prepare()) {
            ADD_FAILURE() << Label().toStdString() << ": the run's files could not be written";
            return false;
        }
        Launch(args_, env_);
        QObject::connect(&poll_, &QTimer::timeout, [this] { Poll(); });
        poll_.start(kPollMs);
        return true;
    }

    QString Verdict() override
    {
        poll_.stop();
        output_ += program.readAll();
        const QString out = QString::fromUtf8(output_);
        if (Late()) {
            return QStringLiteral("it never ended:\n") + out;
        }
        if (!changed_) {
            return QStringLiteral("it ended before the file was changed:\n") + out;
        }
        if (before_) {
            if (Status() != FailureStatus() || !out.contains(RefusalText())) {
                return QStringLiteral("status %1, not %2 with \"%3\":\n").arg(Status()).arg(FailureStatus()).arg(RefusalText()) + out;
            }
            const QByteArray journal = testsupport::ReadAll(Journal());
            if (journal.contains("\"event\":\"written\"") || journal.contains("\"event\":\"DownloadToFlash\"")) {
                return QStringLiteral("the board was written:\n") + out;
            }
            return QString();
        }
        if (Status() != 0) {
            return QStringLiteral("status %1, not 0:\n").arg(Status()) + out;
        }
        for (const Image& image : Burnt()) {
            const QString original = work_.filePath(QStringLiteral("original/") + image.name);
            if (!programrun::SameBytesAt(original, Flash(), image.address - FlashBase(), image.bytes.size())) {
                return QStringLiteral("the flash does not hold %1 as it was when the burn began:\n").arg(image.name) + out;
            }
        }
        return QString();
    }

    QString Label() const override
    {
        return Family() + QStringLiteral(", ") + QString::fromLatin1(ChangeName(change_)) +
               (before_ ? QStringLiteral(" while the program waits for the board") : QStringLiteral(" during the burn"));
    }

protected:
    virtual QString Family() const = 0;
    // Writes the file (its images also under "original/"), the bench and the settings; fills args_.
    virtual bool Prepare() = 0;
    // The file changes now (the output so far and the board's journal tell).
    virtual bool TimeToChange(const QString& out, const QByteArray& journal) const = 0;
    // The file the run burns, and what replaces it: the same layout with other bytes, or another one.
    virtual QString File() const = 0;
    virtual QByteArray Replacement(bool sameLayout) = 0;
    // The images the board must hold after a pass, and where its flash mirror starts.
    virtual QList<Image> Burnt() const = 0;
    virtual uint32_t FlashBase() const { return 0; }
    virtual int FailureStatus() const { return 0; }

    QString Flash() const { return work_.filePath(QStringLiteral("board.flash")); }
    QString Journal() const { return work_.filePath(QStringLiteral("board.jsonl")); }

    QString RefusalText() const
    {
        return change_ == Change::Deleted ? QStringLiteral("Cannot open %1: the file is gone.").arg(File())
                                          : QStringLiteral("%1 is shorter than").arg(File());
    }

    bool WriteOriginals(const QList<Image>& images)
    {
        for (const Image& image : images) {
            if (!Write(work_.filePath(QStringLiteral("original/") + image.name), image.bytes)) {
                return false;
            }
        }
        return true;
    }

    QTemporaryDir work_;
    QString app_;
    QProcessEnvironment env_;
    QStringList args_;

private:
    void Poll()
    {
        output_ += program.readAll();
        if (changed_ || !TimeToChange(QString::fromUtf8(output_), testsupport::ReadAll(Journal()))) {
            return;
        }
        changed_ = true;
        switch (change_) {
        case Change::Overwritten: {
            // In place, as a build writes its output: the same file opened and written again.
            QFile file(File());
            const QByteArray bytes = Replacement(true);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size());
            break;
        }
        case Change::RenamedOver: {
            const QString other = File() + QStringLiteral(".new");
            EXPECT_TRUE(Write(other, Replacement(false)));
            EXPECT_EQ(std::rename(QFile::encodeName(other).constData(), QFile::encodeName(File()).constData()), 0);
            break;
        }
        case Change::CutShort: EXPECT_TRUE(QFile(File()).resize(1000)); break;
        case Change::Deleted: EXPECT_TRUE(QFile::remove(File())); break;
        }
    }

    Change change_;
    bool before_;
    QTimer poll_;
    QByteArray output_;
    bool changed_ = false;
};

// The highest "[xx%]" or "[xx.xx%]" progress line of the output.
double Progress(const QString& out)
{
    static const QRegularExpression line(QStringLiteral("\\[(\\d+(?:\\.\\d+)?)%\\]"));
    double highest = -1;
    for (auto it = line.globalMatch(out); it.hasNext();) {
        highest = qMax(highest, it.next().captured(1).toDouble());
    }
    return highest;
}

// A family that burns a package: the run's package and the other one that replaces it.
class PackageRun : public ChangeRun {
public:
    using ChangeRun::ChangeRun;

protected:
    // The package's images: their bytes differ with `seed`, their sizes grow by `extra`.
    virtual QList<Image> Images(int seed, int extra) const = 0;

    bool WriteOriginalPackage()
    {
        return WriteOriginals(Images(1, 0)) && WritePackage(work_.filePath(QStringLiteral("images")), File(), Images(1, 0));
    }
    QString File() const override { return work_.filePath(QStringLiteral("fw.fwpkg")); }

    QByteArray Replacement(bool sameLayout) override
    {
        const QString other = work_.filePath(QStringLiteral("other.fwpkg"));
        if (!WritePackage(work_.filePath(QStringLiteral("other")), other, Images(5, sameLayout ? 0 : 512))) {
            ADD_FAILURE() << "cannot write the other package";
        }
        return testsupport::ReadAll(other);
    }
};

// Chip type 9: a package of a loader and two flash images, the board taking about 50 KB a second.
class SerialLibraryRun : public PackageRun {
public:
    using PackageRun::PackageRun;

protected:
    QString Family() const override { return QStringLiteral("serlib9"); }

    QList<Image> Images(int seed, int extra) const override
    {
        return {{QStringLiteral("loader.bin"), 0, 0x0, programrun::PatternBytes(3000 + extra, seed)},
                {QStringLiteral("app.bin"), 20, 0x10000, programrun::PatternBytes(60000 + extra, seed + 1)},
                {QStringLiteral("nv.bin"), 100, 0x30000, programrun::PatternBytes(5000 + extra, seed + 2)}};
    }

    bool Prepare() override
    {
        args_ = QStringList{QStringLiteral("-chiptype:serlib9"), QStringLiteral("-com:7"), QStringLiteral("-bin:") + File()};
        return WriteOriginalPackage() &&
               Write(work_.filePath(QStringLiteral("bench.ini")),
                     "[board]\ntype = serlib\ncom = 7\nflash = board.flash\nflash_size = 0x40000\n"
                     "journal = board.jsonl\nrate = 50000\n");
    }

    bool TimeToChange(const QString& out, const QByteArray&) const override { return Progress(out) >= 30; }
    QList<Image> Burnt() const override { return Images(1, 0).mid(1); }
};

// Chip type 28: the shipped model's plain image at its target address, verified after the download,
// the board taking about 40 KB a second.
class McuRun : public ChangeRun {
public:
    McuRun(Change change, bool beforeTheBurn) : ChangeRun(change, beforeTheBurn), waitsForBoard_(beforeTheBurn) {}

protected:
    static constexpr uint32_t kBase = 0x08000000;

    QString Family() const override { return QStringLiteral("mcu"); }

    bool Prepare() override
    {
        QSettings settings(app_ + QStringLiteral("/configure/config_mcu/config_setting.ini"), QSettings::IniFormat);
        for (const char* delay : {"afterChipId", "beforeReopen", "cancelToDestroy", "afterUnprotect",
                                  "reopenAfterUnprotect", "verifyPerBlock"}) {
            settings.setValue(QStringLiteral("mcu_delays/") + QLatin1String(delay), 1);  // for real chips only
        }
        settings.setValue(QStringLiteral("mcu_command_line/VERIFY"), 1);
        settings.sync();
        args_ = QStringList{QStringLiteral("-chiptype:mcu"), QStringLiteral("-com:3"), QStringLiteral("-bin:") + File()};
        // A board that answers a while after the open, so that the file can change while the program waits.
        const QString answer = waitsForBoard_ ? QStringLiteral("present_after_ms = 1500\n") : QString();
        return WriteOriginals(Burnt()) && Write(File(), Burnt().first().bytes) &&
               Write(work_.filePath(QStringLiteral("bench.ini")),
                     (QStringLiteral("[board]\ntype = mcu\ncom = 3\nchip_code = 131073\nflash = board.flash\n"
                                     "flash_base = 0x08000000\nflash_size = 0x48000\nmain_size = 0x40000\n"
                                     "info_start = 0x08040000\nparam_address = 0x0803F800\nparam_size = 0x800\n"
                                     "journal = board.jsonl\nhandshake_default_ms = 20000\nrate = 40000\n") +
                      answer)
                         .toUtf8());
    }

    bool TimeToChange(const QString& out, const QByteArray&) const override
    {
        return waitsForBoard_ ? out.contains(QStringLiteral("Please reset the device")) : Progress(out) >= 30;
    }

    QString File() const override { return work_.filePath(QStringLiteral("firmware.bin")); }
    QByteArray Replacement(bool sameLayout) override { return programrun::PatternBytes(sameLayout ? 0x10000 : 0x12000, 9); }
    QList<Image> Burnt() const override
    {
        return {{QStringLiteral("firmware.bin"), 1, kBase, programrun::PatternBytes(0x10000, 3)}};
    }
    uint32_t FlashBase() const override { return kBase; }
    int FailureStatus() const override { return 240; }

private:
    bool waitsForBoard_;
};

// Chip type 26: boot files and three partitions, U-Boot in flash over the serial console; the board
// fetches each partition from the library's TFTP server at about 60 KB a second.
class NetbootRun : public PackageRun {
public:
    using PackageRun::PackageRun;

protected:
    QString Family() const override { return QStringLiteral("netboot26"); }

    QList<Image> Images(int seed, int extra) const override
    {
        return {{QStringLiteral("boot.xml"), 41, 0, programrun::PatternBytes(200 + extra, seed)},
                {QStringLiteral("u-boot-spl.bin"), 42, 0, programrun::PatternBytes(6000 + extra, seed + 1)},
                {QStringLiteral("ddr.bin"), 40, 0, programrun::PatternBytes(3000 + extra, seed + 2)},
                {QStringLiteral("u-boot.img"), 45, 0x0, programrun::PatternBytes(30000 + extra, seed + 3)},
                {QStringLiteral("kernel.img"), 46, 0x40000, programrun::PatternBytes(90000 + extra, seed + 4)},
                {QStringLiteral("rootfs.img"), 48, 0xC0000, programrun::PatternBytes(20000 + extra, seed + 5)}};
    }

    bool Prepare() override
    {
        const QString chip = app_ + QStringLiteral("/configure/config_netboot26");
        args_ = QStringList{QStringLiteral("-chiptype:netboot26"), QStringLiteral("-com:7"), QStringLiteral("-bin:") + File()};
        return WriteOriginalPackage() &&
               Write(chip + QStringLiteral("/config.ini"),
                     "[NETBOOT]\nSERVER_IP=192.168.1.10\nLINK_TYPE=Serial\nEMPTY_FLASH=0\nERASE_MASK=0\n") &&
               Write(work_.filePath(QStringLiteral("bench.ini")),
                     "[board]\ntype = uboot\ncom = 7\nflash = board.flash\nflash_size = 0x100000\n"
                     "journal = board.jsonl\nrate = 60000\n"
                     "partitions = boot@0x0+0x40000, kernel@0x40000+0x80000, rootfs@0xC0000+0x40000\n");
    }

    // The first partition has been fetched: the others are fetched later.
    bool TimeToChange(const QString&, const QByteArray& journal) const override
    {
        return journal.contains("\"event\":\"tftp-fetch\"");
    }

    QList<Image> Burnt() const override { return Images(1, 0).mid(3); }
};

TEST(LibraryPackageChange, TheBoardGetsTheFileAsItWasWhenTheBurnBeganOrItIsRefusedNamingIt)
{
    std::vector<std::unique_ptr<programrun::TableRun>> runs;
    for (const Change change : {Change::Overwritten, Change::RenamedOver, Change::CutShort, Change::Deleted}) {
        runs.push_back(std::make_unique<SerialLibraryRun>(change, false));
        runs.push_back(std::make_unique<McuRun>(change, false));
        runs.push_back(std::make_unique<NetbootRun>(change, false));
    }
    for (const Change change : {Change::CutShort, Change::Deleted}) {
        runs.push_back(std::make_unique<McuRun>(change, true));
    }
    programrun::RunTable(runs, 3);
}

}  // namespace
