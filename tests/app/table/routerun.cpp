/*
 * Builds a command line for one chip type and job, starts the program against a simulated board,
 * and judges what it left behind. Start() calls Prepare(), which picks a family's Prepare method;
 * that method lays out files and a board, fills args_ and queues expectations in comparisons_,
 * texts_ and fileTexts_. Verdict() checks these after the run, together with status_ and outcome_.
 * An empty args_ after the family's method means that the family does not offer the job, and
 * Prepare() turns it into a test failure. Setup order matters: files must exist before an
 * expectation that takes its length from them is queued.
 */
#include "routerun.h"

#include "common/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <gtest/gtest.h>

namespace routetable {

using namespace familyrun;

namespace {

// Milliseconds, so 90 seconds; the constructor hands it to FamilyRun.
constexpr int kRunLimitMs = 90000;
// An exit status keeps only the low eight bits, so -16 is seen as 256 - 16 = 240.
constexpr int kRejectedStatus = 240;  // -16

// The image every burning family's package holds (app.bin, or firmware.bin), and the one "-onlyburn:"
// leaves out (nv.bin).
constexpr uint32_t kAppAddress = 0x10000;
// At 0x10000 these 20000 (0x4E20) bytes end at 0x14E20, short of the read-back range that begins
// at 0x20000.
constexpr int kAppSize = 20000;
constexpr int kUnchosenSize = 4096;

// A range the read-only read-backs read: inside the mirror and away from every image.
constexpr uint32_t kReadBackOffset = 0x20000;
// The range ends at 0x23000, so a mirror used for a read-only read-back must be larger than that;
// the smallest here is the MCU's 0x48000.
constexpr int kReadBackSize = 0x3000;

// The Wi-Fi family's board: its flash, and eFuse bytes whose listing the eFuse read must print.
constexpr qint64 kWifiFlashSize = 0x100000;
const QByteArray kEfuse = QByteArray::fromHex("00112233445566778899aabbccddeeff0123456789abcdeffedcba9876543210");
// Start and width are whole multiples of 8, because PrepareWifi() turns them into byte indexes by
// division. Bits 8 to 23 are bytes 1 and 2 of kEfuse, 0x11 and 0x22.
constexpr int kEfuseStartBit = 8;
constexpr int kEfuseBitWidth = 16;

}  // namespace

// The text appears in Label(), and so in the failure messages; it is not used to build arguments.
QString JobName(Job job)
{
    switch (job) {
    case Job::Burn: return QStringLiteral("burn");
    case Job::ReadBack: return QStringLiteral("-export");
    case Job::EraseAll: return QStringLiteral("-onlyeraseall");
    case Job::HashCheck: return QStringLiteral("-checkhash");
    case Job::EfuseRead: return QStringLiteral("-readefuse");
    case Job::VersionRead: return QStringLiteral("-version");
    case Job::VersionRefused: return QStringLiteral("-version refused");
    case Job::OnlyBurn: return QStringLiteral("-onlyburn:");
    }
    // Reached only with a value outside the enumerators. Without a default case, a compiler that
    // checks switches can point out a newly added job that has no name.
    return QString();
}

// Stores the route only; folders, boards and arguments are dealt with when Start() runs. status_
// and outcome_ keep their defaults, 0 and Success, unless a Prepare method changes them.
RouteRun::RouteRun(int chipType, const QString& chipName, Job job)
    : FamilyRun(kRunLimitMs), id_(chipType), name_(chipName), job_(job)
{
}

// Dispatches on the family that the chip name belongs to. A new family needs a branch here and a
// method that either fills args_ or leaves it empty for jobs it does not offer.
bool RouteRun::Prepare()
{
    const QString family = programrun::FamilyOf(name_);
    if (family == QLatin1String("wifi")) {
        PrepareWifi();
    } else if (family == QLatin1String("serlib")) {
        PrepareSerialLibrary();
    } else if (family == QLatin1String("jlink")) {
        PrepareJLink();
    } else if (family == QLatin1String("dfu")) {
        PrepareUsbDfu();
    } else if (family == QLatin1String("sle")) {
        PrepareSle();
    } else if (family == QLatin1String("netboot")) {
        PrepareNetworkBoot();
    } else if (family == QLatin1String("mcu")) {
        PrepareMcu();
    } else if (family == QLatin1String("comdfu")) {
        PrepareComDfu();
    } else {
        ADD_FAILURE() << "no command-line route known for " << name_.toStdString();
        return false;
    }
    // A fatal assertion in a helper returns only from that helper, so it has to be looked for
    // here. The check covers the whole current test: a fatal failure from an earlier route in the
    // same test also stops this one.
    if (::testing::Test::HasFatalFailure() || args_.isEmpty()) {
        ADD_FAILURE() << Label().toStdString() << ": no such route in the table";
        return false;
    }
    // Added last, after the emptiness check, since it would otherwise make an unsupported route
    // look like a filled one.
    args_.prepend(QStringLiteral("-console"));
    return true;
}

// Appends the job's own arguments to args_ and queues its comparisons, so the caller must have set
// the common arguments and called Prefill() on the mirror first. On false nothing has been added,
// and callers then clear args_ to mark the route as not offered.
bool RouteRun::ExpectSharedJob(const Mirror& mirror, const QString& image, qint64 imageOffset)
{
    // The mirror's bytes before the run: the board is a used one (see Prefill).
    const QString before = mirror.path + QStringLiteral(".before");
    switch (job_) {
    // Burning is what the common arguments already ask for, so no option is added.
    case Job::Burn:
        ExpectImage(image, mirror.path, imageOffset);
        return true;
    case Job::ReadBack: {
        const QString target = Path(QStringLiteral("read.bin"));
        // The option takes a board address while the comparison takes a file offset, hence
        // mirror.base. For the MCU, 0x08000000 + 0x20000 gives -addr:0x8020000, compared with
        // offset 0x20000 of the mirror.
        args_ << QStringLiteral("-export") << QStringLiteral("-addr:0x%1").arg(mirror.base + kReadBackOffset, 0, 16)
              << QStringLiteral("-size:0x%1").arg(kReadBackSize, 0, 16) << QStringLiteral("-target:") + target;
        ExpectSame(before, kReadBackOffset, target, 0, kReadBackSize);
        // The second comparison covers the whole mirror: a read-back that also wrote something
        // would fail here even if the exported bytes were right.
        ExpectSame(before, 0, mirror.path, 0, mirror.size);
        return true;
    }
    case Job::EraseAll:
        args_ << QStringLiteral("-onlyeraseall");
        ExpectSame(ErasedFile(mirror.size), 0, mirror.path, 0, mirror.size);
        return true;
    case Job::OnlyBurn:
        args_ << QStringLiteral("-onlyburn:") + QFileInfo(image).fileName();
        ExpectImage(image, mirror.path, imageOffset);
        // The image left out is in the package too, so its range must still hold the prefilled
        // bytes. Families whose mirror gives -1 skip this check; PrepareJLink() queues one of its
        // own.
        if (mirror.unchosenOffset >= 0) {
            ExpectSame(before, mirror.unchosenOffset, mirror.path, mirror.unchosenOffset, kUnchosenSize);
        }
        return true;
    default:
        return false;
    }
}

// Wi-Fi routes run against the board simulator, which is started at the end, once the job has
// added its own options to board. Most jobs burn first and then do their extra work, so
// expectBurnt is queued next to the job's own check.
void RouteRun::PrepareWifi()
{
    // Chip types 4 and 5 get no image list from the command line: their jobs read or erase only.
    const bool withoutImages = id_ == 4 || id_ == 5;
    // Flash from address 0, with nv.bin at 0x80000 when the job is OnlyBurn; file offsets and
    // board addresses are therefore equal.
    const Mirror mirror{Path(QStringLiteral("flash.bin")), kWifiFlashSize, 0, 0x80000};
    const QString pkg = Package(FamilyImages(0, 6144, 1, mirror));
    Prefill(mirror.path, mirror.size);
    // The size given as 1M here has to agree with kWifiFlashSize, which sizes the mirror file.
    QStringList board{QStringLiteral("--chip"), QString::number(id_), QStringLiteral("--flash-size"),
                      QStringLiteral("1M"), QStringLiteral("--flash-file"), mirror.path};
    if (id_ == 29) {
        board << QStringLiteral("--echo");  // this chip's ROM echoes what it receives
    }
    args_ = QStringList{QStringLiteral("-chiptype:") + name_, QStringLiteral("-com:%1").arg(kCom),
                        QStringLiteral("-timeout:10000"), QStringLiteral("-bin:") + pkg};
    const QString app = Path(QStringLiteral("app.bin"));
    // What the image jobs leave in flash, and what the jobs without images leave: nothing.
    const auto expectBurnt = [&] {
        if (withoutImages) {
            ExpectUntouched(mirror.path);
        } else {
            ExpectImage(app, mirror.path, kAppAddress);
        }
    };
    switch (job_) {
    case Job::ReadBack:
        // Without a burn there is no fresh image to export, so the shared form is used: it reads
        // prefilled bytes and requires the whole mirror to stay as it was.
        if (withoutImages) {
            ExpectSharedJob(mirror, app, kAppAddress);
            break;
        }
        // After the burn: the image just written comes back.
        args_ << QStringLiteral("-export") << QStringLiteral("-addr:0x%1").arg(kAppAddress, 0, 16)
              << QStringLiteral("-size:%1").arg(kAppSize) << QStringLiteral("-target:") + Path(QStringLiteral("read.bin"));
        expectBurnt();
        ExpectSame(app, 0, Path(QStringLiteral("read.bin")), 0, kAppSize);
        break;
    case Job::HashCheck:
        args_ << QStringLiteral("-checkhash");
        expectBurnt();
        ExpectText(QStringLiteral("check hash successful."));
        break;
    case Job::EfuseRead: {
        board << QStringLiteral("--efuse") << QString::fromLatin1(kEfuse.toHex());
        args_ << QStringLiteral("-readefuse") << QStringLiteral("-startbit:%1").arg(kEfuseStartBit)
              << QStringLiteral("-bitwidth:%1").arg(kEfuseBitWidth);
        // The board lists the bytes of the bit range, one word a line.
        QString listing = QStringLiteral("Start bit 0x%1").arg(kEfuseStartBit, 0, 16);
        // Bit 8 to bit 24 gives bytes 1 and 2, so the expected text is "Start bit 0x8", then
        // 0x00000011 and 0x00000022 on lines of their own. The cast to uint8_t keeps a byte of
        // 0x80 or more from being sign-extended where char is signed.
        for (int byte = kEfuseStartBit / 8; byte < (kEfuseStartBit + kEfuseBitWidth) / 8; ++byte) {
            listing += QStringLiteral("\r\n0x") + QString::number(static_cast<uint8_t>(kEfuse.at(byte)), 16)
                                                      .toUpper()
                                                      .rightJustified(8, QLatin1Char('0'));
        }
        ExpectText(listing);
        expectBurnt();
        break;
    }
    case Job::VersionRead: {
        // The path contains the chip name, so the version area is configured for this chip type
        // alone, inside the run's own program folder.
        QSettings settings(app_ + QStringLiteral("/configure/config_%1/config_setting.ini").arg(name_),
                           QSettings::IniFormat);
        settings.setValue(QStringLiteral("show_version/StartAddr"), QStringLiteral("0x%1").arg(kVersionArea, 0, 16));
        settings.setValue(QStringLiteral("show_version/StartSize"), QStringLiteral("0x80"));
        settings.setValue(QStringLiteral("show_version/VerLen"), QStringLiteral("0x2"));
        settings.setValue(QStringLiteral("show_version/VerOffset"), QStringLiteral("0x4"));
        settings.setValue(QStringLiteral("show_version/IsVerByteReverse"), true);
        // Writes the values to disk now, because the program reads the file from another process.
        settings.sync();
        // Fills the mirror a second time, now with the version area in place. It replaces both the
        // mirror and its ".before" copy, so the two stay equal for any check against the earlier
        // bytes.
        Prefill(mirror.path, mirror.size, VersionArea(), kVersionArea);
        args_ << QStringLiteral("-version");
        expectBurnt();
        ExpectText(QStringLiteral("Version: %1  Date: %2 %3")
                       .arg(QString::fromLatin1(kVersionText), QString::fromLatin1(kVersionDate),
                            QString::fromLatin1(kVersionTime)));
        break;
    }
    case Job::VersionRefused:
        args_ << QStringLiteral("-version");
        // The refusal changes both expectations together: status 240 and the parameter-error
        // block. Leaving either at its default would make Verdict() reject the correct behaviour.
        status_ = kRejectedStatus;
        outcome_ = Outcome::ParameterError;
        ExpectText(QStringLiteral("-version is refused"));
        ExpectUntouched(mirror.path);
        break;
    default:
        // Burn, EraseAll and OnlyBurn arrive here. Erasing needs no images, so it is the one of
        // the three that chip types 4 and 5 still run; for the others the return comes before a
        // simulator is started.
        if (withoutImages && job_ != Job::EraseAll) {
            args_.clear();  // no image list: nothing to burn or choose from
            return;
        }
        ExpectSharedJob(mirror, app, kAppAddress);
    }
    StartBoardSimulator(board);
}

// Every job goes through ExpectSharedJob(), so the jobs it does not know, such as HashCheck, end
// with an empty args_. The bench names the flash file relative to the run's folder, and it must be
// the same file as mirror.path.
void RouteRun::PrepareSerialLibrary()
{
    const Mirror mirror{Path(QStringLiteral("board.flash")), 0x100000, 0, 0x80000};
    const QString pkg = Package(FamilyImages(0, 6144, 20, mirror));
    Prefill(mirror.path, mirror.size);
    Bench(QStringLiteral("[board]\ntype = serlib\ncom = %1\nflash = board.flash\nflash_size = 0x100000\nkeep_flash = 1\n"
                         "handshake_default_ms = 2000\n")
              .arg(kCom));
    args_ = QStringList{QStringLiteral("-chiptype:") + name_, QStringLiteral("-com:%1").arg(kCom),
                        QStringLiteral("-bin:") + pkg};
    // With -onlyburn: the loader goes first whatever the names choose.
    if (!ExpectSharedJob(mirror, Path(QStringLiteral("app.bin")), kAppAddress)) {
        args_.clear();
    }
}

void RouteRun::PrepareJLink()
{
    // The shipped erase script erases the whole chip before the images: what "-onlyburn:" leaves out is
    // erased, not kept.
    const Mirror mirror{Path(QStringLiteral("jlink.flash")), 0x40000, 0, -1};
    constexpr uint32_t kUnchosen = 0x20000;
    Prefill(mirror.path, mirror.size);
    // The three ranges stay apart in the 0x40000 bytes: app.bin from 0, nv.bin at 0x20000 to
    // 0x21000 and the loader at 0x30000.
    QList<Image> images{{QStringLiteral("loader.bin"), 0x30000, 2048, 0}, {QStringLiteral("app.bin"), 0x0, 20000, 1}};
    if (job_ == Job::OnlyBurn) {
        images.append({QStringLiteral("nv.bin"), kUnchosen, kUnchosenSize, 1});
        ExpectSame(ErasedFile(kUnchosenSize), 0, mirror.path, kUnchosen, kUnchosenSize);
    }
    const QString pkg = Package(images);
    env_.insert(QStringLiteral("FAKEJLINK_FLASH"), Path(QStringLiteral("jlink.flash")));
    env_.insert(QStringLiteral("FAKEJLINK_FLASH_SIZE"), QString::number(0x40000));
    env_.insert(QStringLiteral("FAKEJLINK_STATE"), Path(QStringLiteral("jlink.runs")));
    args_ = QStringList{QStringLiteral("-chiptype:") + name_,
                        QStringLiteral("-jlinkpath:") + QStringLiteral(FAKEJLINK_DIR), QStringLiteral("-bin:") + pkg};
    // ExpectSharedJob() would accept ReadBack and EraseAll as well, so they are ruled out before
    // it is called, and no comparison is queued for a route that will not run.
    const bool honoured = job_ == Job::Burn || job_ == Job::OnlyBurn;
    if (!honoured || !ExpectSharedJob(mirror, Path(QStringLiteral("app.bin")), 0)) {
        args_.clear();
    }
}

// The chip type decides three things: the state in which the board starts, the option that selects
// the route, and whether the board demands a loader. The board text and the arguments must change
// together, or the program would look for a device in a mode it is not in.
void RouteRun::PrepareUsbDfu()
{
    const Mirror mirror{Path(QStringLiteral("dfu.flash")), 0x80000, 0, 0x40000};
    Prefill(mirror.path, mirror.size);
    const QString pkg = Package(FamilyImages(0, 3000, 1, mirror));
    // The DFU routes: plain DFU switched over HID, automatic DFU, HID DFU; loaders where the chip needs them.
    QString board = QStringLiteral("start = dfu");
    QStringList route{QStringLiteral("-chiptype:") + name_, QStringLiteral("-autodfu")};
    // This type starts in its runtime mode and gets no -autodfu, so route is replaced and not
    // extended.
    if (id_ == 10) {
        board = QStringLiteral("start = runtime\nmanifest_tolerant = no");
        route = QStringList{QStringLiteral("-chiptype:") + name_};
    } else if (id_ == 37) {
        board = QStringLiteral("start = hid-dfu");
        route = QStringList{QStringLiteral("-chiptype:") + name_, QStringLiteral("-hiddfu")};
    } else if (id_ == 20) {
        route << QStringLiteral("-usblocation:1-1");
    }
    // Appended after the start state has been chosen, because the branches above assign board anew
    // and would drop it.
    if (id_ == 20 || id_ == 36 || id_ == 37) {
        board += QStringLiteral("\nneeds_loader = yes");
    }
    Bench(QStringLiteral("[board]\ntype = usbdfu\nserial = 0123456789ABCDEF\nport = 1-1\nflash = dfu.flash\n"
                         "flash_size = 0x80000\nkeep_flash = 1\nreenumerate_ms = 20\njournal = dfu.jsonl\n%1\n")
              .arg(board));
    args_ = route + kDfuIds + QStringList{QStringLiteral("-bin:") + pkg};
    // With -onlyburn: the chip types that send a loader send it whatever the names choose.
    if (job_ == Job::ReadBack || !ExpectSharedJob(mirror, Path(QStringLiteral("app.bin")), kAppAddress)) {
        args_.clear();
    } else if (job_ == Job::EraseAll) {
        // The journal tells the erase-all frame from an erase of the whole flash some other way.
        fileTexts_.append({Path(QStringLiteral("dfu.jsonl")), QByteArray("\"erase\":\"0xFFFFFFFF\"")});
    }
}

// The arguments carry no -chiptype:, so the chip type reaches the program through
// config_chip_type.ini, which must be written before the launch.
void RouteRun::PrepareSle()
{
    const QString pkg =
        Package({{QStringLiteral("part0.bin"), 0x10000, 3000, 1}, {QStringLiteral("part1.bin"), 0x20000, 2000, 1}});
    // The over-the-air route is taken for an SLE chip type configured at start.
    WriteFile(app_ + QStringLiteral("/configure/config_chip_type.ini"),
              "[ChipType]\nCurrentChipTypeId=" + QByteArray::number(id_) + "\n");
    WriteFile(app_ + QStringLiteral("/configure/config_%1/config.ini").arg(name_),
              "[DFU_CONFIG]\nTIME_INTERVAL=0\nPACKET_SIZE=200\nPACKET_BLOCK_NUM=1\n"
              "[SLE_TIMING]\nRESPONSE_WAIT_MS=300\nFILE_INFO_WAIT_MS=500\nFINISH_WAIT_MS=100\n"
              "DONGLE_REPLY_WAIT_MS=2000\nBOARD_SILENCE_MS=5000\n");
    Bench(QStringLiteral("[dongle]\ntype = sle_dongle\n[board]\ntype = sle_board\naddress = %1\n"
                         "address_type = 1\nimage = board.img\nrequest_size = 1000\n")
              .arg(kSleAddress));
    // Returning with args_ still empty is how this method reports a job that it does not offer.
    if (job_ != Job::Burn && job_ != Job::OnlyBurn) {
        return;
    }
    args_ = QStringList{QStringLiteral("-address:") + kSleAddress, QStringLiteral("-addresstype:1"),
                        QStringLiteral("-bin:") + pkg} +
            kSleIds;
    // The upgrade ends with its own line (README, "SLE over-the-air upgrade").
    outcome_ = Outcome::SleSuccess;
    // The board numbers files by arrival and not by package position: part1.bin sent alone lands
    // in board.img, while in a full upgrade it is the second image and lands in board.img.1.
    if (job_ == Job::OnlyBurn) {
        args_ << QStringLiteral("-onlyburn:part1.bin");
        ExpectImage(Path(QStringLiteral("part1.bin")), Path(QStringLiteral("board.img")), 0);
        return;
    }
    ExpectImage(Path(QStringLiteral("part0.bin")), Path(QStringLiteral("board.img")), 0);
    ExpectImage(Path(QStringLiteral("part1.bin")), Path(QStringLiteral("board.img.1")), 0);
}

// Uses its own images and partitions in place of FamilyImages(), and handles OnlyBurn itself
// because the unchosen image is expected to be erased and not kept.
void RouteRun::PrepareNetworkBoot()
{
    QList<Image> images{{QStringLiteral("u-boot.img"), 0x0, 30000, 45},
                        {QStringLiteral("kernel.img"), 0x100000, 60000, 46}};
    if (job_ == Job::OnlyBurn) {
        // At 0x200000 this image lies inside the kernel partition, which runs from 0x100000 to
        // 0x400000, but past the 60000 bytes of kernel.img.
        images.append({QStringLiteral("rootfs.img"), 0x200000, kUnchosenSize, 46});
    }
    const QString pkg = Package(images);
    const QString settings = app_ + QStringLiteral("/configure/config_%1/").arg(name_);
    WriteFile(settings + QStringLiteral("config.ini"), "[NETBOOT]\nSERVER_IP=192.168.1.10\nLINK_TYPE=Serial\nERASE_MASK=0x2\n");
    WriteFile(settings + QStringLiteral("EraseConfig.xml"),
              "<EraseConfig><STRUCT><AREA ID=\"1\" NAME=\"boot\"/><AREA ID=\"2\" NAME=\"kernel\"/>"
              "</STRUCT></EraseConfig>\n");
    Prefill(Path(QStringLiteral("uboot.flash")), 0x400000);
    Bench(QStringLiteral("[uboot]\ntype = uboot\ncom = %1\nvid = 0x12d1\npid = 0x3a11\nflash = uboot.flash\n"
                         "flash_size = 0x400000\nkeep_flash = 1\npartitions = boot@0x0+0x100000, kernel@0x100000+0x300000\n"
                         "handshake_default_ms = 2000\n")
              .arg(kCom));
    args_ = QStringList{QStringLiteral("-chiptype:") + name_, QStringLiteral("-com:%1").arg(kCom),
                        QStringLiteral("-bin:") + pkg};
    const QString flash = Path(QStringLiteral("uboot.flash"));
    if (job_ == Job::Burn) {
        ExpectImage(Path(QStringLiteral("u-boot.img")), flash, 0);
        ExpectImage(Path(QStringLiteral("kernel.img")), flash, 0x100000);
    } else if (job_ == Job::OnlyBurn) {
        args_ << QStringLiteral("-onlyburn:kernel.img");
        ExpectImage(Path(QStringLiteral("kernel.img")), flash, 0x100000);
        // Burning kernel.img is expected to clear the rest of its partition too, so the range of
        // the image left out must read 0xFF and not the prefilled bytes.
        ExpectSame(ErasedFile(kUnchosenSize), 0, flash, 0x200000, kUnchosenSize);
    } else {
        args_.clear();
    }
}

// The package here is one plain image at the start of main flash, and the flash has a base address
// other than zero. Offsets into mcu.flash are addresses minus 0x08000000, for example 0x0803F800
// becomes 0x3F800.
void RouteRun::PrepareMcu()
{
    // The model of the shipped MCU settings: its main flash at 0x08000000, a first protect area that
    // an erase leaves alone; the parameter area's first byte says whether the flash is read and write
    // protected (0xA5: not).
    constexpr qint64 kProtectStart = 0x30000;
    // The protected area checked after an erase is 0x30000 up to 0x31000.
    constexpr qint64 kProtectSize = 0x1000;
    constexpr qint64 kProtectionByte = 0x3F800;
    const Mirror mirror{Path(QStringLiteral("mcu.flash")), 0x48000, 0x08000000, -1};
    const QString image = Path(QStringLiteral("firmware.bin"));
    WriteFile(image, Bytes(kAppSize, static_cast<quint32>(id_)));
    // The shipped model's settling pauses are for real chips.
    QSettings settings(app_ + QStringLiteral("/configure/config_mcu/config_setting.ini"), QSettings::IniFormat);
    // Each pause is cut to 1, so that the run does not spend its time limit waiting.
    for (const char* delay :
         {"afterChipId", "beforeReopen", "cancelToDestroy", "afterUnprotect", "reopenAfterUnprotect", "verifyPerBlock"}) {
        settings.setValue(QStringLiteral("mcu_delays/") + QLatin1String(delay), 1);
    }
    settings.sync();
    // The prefilled bytes would otherwise put an arbitrary value at the protection byte, and the
    // board could start out protected.
    Prefill(mirror.path, mirror.size, QByteArray(1, '\xA5'), kProtectionByte);
    Bench(QStringLiteral("[mcu]\ntype = mcu\ncom = %1\nchip_code = 131073\nflash = mcu.flash\n"
                         "flash_base = 0x08000000\nflash_size = 0x48000\nmain_size = 0x40000\n"
                         "info_start = 0x08040000\nparam_address = 0x0803F800\nparam_size = 0x800\nkeep_flash = 1\n"
                         "handshake_default_ms = 2000\n")
              .arg(kCom));
    args_ = QStringList{QStringLiteral("-chiptype:") + name_, QStringLiteral("-com:%1").arg(kCom),
                        QStringLiteral("-bin:") + image};
    // Kept out of ExpectSharedJob(), which would demand 0xFF over the whole mirror, the protected
    // area included. Only the bytes below 0x30000 must be erased and the next 0x1000 unchanged;
    // nothing is asserted about the rest.
    if (job_ == Job::EraseAll) {
        args_ << QStringLiteral("-onlyeraseall");
        ExpectSame(ErasedFile(kProtectStart), 0, mirror.path, 0, kProtectStart);
        ExpectSame(mirror.path + QStringLiteral(".before"), kProtectStart, mirror.path, kProtectStart, kProtectSize);
    } else if (!ExpectSharedJob(mirror, image, 0)) {  // -onlyburn: names the plain image by its file name
        args_.clear();
    }
}

// Two simulated devices take part: a serial board for the first stage and a USB board for the
// second. Both are given the same usb.present path, which links them, so the name must match in
// the bench text and in the simulator's arguments.
void RouteRun::PrepareComDfu()
{
    const Mirror mirror{Path(QStringLiteral("usb.flash")), 0x100000, 0, 0x40000};
    Prefill(mirror.path, mirror.size);
    const QString pkg = Package(FamilyImages(0, 6144, 1, mirror));
    Bench(QStringLiteral("[usb]\ntype = usbdfu\nstart = dfu\nmagic = 0xDEADBEEF\nflash = usb.flash\n"
                         "flash_size = 0x100000\nkeep_flash = 1\npresent_file = usb.present\nreenumerate_ms = 20\n"));
    if (job_ != Job::Burn && job_ != Job::OnlyBurn) {
        return;
    }
    StartBoardSimulator({QStringLiteral("--chip"), QString::number(id_), QStringLiteral("--usb-file"),
                         Path(QStringLiteral("usb.present"))});
    args_ = QStringList{QStringLiteral("-chiptype:") + name_, QStringLiteral("-com:%1").arg(kCom),
                        QStringLiteral("-timeout:10000"), QStringLiteral("-bin:") + pkg};
    // The result can be ignored: only Burn and OnlyBurn get this far, and both are handled there.
    ExpectSharedJob(mirror, Path(QStringLiteral("app.bin")), kAppAddress);
}

// Must run before the launch and before ExpectUntouched(), which takes its length from the file. A
// later call for the same flash replaces both files.
void RouteRun::Prefill(const QString& flash, qint64 size, const QByteArray& patch, qint64 patchOffset)
{
    // The 1000 keeps this number apart from the plain id_ that PrepareMcu() gives its image: 1007
    // against 7 for chip type 7.
    QByteArray bytes = Bytes(size, static_cast<quint32>(id_ + 1000));
    // Replaces as many bytes as the patch has, so the size stays the same; the default empty patch
    // changes nothing.
    bytes.replace(static_cast<int>(patchOffset), patch.size(), patch);
    WriteFile(flash, bytes);
    WriteFile(flash + QStringLiteral(".before"), bytes);
}

// Callers must pass a mirror with a real unchosenOffset when the job is OnlyBurn: -1 would turn
// into address 0xFFFFFFFF in the cast. The two families that use -1 build their images themselves.
QList<RouteRun::Image> RouteRun::FamilyImages(uint32_t loaderAddress, int loaderSize, int imageType,
                                               const Mirror& mirror) const
{
    QList<Image> images{{QStringLiteral("loader.bin"), loaderAddress, loaderSize, 0},
                        {QStringLiteral("app.bin"), kAppAddress, kAppSize, imageType}};
    if (job_ == Job::OnlyBurn) {
        images.append({QStringLiteral("nv.bin"), static_cast<uint32_t>(mirror.unchosenOffset), kUnchosenSize, imageType});
    }
    return images;
}

// The size is part of the name, so files of different sizes can exist side by side, and a repeated
// call only rewrites the same content.
QString RouteRun::ErasedFile(qint64 size)
{
    const QString path = Path(QStringLiteral("erased-%1.bin").arg(size));
    WriteFile(path, QByteArray(static_cast<int>(size), '\xFF'));
    return path;
}

// Takes the image's size at the time of the call, so the image must already be written. A missing
// file would give length 0, which ComparisonProblem() reports as a failure.
void RouteRun::ExpectImage(const QString& image, const QString& flash, qint64 offset)
{
    ExpectSame(image, 0, flash, offset, QFileInfo(image).size());
}

// Only records the ranges; nothing is opened until Verdict(). That is why a file the program has
// yet to create, such as read.bin, can be named here.
void RouteRun::ExpectSame(const QString& expected, qint64 expectedOffset, const QString& actual, qint64 actualOffset,
                          qint64 length)
{
    comparisons_.append({expected, expectedOffset, actual, actualOffset, length});
}

// Call it after Prefill(), since the length is read from the mirror immediately. A run that later
// shortens the file still fails, as cmp meets its end too early.
void RouteRun::ExpectUntouched(const QString& flash)
{
    ExpectSame(flash + QStringLiteral(".before"), 0, flash, 0, QFileInfo(flash).size());
}

// Setup has to be complete before the launch, because the program starts on these files at once.
// On false no program was launched and Prepare() has already recorded the failure.
bool RouteRun::Start()
{
    if (!Prepare()) {
        return false;
    }
    Launch(args_, env_);
    return true;
}

// Two conditions must hold: the expected block is there once, and the count over all five kinds is
// one. A success block followed by a failure block gives blocks == 2 and is rejected although the
// success part alone is right.
QString RouteRun::OutcomeProblem(const QByteArray& out) const
{
    const int successes = out.count(kSuccessText);
    const int failures = out.count(kFailureText);
    const int parameterErrors = out.count(kParameterText);
    const int fileErrors = out.count(kFileErrorText);
    const int sleSuccesses = out.count(kSleSuccessText);
    const int blocks = successes + failures + parameterErrors + fileErrors + sleSuccesses;
    bool right = false;
    switch (outcome_) {
    case Outcome::Success:
        right = successes == 1 && Framed(out, kSuccessText);
        break;
    case Outcome::ParameterError:
        right = parameterErrors == 1 && Framed(out, kParameterText);
        break;
    case Outcome::SleSuccess:
        // Unlike the other two outcomes, this one is counted without a Framed() check.
        right = sleSuccesses == 1;
        break;
    }
    if (right && blocks == 1) {
        return QString();
    }
    return QStringLiteral("%1 outcome blocks (success %2, failure %3, parameter error %4, file error %5, SLE %6), "
                          "not the one its status calls for")
        .arg(blocks)
        .arg(successes)
        .arg(failures)
        .arg(parameterErrors)
        .arg(fileErrors)
        .arg(sleSuccesses);
}

// A shared read-back becomes "cmp -n 12288 flash.before read.bin 131072 0": length, the two files,
// then the bytes to skip in each. cmp exits with 0 only if the ranges are equal, so a difference,
// a missing file and a file that is too short all end up in the message.
QString RouteRun::ComparisonProblem(const Comparison& c) const
{
    // cmp, an oracle of its own: the bytes at both offsets, for the length.
    QProcess cmp;
    // Differences go to standard output and errors to standard error; merging them puts either one
    // into the message.
    cmp.setProcessChannelMode(QProcess::MergedChannels);
    cmp.start(QStringLiteral("cmp"), {QStringLiteral("-n"), QString::number(c.length), c.expected, c.actual,
                                      QString::number(c.expectedOffset), QString::number(c.actualOffset)});
    // Also true when cmp could not be started, since waitForFinished() then returns false.
    if (!cmp.waitForFinished(30000) || cmp.exitStatus() != QProcess::NormalExit) {
        return QStringLiteral("cmp did not end");
    }
    // Comparing zero bytes would succeed whatever the files hold, so an empty range counts as a
    // problem.
    if (cmp.exitCode() == 0 && c.length > 0) {
        return QString();
    }
    return QStringLiteral("%1 at %2 is not %3 at %4 for %5 bytes: %6")
        .arg(QFileInfo(c.actual).fileName())
        .arg(c.actualOffset, 0, 16)
        .arg(QFileInfo(c.expected).fileName())
        .arg(c.expectedOffset, 0, 16)
        .arg(c.length)
        .arg(QString::fromLocal8Bit(cmp.readAll()).trimmed());
}

// Gathers every problem and does not stop at the first, so one failed run shows status, output and
// flash together. Call it once, after the program has ended: readAll() drains the output, and a
// second call would find none.
QString RouteRun::Verdict()
{
    const QByteArray out = program.readAll();
    QStringList problems;
    const int status = Status();
    if (status != status_) {
        problems.append(QStringLiteral("exit status %1, not %2").arg(status).arg(status_));
    }
    if (const QString problem = OutcomeProblem(out); !problem.isEmpty()) {
        problems.append(problem);
    }
    for (const QString& text : qAsConst(texts_)) {
        if (!out.contains(text.toUtf8())) {
            problems.append(QStringLiteral("no \"%1\" in the output").arg(text));
        }
    }
    for (const auto& fileText : qAsConst(fileTexts_)) {
        if (!testsupport::ReadAll(fileText.first).contains(fileText.second)) {
            problems.append(QStringLiteral("no %1 in %2").arg(QString::fromUtf8(fileText.second), fileText.first));
        }
    }
    for (const Comparison& c : qAsConst(comparisons_)) {
        if (const QString problem = ComparisonProblem(c); !problem.isEmpty()) {
            problems.append(problem);
        }
    }
    if (problems.isEmpty()) {
        return QString();
    }
    // Only the last 4000 bytes of output are attached, which keeps the report short and includes
    // the end of the run.
    return problems.join(QStringLiteral("; ")) + QStringLiteral("\n") + QString::fromUtf8(out.right(4000));
}

QString RouteRun::Label() const
{
    return QStringLiteral("%1 (%2) %3").arg(id_).arg(name_, JobName(job_));
}

}  // namespace routetable
