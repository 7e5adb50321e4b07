// An encrypted package: the rows point into its decrypted image, which stays in memory and goes to every
// new controller (the composite hands it to both stages), never to disk.
#include "comdfuwindow_fixtures.h"

#include "foundation/data-tools/fwpkg_encoder.h"
#include "foundation/data-tools/fwpkg_fixtures.h"
#include "foundation/encryptedpkg.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

namespace comdfuwintest {
namespace {

// Builds a two-layer package: RSA wraps random key material, and AES encrypts the package with a
// key and IV cut from that material. The window must undo both to list the rows, and each start
// must then hand the decrypted image to a controller that has never seen it.
TEST(ComDfuWindowEncrypted, TheDecryptedImageGoesToTheFreshControllerOfEachStart)
{
    ComDfuAppDir appDir{41};
    appDir.AddComPort(7);
    Prompts prompts;
    RecordingCreator creator;
    QTemporaryDir keys;
    // The key, the raw material and the plain package live in a separate folder, so the listing at
    // the end sees only what belongs beside the package.
    const QString key = keys.filePath(QStringLiteral("station.pem"));
    const fwfixtures::ToolResult made = fwfixtures::RunTool(
        QStringLiteral("openssl"), {"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", key});
    ASSERT_EQ(made.exitCode, 0) << made.err.constData();
    QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner);
    {
        // The inner scope destroys the QSettings, which writes token.ini to disk before the window
        // needs the key path.
        QSettings token(appDir.configureDir() + QStringLiteral("/token.ini"), QSettings::IniFormat);
        token.setValue(QStringLiteral("TOKEN/KEY"), key);
    }
    QDir().mkpath(appDir.path() + QStringLiteral("/files"));
    const QByteArray material = fwfixtures::RandomBytes(kKeyMaterialSize, 5);
    fwfixtures::WriteBytes(keys.filePath(QStringLiteral("material.bin")), material);
    // RSA encrypts the material in one block: with a 2048-bit key and the default padding, at most
    // 245 bytes fit.
    ASSERT_EQ(fwfixtures::RunTool(QStringLiteral("openssl"),
                                  {"pkeyutl", "-encrypt", "-inkey", key, "-in", keys.filePath("material.bin"), "-out",
                                   appDir.path() + QStringLiteral("/files/k.produce.ciphertext")})
                  .exitCode,
              0);
    const QByteArray loader = fwfixtures::RandomBytes(512, 1);
    const QByteArray image = fwfixtures::RandomBytes(256, 2);
    const QByteArray plain = fwfixtures::EncodePackage(
        true, {{"loader.bin", loader, 0x0, static_cast<uint32_t>(loader.size()), 0},
               {"app.bin", image, 0x1000, static_cast<uint32_t>(image.size()), 1}});
    fwfixtures::WriteBytes(keys.filePath(QStringLiteral("plain.bin")), plain);
    const QString encrypted = appDir.path() + QStringLiteral("/files/secret.fwpkg");
    // Bytes 0 to 15 of the material are the AES-128 key and bytes 16 to 31 the IV; openssl takes
    // both as hex, 32 digits each.
    ASSERT_EQ(fwfixtures::RunTool(QStringLiteral("openssl"),
                                  {"enc", "-aes-128-cbc", "-K", material.left(16).toHex(), "-iv",
                                   material.mid(16, 16).toHex(), "-in", keys.filePath("plain.bin"), "-out", encrypted})
                  .exitCode,
              0);

    Window window(41);
    window.FireConfigTimer();
    window.LoadBurnFileToTable(encrypted);
    // Two rows appear only if the package was decrypted and parsed, so a failure here shows the
    // boxes that explain it.
    ASSERT_EQ(window.Model()->rowCount(), 2) << prompts.Boxes().join(QLatin1Char('\n')).toStdString();
    window.Child<QComboBox>("comboBoxCom")->setCurrentText(QStringLiteral("COM7"));
    window.TypeUsbIds();
    for (int start = 1; start <= 2; ++start) {
        window.Child<QPushButton>("btnStartBurn")->click();
        // The recorder never finishes a burn, so the window is still burning when the click
        // returns.
        ASSERT_TRUE(window.burning) << prompts.Boxes().join(QLatin1Char('\n')).toStdString();
        RecordingComDfuCtrl* ctrl = creator.Last();
        // One controller exists before the first start and each start adds one: 2 after the first,
        // 3 after the second.
        ASSERT_EQ(creator.made.size(), start + 1);
        EXPECT_TRUE(ctrl->UsesImageFlag()) << start;
        EXPECT_TRUE(ctrl->HoldsImageBytes()) << start;
        EXPECT_EQ(ctrl->LastNames(), (QStringList{QStringLiteral("loader.bin"), QStringLiteral("app.bin")})) << start;
        // While burning, the same button stops; without this click the next round's click would
        // stop the burn instead of starting one.
        window.Child<QPushButton>("btnStartBurn")->click();  // stop
    }
    // Nothing decrypted was written beside the package.
    EXPECT_EQ(QDir(appDir.path() + QStringLiteral("/files")).entryList(QDir::Files),
              (QStringList{QStringLiteral("k.produce.ciphertext"), QStringLiteral("secret.fwpkg")}));
}

}  // namespace
}  // namespace comdfuwintest
