#pragma once
// Encrypted firmware packages: a whole package encrypted with AES-128-CBC (PKCS#7 padding), whose key
// and IV travel beside it in a key file, wrapped with the production station's RSA key-exchange key.
// The decrypted package is held in memory only; it is never written to disk.
#include "foundation/records.h"
#include "platform/keyunwrap.h"

#include <QString>
#include <QVector>

#include <cstdint>

constexpr int kWrappedKeySize = 256;     // one RSA-2048 block
constexpr int kKeyMaterialSize = 32;     // AES-128 key, then the CBC IV
constexpr int kAesBlockSize = 16;

// The key file for a package: among the files of its folder (symbolic links left out), the first by
// name whose complete suffix contains "produce.ciphertext" (case-sensitive). Empty when there is none.
QString FindKeyFile(const QString& packagePath);

// Unwraps the key file beside `path`, decrypts the package into `memoryImage` and parses it. False
// (and `memoryImage` untouched) without a usable key file or token; false with `memoryImage` emptied
// when the decrypted bytes are no package. `memoryImage.length` is the encrypted length plus one; its
// data come from malloc and the caller releases them with free().
bool LoadEncryptedFwpkg(const QString& path, QVector<BinFileInfo>& images, QString& packageName,
                        MemoryImage& memoryImage);

enum class EncryptedPackage {
    NoKeyFile,  // nothing marks the file as encrypted
    Decrypted,  // a package was decrypted into memoryImage; `refusal` is set when its checks refused it
    Refused,    // a key file lies beside it, but the file cannot be decrypted: `refusal` says why
};
// LoadEncryptedFwpkg saying what became of the file. The refusal names the file and the key file and
// the failing step, never key material.
EncryptedPackage LoadEncryptedFwpkg(const QString& path, QVector<BinFileInfo>& images, QString& packageName,
                                    MemoryImage& memoryImage, QString& refusal);

// `block` holds the wrapped key in the token's order (the key file's first 256 bytes reversed).
bool TokenUnwrapKey(const uint8_t* block, size_t length, platform::SecureBytes& keyMaterial);

bool LoadDecryptedFwpkg(const platform::SecureBytes& keyMaterial, const QString& path,
                        QVector<BinFileInfo>& images, QString& packageName, MemoryImage& memoryImage);

// Decrypts exactly `length` bytes (a non-zero multiple of 16) into `output`, which must have room for
// length + 16 bytes, and checks the padding of the final block. 0 on success (`plainLength`, when given,
// receives the plaintext length), -1 on failure. Key material shorter than 32 bytes fails.
int AesDecrypt(const platform::SecureBytes& keyMaterial, const uint8_t* encrypted, qint64 length,
               uint8_t* output, qint64* plainLength = nullptr);
