/*
 * Checks how encrypted firmware packages are found, unwrapped, decrypted and parsed, using RSA
 * keys and ciphertexts made with the openssl tool. The fixture gives each test a temporary
 * application folder, a token.ini naming the private key, and random key material that is both
 * wrapped into a key file and used to encrypt a package. A load then has to find the key file
 * beside the package, unwrap it through the token and keep the decrypted bytes in memory. Key
 * file, package and token settings must be in place before the load, and the held memory is
 * released by the test with std::free.
 */
#include "foundation/encryptedpkg.h"
#include "foundation/fwpkg_reader.h"
#include "foundation/fwpkg_writer.h"
#include "foundation/stringclass.h"
#include "platform/keyunwrap.h"

#include "common/test_support.h"
#include "data-tools/fwpkg_fixtures.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace fwfixtures;

namespace {

// RSA keys are made with openssl once per test process, readable by the owner only.
QString StationKey(const QString& name)
{
    // Static, so the keys outlast single tests and go away with the folder when the process ends.
    // Tests share these files: one that changes their permissions has to put them back.
    static QTemporaryDir keys;
    const QString path = keys.filePath(name + ".pem");
    if (!QFileInfo::exists(path)) {
        const ToolResult r = RunTool("openssl", {"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048",
                                                 "-out", path});
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        // The loader refuses a private key that group or others can access, so the permissions
        // must not depend on the umask.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    }
    return path;
}

// qInstallMessageHandler takes a plain function pointer, which cannot carry state, so the
// collected texts live in a global. A test clears it before installing the handler.
QStringList g_messages;
void CollectMessage(QtMsgType, const QMessageLogContext&, const QString& text)
{
    g_messages.append(text);
}

// Holds the outputs of one load. Assigning a fresh LoadResult only drops memory.data; if a load
// left memory there, free it first or it leaks.
struct LoadResult {
    QVector<BinFileInfo> images;
    QString packageName;
    bool useMemoryImage = false;
    MemoryImage memory;
};

class EncryptedPkgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pkgs = app.path() + "/pkgs";
        scratch = app.path() + "/scratch";
        QDir().mkpath(pkgs);
        QDir().mkpath(scratch);
        material = RandomBytes(kKeyMaterialSize, 2024);
        WriteToken(StationKey("station"));
    }
    void TearDown() override
    {
        // std::free accepts null, so tests whose load kept nothing need no special care. A test
        // that frees the memory itself must reset result before it ends, or this would free it
        // twice.
        if (ownsMemory) {
            std::free(result.memory.data);
        }
    }

    // Without a padding argument the PADDING entry is left alone, not removed. To get back to the
    // default, token.ini has to be deleted first.
    void WriteToken(const QString& key, const QString& padding = QString())
    {
        QSettings ini(app.configureDir() + "/token.ini", QSettings::IniFormat);
        ini.setValue("TOKEN/KEY", key);
        if (!padding.isEmpty()) {
            ini.setValue("TOKEN/PADDING", padding);
        }
        ini.sync();
    }

    // Wraps the key material with the public half of `key`, as production would.
    QString WrapKey(const QString& keyFileName, const QString& key, bool oaep = false)
    {
        WriteBytes(scratch + "/material.bin", material);
        // pkeyutl -encrypt uses only the public part of the private key file. With a 2048-bit key
        // the output is one block of 256 bytes, the length the loader takes from a key file.
        QStringList args{"pkeyutl", "-encrypt", "-inkey", key, "-in", scratch + "/material.bin",
                         "-out", pkgs + "/" + keyFileName};
        // Without this option pkeyutl pads with PKCS#1 v1.5, which is also what the loader expects
        // when token.ini has no PADDING.
        if (oaep) {
            args << "-pkeyopt" << "rsa_padding_mode:oaep";
        }
        EXPECT_EQ(RunTool("openssl", args).exitCode, 0);
        return pkgs + "/" + keyFileName;
    }

    // The first 16 bytes of the material are the AES key and the next 16 the IV. Since -K passes
    // the key directly, openssl writes no salt header and the output is ciphertext only. Its
    // padding adds 1 to 16 bytes, so the file is always longer than plain.
    QString Encrypt(const QByteArray& plain, const QString& name)
    {
        WriteBytes(scratch + "/plain.bin", plain);
        const QString out = pkgs + "/" + name;
        const ToolResult r = RunTool("openssl", {"enc", "-aes-128-cbc", "-K", material.left(16).toHex(), "-iv",
                                                 material.mid(16, 16).toHex(), "-in", scratch + "/plain.bin",
                                                 "-out", out});
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        return out;
    }

    // A package from our own writer: a loader and two plain images.
    QByteArray PlainPackage()
    {
        BinFileMap table;
        for (int i = 0; i < 3; ++i) {
            const QString path = scratch + QStringLiteral("/img%1.bin").arg(i);
            // The images are 500, 1611 and 2722 bytes long, so a mixed-up offset or size shows.
            // They are kept in images for comparison with what the loader holds in memory.
            images.append(RandomBytes(500 + 1111 * i, 7 + static_cast<quint32>(i)));
            WriteBytes(path, images.last());
            // The first entry gets type 0, which makes it the loader; the other two get type 1.
            table.insert(i, PlainImage(path, images.last().size(), i == 0 ? 0 : 1));
            table[i].burnAddr = QStringLiteral("0x%1").arg(0x10000 * (i + 1), 0, 16);  // apart in flash
        }
        const QString source = scratch + "/source.fwpkg";
        WriteBytes(source, EncodePackage(true, {}));
        EXPECT_TRUE(CreateFwpkg(table, scratch + "/plain.fwpkg", source));
        return ReadBytes(scratch + "/plain.fwpkg");
    }

    // Drops the reason text. Tests that check why a file was refused call LoadBurnFileWithReason
    // themselves.
    void Load(const QString& path)
    {
        LoadBurnFile(path, result.images, result.packageName, result.useMemoryImage, result.memory);
    }

    testsupport::TempAppDir app;
    WarningCapture warnings;
    QString pkgs;
    QString scratch;
    QByteArray material;
    QVector<QByteArray> images;
    LoadResult result;
    // Set to false when memory.data may point at something that did not come from malloc, such as
    // the stack variable in FailuresAreRefusedWithTheirReason.
    bool ownsMemory = true;
};

// A test double that records what the package reader hands to the token.
class RecordingUnwrap : public platform::IKeyUnwrapService {
public:
    bool Unwrap(const uint8_t* block, size_t length, platform::SecureBytes& keyMaterial) override
    {
        // Makes a deep copy, so the block can still be compared after the load has returned.
        seen = QByteArray(reinterpret_cast<const char*>(block), static_cast<int>(length));
        // A null answer means refusal. An answer of the wrong length still counts as success here,
        // so the length check is left to the caller.
        if (!answer.isNull()) {
            keyMaterial.resize(static_cast<size_t>(answer.size()));
            std::memcpy(keyMaterial.data(), answer.constData(), static_cast<size_t>(answer.size()));
        }
        return !answer.isNull();
    }
    QByteArray seen;
    QByteArray answer;
};

}  // namespace

TEST_F(EncryptedPkgTest, DecryptsIntoMemoryAndParsesLikeThePlainPackage)
{
    const QByteArray plain = PlainPackage();
    WrapKey("station.produce.ciphertext", StationKey("station"));
    const QString enc = Encrypt(plain, "release.fwpkg");
    Load(enc);

    QVector<BinFileInfo> expected;
    QString name;
    // The plain bytes are parsed under the path of the encrypted file, so the expected list comes
    // from the ordinary reader and differs from the loaded one only if decryption changed
    // something.
    CheckFwpkgV2(plain, static_cast<quint64>(plain.size()), enc, expected, name);
    ASSERT_EQ(result.images.size(), 3);
    for (int i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(result.images[i].filePath, enc);
        EXPECT_EQ(result.images[i].fileName, expected[i].fileName);
        EXPECT_EQ(result.images[i].fileIndex, expected[i].fileIndex);
        EXPECT_EQ(result.images[i].fileSize, expected[i].fileSize);
        EXPECT_EQ(result.images[i].fileType, expected[i].fileType);
    }
    EXPECT_EQ(result.images[0].fileType, 0);
    EXPECT_EQ(result.packageName, QStringLiteral("new"));
    EXPECT_TRUE(result.useMemoryImage);
    ASSERT_NE(result.memory.data, nullptr);
    // The held length is the size of the encrypted file plus one, not the size of the plain
    // package. The padding makes the ciphertext longer than the plain bytes, so the comparison
    // below stays inside the buffer.
    EXPECT_EQ(result.memory.length, QFileInfo(enc).size() + 1);
    EXPECT_EQ(std::memcmp(result.memory.data, plain.constData(), static_cast<size_t>(plain.size())), 0);
    // Each image can be sent from memory, within the held length.
    for (const BinFileInfo& r : result.images) {
        // The file index is the image's byte offset in the package, which is also its offset in
        // the held memory.
        const qint64 at = r.GetFileIndex();
        ASSERT_LE(at + r.GetFileSize(), result.memory.length);
        const QByteArray sent(reinterpret_cast<const char*>(result.memory.data) + at,
                              static_cast<int>(r.GetFileSize()));
        EXPECT_TRUE(images.contains(sent));
    }

    // Re-reading the held bytes gives the same list.
    QVector<BinFileInfo> again;
    QString againName;
    ParseBurnBuffer(enc, again, againName, result.memory);
    ASSERT_EQ(again.size(), 3);
    EXPECT_EQ(again[2].fileIndex, result.images[2].fileIndex);
    EXPECT_TRUE(warnings.Texts().isEmpty());
}

TEST_F(EncryptedPkgTest, OaepPaddingWhenConfigured)
{
    const QByteArray plain = PlainPackage();
    WrapKey("k.produce.ciphertext", StationKey("station"), true);
    const QString enc = Encrypt(plain, "release.fwpkg");
    // Adds PADDING to the settings from SetUp. It must match the way the key file was wrapped
    // above, or unwrapping would not give the material back.
    WriteToken(StationKey("station"), "oaep");
    Load(enc);
    EXPECT_TRUE(result.useMemoryImage);
    EXPECT_EQ(result.images.size(), 3);
}

// Once a key file marks a file as encrypted, every way decryption can fail refuses the file with its
// reason (shown as a warning too), never letting the ciphertext through as a plain image. The held
// image is emptied only once decryption was attempted. Without a key file, a file named as a package
// that is none is refused as well.
TEST_F(EncryptedPkgTest, FailuresAreRefusedWithTheirReason)
{
    const QByteArray plain = PlainPackage();
    enum Setup { WrongKey, ShortKeyFile, TruncatedCipher, EncryptedNonPackage, NoKeyFile, PlainBesideKey,
                 KeyReadableByOthers, NoTokenSettings, UnknownPadding, OaepWrappedPkcs1Configured };
    // Newer OpenSSL answers a wrong PKCS#1 block with random bytes instead of an error, so for a wrong
    // key only the end result is certain.
    enum Held { Untouched, Emptied, Either };
    const struct {
        const char* name;
        Setup setup;
        Held held;
        const char* reason;
    } cases[] = {
        {"wrong RSA key", WrongKey, Either, ""},
        {"key file of 255 bytes", ShortKeyFile, Untouched, "the key file is shorter than 256 bytes"},
        {"truncated ciphertext", TruncatedCipher, Emptied, "it does not decrypt with this key"},
        {"encrypted bytes that are no package", EncryptedNonPackage, Emptied, "the decrypted bytes are no firmware package"},
        {"no key file", NoKeyFile, Untouched, "release.fwpkg is not a valid firmware package."},
        {"plain file beside a key file", PlainBesideKey, Emptied, "it does not decrypt with this key"},
        {"private key readable by others", KeyReadableByOthers, Untouched, "not be accessible by group or others"},
        {"no token settings", NoTokenSettings, Untouched, "no KEY in [TOKEN] of token.ini"},
        {"unknown padding", UnknownPadding, Untouched, "PADDING must be pkcs1 or oaep"},
        {"OAEP-wrapped key, PKCS#1 configured", OaepWrappedPkcs1Configured, Either, ""},
    };
    ownsMemory = false;  // nothing below keeps memory: every case fails before or at decryption
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // FindKeyFile looks at the folder of the package, so a key file left by the previous case
        // would turn NoKeyFile into an encrypted case.
        QDir(pkgs).removeRecursively();
        QDir().mkpath(pkgs);
        // Deleted, not just rewritten: the PADDING set by UnknownPadding would otherwise still
        // apply to the OAEP case after it.
        QFile::remove(app.configureDir() + "/token.ini");
        WriteToken(StationKey("station"));
        QString enc = Encrypt(plain, "release.fwpkg");
        if (c.setup != NoKeyFile) {
            WrapKey("station.produce.ciphertext", StationKey("station"), c.setup == OaepWrappedPkcs1Configured);
        }
        QString readableKey;
        switch (c.setup) {
        case WrongKey: WriteToken(StationKey("other")); break;
        case ShortKeyFile: {
            const QByteArray k = ReadBytes(pkgs + "/station.produce.ciphertext");
            // One byte short of the 256-byte block, so the file is refused before the token is
            // asked.
            WriteBytes(pkgs + "/station.produce.ciphertext", k.left(255));
            break;
        }
        case TruncatedCipher: {
            const QByteArray e = ReadBytes(enc);
            // Five bytes less leave a length that is no multiple of 16, which AES-CBC cannot
            // finish.
            WriteBytes(enc, e.left(e.size() - 5));
            break;
        }
        // Correctly encrypted, so the key and the padding are right and only the look at the
        // decrypted bytes can refuse it.
        case EncryptedNonPackage: enc = Encrypt(RandomBytes(4000, 3), "release.fwpkg"); break;
        // The name is not that of a package: the key file beside it is enough to choose
        // decryption. As 1000 is no multiple of 16, decryption is sure to fail instead of now and
        // then ending in valid padding.
        case PlainBesideKey: enc = pkgs + "/plain.bin"; WriteBytes(enc, RandomBytes(1000, 4)); break;
        case KeyReadableByOthers:
            // Works on a copy, so the shared station key keeps its permissions. QFile::copy does
            // not overwrite, hence the remove before it.
            readableKey = scratch + "/readable.pem";
            QFile::remove(readableKey);
            QFile::copy(StationKey("station"), readableKey);
            QFile::setPermissions(readableKey, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
            WriteToken(readableKey);
            break;
        case NoTokenSettings: QFile::remove(app.configureDir() + "/token.ini"); break;
        case UnknownPadding: WriteToken(StationKey("station"), "raw"); break;
        default: break;
        }

        // A capture for this case alone, so the check below sees one warning and not those of
        // earlier cases.
        WarningCapture local;
        uint8_t sentinel = 0x5A;
        result = LoadResult();
        result.memory.length = 1;
        // A known address in place of a held image: afterwards it shows whether the loader left
        // the old image alone or emptied it.
        result.memory.data = &sentinel;
        const QString reason =
            LoadBurnFileWithReason(enc, result.images, result.packageName, result.useMemoryImage, result.memory);
        EXPECT_TRUE(result.images.isEmpty());
        EXPECT_FALSE(result.useMemoryImage);
        if (c.setup != NoKeyFile) {
            EXPECT_TRUE(reason.startsWith(QFileInfo(enc).fileName() +
                                          " cannot be decrypted with the key file station.produce.ciphertext: "))
                << reason.toStdString();
        }
        EXPECT_TRUE(reason.contains(QString::fromLatin1(c.reason))) << reason.toStdString();
        // Exactly one warning is shown, with the same text as the returned reason.
        EXPECT_EQ(local.Texts(), QStringList{reason});
        if (c.held == Untouched) {
            EXPECT_EQ(result.memory.data, &sentinel);
            EXPECT_EQ(result.memory.length, 1u);
        } else if (c.held == Emptied) {
            EXPECT_EQ(result.memory.data, nullptr);
            EXPECT_EQ(result.memory.length, 0u);
        }
        // Drops the address of sentinel, which ends with this pass of the loop.
        result.memory = MemoryImage();
    }
}

// A decrypted package is checked like any other: a damaged table is refused with the check's text,
// while the decrypted bytes stay held for the caller to release.
TEST_F(EncryptedPkgTest, ADecryptedPackageThatFailsItsChecksIsRefused)
{
    QByteArray damaged = PlainPackage();
    // One bit is flipped before encryption, so decryption succeeds and only the package check can
    // notice it.
    damaged[8] = static_cast<char>(damaged[8] ^ 0x01);  // totalSize is covered by the CRC
    WrapKey("k.produce.ciphertext", StationKey("station"));
    const QString enc = Encrypt(damaged, "release.fwpkg");
    const QString reason =
        LoadBurnFileWithReason(enc, result.images, result.packageName, result.useMemoryImage, result.memory);
    EXPECT_EQ(reason, g_stringClass->crcError);
    EXPECT_TRUE(result.images.isEmpty());
    // The flag stays set although no image was accepted, because the bytes are held; TearDown
    // frees them.
    EXPECT_TRUE(result.useMemoryImage);
    EXPECT_NE(result.memory.data, nullptr);
    EXPECT_EQ(warnings.Texts(), QStringList{g_stringClass->crcError});
}

// An encrypted private key is opened with the passphrase file only; without one it is never prompted for.
TEST_F(EncryptedPkgTest, PassphraseProtectedKey)
{
    const QByteArray plain = PlainPackage();
    WrapKey("k.produce.ciphertext", StationKey("station"));
    const QString enc = Encrypt(plain, "release.fwpkg");
    const QString lockedKey = scratch + "/locked.pem";
    // Only the private key file is protected by a passphrase. The key pair stays the same, so the
    // key file wrapped above still fits.
    ASSERT_EQ(RunTool("openssl", {"pkey", "-in", StationKey("station"), "-aes256", "-passout", "pass:open sesame",
                                  "-out", lockedKey})
                  .exitCode,
              0);
    QFile::setPermissions(lockedKey, QFile::ReadOwner | QFile::WriteOwner);
    WriteToken(lockedKey);
    const QString reason =
        LoadBurnFileWithReason(enc, result.images, result.packageName, result.useMemoryImage, result.memory);
    EXPECT_TRUE(reason.contains("cannot read the RSA private key")) << reason.toStdString();
    EXPECT_TRUE(result.images.isEmpty());

    const QString passphrase = scratch + "/passphrase";
    // The line break is not part of the passphrase given to openssl, so the load below succeeds
    // only if it is left out when the file is read.
    WriteBytes(passphrase, "open sesame\n");
    QFile::setPermissions(passphrase, QFile::ReadOwner | QFile::WriteOwner);
    // The temporary QSettings writes its change when it is destroyed at the end of this statement,
    // before the next load. The KEY entry stays as it was.
    QSettings(app.configureDir() + "/token.ini", QSettings::IniFormat).setValue("TOKEN/PASSPHRASE_FILE", passphrase);
    result = LoadResult();
    Load(enc);
    EXPECT_TRUE(result.useMemoryImage);
    EXPECT_EQ(result.images.size(), 3);
}

TEST_F(EncryptedPkgTest, KeyFileNames)
{
    // The name must contain .produce.ciphertext with its leading dot and in lower case. Text
    // before or after it is allowed, and nothing needs to come before it.
    const struct {
        const char* name;
        bool found;
    } cases[] = {
        {"k.produce.ciphertext", true},
        {"a.b.produce.ciphertext.bin", true},
        {".produce.ciphertext", true},
        {"produce.ciphertext", false},
        {"k.PRODUCE.CIPHERTEXT", false},
        {"kproduce.ciphertext", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(pkgs).removeRecursively();
        QDir().mkpath(pkgs);
        WriteBytes(pkgs + "/" + c.name, QByteArray(256, 'k'));
        EXPECT_EQ(FindKeyFile(pkgs + "/release.fwpkg"), c.found ? pkgs + "/" + c.name : QString());
    }
    // Links are left out; of several key files the first by name is taken.
    QDir(pkgs).removeRecursively();
    QDir().mkpath(pkgs);
    WriteBytes(scratch + "/real.produce.ciphertext", QByteArray(256, 'k'));
    // The link has a matching name and leads to a full-sized file, so being a link is all that
    // rules it out. It also sorts first by name and must still be passed over below.
    QFile::link(scratch + "/real.produce.ciphertext", pkgs + "/a.produce.ciphertext");
    EXPECT_TRUE(FindKeyFile(pkgs + "/release.fwpkg").isEmpty());
    // Written before b, so the order of creation would give c and only the order by name gives b.
    // One byte is enough here, as the length is checked only when the key file is used.
    WriteBytes(pkgs + "/c.produce.ciphertext", "c");
    WriteBytes(pkgs + "/b.produce.ciphertext", "b");
    EXPECT_EQ(FindKeyFile(pkgs + "/release.fwpkg"), pkgs + "/b.produce.ciphertext");
}

TEST_F(EncryptedPkgTest, LongKeyFileIsUsedThroughItsFirstBlock)
{
    const QByteArray plain = PlainPackage();
    const QString key = WrapKey("k.produce.ciphertext", StationKey("station"));
    // 256 + 44 bytes make a key file of 300. The private key works on one block of 256 bytes, so
    // the load succeeds only if the rest is cut off.
    WriteBytes(key, ReadBytes(key) + RandomBytes(44, 5));
    Load(Encrypt(plain, "release.fwpkg"));
    EXPECT_TRUE(result.useMemoryImage);
    EXPECT_EQ(result.images.size(), 3);
}

// The token receives the key file's first block least significant byte first; material shorter than an
// AES key and IV, or a refusal, stops the encrypted path before anything is decrypted.
TEST_F(EncryptedPkgTest, WhatTheTokenSees)
{
    const QByteArray plain = PlainPackage();
    const QString enc = Encrypt(plain, "release.fwpkg");
    // No real wrapped key is needed, since the recording token answers with whatever the test
    // sets. The 300 bytes also show that only the first 256 are passed on.
    const QByteArray keyFile = RandomBytes(300, 6);
    WriteBytes(pkgs + "/k.produce.ciphertext", keyFile);
    RecordingUnwrap token;
    platform::SetKeyUnwrap(&token);
    // Takes the recording token out again even if the test returns early. Declared after token, it
    // is destroyed first, so the service pointer never refers to a dead object.
    struct Restore {
        ~Restore() { platform::SetKeyUnwrap(nullptr); }
    } restore;

    token.answer = material;
    Load(enc);
    QByteArray reversed = keyFile.left(256);
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(token.seen, reversed);
    EXPECT_TRUE(result.useMemoryImage);
    // Freed here because the loop below replaces result and would lose the pointer. The refused
    // loads leave it null, so TearDown has nothing to free twice.
    std::free(result.memory.data);

    const struct {
        QByteArray answer;
        const char* reason;
    } refusals[] = {
        {material.left(31), "the unwrapped key is shorter than 32 bytes"},
        {QByteArray(), "the key cannot be unwrapped: the token refused the key"},
    };
    for (const auto& r : refusals) {
        result = LoadResult();
        token.answer = r.answer;
        const QString reason =
            LoadBurnFileWithReason(enc, result.images, result.packageName, result.useMemoryImage, result.memory);
        EXPECT_TRUE(reason.contains(r.reason)) << reason.toStdString();
        EXPECT_TRUE(result.images.isEmpty());
        EXPECT_EQ(result.memory.data, nullptr);
    }
}

TEST_F(EncryptedPkgTest, SecretsNeverReachTheOutput)
{
    const QByteArray plain = PlainPackage();
    const QString key = WrapKey("k.produce.ciphertext", StationKey("station"));
    const QString enc = Encrypt(plain, "release.fwpkg");

    g_messages.clear();
    // From here on Qt messages go to g_messages until the previous handler is put back, which is
    // done only after all loads have run.
    const QtMessageHandler previous = qInstallMessageHandler(CollectMessage);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Load(enc);
    std::free(result.memory.data);
    // After one load that succeeds come the failing ones, as error texts are where key data could
    // slip in: here a key that does not fit and one that does not exist.
    for (const QString& token : {StationKey("other"), QString("/missing/key.pem")}) {
        result = LoadResult();
        WriteToken(token);
        Load(enc);
    }
    // Group access makes the loader refuse the shared station key. It must be taken back after the
    // load, or every later test in this process that uses this key would fail.
    QFile::setPermissions(StationKey("station"), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    WriteToken(StationKey("station"));
    result = LoadResult();
    Load(enc);
    QFile::setPermissions(StationKey("station"), QFile::ReadOwner | QFile::WriteOwner);
    // Joins all the places where text can end up: standard output, standard error, Qt messages and
    // the captured warnings.
    const QByteArray out = QByteArray::fromStdString(testing::internal::GetCapturedStdout()) +
                           QByteArray::fromStdString(testing::internal::GetCapturedStderr()) +
                           g_messages.join('\n').toUtf8() + warnings.Texts().join('\n').toUtf8();
    qInstallMessageHandler(previous);

    EXPECT_FALSE(g_messages.isEmpty());  // the failures were reported ...
    for (const QByteArray& secret : {material.left(16), material.mid(16, 16)}) {
        // ... but neither the AES key nor the IV, in any spelling.
        EXPECT_FALSE(out.contains(secret));
        EXPECT_FALSE(out.contains(secret.toHex()));
        EXPECT_FALSE(out.contains(secret.toHex().toUpper()));
        EXPECT_FALSE(out.contains(secret.toBase64()));
    }
    // These 40 characters lie past the PEM header and within one line of the key body, so no line
    // break can hide a match.
    const QByteArray pem = ReadBytes(StationKey("station"));
    EXPECT_FALSE(out.contains(pem.mid(100, 40)));
}

TEST(AesDecrypt, MatchesOpensslAndChecksTheFinalBlock)
{
    QTemporaryDir dir;
    platform::SecureBytes material(kKeyMaterialSize);
    const QByteArray raw = RandomBytes(kKeyMaterialSize, 77);
    std::memcpy(material.data(), raw.constData(), kKeyMaterialSize);
    const QByteArray plain = RandomBytes(100, 78);
    WriteBytes(dir.filePath("p"), plain);
    ASSERT_EQ(RunTool("openssl", {"enc", "-aes-128-cbc", "-K", raw.left(16).toHex(), "-iv", raw.mid(16).toHex(),
                                  "-in", dir.filePath("p"), "-out", dir.filePath("c")})
                  .exitCode,
              0);
    const QByteArray cipher = ReadBytes(dir.filePath("c"));
    // 100 bytes are filled up with 12 bytes of padding to 112, which is 7 blocks of 16.
    ASSERT_EQ(cipher.size(), 112);
    const auto* in = reinterpret_cast<const uint8_t*>(cipher.constData());

    // The output buffer has room for one AES block more than the ciphertext.
    std::vector<uint8_t> out(static_cast<size_t>(cipher.size() + kAesBlockSize));
    qint64 plainLength = 0;
    ASSERT_EQ(AesDecrypt(material, in, cipher.size(), out.data(), &plainLength), 0);
    EXPECT_EQ(plainLength, 100);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(out.data()), 100), plain);

    // An empty input is refused, and so is the next one, whose 111 bytes are no whole number of
    // blocks.
    EXPECT_EQ(AesDecrypt(material, in, 0, out.data()), -1);
    EXPECT_EQ(AesDecrypt(material, in, 111, out.data()), -1);
    EXPECT_EQ(AesDecrypt(material, in, 96, out.data()), -1);  // the last whole block is missing: bad padding
    // 16 bytes would be enough for the AES key but leave no IV.
    platform::SecureBytes shortMaterial(16);
    EXPECT_EQ(AesDecrypt(shortMaterial, in, cipher.size(), out.data()), -1);
}
