// Decryption and the parse of a decrypted package. Byte 0 even: the rest is key material and
// ciphertext for AesDecrypt at any length. Byte 0 odd: the rest is a plaintext that is encrypted here
// with a fixed key and then loaded from a file, as an encrypted package would be.
#include "foundation/encryptedpkg.h"
#include "foundation/fwpkg_reader.h"
#include "fuzz_common.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The first 16 bytes serve as the AES-128 key and the 16 after them as the IV. The odd branch
// hands the same 32 bytes to LoadDecryptedFwpkg, so both sides must keep this split.
const uint8_t kKey[kKeyMaterialSize] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                        17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

// AES-128-CBC with OpenSSL's default padding, which adds 1 to 16 bytes: 20 plaintext bytes give 32
// of ciphertext, 16 also give 32, and none give 16.
std::vector<uint8_t> Encrypt(const uint8_t* plain, size_t size)
{
    std::vector<uint8_t> out(size + kAesBlockSize);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n1 = 0;
    int n2 = 0;
    if (ctx == nullptr || EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, kKey, kKey + 16) != 1 ||
        EVP_EncryptUpdate(ctx, out.data(), &n1, plain, static_cast<int>(size)) != 1 ||
        EVP_EncryptFinal_ex(ctx, out.data() + n1, &n2) != 1) {
        std::abort();
    }
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(n1 + n2));
    return out;
}

void CheckInside(const QVector<BinFileInfo>& images, const MemoryImage& memory)
{
    for (const BinFileInfo& i : images) {
        fuzzsupport::Require(i.GetFileIndex() + i.GetFileSize() <= static_cast<qint64>(memory.length));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Init();
    if (size < 1) {
        return 0;
    }
    QVector<BinFileInfo> images;
    QString name;
    if ((data[0] & 1) == 0) {
        // The key material must be complete; the ciphertext after it may be empty.
        if (size < 1 + kKeyMaterialSize) {
            return 0;
        }
        platform::SecureBytes material(kKeyMaterialSize);
        std::memcpy(material.data(), data + 1, kKeyMaterialSize);
        const uint8_t* cipher = data + 1 + kKeyMaterialSize;
        const qint64 length = static_cast<qint64>(size) - 1 - kKeyMaterialSize;
        // One byte more than the ciphertext for the image handed to the parser below, and a
        // further block of headroom for the decryption. The vector starts zeroed, so bytes the
        // decryption does not write read as 0.
        std::vector<uint8_t> out(static_cast<size_t>(length) + 1 + kAesBlockSize);
        qint64 plainLength = 0;
        if (AesDecrypt(material, cipher, length, out.data(), &plainLength) == 0) {
            // Padding takes at least one byte, so success with an empty ciphertext fails here too.
            fuzzsupport::Require(plainLength >= 0 && plainLength < length);
            MemoryImage held{static_cast<uint32_t>(length + 1), out.data()};
            ParseBurnBuffer(QStringLiteral("held.fwpkg"), images, name, held);
            CheckInside(images, held);
        }
        return 0;
    }
    const std::vector<uint8_t> cipher = Encrypt(data + 1, size - 1);
    const QString path = fuzzsupport::WriteInput(cipher.data(), cipher.size(), QStringLiteral("enc.fwpkg"));
    platform::SecureBytes material(kKeyMaterialSize);
    std::memcpy(material.data(), kKey, kKeyMaterialSize);
    MemoryImage memory;
    if (LoadDecryptedFwpkg(material, path, images, name, memory)) {
        // The held image is one byte longer than the file: 20 plaintext bytes become 32 in the
        // file and 33 here.
        fuzzsupport::Require(memory.data != nullptr && memory.length == cipher.size() + 1);
        CheckInside(images, memory);
    } else {
        fuzzsupport::Require(memory.data == nullptr && memory.length == 0 && images.isEmpty());
    }
    // The caller owns the image; after a failed load the pointer is null and free does nothing.
    std::free(memory.data);
    return 0;
}
