#pragma once
// Unwrapping the key material of an encrypted firmware package with the production station's RSA
// key-exchange key. On Linux the key is an RSA private key named in configure/token.ini:
//
//   [TOKEN]
//   KEY=/path/to/station-key.pem      (PEM or DER; a relative path is taken from the configure folder)
//   PADDING=pkcs1                     (pkcs1, the default, or oaep)
//   PASSPHRASE_FILE=/path/to/pass     (optional, for an encrypted PEM key)
//
// The key and passphrase files must belong to the user and must not be readable by group or others.
// The key is loaded for one unwrap only, never prompted for and never logged.
#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// A byte buffer for secrets: wiped whenever it is resized, cleared or destroyed.
class SecureBytes {
public:
    SecureBytes() = default;
    explicit SecureBytes(size_t size) { resize(size); }
    ~SecureBytes() { clear(); }
    SecureBytes(const SecureBytes&) = delete;
    SecureBytes& operator=(const SecureBytes&) = delete;
    SecureBytes(SecureBytes&& other) noexcept : bytes_(std::move(other.bytes_)) {}
    SecureBytes& operator=(SecureBytes&& other) noexcept;

    // Wipes the old contents and gives `size` zero bytes.
    void resize(size_t size);
    // Keeps the first `size` bytes and wipes the rest.
    void truncate(size_t size);
    void clear();

    uint8_t* data() { return bytes_.data(); }
    const uint8_t* data() const { return bytes_.data(); }
    size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }

private:
    std::vector<uint8_t> bytes_;
};

// Wipes `length` bytes so that the compiler cannot drop the write.
void SecureWipe(void* data, size_t length);

class IKeyUnwrapService {
public:
    virtual ~IKeyUnwrapService() = default;
    // `block` is the wrapped key material in the token's little-endian order (least significant byte
    // first), as the package reader hands it over. On success `keyMaterial` holds the unwrapped bytes;
    // on failure it is empty.
    virtual bool Unwrap(const uint8_t* block, size_t length, SecureBytes& keyMaterial) = 0;
    // Unwrap that also says, on failure, which step failed (the setting, the file or the check, never
    // key material), so that a refused package can tell the operator what to fix.
    virtual bool UnwrapExplained(const uint8_t* block, size_t length, SecureBytes& keyMaterial, QString& failure)
    {
        const bool unwrapped = Unwrap(block, length, keyMaterial);
        if (!unwrapped) {
            failure = QStringLiteral("the token refused the key");
        }
        return unwrapped;
    }
};

// RSA private-key decryption with OpenSSL, configured by configure/token.ini.
class OpenSslKeyUnwrap : public IKeyUnwrapService {
public:
    bool Unwrap(const uint8_t* block, size_t length, SecureBytes& keyMaterial) override;
    bool UnwrapExplained(const uint8_t* block, size_t length, SecureBytes& keyMaterial, QString& failure) override;
    // The settings file this service reads.
    static QString TokenSettingsPath();
};

// The service in force: the injected one, else the OpenSSL one.
IKeyUnwrapService& KeyUnwrap();
// nullptr restores the built-in service. The caller keeps ownership.
void SetKeyUnwrap(IKeyUnwrapService* service);

}  // namespace platform
