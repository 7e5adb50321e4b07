// Every key of every board type of sim/README.md: a well-formed value installs the bench, a
// malformed one refuses it with the section and the key named, and nothing stays installed.
#include "sim/simbench.h"
#include "sim/simbenchkeys.h"
#include "sim/simservices.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// One key of one board type: the good value must install, and each bad value must be refused on
// its own. The same type and key may have several rows, as uboot's fault does.
struct Row {
    const char* type;
    const char* key;
    const char* good;
    QList<const char*> bad;
};

// Texts that no number key may take, whatever its range: trailing or inner junk, a prefix without
// digits, a bad hex digit, an empty value, a fraction and a doubled sign. Rows append their own
// out-of-range values to this list.
const QList<const char*> kBadNumber{"12x", "0x", "x12", "1 2", "0x1g", "", "1.5", "+-1"};
const QList<const char*> kBadFlag{"maybe", "2", "", "yess"};

// The keys each README table names, with a value the board takes.
QList<Row> Rows()
{
    QList<Row> rows;
    // The three burn library types share these keys, so every row here is made once per type. A
    // key added for just one of them belongs in the list after the loop.
    for (const char* type : {"serlib", "uboot", "mcu"}) {
        // The extra values mark the limits of each key. A flash size of 0x100000000 is one more
        // than 32 bits hold, and zero is refused as well. A value of -1 is refused for
        // present_after_ms but accepted for handshake_default_ms, so the sign cannot be ruled out
        // for all numbers alike.
        rows += {
            {type, "com", "7", kBadNumber + QList<const char*>{"0", "-3"}},
            {type, "flash_size", "0x100000", kBadNumber + QList<const char*>{"0", "0x100000000"}},
            {type, "flash_base", "0x08000000", kBadNumber},
            {type, "keep_flash", "yes", kBadFlag},
            {type, "chip_code", "0x30002", kBadNumber},
            {type, "present_after_ms", "10", kBadNumber + QList<const char*>{"-1"}},
            {type, "handshake_default_ms", "-1", kBadNumber},
            {type, "rate", "92160", kBadNumber},
            {type, "strict", "off", kBadFlag},
            {type, "reset_on_open", "yes", kBadFlag},
            {type, "fault", "fail@DownloadToFlash#2, stall@Reset=20; absent",
             {"fail#x", "fail#0", "explode", "stall=abc", "leave@DownloadToFlash=half", "absent=3", "@Reset"}},
        };
    }
    // Keys that belong to one type, or whose rules differ by type. The USB ids are 16-bit, so both
    // 0x10000 and 65536 are one too many. The second fault rows for uboot and mcu cover kinds
    // beyond the shared ones, where the argument must again be a number.
    rows += {
        {"serlib", "need_loader", "no", kBadFlag},
        {"uboot", "vid", "0x12d1", kBadNumber + QList<const char*>{"0x10000"}},
        {"uboot", "pid", "0x3a11", kBadNumber + QList<const char*>{"65536"}},
        {"uboot", "uboot", "no", kBadFlag},
        {"uboot", "tftp", "udp", {"tftp", ""}},
        {"uboot", "tftp_port", "6969", kBadNumber + QList<const char*>{"65536", "-1"}},
        {"uboot", "fault", "tftp@StartTftpServer#2=2", {"tftp=two"}},
        {"mcu", "main_size", "0x10000", kBadNumber},
        {"mcu", "info_start", "0x1FFFF000", kBadNumber},
        {"mcu", "param_address", "0x1FFFF800", kBadNumber},
        {"mcu", "param_size", "16", kBadNumber},
        {"mcu", "protect_address", "0x100", kBadNumber},
        {"mcu", "protected", "yes", kBadFlag},
        {"mcu", "sram_start", "0x20000000", kBadNumber},
        {"mcu", "sram_end", "0x20001FFF", kBadNumber},
        {"mcu", "chip_id_address", "0x1FFFF7E0", kBadNumber},
        {"mcu", "chip_id", "0x20001", kBadNumber},
        {"mcu", "unprotected_value", "0xA5", kBadNumber + QList<const char*>{"0x100"}},
        {"mcu", "rollback_ms", "100", kBadNumber},
        {"mcu", "need_loader", "1", kBadFlag},
        {"mcu", "fault", "wrongid=0x40006, cmdfail@B7#2, corrupt@UploadFile=3", {"wrongid=id", "corrupt=x1"}},
    };
    // These usbdfu keys all hold 16-bit values, so one good value, 0x0110 (272), serves for each,
    // and 0x10000 and -1 fall just outside the range at either end.
    for (const char* key : {"vid", "pid", "dfu_vid", "dfu_pid", "bcd_device", "loader_bcd_device", "langid",
                            "usage_page", "usage", "detach_timeout", "transfer_size", "dfu_version"}) {
        rows += {"usbdfu", key, "0x0110", kBadNumber + QList<const char*>{"0x10000", "-1"}};
    }
    // Some numbers are limited to certain values rather than to a width: 7 is taken and 12 refused
    // for functional_length, 64 taken and 65 refused for packet_size. The good magic value lies
    // above the signed 32-bit maximum, so it has to be read into a wider or unsigned type.
    rows += {
        {"usbdfu", "functional_length", "7", kBadNumber + QList<const char*>{"12"}},
        {"usbdfu", "packet_size", "64", kBadNumber + QList<const char*>{"65"}},
        {"usbdfu", "keep_flash", "yes", kBadFlag},
        {"usbdfu", "alt_settings", "2", kBadNumber + QList<const char*>{"0"}},
        {"usbdfu", "busy_ms", "5", kBadNumber},
        {"usbdfu", "manifest_ms", "5", kBadNumber},
        {"usbdfu", "reenumerate_ms", "5", kBadNumber},
        {"usbdfu", "magic", "0xDEADBEEF", kBadNumber + QList<const char*>{"0x100000000"}},
        {"usbdfu", "loader_magic", "0xF5E6D7C8", kBadNumber},
        {"usbdfu", "flash_size", "0x100000", kBadNumber + QList<const char*>{"0"}},
        {"usbdfu", "start", "hid-dfu", {"sleeping", ""}},
        {"usbdfu", "functional", "request", {"everywhere"}},
        {"usbdfu", "fault", "busy@block#2=100, status@frame=errTARGET, openfail=2, noreturn@reset",
         {"busy@block=slow", "openfail=x", "explode", "badcrc=1"}},
    };
    for (const char* key : {"serial_missing", "runtime_usb", "runtime_dfu", "hid", "will_detach", "manifest_tolerant",
                            "needs_loader"}) {
        rows += {"usbdfu", key, "no", kBadFlag};
    }
    for (const char* key : {"vid", "pid", "usage_page", "usage"}) {
        rows += {"sle_dongle", key, "0xff00", kBadNumber + QList<const char*>{"0x10000"}};
    }
    // The bad addresses are one octet short, hold a digit that is not hex, use dashes for colons,
    // or are empty. The bad fault texts have a non-numeric argument, an unknown kind or, for junk,
    // an argument where none is taken.
    rows += {
        {"sle_dongle", "duplicate_report", "1", kBadFlag},
        {"sle_dongle", "anonymous_report", "0", kBadFlag},
        {"sle_dongle", "fault", "silent@connect=2, refuse@enable=3, junk@reply#2",
         {"silent@connect=two", "refuse=x", "explode", "junk=1"}},
        {"sle_board", "address", "0a:1b:2c:3d:4e:5f", {"0a:1b:2c:3d:4e", "0a:1b:2c:3d:4e:5g", "0a-1b-2c-3d-4e-5f", ""}},
        {"sle_board", "address_type", "1", kBadNumber + QList<const char*>{"256"}},
        {"sle_board", "request_size", "4096", kBadNumber + QList<const char*>{"0"}},
        {"sle_board", "pairs", "2", kBadNumber + QList<const char*>{"0"}},
        {"sle_board", "requests", "overlap", {"random"}},
        {"sle_board", "past_end", "1", kBadFlag},
        {"sle_board", "extra_count", "yes", kBadFlag},
        {"sle_board", "fault", "silent@start=6, wrongid@done=3, reject@start-reply=2", {"silent@start=six", "explode"}},
    };
    return rows;
}

class BenchKeys : public ::testing::Test {
protected:
    // Services are process-wide, so they are removed even when a test ends early. After an
    // ordinary run Install has already taken them down, and this call finds nothing to remove.
    void TearDown() override { platform::sim::RemoveSimulatedServices(); }

    // Installs a bench of one board of `type` holding `key = value` (and what its type always needs).
    bool Install(const char* type, const char* key, const QByteArray& value, QString& error)
    {
        // Returns false when either the loader or the installation refuses, with the reason in
        // `error`; callers need not know which stage said no. An empty value leaves "key = " in
        // the file, which tests an empty setting and not a missing one.
        QByteArray text = QByteArray("[b]\ntype = ") + type + "\n";
        const QByteArray t(type);
        // The required key is filled in only when it is not the one under test, so that the tested
        // value is the only one in the section. Without it a good value of another key would be
        // refused for the missing COM number. The other types get no "com", which lets a test
        // offer it to them as an unknown key.
        if (QByteArray(key) != "com" && (t == "serlib" || t == "uboot" || t == "mcu")) {
            text += "com = 7\n";
        }
        if (QByteArray(key) != "address" && t == "sle_board") {
            text += "address = 0a:1b:2c:3d:4e:5f\n";
        }
        text += QByteArray(key) + " = " + value + "\n";
        const QString path = dir.filePath(QStringLiteral("bench.ini"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        // Closing writes out the buffered text before the loader opens the same path; here the
        // file object lives on until the end of the function.
        file.close();
        platform::sim::Bench bench;
        if (!platform::sim::LoadBench(path, bench, error)) {
            return false;
        }
        const bool ok = platform::sim::InstallSimulatedServices(bench, error);
        // A bench that installs is removed at once, so each call starts with nothing installed and
        // a later refusal can be checked against an empty active bench.
        if (ok) {
            platform::sim::RemoveSimulatedServices();
        }
        return ok;
    }

    QTemporaryDir dir;
};

TEST_F(BenchKeys, EveryKeyOfEveryBoardTypeTakesAGoodValueAndRefusesAMalformedOne)
{
    for (const Row& row : Rows()) {
        // The trace adds the type and key to any failure below, since hundreds of cases share
        // these few assertions.
        SCOPED_TRACE(std::string(row.type) + " " + row.key);
        QString error;
        EXPECT_TRUE(Install(row.type, row.key, row.good, error)) << error.toStdString();
        for (const char* bad : row.bad) {
            SCOPED_TRACE(std::string("value \"") + bad + "\"");
            error.clear();
            EXPECT_FALSE(Install(row.type, row.key, bad, error));
            // The refusal has to read "[b]: " followed by the key, so a value turned down for some
            // other reason, such as a missing required key, does not pass.
            EXPECT_TRUE(error.contains(QStringLiteral("[b]: %1").arg(QLatin1String(row.key)))) << error.toStdString();
            EXPECT_TRUE(error.contains(QStringLiteral("bench.ini"))) << error.toStdString();
            EXPECT_EQ(platform::sim::ActiveBench(), nullptr);
        }
    }
}

TEST_F(BenchKeys, AKeyATypeDoesNotKnowIsRefused)
{
    for (const char* type : {"serlib", "uboot", "mcu", "usbdfu", "sle_dongle", "sle_board"}) {
        SCOPED_TRACE(type);
        QString error;
        EXPECT_FALSE(Install(type, "flash_sise", "0x1000", error));
        EXPECT_TRUE(error.contains(QLatin1String("unknown key \"flash_sise\""))) << error.toStdString();
    }
    // A key of one type is no key of another.
    QString error;
    EXPECT_FALSE(Install("sle_board", "com", "7", error));
    EXPECT_TRUE(error.contains(QLatin1String("unknown key \"com\""))) << error.toStdString();
}

TEST_F(BenchKeys, EveryNonTextKeyOfTheSpecIsInTheTable)
{
    // A key added to a board type without a row here would go untested.
    QSet<QString> tested;
    // Type and key are joined as "serlib/com", because the same key name may exist in several
    // types and each needs its own row. Repeated rows collapse in the set.
    for (const Row& row : Rows()) {
        tested.insert(QStringLiteral("%1/%2").arg(QLatin1String(row.type), QLatin1String(row.key)));
    }
    // Free-text keys have no malformed form to try, so they are listed here by name. A new text
    // key makes the test fail until it is added to this list, and a new key of any other kind
    // until it has a row in the table.
    const QSet<QString> untestedOnPurpose{QStringLiteral("type"), QStringLiteral("flash"), QStringLiteral("journal"),
                                          QStringLiteral("env"), QStringLiteral("image"), QStringLiteral("present_file"),
                                          QStringLiteral("partitions"), QStringLiteral("usb_modes"),
                                          QStringLiteral("jtag_targets"), QStringLiteral("serial"),
                                          QStringLiteral("product"), QStringLiteral("interface_name"),
                                          QStringLiteral("port"), QStringLiteral("path")};
    for (const platform::sim::BenchTypeSpec& spec : platform::sim::BenchTypeSpecs()) {
        // One spec can serve several types, so each pairing of type and key is looked up
        // separately.
        for (const QString& type : spec.types) {
            for (const platform::sim::BenchKeySpec& key : spec.keys) {
                if (key.kind == platform::sim::BenchValueKind::Text) {
                    EXPECT_TRUE(untestedOnPurpose.contains(key.key)) << type.toStdString() << "/" << key.key.toStdString();
                    continue;
                }
                EXPECT_TRUE(tested.contains(type + QLatin1Char('/') + key.key))
                    << type.toStdString() << "/" << key.key.toStdString();
            }
        }
    }
}

TEST(BenchNumbers, DecimalOrHexAndNothingElse)
{
    qint64 value = 0;
    EXPECT_TRUE(platform::sim::ParseBenchNumber(QStringLiteral("0x1F"), value));
    EXPECT_EQ(value, 31);
    // The largest signed 64-bit value still parses; one more, 0x8000000000000000 in the list
    // below, must be refused and not wrap to a negative number. A minus sign works with decimal
    // only, and a plus sign or a trailing blank is never accepted.
    EXPECT_TRUE(platform::sim::ParseBenchNumber(QStringLiteral("0X7fffffffffffffff"), value));
    EXPECT_EQ(value, 0x7fffffffffffffffLL);
    EXPECT_TRUE(platform::sim::ParseBenchNumber(QStringLiteral("-15"), value));
    EXPECT_EQ(value, -15);
    for (const char* bad : {"", "0x", "-0x5", "0x8000000000000000", "99999999999999999999", "1e3", "12 ", "+5"}) {
        EXPECT_FALSE(platform::sim::ParseBenchNumber(QString::fromLatin1(bad), value)) << bad;
    }
}

}  // namespace
