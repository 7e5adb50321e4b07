// Writes the small seed corpus of every fuzz target into <folder>/<target>/.
#include "data-tools/fwpkg_encoder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QString>

#include <cstdio>

namespace {

using fwfixtures::EncodePackage;
using fwfixtures::HexRecord;
using fwfixtures::RefEntry;

// Fills the image with its own size as the byte value, so Entry("app", 1, 100) carries 100 bytes
// of 0x64 and images of different sizes can be told apart.
RefEntry Entry(const QByteArray& name, uint32_t type, int size)
{
    RefEntry e;
    e.name = name;
    e.type = type;
    e.data = QByteArray(size, static_cast<char>(size));
    e.burnAddr = 0x1000;
    e.burnSize = 0x2000;
    return e;
}

QMap<QString, QByteArray> Packages()
{
    // An empty v1 package is a bare 12-byte header, and bytes 6 and 7 are its entry count.
    // Overwriting them claims 65535 entries with no table behind them. The CRC is left stale:
    // FixCrc would use the new count as its range and read far past the 12 bytes.
    QByteArray noPackage = EncodePackage(false, {});
    noPackage[6] = '\xFF';
    noPackage[7] = '\xFF';
    // In "v1" the table ends at 12 + 3 * 52 = 168, so the first image starts there and the second
    // at 168 + 40 + 16 = 224. "short" is 5 bytes, less than either header.
    return {
        {"v1", EncodePackage(false, {Entry("loader", 0, 40), Entry("app", 1, 100), Entry("nv", 16, 8)})},
        {"v2", EncodePackage(true, {Entry("factory", 28, 20), Entry("cfg", 29, 4)}, 0, "seed")},
        {"v2-three-loaders", EncodePackage(true, {Entry("a", 0, 1), Entry("b", 0, 1), Entry("c", 0, 1)})},
        {"empty", EncodePackage(false, {})},
        {"no-package", noPackage},
        {"short", QByteArray("12345")},
    };
}

QMap<QString, QByteArray> HexFiles()
{
    const QByteArray eof = ":00000001FF\r\n";
    // "segments" writes 16 bytes at 0x0800FFF0 and 16 at 0x08010000, so the data stays contiguous
    // across a change of the upper address. "gap" leaves 0x10 to 0xFF unwritten. "start-records"
    // mixes segment and start-address records with the data.
    return {
        {"segments", HexRecord(4, 0, QByteArray::fromHex("0800")) + HexRecord(0, 0xFFF0, QByteArray(16, 'a')) +
                         HexRecord(4, 0, QByteArray::fromHex("0801")) + HexRecord(0, 0, QByteArray(16, 'b')) + eof},
        {"gap", HexRecord(0, 0, QByteArray(16, 'c')) + HexRecord(0, 0x100, QByteArray(8, 'd')) + eof},
        {"start-records", HexRecord(2, 0, QByteArray(2, '\0')) + HexRecord(3, 0, QByteArray::fromHex("00001000")) +
                              HexRecord(5, 0, QByteArray::fromHex("08000121")) + HexRecord(0, 0x20, "xyz") + eof},
    };
}

// Starts from 0, takes the high bit first and applies no final inversion. For the single byte 0x01
// the set bit reaches the top after seven shifts, and the eighth leaves 0x1021.
uint16_t Crc16Xmodem(const QByteArray& bytes)
{
    uint16_t crc = 0;
    for (char c : bytes) {
        crc ^= static_cast<uint16_t>(static_cast<uint8_t>(c) << 8);
        for (int i = 0; i < 8; ++i) {
            crc = (crc & 0x8000) != 0 ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
        }
    }
    return crc;
}

// Low byte first: 0x0502 becomes 02 05. Anything above 16 bits is dropped without notice, so the
// lengths passed in must stay below 65536.
QByteArray Le16(int v)
{
    QByteArray b;
    b.append(static_cast<char>(v & 0xFF)).append(static_cast<char>((v >> 8) & 0xFF));
    return b;
}

QByteArray Le32(uint32_t v)
{
    return Le16(static_cast<int>(v & 0xFFFF)) + Le16(static_cast<int>(v >> 16));
}

// A command-id item (short form), inside a DIAG frame, inside a MUX frame with header byte and CRC.
QByteArray BoardReply(uint16_t commandId, const QByteArray& data)
{
    // The length byte keeps bit 7 set, which leaves seven bits for the size: 24 data bytes give
    // 0x98. Data must stay under 128 bytes, since 128 would write 0x80, the same as an empty item.
    QByteArray item;
    item.append(static_cast<char>(0x81)).append(static_cast<char>(data.size() | 0x80)).append(data).append(QByteArray(2, '\0'));
    const QByteArray inner = QByteArray(1, '\x25') + Le16(commandId) + item;
    // The MUX length counts the two CRC bytes but not the four bytes before the inner part. With 4
    // data bytes the item is 8, inner is 11, the length 13 and the frame 17 bytes. The CRC covers
    // inner only, header byte 0x25 included.
    return QByteArray::fromHex("af03") + Le16(inner.size() + 2) + inner + Le16(Crc16Xmodem(inner));
}

// A frame from the dongle: 0x1F, four bytes, group, code, the items, two bytes.
QByteArray DongleFrame(uint8_t group, uint8_t code, const QByteArray& items)
{
    // The length field counts the items alone, not the two closing zero bytes.
    return QByteArray::fromHex("1f00010000") + QByteArray(1, static_cast<char>(group)) +
           QByteArray(1, static_cast<char>(code)) + Le16(items.size()) + items + QByteArray(2, '\0');
}

// Wraps the MUX frame as a single item: type byte 6, a 16-bit length, then the frame. A 21-byte
// MUX frame makes 24 bytes of items and a 35-byte dongle frame.
QByteArray RemoteData(const QByteArray& mux)
{
    return DongleFrame(3, 7, QByteArray(1, '\6') + Le16(mux.size()) + mux);
}

// A fixed generator instead of a random source, so each run writes the same corpus. The sums wrap
// in unsigned arithmetic, and the byte is taken from bits 16 to 23 because the low bits of such a
// generator repeat quickly.
QByteArray Pattern(int size, int seed)
{
    QByteArray b(size, '\0');
    uint32_t x = static_cast<uint32_t>(seed) * 2654435761u + 1;
    for (int i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = static_cast<char>(x >> 16);
    }
    return b;
}

// The macro has to expand to a string literal, as it is joined to "/" at compile time. A file that
// can't be opened gives the same result as an empty one.
QByteArray SourceFile(const char* relative)
{
    QFile f(QStringLiteral(EMBERVOX_SOURCE_ROOT "/") + QLatin1String(relative));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Keys are "target/name", so one seed name can serve two targets, as the chip names do below. The
// target of each key goes to targetOf, which the caller needs for writing. Adding the same pair
// twice keeps only the later bytes.
QMap<QString, QByteArray> NewParserSeeds(QMap<QString, QString>& targetOf)
{
    QMap<QString, QByteArray> seeds;
    auto add = [&](const QString& target, const QString& name, const QByteArray& bytes) {
        seeds.insert(target + "/" + name, bytes);
        targetOf.insert(target + "/" + name, target);
    };
    // One item in the same layout as in RemoteData: type 7F, length 1, one zero byte.
    const QByteArray ok = QByteArray::fromHex("7f010000");
    const QByteArray otaStart = BoardReply(0x0502, Le16(1) + Le16(4) + Le32(0));
    const QByteArray fileInfo = BoardReply(0x0102, Le32(0));
    const QByteArray blocks = BoardReply(0x0306, Le32(2340) + Le32(2) + Le32(0) + Le32(128) + Le32(512) + Le32(128));
    const QByteArray done = BoardReply(0x0506, Le32(2340) + Le32(0) + Le32(0));
    add("muxdiag", "ota-start", otaStart);
    add("muxdiag", "block-request", blocks);
    // Built by hand because BoardReply can't express 300 bytes in its short length. The length 309
    // covers 25 06 03, the four item bytes ending in 2c 01 (300), the data and two closing bytes,
    // which are plain zeros and not a computed CRC.
    add("muxdiag", "long-item", QByteArray::fromHex("af03") + Le16(3 + 4 + 300 + 2) +
                                    QByteArray::fromHex("25060301") + QByteArray::fromHex("022c01") + Pattern(300, 1) +
                                    QByteArray(2, '\0'));
    // The second byte is 0x43 instead of 0x03, and 28 extra bytes stand between 0x25 and the
    // command id 02 05. The item after it is empty: 81 80.
    add("muxdiag", "ext-header", QByteArray::fromHex("af43") + Le16(1 + 28 + 4 + 2) + QByteArray(1, '\x25') +
                                     Pattern(28, 2) + QByteArray::fromHex("02058180") + QByteArray(2, '\0'));
    const QByteArray dongle = DongleFrame(1, 1, ok) + DongleFrame(1, 13, ok) +
                              DongleFrame(1, 12, QByteArray::fromHex("020100010306000a1b2c3d4e5f")) +
                              DongleFrame(2, 1, ok) + DongleFrame(2, 2, ok);
    // The first two bytes steer the target: 3f gives blocks of 0x3f + 1 = 64 bytes, and 00 leaves
    // the upgrade off.
    add("slereceive", "dongle", QByteArray::fromHex("3f00") + dongle);
    add("slereceive", "upgrade", QByteArray::fromHex("ff01") + RemoteData(otaStart) + RemoteData(fileInfo) +
                                     RemoteData(blocks) + RemoteData(done));
    // Blocks of 7 + 1 = 8 bytes cut the first 35-byte frame into five pieces, so the receiver has
    // to join frames across calls.
    add("slereceive", "upgrade-small-blocks", QByteArray::fromHex("0701") + RemoteData(otaStart) + RemoteData(blocks));
    for (int i = 0; i < 4; ++i) {
        add("dfudevice", QStringLiteral("pattern%1").arg(i), Pattern(300 + 700 * i, 10 + i));
        add("dfujoblist", QStringLiteral("pattern%1").arg(i), Pattern(100 + 200 * i, 20 + i));
    }
    add("dfudevice", "ones", QByteArray(1500, '\1'));
    add("dfujoblist", "ones", QByteArray(400, '\1'));
    const QByteArray list = SourceFile("configure/config_mcu/config/config.ini");
    // The parts of one input are joined by a line holding only @@: three parts for mcudescription,
    // two for mcuparam.
    for (const char* chip : {"EVM2001", "EVM4001", "EVM4005", "EVM7145Q"}) {
        const QByteArray description = SourceFile(QByteArray("configure/config_mcu/chip/") + chip + ".ini");
        add("mcudescription", chip, list + "\n@@\n" + description +
                                        "\n@@\n[protectAreaInfo]\nfirstProtectAreaStartAddr=0x8000\n");
        add("mcuparam", chip, description + "\n@@\n" + Pattern(64, 30));
    }
    // Mixes a numeric ID with a non-numeric one, puts a comment between elements and nests a
    // second STRUCT one level deeper.
    add("eraseareaxml", "areas", "<?xml version=\"1.0\"?><EraseConfig><STRUCT><AREA ID=\"1\" NAME=\"boot\"/>"
                                 "<!-- c --><AREA ID=\"x\" NAME=\"kernel\"/></STRUCT><a><STRUCT><B ID=\"3\"/>"
                                 "</STRUCT></a></EraseConfig>");
    add("eraseareaxml", "empty", "<EraseConfig/>");
    return seeds;
}

// Creates missing folders and replaces an older seed of the same name. A short write counts as
// failure, not just a failed open.
bool Write(const QString& root, const QString& target, const QString& name, const QByteArray& bytes)
{
    QDir().mkpath(root + "/" + target);
    QFile f(root + "/" + target + "/" + name);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <corpus folder>\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    // Each write is chained with &&, so after the first failure nothing more is written and the
    // exit code becomes 1.
    bool ok = true;
    const QMap<QString, QByteArray> packages = Packages();
    for (auto it = packages.cbegin(); it != packages.cend(); ++it) {
        ok = ok && Write(root, "burnbuffer", it.key(), it.value());
        ok = ok && Write(root, "loadburnfile", it.key(), it.value());
        ok = ok && Write(root, "sources", it.key(), it.value());
        // This target's inputs carry one byte in front of the package: 1 here, 0 in the "raw" seed
        // below.
        ok = ok && Write(root, "decrypted", it.key(), QByteArray(1, '\1') + it.value());
    }
    ok = ok && Write(root, "decrypted", "raw", QByteArray(1, '\0') + QByteArray(32, 'k') + QByteArray(48, 'c'));
    const QMap<QString, QByteArray> hex = HexFiles();
    for (auto it = hex.cbegin(); it != hex.cend(); ++it) {
        ok = ok && Write(root, "intelhex", it.key(), QByteArray(1, '\1') + it.value());
        ok = ok && Write(root, "hexsize", it.key(), it.value());
    }
    for (const char* name : {"a.bin", "../escape", "boot loader.bin", "dir/file"}) {
        // The seed's content is the name itself. The file is called by a hash, since "../escape"
        // or "dir/file" used as a file name would land outside the target's folder.
        ok = ok && Write(root, "entryname", QString::number(qHash(QByteArray(name))), name);
    }
    // Byte 24 holds 28, the size of this first part, and the value 5 lands at 28 + 44 = 72. The
    // "extension" seed puts the same 5 in front as the expected type, after four zero bytes of
    // image offset.
    QByteArray loader(28, '\0');
    loader[24] = 28;
    loader += QByteArray(44, '\0') + QByteArray(1, '\5') + QByteArray(3, '\0');
    ok = ok && Write(root, "producttype", "extension", QByteArray(4, '\0') + QByteArray(1, '\5') + loader);
    ok = ok && Write(root, "producttype", "plain", QByteArray(4, '\0') + QByteArray(1, 'B') + QByteArray(28, '\0'));
    ok = ok && Write(root, "burnlist", "list",
                     "<?xml version=\"1.0\"?><Burn><Image SelectFile=\"a.bin\" FileSize=\"0x100\" Start=\"0x8000\"/>"
                     "<Image Name=\"b\"/></Burn>");
    QMap<QString, QString> targetOf;
    const QMap<QString, QByteArray> seeds = NewParserSeeds(targetOf);
    for (auto it = seeds.cbegin(); it != seeds.cend(); ++it) {
        // An empty seed fails the run instead of being written. The key is cut after its first
        // slash: "muxdiag/ota-start" is stored as "ota-start" in the folder that targetOf gives.
        ok = ok && !it.value().isEmpty() &&
             Write(root, targetOf.value(it.key()), it.key().section(QLatin1Char('/'), 1), it.value());
    }
    return ok ? 0 : 1;
}
