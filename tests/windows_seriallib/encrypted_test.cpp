// An encrypted package cannot be burned by this family (the library reads files, and decrypted
// firmware never goes to disk): the window refuses it when it is loaded and keeps its table.
#include "z9window_fixtures.h"

#include "foundation/data-tools/fwpkg_encoder.h"
#include "foundation/data-tools/fwpkg_fixtures.h"
#include "foundation/encryptedpkg.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>

namespace z9wintest {
namespace {

// Builds a real encrypted package with the openssl tool and checks that loading it changes nothing
// in the window. An RSA key is made and named in token.ini, random key material is encrypted with
// it and put beside the package, and the package itself is encrypted with AES under that material.
// A plain file is loaded first, so there is a table to keep when the encrypted one is refused. The
// test needs openssl to be runnable; without it the first tool call fails the test.
TEST(Z9WindowEncrypted, AnEncryptedPackageIsRefusedAndTheTableKept)
{
    Z9AppDir appDir{6};
    appDir.AddComPort(7);
    Prompts prompts;
    RecordingCreator creator;
    QTemporaryDir keys;
    const QString key = keys.filePath(QStringLiteral("station.pem"));
    const fwfixtures::ToolResult made = fwfixtures::RunTool(
        QStringLiteral("openssl"), {"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", key});
    ASSERT_EQ(made.exitCode, 0) << made.err.constData();
    QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner);
    {
        // The scope matters: QSettings writes its changes out at the latest when it is destroyed,
        // so the key path is on disk before the window is built.
        QSettings token(appDir.configureDir() + QStringLiteral("/token.ini"), QSettings::IniFormat);
        token.setValue(QStringLiteral("TOKEN/KEY"), key);
    }
    QDir().mkpath(appDir.path() + QStringLiteral("/files"));
    // The first 16 bytes serve as the AES key and the next 16 as the initialization vector.
    const QByteArray material = fwfixtures::RandomBytes(kKeyMaterialSize, 5);
    fwfixtures::WriteBytes(keys.filePath(QStringLiteral("material.bin")), material);
    // Encrypting needs only the public half, which openssl takes from the private key file.
    ASSERT_EQ(fwfixtures::RunTool(QStringLiteral("openssl"),
                                  {"pkeyutl", "-encrypt", "-inkey", key, "-in", keys.filePath("material.bin"), "-out",
                                   appDir.path() + QStringLiteral("/files/k.produce.ciphertext")})
                  .exitCode,
              0);
    const QByteArray image = Bytes(256, 1);
    const QByteArray plain =
        fwfixtures::EncodePackage(true, {{"app.bin", image, 0x1000, static_cast<uint32_t>(image.size()), 20}});
    fwfixtures::WriteBytes(keys.filePath(QStringLiteral("plain.bin")), plain);
    const QString encrypted = appDir.path() + QStringLiteral("/files/secret.fwpkg");
    // openssl takes key and vector as hex text, so each 16-byte part becomes 32 digits.
    ASSERT_EQ(fwfixtures::RunTool(QStringLiteral("openssl"),
                                  {"enc", "-aes-128-cbc", "-K", material.left(16).toHex(), "-iv",
                                   material.mid(16, 16).toHex(), "-in", keys.filePath("plain.bin"), "-out", encrypted})
                  .exitCode,
              0);

    Window window(6);
    // Not beside the key file: a file there counts as encrypted.
    const QString plainFile = appDir.writeFile(QStringLiteral("plain/plain.bin"), Bytes(64, 2));
    window.LoadBurnFileToTable(plainFile);
    ASSERT_EQ(window.Model()->rowCount(), 1);
    window.LoadBurnFileToTable(encrypted);
    // Exactly one box in all, so the plain file loaded before it raised none.
    ASSERT_EQ(prompts.Boxes().size(), 1);
    EXPECT_TRUE(prompts.Boxes().first().contains(QStringLiteral("This package is encrypted.")));
    EXPECT_EQ(window.Model()->rowCount(), 1);
    // The row, its path and the path field must all still name the plain file; a load that cleared
    // the table before refusing would fail here.
    EXPECT_EQ(window.Model()->GetFileInfoMap().value(0).filePath, plainFile);
    EXPECT_EQ(window.Child<QLineEdit>("lineEditSeleteFile")->text(), plainFile);
    // The refusal happens in the window: the controller was given no images and was not switched
    // to image flags.
    EXPECT_FALSE(creator.ctrl->UsesImageFlag());
    EXPECT_TRUE(creator.ctrl->fileMaps.isEmpty());
}

}  // namespace
}  // namespace z9wintest
