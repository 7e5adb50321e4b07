/*
 * Sets up one row of the fault table as a run of the real program against a simulated board, then
 * judges what came of it. Prepare picks the family's setup by name; that setup writes the package,
 * settings and old flash, starts or describes the board with the row's fault, and fills args_ and
 * placed_. Start launches the program with these, so the board and its files are in place before
 * the program looks for them. After the run, Verdict compares exit status, output, flash contents,
 * read-back target and time with the row and returns one text of problems, empty when the row
 * holds.
 */
#include "faultrun.h"

#include "common/test_support.h"
#include "common/testpackage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <gtest/gtest.h>

namespace faulttable {

using namespace familyrun;

namespace {

// How the families' output says an image is written.
const QByteArray kDfuWritten("Download done.");   // after the line naming the image
const QByteArray kJLinkWritten("O.K.");           // after "Downloading file [<path>]..."

// Merges the values into the ini file: QSettings loads what is there, so keys not named keep their
// shipped values. The part of a key before the slash is the ini section, so
// "erase_config/eraseTimeout" lands under [erase_config].
void SetSettings(const QString& file, const QList<QPair<QString, QVariant>>& values)
{
    QSettings settings(file, QSettings::IniFormat);
    for (const auto& value : values) {
        settings.setValue(value.first, value.second);
    }
    settings.sync();
}

// What follows the last occurrence of `text`, blank lines and the program's own start-up notes left out.
QByteArray After(const QByteArray& out, const QByteArray& text)
{
    // The last occurrence counts, so earlier text cannot hide what was printed at the end. Every
    // '=' is dropped, not just the closing rule of the block: "<text>\n=====\n" leaves an empty
    // result, while a later "a=b" is reported as "ab". A text that is not found also gives an
    // empty result, so callers must first make sure it is there.
    const int at = out.lastIndexOf(text);
    if (at < 0) {
        return QByteArray();
    }
    QByteArray rest = out.mid(at + text.size());
    rest.replace('=', "");
    return rest.trimmed();
}

}  // namespace

// The run's limit is the time Verdict allows after the fault plus kReachFaultMs for getting to the
// fault. With a bound of 10000 ms that is 10000 + 35000 + kReachFaultMs, so a run that is late but
// still going can be measured against its bound.
FaultRun::FaultRun(const FaultRow& row)
    : FamilyRun(row.boundMs + SlackMs(row.boundMs) + kReachFaultMs), row_(row), chipType_(row.chipType)
{
}

// A fixed 30 s plus half the bound, in whole milliseconds: a bound of 5000 gives 32500, so Verdict
// accepts up to 37500. The constructor and Verdict must both take the slack from here, or the
// limit could end a run that Verdict would accept.
int FaultRun::SlackMs(int boundMs)
{
    return 30000 + boundMs / 2;
}

QString FaultRun::Label() const
{
    // The four values go into one arg call, which fills the places in a single pass; a '%' inside
    // the fault's text is therefore not taken for a placeholder.
    return QStringLiteral("%1 %2 at %3 (%4)")
        .arg(QLatin1String(row_.family), QLatin1String(row_.kind), QLatin1String(row_.step), row_.fault);
}

// Records where an image must end up for WrittenProblem to check. `claim` is the output that
// reports the image written: a whole line of its own, or one of the two shared words kDfuWritten
// and kJLinkWritten. Without a claim the image is compared only in rows that expect status 0.
void FaultRun::Place(const QString& image, const QString& flash, qint64 offset, const QByteArray& claim)
{
    placed_.append({Path(image), flash, offset, claim});
}

// Splits faults that name the side they belong to: for "usb:never", FaultFor("usb") is "never" and
// FaultFor("serial") is empty. A bare "usb:" is also empty, so it counts as no fault.
QString FaultRun::FaultFor(const char* part) const
{
    const QString prefix = QLatin1String(part) + QLatin1Char(':');
    return row_.fault.startsWith(prefix) ? row_.fault.mid(prefix.size()) : QString();
}

// Creates the file the read-back is to replace, with a copy beside it under ".before" that
// ReadBackProblem compares after a failed run. Setting readBackTarget_ is also what turns that
// check on, so the caller must fill in the flash file, offset and length as well.
QString FaultRun::ReadBackTarget()
{
    readBackTarget_ = Path(QStringLiteral("read.bin"));
    WriteFile(readBackTarget_, QByteArray("the old target, kept unless the whole range was read\n"));
    WriteFile(readBackTarget_ + QStringLiteral(".before"), testsupport::ReadAll(readBackTarget_));
    return readBackTarget_;
}

// Runs the setup of the row's family. A family name that matches no branch leaves args_ empty and
// is reported below as a row that cannot be set up.
bool FaultRun::Prepare()
{
    const QString family = QLatin1String(row_.family);
    if (family == QLatin1String("wifi")) {
        PrepareWifi();
    } else if (family == QLatin1String("serlib")) {
        PrepareSerialLibrary();
    } else if (family == QLatin1String("netboot")) {
        PrepareNetworkBoot();
    } else if (family == QLatin1String("mcu")) {
        PrepareMcu();
    } else if (family == QLatin1String("dfu")) {
        PrepareUsbDfu();
    } else if (family == QLatin1String("comdfu")) {
        PrepareComDfu();
    } else if (family == QLatin1String("jlink")) {
        PrepareJLink();
    } else if (family == QLatin1String("sle")) {
        PrepareSle();
    }
    // Only fatal failures stop the row here. A failed EXPECT, such as the one in PackageOf, still
    // fails the test but lets the run go on.
    if (::testing::Test::HasFatalFailure() || args_.isEmpty()) {
        ADD_FAILURE() << Label().toStdString() << ": the row cannot be set up";
        return false;
    }
    // The setups assign args_ as a whole, so anything common to the families has to be added after
    // them. The row's own arguments come last.
    args_.prepend(QStringLiteral("-console"));
    args_ += row_.extraArgs;
    return true;
}

// False means the setup failed and the failure is already recorded. True says just that the
// program was launched; how it ended is for Verdict to tell.
bool FaultRun::Start()
{
    if (!Prepare()) {
        return false;
    }
    Launch(args_, env_);
    return true;
}

// Doubles `least` until each of the row's own images fits: with 0x100000 and an image of 0x1000
// bytes at 0x180000 the size becomes 0x200000. `least` must be above zero, or the doubling would
// not end. The family's usual images are not looked at, so `least` must already hold them.
qint64 FaultRun::FlashSizeFor(qint64 least) const
{
    qint64 size = least;
    for (const Image& image : row_.images) {
        // The sum is made in 64 bits, so an image near the top of a 32-bit address range cannot
        // wrap round and seem to fit.
        while (size < static_cast<qint64>(image.address) + image.size) {
            size *= 2;
        }
    }
    return size;
}

// Gives the path for -bin. A row without images of its own gets the family's usual package, and
// `usual` is ignored otherwise.
QString FaultRun::PackageOf(const QList<Image>& usual)
{
    if (row_.images.isEmpty()) {
        return Package(usual);
    }
    // A lone image with a negative type stands for a plain file: its bytes are written under its
    // own name and no package is made round it.
    if (row_.images.size() == 1 && row_.images.first().type < 0) {
        const QString plain = Path(row_.images.first().name);
        WriteFile(plain, Bytes(row_.images.first().size, 1));
        return plain;
    }
    QList<testsupport::TestPackageEntry> entries;
    for (const Image& image : row_.images) {
        // The address is the seed, so images of equal size at different addresses are generated
        // from different seeds. The burn size is passed apart from the data's length, which lets a
        // row make the two disagree.
        entries.append({image.name, image.type, image.address, Bytes(image.size, image.address),
                        static_cast<uint32_t>(image.burnSize)});
    }
    const QString package = Path(QStringLiteral("own.fwpkg"));
    QMap<int, BinFileInfo> rows;
    EXPECT_TRUE(testsupport::WriteTestPackage(package, entries, rows)) << package.toStdString();
    return package;
}

// ---- The families' boards -----------------------------------------------------------------------------

void FaultRun::PrepareWifi()
{
    // A version read needs chip type 7, whose version area is the one VersionArea builds. A chip
    // type given in the row wins over both defaults.
    if (chipType_ == 0) {
        chipType_ = row_.job == Job::VersionRead ? 7 : 3;
    }
    const QString name = programrun::ChipName(chipType_);
    const QString flash = Path(QStringLiteral("flash.bin"));
    const QString pkg = PackageOf({{QStringLiteral("loader.bin"), 0x0, 6144, 0},
                                 {QStringLiteral("app.bin"), 0x10000, 20000, 1},
                                 {QStringLiteral("nv.bin"), 0x80000, 4096, 1}});
    const QString settings = app_ + QStringLiteral("/configure/config_%1/config_setting.ini").arg(name);
    // The erase command's wait shortened as README says a user can: a silent erase costs 5 s, not 60.
    SetSettings(settings, {{QStringLiteral("erase_config/eraseTimeout"), 5000}});
    // A used board: its flash holds old bytes, so an image written where the board did not erase it shows.
    const qint64 flashSize = FlashSizeFor(0x100000);
    // The flash file must have the size told to the simulator below, hence the shared flashSize,
    // which has grown if the row's images need more than 0x100000 bytes.
    WriteFile(flash, Bytes(flashSize, 3));
    QStringList board{QStringLiteral("--chip"), QString::number(chipType_), QStringLiteral("--flash-size"),
                      QString::number(flashSize), QStringLiteral("--flash-file"), flash};
    if (!row_.fault.isEmpty()) {
        board << QStringLiteral("--fault") << row_.fault;
    }
    args_ = QStringList{QStringLiteral("-chiptype:") + name, QStringLiteral("-com:%1").arg(kCom),
                        QStringLiteral("-timeout:10000"), QStringLiteral("-bin:") + pkg};
    switch (row_.job) {
    case Job::ReadBack:
        args_ << QStringLiteral("-export") << QStringLiteral("-addr:0x10000") << QStringLiteral("-size:20000")
              << QStringLiteral("-target:") + ReadBackTarget();
        // These three repeat -addr and -size above and must change with them, as ReadBackProblem
        // compares the target with this range of the flash file.
        readBackFlash_ = flash;
        readBackOffset_ = 0x10000;
        readBackLength_ = 20000;
        break;
    case Job::EraseAll:
        args_ << QStringLiteral("-onlyeraseall");
        break;
    case Job::HashCheck:
        args_ << QStringLiteral("-checkhash");
        break;
    case Job::EfuseRead:
        args_ << QStringLiteral("-readefuse") << QStringLiteral("-startbit:8") << QStringLiteral("-bitwidth:16");
        break;
    case Job::VersionRead: {
        // The settings describe the area that is put into the flash below: it starts at
        // kVersionArea, 0xE000, and the version's two-byte pointer is at offset 4, low byte first.
        SetSettings(settings, {{QStringLiteral("show_version/StartAddr"), QStringLiteral("0xe000")},
                               {QStringLiteral("show_version/StartSize"), QStringLiteral("0x80")},
                               {QStringLiteral("show_version/VerLen"), QStringLiteral("0x2")},
                               {QStringLiteral("show_version/VerOffset"), QStringLiteral("0x4")},
                               {QStringLiteral("show_version/IsVerByteReverse"), true}});
        // The same size and seed as the first write, so only the 0x80 bytes at 0xE000 differ. They
        // end at 0xE080, below app.bin at 0x10000. The file keeps its size as long as VersionArea
        // returns exactly 0x80 bytes.
        QByteArray bytes = Bytes(flashSize, 3);
        bytes.replace(static_cast<int>(kVersionArea), 0x80, VersionArea());
        WriteFile(flash, bytes);
        args_ << QStringLiteral("-version");
        break;
    }
    case Job::Reset:
        args_ << QStringLiteral("-reset");
        break;
    case Job::Burn:
        break;
    }
    // An erase leaves no image to find. For the other jobs the two images are placed without a
    // claim, so they are compared when the row expects status 0 and passed over when it expects a
    // failure. The loader is not placed, so its bytes are not looked for.
    if (row_.job != Job::EraseAll) {
        Place(QStringLiteral("app.bin"), flash, 0x10000);
        Place(QStringLiteral("nv.bin"), flash, 0x80000);
    }
    // Started last because the version read rewrites the flash file above; the simulator must be
    // given the final contents.
    StartBoardSimulator(board);
}

void FaultRun::PrepareSerialLibrary()
{
    const QString flash = Path(QStringLiteral("board.flash"));
    const QString pkg = PackageOf({{QStringLiteral("loader.bin"), 0x0, 6144, 0},
                                 {QStringLiteral("app.bin"), 0x10000, 20000, 20},
                                 {QStringLiteral("nv.bin"), 0x80000, 8192, 100}});
    WriteFile(flash, Bytes(0x100000, 9));
    // The flash is named relative to the run's folder here, while the checks use its full path;
    // both must mean the same file. The fault takes a line of its own in the [board] section, and
    // the line is left out when the row has none.
    Bench(QStringLiteral("[board]\ntype = serlib\ncom = %1\nflash = board.flash\nflash_size = 0x100000\nkeep_flash = 1\n"
                         "handshake_default_ms = 2000\njournal = board.jsonl\n%2")
              .arg(kCom)
              .arg(row_.fault.isEmpty() ? QString() : QStringLiteral("fault = ") + row_.fault + QLatin1Char('\n')));
    args_ = QStringList{QStringLiteral("-chiptype:") + programrun::ChipName(chipType_ == 0 ? 9 : chipType_),
                        QStringLiteral("-com:%1").arg(kCom),
                        QStringLiteral("-timeout:3000"), QStringLiteral("-bin:") + pkg};
    switch (row_.job) {
    case Job::ReadBack:
        args_ << QStringLiteral("-export") << QStringLiteral("-addr:0x20000") << QStringLiteral("-size:0x3000")
              << QStringLiteral("-target:") + ReadBackTarget();
        // The range 0x20000 to 0x23000 lies between the end of app.bin (0x10000 + 20000 = 0x14E20)
        // and nv.bin at 0x80000, so it holds the old bytes written above, whether or not the usual
        // images were burned.
        readBackFlash_ = flash;
        readBackOffset_ = 0x20000;
        readBackLength_ = 0x3000;
        break;
    case Job::EraseAll:
        args_ << QStringLiteral("-onlyeraseall");
        break;
    // Any other job adds no argument of its own and is judged as a burn. Each claim must equal a
    // whole output line once blanks at its ends are trimmed.
    default:
        Place(QStringLiteral("app.bin"), flash, 0x10000, "Burn app.bin succeeded.");
        Place(QStringLiteral("nv.bin"), flash, 0x80000, "Burn nv.bin succeeded.");
        break;
    }
}

// Sets up one fixed burn of three images; the row's job and chip type are not consulted here.
void FaultRun::PrepareNetworkBoot()
{
    const QString pkg = PackageOf({{QStringLiteral("u-boot.img"), 0x0, 30000, 45},
                                 {QStringLiteral("kernel.img"), 0x100000, 60000, 46},
                                 {QStringLiteral("rootfs.img"), 0x200000, 20000, 48}});
    const QString settings = app_ + QStringLiteral("/configure/config_netboot26/");
    // Written whole, not merged: whatever these two files held before is replaced, so every key
    // the run relies on must be in the text.
    WriteFile(settings + QStringLiteral("config.ini"), "[NETBOOT]\nSERVER_IP=192.168.1.10\nLINK_TYPE=Serial\nERASE_MASK=0x2\n");
    WriteFile(settings + QStringLiteral("EraseConfig.xml"),
              "<EraseConfig><STRUCT><AREA ID=\"1\" NAME=\"boot\"/><AREA ID=\"2\" NAME=\"kernel\"/>"
              "</STRUCT></EraseConfig>\n");
    WriteFile(Path(QStringLiteral("uboot.flash")), Bytes(0x400000, 26));
    // Each partition is 0x100000 bytes and begins at the address of its image in the package, so
    // 60000 bytes of kernel.img at 0x100000 stay inside theirs. Moving an image means changing the
    // partition list, the package and the Place calls together.
    Bench(QStringLiteral("[uboot]\ntype = uboot\ncom = %1\nvid = 0x12d1\npid = 0x3a11\nflash = uboot.flash\n"
                         "flash_size = 0x400000\nkeep_flash = 1\npartitions = boot@0x0+0x100000, "
                         "kernel@0x100000+0x100000, rootfs@0x200000+0x100000\nhandshake_default_ms = 2000\n"
                         "journal = uboot.jsonl\n%2")
              .arg(kCom)
              .arg(row_.fault.isEmpty() ? QString() : QStringLiteral("fault = ") + row_.fault + QLatin1Char('\n')));
    args_ = QStringList{QStringLiteral("-chiptype:netboot26"), QStringLiteral("-com:%1").arg(kCom),
                        QStringLiteral("-bin:") + pkg};
    const QString flash = Path(QStringLiteral("uboot.flash"));
    Place(QStringLiteral("u-boot.img"), flash, 0x0);
    Place(QStringLiteral("kernel.img"), flash, 0x100000);
    Place(QStringLiteral("rootfs.img"), flash, 0x200000);
}

void FaultRun::PrepareMcu()
{
    // The shipped model: main flash at 0x08000000, the first protect area from 0x30000; the parameter
    // area's first byte 0xA5 leaves the flash unprotected.
    const QString flash = Path(QStringLiteral("mcu.flash"));
    const QString image = Path(QStringLiteral("firmware.bin"));
    WriteFile(image, Bytes(20000, 28));
    // The size equals flash_size in the bench below. Offset 0x3F800 is param_address less
    // flash_base: 0x0803F800 - 0x08000000. The byte has to be set before the file is written, or
    // the random old contents would decide the protection.
    QByteArray before = Bytes(0x48000, 29);
    before[0x3F800] = '\xA5';
    WriteFile(flash, before);
    QSettings settings(app_ + QStringLiteral("/configure/config_mcu/config_setting.ini"), QSettings::IniFormat);
    for (const char* delay :
         {"afterChipId", "beforeReopen", "cancelToDestroy", "afterUnprotect", "reopenAfterUnprotect", "verifyPerBlock"}) {
        settings.setValue(QStringLiteral("mcu_delays/") + QLatin1String(delay), 1);  // for real chips only
    }
    settings.sync();
    Bench(QStringLiteral("[mcu]\ntype = mcu\ncom = %1\nchip_code = 131073\nflash = mcu.flash\n"
                         "flash_base = 0x08000000\nflash_size = 0x48000\nmain_size = 0x40000\n"
                         "info_start = 0x08040000\nparam_address = 0x0803F800\nparam_size = 0x800\nkeep_flash = 1\n"
                         "handshake_default_ms = 2000\njournal = mcu.jsonl\n%2")
              .arg(kCom)
              .arg(row_.fault.isEmpty() ? QString() : QStringLiteral("fault = ") + row_.fault + QLatin1Char('\n')));
    // A row without images burns the plain firmware.bin. PackageOf is called only when the row has
    // images, so its empty list of usual ones is not used.
    args_ = QStringList{QStringLiteral("-chiptype:mcu"), QStringLiteral("-com:%1").arg(kCom),
                        QStringLiteral("-bin:") + (row_.images.isEmpty() ? image : PackageOf({}))};
    switch (row_.job) {
    case Job::ReadBack:
        args_ << QStringLiteral("-export") << QStringLiteral("-addr:0x08020000") << QStringLiteral("-size:0x3000")
              << QStringLiteral("-target:") + ReadBackTarget();
        // Offsets in the flash file count from flash_base, so the address 0x08020000 in -addr is
        // 0x20000 here.
        readBackFlash_ = flash;
        readBackOffset_ = 0x20000;
        readBackLength_ = 0x3000;
        break;
    case Job::EraseAll:
        args_ << QStringLiteral("-onlyeraseall");
        break;
    default:
        // The claim names no image, which works because this family places just one.
        Place(QStringLiteral("firmware.bin"), flash, 0, "Burned successfully.");
        break;
    }
}

void FaultRun::PrepareUsbDfu()
{
    if (chipType_ == 0) {
        chipType_ = 14;
    }
    const QString name = programrun::ChipName(chipType_);
    const QString pkg = PackageOf({{QStringLiteral("loader.bin"), 0x0, 3000, 0},
                                 {QStringLiteral("app.bin"), 0x10000, 20000, 1},
                                 {QStringLiteral("nv.bin"), 0x40000, 4096, 1}});
    // The routes: plain DFU switched over HID (10), automatic DFU (14; 20 by its USB location), HID
    // DFU (37); the loader where the chip type sends one.
    QString board = QStringLiteral("start = dfu");
    // The common case; the branches for 10 and 37 replace the whole list because those routes do
    // without -autodfu, while 20 only adds to it.
    args_ = QStringList{QStringLiteral("-chiptype:") + name, QStringLiteral("-autodfu"), QStringLiteral("-timeout:5000")};
    if (chipType_ == 10) {
        board = QStringLiteral("start = runtime\nmanifest_tolerant = no");
        args_ = QStringList{QStringLiteral("-chiptype:") + name, QStringLiteral("-timeout:5000")};
    } else if (chipType_ == 37) {
        board = QStringLiteral("start = hid-dfu");
        args_ = QStringList{QStringLiteral("-chiptype:") + name, QStringLiteral("-hiddfu")};
    } else if (chipType_ == 20) {
        args_ << QStringLiteral("-usblocation:1-1");
    }
    if (chipType_ == 20 || chipType_ == 36 || chipType_ == 37) {
        board += QStringLiteral("\nneeds_loader = yes");
    }
    // A command frame's status is awaited as long as erase_config/eraseTimeout says (README).
    SetSettings(app_ + QStringLiteral("/configure/config_%1/config_setting.ini").arg(name),
                {{QStringLiteral("erase_config/eraseTimeout"), 5000}});
    const qint64 flashSize = FlashSizeFor(0x80000);
    WriteFile(Path(QStringLiteral("dfu.flash")), Bytes(flashSize, 14));
    // The chained arg calls fill the lowest number first: %1 is the board's start mode, %2 the
    // fault line, %3 the flash size, although the size stands first in the text. A reordered call
    // would put a value in the wrong place.
    Bench(QStringLiteral("[board]\ntype = usbdfu\nserial = 0123456789ABCDEF\nport = 1-1\nflash = dfu.flash\n"
                         "flash_size = %3\nkeep_flash = 1\nreenumerate_ms = 20\njournal = dfu.jsonl\n%1\n%2")
              .arg(board)
              .arg(row_.fault.isEmpty() ? QString() : QStringLiteral("fault = ") + row_.fault + QLatin1Char('\n'))
              .arg(flashSize));
    args_ += kDfuIds;
    args_ << QStringLiteral("-bin:") + pkg;
    // Leaves before the Place calls, so placed_ stays empty and WrittenProblem has nothing to
    // compare after an erase.
    if (row_.job == Job::EraseAll) {
        args_ << QStringLiteral("-onlyeraseall");
        return;
    }
    const QString flash = Path(QStringLiteral("dfu.flash"));
    // Both images share one claim, so WrittenProblem tells them apart by the line with the image's
    // name that comes before it.
    Place(QStringLiteral("app.bin"), flash, 0x10000, kDfuWritten);
    Place(QStringLiteral("nv.bin"), flash, 0x40000, kDfuWritten);
}

// Two simulators play one board: the bench its USB side, the board simulator its serial side. They
// are joined by the file usb.present, named in the bench as present_file and given to the
// simulator as --usb-file. A row's fault must begin with "usb:" or "serial:" to reach either.
void FaultRun::PrepareComDfu()
{
    const QString pkg = PackageOf({{QStringLiteral("loader.bin"), 0x0, 6144, 0},
                                 {QStringLiteral("app.bin"), 0x10000, 20000, 1},
                                 {QStringLiteral("nv.bin"), 0x40000, 4096, 1}});
    const QString usbFault = FaultFor("usb");
    SetSettings(app_ + QStringLiteral("/configure/config_comdfu41/config_setting.ini"),
                {{QStringLiteral("erase_config/eraseTimeout"), 5000}});
    // "never": the board's USB side waits for a file nobody makes, so it never comes on the bus.
    const bool never = usbFault == QLatin1String("never");
    const qint64 flashSize = FlashSizeFor(0x100000);
    WriteFile(Path(QStringLiteral("usb.flash")), Bytes(flashSize, 41));
    // "never" is not passed on as a fault; it only changes the file name the bench waits for. Any
    // other USB fault becomes a line of the bench.
    Bench(QStringLiteral("[usb]\ntype = usbdfu\nstart = dfu\nmagic = 0xDEADBEEF\nflash = usb.flash\n"
                         "flash_size = %3\nkeep_flash = 1\npresent_file = %1\nreenumerate_ms = 20\n"
                         "journal = usb.jsonl\n%2")
              .arg(never ? QStringLiteral("usb.never") : QStringLiteral("usb.present"),
                   usbFault.isEmpty() || never ? QString() : QStringLiteral("fault = ") + usbFault + QLatin1Char('\n'),
                   QString::number(flashSize)));
    QStringList board{QStringLiteral("--chip"), QStringLiteral("41"), QStringLiteral("--usb-file"),
                      Path(QStringLiteral("usb.present"))};
    if (const QString serialFault = FaultFor("serial"); !serialFault.isEmpty()) {
        board << QStringLiteral("--fault") << serialFault;
    }
    StartBoardSimulator(board);
    args_ = QStringList{QStringLiteral("-chiptype:comdfu41"), QStringLiteral("-com:%1").arg(kCom),
                        QStringLiteral("-timeout:10000"), QStringLiteral("-bin:") + pkg};
    const QString flash = Path(QStringLiteral("usb.flash"));
    Place(QStringLiteral("app.bin"), flash, 0x10000, kDfuWritten);
    Place(QStringLiteral("nv.bin"), flash, 0x40000, kDfuWritten);
}

void FaultRun::PrepareJLink()
{
    const QString flash = Path(QStringLiteral("jlink.flash"));
    const QString pkg = PackageOf({{QStringLiteral("loader.bin"), 0x30000, 2048, 0},
                                 {QStringLiteral("app.bin"), 0x0, 20000, 1},
                                 {QStringLiteral("nv.bin"), 0x38000, 4096, 1}});
    // The waits for the commander, shortened in the settings README names: a silent commander costs
    // seconds, not minutes.
    const QString name = programrun::ChipName(chipType_ == 0 ? 8 : chipType_);
    SetSettings(app_ + QStringLiteral("/configure/config_%1/config.ini").arg(name),
                {{QStringLiteral("JLinkTimeout/eraseStartMs"), 3000},
                 {QStringLiteral("JLinkTimeout/eraseEndMs"), 3000},
                 {QStringLiteral("JLinkTimeout/burnStartMs"), 3000},
                 {QStringLiteral("JLinkTimeout/burnEndMs"), 3000}});
    WriteFile(flash, Bytes(0x40000, 8));
    env_.insert(QStringLiteral("FAKEJLINK_FLASH"), flash);
    env_.insert(QStringLiteral("FAKEJLINK_FLASH_SIZE"), QString::number(0x40000));
    env_.insert(QStringLiteral("FAKEJLINK_STATE"), Path(QStringLiteral("jlink.runs")));
    env_.insert(QStringLiteral("FAKEJLINK_JOURNAL"), Path(QStringLiteral("jlink.jsonl")));
    env_.insert(QStringLiteral("FAKEJLINK_HANG_LIMIT_MS"), QStringLiteral("60000"));
    if (!row_.fault.isEmpty()) {
        env_.insert(QStringLiteral("FAKEJLINK_FAULT"), row_.fault);
    }
    args_ = QStringList{QStringLiteral("-chiptype:") + name, QStringLiteral("-jlinkpath:") + QStringLiteral(FAKEJLINK_DIR),
                        QStringLiteral("-bin:") + pkg};
    // Unlike the other families, the loader is placed too, so its bytes are also checked in flash,
    // at 0x30000.
    Place(QStringLiteral("loader.bin"), flash, 0x30000, kJLinkWritten);
    Place(QStringLiteral("app.bin"), flash, 0x0, kJLinkWritten);
    Place(QStringLiteral("nv.bin"), flash, 0x38000, kJLinkWritten);
}

void FaultRun::PrepareSle()
{
    const QString pkg =
        PackageOf({{QStringLiteral("part0.bin"), 0x10000, 3000, 1}, {QStringLiteral("part1.bin"), 0x20000, 2000, 1}});
    // The over-the-air route is taken for an SLE chip type configured at start; its waits shortened in
    // the settings README names.
    WriteFile(app_ + QStringLiteral("/configure/config_chip_type.ini"), "[ChipType]\nCurrentChipTypeId=21\n");
    WriteFile(app_ + QStringLiteral("/configure/config_sle21/config.ini"),
              "[DFU_CONFIG]\nTIME_INTERVAL=0\nPACKET_SIZE=200\nPACKET_BLOCK_NUM=1\n"
              "[SLE_TIMING]\nRESPONSE_WAIT_MS=300\nFILE_INFO_WAIT_MS=500\nFINISH_WAIT_MS=100\n"
              "DONGLE_REPLY_WAIT_MS=1000\nBOARD_SILENCE_MS=3000\n");
    const QString dongleFault = FaultFor("dongle");
    const QString boardFault = FaultFor("board");
    // The fault may sit on either of the two simulated devices, by its prefix "dongle:" or
    // "board:". The three values go into one arg call, so none of them is searched for
    // placeholders.
    Bench(QStringLiteral("[dongle]\ntype = sle_dongle\njournal = dongle.jsonl\n%1\n[board]\ntype = sle_board\n"
                         "address = %2\naddress_type = 1\nimage = board.img\nrequest_size = 1000\njournal = board.jsonl\n%3")
              .arg(dongleFault.isEmpty() ? QString() : QStringLiteral("fault = ") + dongleFault, kSleAddress,
                   boardFault.isEmpty() ? QString() : QStringLiteral("fault = ") + boardFault + QLatin1Char('\n')));
    // "address:": the run names an address no board in range has.
    const QString address = FaultFor("address").isEmpty() ? kSleAddress : FaultFor("address");
    args_ = QStringList{QStringLiteral("-address:") + address, QStringLiteral("-addresstype:1"),
                        QStringLiteral("-bin:") + pkg} +
            kSleIds;
    // Tells OutcomeProblem to look for the SLE upgrade's own success line, which it does not
    // expect between rules.
    sleOutcome_ = true;
    // The second image is looked for in a file of its own, board.img.1, so both offsets are 0 and
    // not the package addresses.
    Place(QStringLiteral("part0.bin"), Path(QStringLiteral("board.img")), 0, "part0.bin upload successfully");
    Place(QStringLiteral("part1.bin"), Path(QStringLiteral("board.img.1")), 0, "part1.bin upload successfully");
}

// ---- The verdict --------------------------------------------------------------------------------------

QString FaultRun::OutcomeProblem(const QByteArray& out) const
{
    // All blocks are counted, not just the expected one: a run that prints success and then
    // failure is wrong under either status. Any status other than 0 calls for exactly one failure
    // block, so a parameter or file error block does not pass for it.
    const int successes = out.count(kSuccessText) + out.count(kSleSuccessText);
    const int failures = out.count(kFailureText);
    const int others = out.count(kParameterText) + out.count(kFileErrorText);
    const bool success = row_.status == 0;
    bool right = false;
    QByteArray last;
    if (success) {
        last = sleOutcome_ ? kSleSuccessText : kSuccessText;
        right = successes == 1 && failures + others == 0 && (sleOutcome_ || Framed(out, kSuccessText));
    } else {
        last = kFailureText;
        right = failures == 1 && successes + others == 0 && Framed(out, kFailureText);
    }
    if (!right) {
        return QStringLiteral("outcome blocks: success %1, failure %2, parameter or file %3; the status calls for one %4")
            .arg(successes)
            .arg(failures)
            .arg(others)
            .arg(success ? QStringLiteral("success") : QStringLiteral("failure"));
    }
    // The block is the run's last word: nothing the run prints after it can change the verdict.
    if (const QByteArray rest = After(out, last); !rest.isEmpty()) {
        return QStringLiteral("the outcome is not the last word; after it: %1").arg(QString::fromUtf8(rest.left(300)));
    }
    return QString();
}

QString FaultRun::WrittenProblem(const QByteArray& out) const
{
    // What the output says is written: a line of its own (the serial library, MCU and SLE families), or
    // the DFU download's and the J-Link commander's word after the line naming the image.
    QSet<QString> claimed;
    // The image named last and not yet reported written. For DFU, the line "app.bin" sets it and
    // the next "Download done." claims app.bin; for J-Link, "Downloading file [<folder>/app.bin]"
    // sets it and "O.K." claims it.
    QString current;
    for (const QByteArray& rawLine : out.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        for (const Placed& p : placed_) {
            const QString name = QFileInfo(p.image).fileName();
            if (p.claim == kDfuWritten && line == name.toUtf8()) {
                // The whole line must be the name, so a message that merely mentions the image
                // does not select it.
                current = name;
            } else if (p.claim == kJLinkWritten && line.startsWith("Downloading file [") &&
                       line.contains(QByteArray("/") + name.toUtf8() + "]")) {
                // The slash before the name keeps "myapp.bin" from being taken for app.bin.
                current = name;
            } else if (!p.claim.isEmpty() && p.claim != kDfuWritten && p.claim != kJLinkWritten && line == p.claim) {
                claimed.insert(name);
            }
        }
        // Clearing the name means a second "O.K." or "Download done." with no new image line
        // claims nothing, instead of crediting the same image again.
        if ((line == kDfuWritten || line == kJLinkWritten) && !current.isEmpty()) {
            claimed.insert(current);
            current.clear();
        }
    }
    QStringList problems;
    for (const Placed& p : placed_) {
        const QString name = QFileInfo(p.image).fileName();
        // A run that recovers has written every image; a failed one only those it says it wrote.
        if (row_.status != 0 && !claimed.contains(name)) {
            continue;
        }
        // The length is that of the image file itself, so the flash may hold anything beyond the
        // image's end.
        if (!programrun::SameBytesAt(p.image, p.flash, p.offset, QFileInfo(p.image).size())) {
            // The offset has an arg call of its own to be printed in hexadecimal: 65536 is shown
            // as 0x10000.
            problems.append(QStringLiteral("%1 is %2 but not in %3 at 0x%4")
                                .arg(name,
                                     claimed.contains(name) ? QStringLiteral("reported written")
                                                            : QStringLiteral("to be written"),
                                     QFileInfo(p.flash).fileName())
                                .arg(p.offset, 0, 16));
        }
    }
    return problems.join(QStringLiteral("; "));
}

QString FaultRun::ReadBackProblem() const
{
    // The path is empty unless the setup called ReadBackTarget, so jobs without a read-back pass
    // here.
    if (readBackTarget_.isEmpty()) {
        return QString();
    }
    if (row_.status != 0) {
        // A failed read-back leaves the old target as it was.
        return testsupport::ReadAll(readBackTarget_) == testsupport::ReadAll(readBackTarget_ + QStringLiteral(".before"))
                   ? QString()
                   : QStringLiteral("the failed read-back changed its target");
    }
    // The length is checked as well as the bytes: a target that begins with the right range but
    // goes on after it is also a problem.
    return programrun::SameBytesAt(readBackTarget_, readBackFlash_, readBackOffset_, readBackLength_) &&
                   QFileInfo(readBackTarget_).size() == readBackLength_
               ? QString()
               : QStringLiteral("the read-back target is not the flash range");
}

// Gathers the problems of all checks instead of stopping at the first, so one failed row shows
// everything that went wrong. An empty string means the row holds.
QString FaultRun::Verdict()
{
    // The output is taken once and handed to each check; a further read would not give the same
    // bytes again.
    const QByteArray out = program.readAll();
    QStringList problems;
    if (Status() != row_.status) {
        problems.append(QStringLiteral("exit status %1, not %2").arg(Status()).arg(row_.status));
    }
    // The outcome blocks are judged only on complete output, since a missing block in a partial
    // one proves nothing. The flash and the read-back target are still compared.
    const QString outcome = OutputWhole() ? OutcomeProblem(out) : QString();
    for (const QString& problem : {outcome, WrittenProblem(out), ReadBackProblem()}) {
        if (!problem.isEmpty()) {
            problems.append(problem);
        }
    }
    if (!row_.said.isEmpty() && !out.contains(row_.said)) {
        problems.append(QStringLiteral("the output does not say \"%1\"").arg(QString::fromUtf8(row_.said)));
    }
    problems += MoreProblems(out);
    const qint64 sinceFault = MsSinceBoardFault();
    // The time counts from the fault when a journal gives it, and otherwise over the whole run,
    // which is the stricter measure because it includes reaching the fault.
    const qint64 timed = sinceFault >= 0 ? sinceFault : ElapsedMs();
    // With a bound of 10000 ms the run may take 45000 before it is reported. The message names the
    // bare bound, not this allowance.
    if (timed > row_.boundMs + SlackMs(row_.boundMs)) {
        problems.append(QStringLiteral("took %1 ms%2; the bound is %3 ms")
                            .arg(timed)
                            .arg(sinceFault >= 0 ? QStringLiteral(" after the fault struck") : QString())
                            .arg(row_.boundMs));
    }
    if (problems.isEmpty()) {
        return QString();
    }
    // The last 3000 bytes of output follow the problems, so a failed row can be understood without
    // running it again.
    return problems.join(QStringLiteral("; ")) + QStringLiteral("\n") + QString::fromUtf8(out.right(3000));
}

}  // namespace faulttable
