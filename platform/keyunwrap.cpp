/*
 * Turns a wrapped key block into plain key bytes with an RSA private key that is read from disk
 * for each call. The settings give the key, passphrase and padding; both secret files go through
 * the same checks, the key is decoded, and the block is reversed and decrypted. Secrets travel in
 * buffers that wipe themselves, so an early return leaves none behind in them. A failing step
 * stops the work and reports one short text. The service that callers get can be replaced through
 * one atomic pointer.
 */
#include "platform/keyunwrap.h"

#include "platform/appdir.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <openssl/crypto.h>
#include <openssl/decoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

SecureBytes& SecureBytes::operator=(SecureBytes&& other) noexcept
{
    // Moving an object onto itself must do nothing, since clear would destroy the very bytes to be
    // kept. Otherwise the old contents are wiped first, because the vector would free them as they
    // are.
    if (this != &other) {
        clear();
        bytes_ = std::move(other.bytes_);
    }
    return *this;
}

void SecureBytes::resize(size_t size)
{
    clear();
    bytes_.assign(size, 0);
}

void SecureBytes::truncate(size_t size)
{
    if (size >= bytes_.size()) {
        return;
    }
    // Shrinking a vector leaves the dropped bytes in its memory, so they are wiped while still in
    // range. Going from 256 to 32 bytes wipes 224.
    SecureWipe(bytes_.data() + size, bytes_.size() - size);
    bytes_.resize(size);
}

void SecureBytes::clear()
{
    if (!bytes_.empty()) {
        SecureWipe(bytes_.data(), bytes_.size());
    }
    bytes_.clear();
    bytes_.shrink_to_fit();
}

void SecureWipe(void* data, size_t length)
{
    if (data != nullptr && length > 0) {
        OPENSSL_cleanse(data, length);
    }
}

namespace {

constexpr qint64 kMaxSecretFileSize = 1024 * 1024;

struct PkeyDeleter {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct PkeyCtxDeleter {
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct DecoderCtxDeleter {
    void operator()(OSSL_DECODER_CTX* p) const { OSSL_DECODER_CTX_free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter>;
using DecoderCtxPtr = std::unique_ptr<OSSL_DECODER_CTX, DecoderCtxDeleter>;

// Reports the failing step and the key path only; the OpenSSL error queue is emptied so that no
// later caller sees (or prints) our errors.
void ReportFailure(const char* step, const QString& keyPath, QString& failure)
{
    qWarning("Key unwrap failed: %s (%s)", step, qUtf8Printable(keyPath));
    failure = QStringLiteral("%1 (%2)").arg(QString::fromUtf8(step), keyPath);
    ERR_clear_error();
}

// Reads a secret file through one descriptor, after checking on that descriptor that it is a regular
// file of this user that neither group nor others may access.
bool ReadPrivateFile(const QString& path, SecureBytes& out, const char*& failure)
{
    const QByteArray native = QFile::encodeName(path);
    // The path is opened once and the checks use the descriptor, so replacing the file under that
    // path cannot change what was checked.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        failure = "cannot open file";
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    // An empty file is refused, and exactly 1048576 bytes is still accepted. A failed fstat also
    // ends here, so the owner and mode are judged only on real data.
    if (!ok || !S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size > kMaxSecretFileSize) {
        failure = "not a regular file of acceptable size";
        ok = false;
    } else if (st.st_uid != ::geteuid() || (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        // Mode 0600 passes; 0640 fails because of the group read bit.
        failure = "file must belong to this user and not be accessible by group or others";
        ok = false;
    }
    if (ok) {
        out.resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        // A read may return fewer bytes than asked for, so the loop goes on from got. A signal is
        // retried, and 0 means the file has become shorter since fstat; truncate then drops the
        // unfilled zeros.
        while (got < out.size()) {
            const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            got += static_cast<size_t>(n);
        }
        out.truncate(got);
        if (got == 0) {
            failure = "cannot read file";
            ok = false;
        }
    }
    ::close(fd);
    if (!ok) {
        out.clear();
    }
    return ok;
}

// Never lets OpenSSL ask a terminal for a passphrase: no passphrase file means no passphrase.
int NoPassphrase(char*, int, int, void*)
{
    // A negative result counts as a failed prompt, so an encrypted key fails to decode instead of
    // waiting for input.
    return -1;
}

PkeyPtr DecodePrivateKey(const SecureBytes& keyBytes, const SecureBytes& passphrase)
{
    EVP_PKEY* raw = nullptr;
    // No input type is given, so both PEM and DER are accepted. The decoder stores its result
    // through &raw, and the caller owns that key.
    DecoderCtxPtr dctx(OSSL_DECODER_CTX_new_for_pkey(&raw, nullptr, nullptr, "RSA",
                                                      OSSL_KEYMGMT_SELECT_KEYPAIR, nullptr, nullptr));
    if (!dctx) {
        return nullptr;
    }
    if (passphrase.empty()) {
        OSSL_DECODER_CTX_set_pem_password_cb(dctx.get(), NoPassphrase, nullptr);
    } else if (OSSL_DECODER_CTX_set_passphrase(dctx.get(), passphrase.data(), passphrase.size()) != 1) {
        return nullptr;
    }
    const unsigned char* p = keyBytes.data();
    size_t left = keyBytes.size();
    if (OSSL_DECODER_from_data(dctx.get(), &p, &left) != 1) {
        EVP_PKEY_free(raw);
        return nullptr;
    }
    return PkeyPtr(raw);
}

QString ResolveAgainst(const QString& dir, const QString& path)
{
    if (path.isEmpty() || QDir::isAbsolutePath(path)) {
        return path;
    }
    return QDir(dir).absoluteFilePath(path);
}

struct TokenSettings {
    QString keyPath;
    QString passphrasePath;
    int padding = RSA_PKCS1_PADDING;
    bool paddingKnown = true;
};

TokenSettings ReadTokenSettings()
{
    const QString iniPath = OpenSslKeyUnwrap::TokenSettingsPath();
    const QString configureDir = QFileInfo(iniPath).absolutePath();
    QSettings ini(iniPath, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("TOKEN"));
    TokenSettings s;
    s.keyPath = ResolveAgainst(configureDir, ini.value(QStringLiteral("KEY")).toString().trimmed());
    s.passphrasePath =
        ResolveAgainst(configureDir, ini.value(QStringLiteral("PASSPHRASE_FILE")).toString().trimmed());
    // A missing PADDING means pkcs1, but a line with an empty value matches neither name and
    // counts as unknown.
    const QString padding = ini.value(QStringLiteral("PADDING"), QStringLiteral("pkcs1")).toString().trimmed();
    if (padding.compare(QLatin1String("oaep"), Qt::CaseInsensitive) == 0) {
        s.padding = RSA_PKCS1_OAEP_PADDING;
    } else if (padding.compare(QLatin1String("pkcs1"), Qt::CaseInsensitive) != 0) {
        s.paddingKnown = false;
    }
    return s;
}

bool ReadPassphrase(const QString& path, SecureBytes& passphrase, const char*& failure)
{
    if (path.isEmpty()) {
        return true;
    }
    if (!ReadPrivateFile(path, passphrase, failure)) {
        return false;
    }
    size_t n = passphrase.size();
    // Editors often end a file with a line break that is not part of the passphrase: "abc" with CR
    // LF shrinks from 5 bytes to 3. Spaces are kept. A file holding only line breaks gives an
    // empty passphrase, which DecodePrivateKey treats as none.
    while (n > 0 && (passphrase.data()[n - 1] == '\n' || passphrase.data()[n - 1] == '\r')) {
        --n;
    }
    passphrase.truncate(n);
    return true;
}

std::atomic<IKeyUnwrapService*> g_injected{nullptr};

}  // namespace

QString OpenSslKeyUnwrap::TokenSettingsPath()
{
    return JoinPath(JoinPath(ApplicationDir(), QStringLiteral("configure")), QStringLiteral("token.ini"));
}

bool OpenSslKeyUnwrap::Unwrap(const uint8_t* block, size_t length, SecureBytes& keyMaterial)
{
    QString failure;
    return UnwrapExplained(block, length, keyMaterial, failure);
}

bool OpenSslKeyUnwrap::UnwrapExplained(const uint8_t* block, size_t length, SecureBytes& keyMaterial,
                                       QString& failure)
{
    // Emptied before the checks, so a failing return leaves the caller without old key bytes.
    keyMaterial.clear();
    const TokenSettings settings = ReadTokenSettings();
    if (block == nullptr || length == 0) {
        ReportFailure("no wrapped key", settings.keyPath, failure);
        return false;
    }
    if (settings.keyPath.isEmpty()) {
        ReportFailure("no KEY in [TOKEN] of token.ini", TokenSettingsPath(), failure);
        return false;
    }
    if (!settings.paddingKnown) {
        ReportFailure("PADDING must be pkcs1 or oaep", settings.keyPath, failure);
        return false;
    }

    const char* step = nullptr;
    SecureBytes passphrase;
    if (!ReadPassphrase(settings.passphrasePath, passphrase, step)) {
        ReportFailure(step, settings.passphrasePath, failure);
        return false;
    }
    SecureBytes keyBytes;
    if (!ReadPrivateFile(settings.keyPath, keyBytes, step)) {
        ReportFailure(step, settings.keyPath, failure);
        return false;
    }
    const PkeyPtr key = DecodePrivateKey(keyBytes, passphrase);
    // The decoded key no longer needs the file contents, so both are wiped now rather than at the
    // end of the function.
    keyBytes.clear();
    passphrase.clear();
    if (!key) {
        ReportFailure("cannot read the RSA private key (a wrong or missing passphrase, or no RSA key)",
                      settings.keyPath, failure);
        return false;
    }

    // The token takes the block least significant byte first; RSA wants it the other way round.
    SecureBytes wrapped(length);
    std::reverse_copy(block, block + length, wrapped.data());

    const PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    size_t outLength = 0;
    // Init has to come before the padding is set. The decrypt call without an output buffer only
    // asks for the size, an upper bound: 256 bytes for a 2048-bit key.
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), settings.padding) != 1 ||
        EVP_PKEY_decrypt(ctx.get(), nullptr, &outLength, wrapped.data(), wrapped.size()) != 1) {
        ReportFailure("cannot set up the RSA decryption", settings.keyPath, failure);
        return false;
    }
    keyMaterial.resize(outLength);
    if (EVP_PKEY_decrypt(ctx.get(), keyMaterial.data(), &outLength, wrapped.data(), wrapped.size()) != 1) {
        keyMaterial.clear();
        ReportFailure("the wrapped key does not match this key or its PADDING", settings.keyPath, failure);
        return false;
    }
    // The second call sets outLength to the true length, so a 32-byte secret shrinks the 256-byte
    // buffer to 32.
    keyMaterial.truncate(outLength);
    // Successful calls can leave entries in the queue too.
    ERR_clear_error();
    return true;
}

IKeyUnwrapService& KeyUnwrap()
{
    if (IKeyUnwrapService* s = g_injected.load()) {
        return *s;
    }
    static OpenSslKeyUnwrap openSsl;
    return openSsl;
}

void SetKeyUnwrap(IKeyUnwrapService* service)
{
    g_injected.store(service);
}

}  // namespace platform
