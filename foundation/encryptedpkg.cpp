/*
 * Loads a firmware package encrypted with AES-128 in CBC mode, using a wrapped key stored in a
 * file beside it. The way through is fixed: find the key file, read and reverse the wrapped block,
 * have the platform unwrap it, decrypt the whole package in memory, then run the package check on
 * the result. The decrypted bytes are not written to disk; on success their buffer passes to the
 * caller's MemoryImage, and if they are no package it is wiped and freed. A missing key file is an
 * outcome of its own, while the other failures become a refusal text. A Decrypted outcome can
 * still carry a refusal from the package check, so callers must look at both.
 */
#include "foundation/encryptedpkg.h"

#include "foundation/fwpkg_format.h"
#include "foundation/fwpkg_reader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

const QString kKeyFileSuffixMark = QStringLiteral("produce.ciphertext");
// The whole-file reader counts a terminating zero, so the held length is one more than the file.
constexpr qint64 kHeldExtraByte = 1;
// Large enough for the decrypted package, its held extra byte and OpenSSL's block of slack.
constexpr qint64 kMaxEncryptedLength = INT_MAX - kHeldExtraByte - kAesBlockSize;

// Lets unique_ptr free the context on every way out of AesDecrypt, the early returns included.
struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// For buffers from calloc only. The size must be the full allocated size, since the wipe covers
// just that much, and the wipe has to come before the free.
void ReleaseHeld(uint8_t* data, qint64 size)
{
    platform::SecureWipe(data, static_cast<size_t>(size));
    std::free(data);
}

// Reads the first 256 bytes of the key file; a shorter file cannot give a key.
bool ReadWrappedKey(const QString& keyPath, platform::SecureBytes& block, QString& failure)
{
    QFile key(keyPath);
    if (!key.open(QIODevice::ReadOnly)) {
        failure = QStringLiteral("the key file cannot be opened (%1)").arg(key.errorString());
        return false;
    }
    // A longer file is accepted, and what follows the wrapped block is ignored.
    if (key.size() < kWrappedKeySize) {
        failure = QStringLiteral("the key file is shorter than %1 bytes").arg(kWrappedKeySize);
        return false;
    }
    block.resize(kWrappedKeySize);
    // A short read empties the block again, so a partly filled one never reaches the unwrapping.
    if (key.read(reinterpret_cast<char*>(block.data()), kWrappedKeySize) != kWrappedKeySize) {
        block.clear();
        failure = QStringLiteral("the key file cannot be read");
        return false;
    }
    return true;
}

// Failed means the file could not be read or held, and the caller's memory image is untouched.
// NotPackage means the bytes were read but gave no package, and the image is emptied. Parsed says
// only that a package was recognised, not that it passed its check.
enum class Decryption { Parsed, NotPackage, Failed };

// Decrypts the file into `memoryImage` and parses the package there. `failure` says why when the
// result is not Parsed; with Parsed it holds the package check's refusal, if any.
Decryption DecryptAndParse(const platform::SecureBytes& keyMaterial, const QString& path,
                           QVector<BinFileInfo>& images, QString& packageName, MemoryImage& memoryImage,
                           QString& failure)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        failure = QStringLiteral("the file cannot be opened (%1)").arg(file.errorString());
        return Decryption::Failed;
    }
    const qint64 length = file.size();
    // The upper limit keeps the held length and the allocation within int, which the casts for
    // OpenSSL and QByteArray below rely on.
    if (length <= 0 || length > kMaxEncryptedLength) {
        failure = QStringLiteral("the file is empty or too large to decrypt in memory");
        return Decryption::Failed;
    }
    const QByteArray encrypted = file.read(length);
    if (encrypted.size() != length) {
        failure = QStringLiteral("the file cannot be read");
        return Decryption::Failed;
    }
    // A file of 4096 bytes is held as 4097 and allocated as 4113, with AES blocks of 16 bytes.
    const qint64 heldLength = length + kHeldExtraByte;
    const qint64 allocated = heldLength + kAesBlockSize;
    // The zero fill matters: it supplies the terminating zero and clears the stretch behind the
    // plaintext, which is shorter than the file once the padding is gone.
    auto* data = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(allocated), 1));
    if (data == nullptr) {
        failure = QStringLiteral("no memory to decrypt it");
        return Decryption::Failed;
    }
    qint64 plainLength = 0;
    const bool decrypted = AesDecrypt(keyMaterial, reinterpret_cast<const uint8_t*>(encrypted.constData()),
                                      length, data, &plainLength) == 0;
    // Decrypting without an error does not prove the key right, because a wrong key now and then
    // leaves bytes that look like valid padding. The package header is the second test.
    const fwpkg::Version version =
        decrypted ? fwpkg::DetectVersion(data, static_cast<size_t>(plainLength)) : fwpkg::Version::None;
    if (version == fwpkg::Version::None) {
        ReleaseHeld(data, allocated);
        memoryImage.length = 0;
        memoryImage.data = nullptr;
        failure = decrypted ? QStringLiteral("the decrypted bytes are no firmware package")
                            : QStringLiteral("it does not decrypt with this key (wrong key, or not encrypted)");
        return Decryption::NotPackage;
    }
    // This is the encrypted length plus one, not the plaintext length; the bytes past the
    // plaintext are zeros.
    memoryImage.length = static_cast<uint32_t>(heldLength);
    memoryImage.data = data;
    // Wraps the buffer without copying it, so the buffer must stay allocated while this array is
    // in use.
    const QByteArray held = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<int>(heldLength));
    failure = CheckFwpkgWithReason(held, static_cast<quint64>(heldLength), path, images, packageName);
    return Decryption::Parsed;
}

QString Refusal(const QString& path, const QString& keyPath, const QString& failure)
{
    return QStringLiteral("%1 cannot be decrypted with the key file %2: %3.")
        .arg(QFileInfo(path).fileName(), QFileInfo(keyPath).fileName(), failure);
}

}  // namespace

QString FindKeyFile(const QString& packagePath)
{
    // Sorted by name, so that with several matching files the same one is chosen each time. Hidden
    // files take part, symbolic links do not.
    const QDir folder = QFileInfo(packagePath).absoluteDir();
    const QFileInfoList entries =
        folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& entry : entries) {
        // The complete suffix is everything after the first dot: "app.produce.ciphertext" matches,
        // while a file named just "produce.ciphertext" has the suffix "ciphertext" and does not.
        if (entry.completeSuffix().contains(kKeyFileSuffixMark, Qt::CaseSensitive)) {
            return entry.absoluteFilePath();
        }
    }
    return {};
}

bool TokenUnwrapKey(const uint8_t* block, size_t length, platform::SecureBytes& keyMaterial)
{
    return platform::KeyUnwrap().Unwrap(block, length, keyMaterial);
}

int AesDecrypt(const platform::SecureBytes& keyMaterial, const uint8_t* encrypted, qint64 length, uint8_t* output,
               qint64* plainLength)
{
    // CBC works on whole blocks, so 32 bytes are accepted and 40 are not. The caller must give an
    // output with room for the length plus one block, which cannot be checked here.
    if (keyMaterial.size() < static_cast<size_t>(kKeyMaterialSize) || encrypted == nullptr || output == nullptr ||
        length <= 0 || length % kAesBlockSize != 0 || length > kMaxEncryptedLength) {
        return -1;
    }
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter> ctx(EVP_CIPHER_CTX_new());
    if (!ctx) {
        std::printf("Error: EVP_CIPHER_CTX_new failed\n");
        std::fflush(stdout);
        return -1;
    }
    // The key material holds the key first and the initial vector right behind it. These copies
    // are wiped as soon as OpenSSL has taken them in, whether or not that succeeded.
    uint8_t key[kAesBlockSize];
    uint8_t iv[kAesBlockSize];
    std::memcpy(key, keyMaterial.data(), sizeof key);
    std::memcpy(iv, keyMaterial.data() + kAesBlockSize, sizeof iv);
    const bool initialised = EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key, iv) == 1;
    platform::SecureWipe(key, sizeof key);
    platform::SecureWipe(iv, sizeof iv);

    int updated = 0;
    int finished = 0;
    // The order matters: the update sets the offset at which the final call writes. OpenSSL holds
    // the last block back until the final call has checked its padding, so 32 encrypted bytes give
    // 16 from the update and 0 to 15 more at the end.
    const bool ok = initialised &&
                    EVP_DecryptUpdate(ctx.get(), output, &updated, encrypted, static_cast<int>(length)) == 1 &&
                    EVP_DecryptFinal_ex(ctx.get(), output + updated, &finished) == 1;
    if (!ok) {
        return -1;
    }
    if (plainLength != nullptr) {
        *plainLength = static_cast<qint64>(updated) + finished;
    }
    return 0;
}

bool LoadDecryptedFwpkg(const platform::SecureBytes& keyMaterial, const QString& path,
                        QVector<BinFileInfo>& images, QString& packageName, MemoryImage& memoryImage)
{
    QString failure;
    // True means that a package was recognised; the reason text, including a refusal by the
    // package check, is dropped here.
    return DecryptAndParse(keyMaterial, path, images, packageName, memoryImage, failure) == Decryption::Parsed;
}

EncryptedPackage LoadEncryptedFwpkg(const QString& path, QVector<BinFileInfo>& images, QString& packageName,
                                    MemoryImage& memoryImage, QString& refusal)
{
    const QString keyPath = FindKeyFile(path);
    // The refusal text is left untouched here, so the caller has to go by the returned value.
    if (keyPath.isEmpty()) {
        return EncryptedPackage::NoKeyFile;
    }
    QString failure;
    platform::SecureBytes block;
    if (!ReadWrappedKey(keyPath, block, failure)) {
        refusal = Refusal(path, keyPath, failure);
        return EncryptedPackage::Refused;
    }
    // The key file holds ordinary big-endian RSA ciphertext; the token takes it the other way round.
    std::reverse(block.data(), block.data() + block.size());
    platform::SecureBytes keyMaterial;
    const bool unwrapped = platform::KeyUnwrap().UnwrapExplained(block.data(), block.size(), keyMaterial, failure);
    block.clear();
    // Without the key there is nothing to decrypt with: never fall back to the wrapped bytes.
    if (!unwrapped) {
        refusal = Refusal(path, keyPath, QStringLiteral("the key cannot be unwrapped: ") + failure);
        return EncryptedPackage::Refused;
    }
    // AesDecrypt would turn a short key away as well, but the message would then blame a wrong key
    // instead of its length.
    if (keyMaterial.size() < static_cast<size_t>(kKeyMaterialSize)) {
        refusal = Refusal(path, keyPath,
                          QStringLiteral("the unwrapped key is shorter than %1 bytes").arg(kKeyMaterialSize));
        return EncryptedPackage::Refused;
    }
    if (DecryptAndParse(keyMaterial, path, images, packageName, memoryImage, failure) != Decryption::Parsed) {
        refusal = Refusal(path, keyPath, failure);
        return EncryptedPackage::Refused;
    }
    // The parsing step has overwritten this text with the package check's own result, so nothing
    // from the earlier steps is left in it.
    refusal = failure;
    return EncryptedPackage::Decrypted;
}

bool LoadEncryptedFwpkg(const QString& path, QVector<BinFileInfo>& images, QString& packageName,
                        MemoryImage& memoryImage)
{
    QString refusal;
    // A missing key file and a refusal both come out as false; use the longer overload to tell
    // them apart.
    return LoadEncryptedFwpkg(path, images, packageName, memoryImage, refusal) == EncryptedPackage::Decrypted;
}
