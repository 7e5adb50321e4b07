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
    QByteArray noPackage = EncodePackage(false, {});
    noPackage[6] = '\xFF';
    noPackage[7] = '\xFF';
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
    return {
        {"segments", HexRecord(4, 0, QByteArray::fromHex("0800")) + HexRecord(0, 0xFFF0, QByteArray(16, 'a')) +
                         HexRecord(4, 0, QByteArray::fromHex("0801")) + HexRecord(0, 0, QByteArray(16, 'b')) + eof},
        {"gap", HexRecord(0, 0, QByteArray(16, 'c')) + HexRecord(0, 0x100, QByteArray(8, 'd')) + eof},
        {"start-records", HexRecord(2, 0, QByteArray(2, '\0')) + HexRecord(3, 0, QByteArray::fromHex("00001000")) +
                              HexRecord(5, 0, QByteArray::fromHex("08000121")) + HexRecord(0, 0x20, "xyz") + eof},
    };
}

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
    bool ok = true;
    const QMap<QString, QByteArray> packages = Packages();
    for (auto it = packages.cbegin(); it != packages.cend(); ++it) {
        ok = ok && Write(root, "burnbuffer", it.key(), it.value());
        ok = ok && Write(root, "loadburnfile", it.key(), it.value());
        ok = ok && Write(root, "sources", it.key(), it.value());
        ok = ok && Write(root, "decrypted", it.key(), QByteArray(1, '\1') + it.value());
    }
    ok = ok && Write(root, "decrypted", "raw", QByteArray(1, '\0') + QByteArray(32, 'k') + QByteArray(48, 'c'));
    const QMap<QString, QByteArray> hex = HexFiles();
    for (auto it = hex.cbegin(); it != hex.cend(); ++it) {
        ok = ok && Write(root, "intelhex", it.key(), QByteArray(1, '\1') + it.value());
        ok = ok && Write(root, "hexsize", it.key(), it.value());
    }
    for (const char* name : {"a.bin", "../escape", "boot loader.bin", "dir/file"}) {
        ok = ok && Write(root, "entryname", QString::number(qHash(QByteArray(name))), name);
    }
    QByteArray loader(28, '\0');
    loader[24] = 28;
    loader += QByteArray(44, '\0') + QByteArray(1, '\5') + QByteArray(3, '\0');
    ok = ok && Write(root, "producttype", "extension", QByteArray(4, '\0') + QByteArray(1, '\5') + loader);
    ok = ok && Write(root, "producttype", "plain", QByteArray(4, '\0') + QByteArray(1, 'B') + QByteArray(28, '\0'));
    ok = ok && Write(root, "burnlist", "list",
                     "<?xml version=\"1.0\"?><Burn><Image SelectFile=\"a.bin\" FileSize=\"0x100\" Start=\"0x8000\"/>"
                     "<Image Name=\"b\"/></Burn>");
    return ok ? 0 : 1;
}
