// The decrypted image of an encrypted package: a newer one reaches every controller before the older
// bytes are freed, and a plain file leaves the held image alone. Under ASan a controller left with
// freed bytes fails the reads below.
#include "files_fixtures.h"

#include "foundation/data-tools/fwpkg_fixtures.h"
#include "foundation/encryptedpkg.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using filetest::FilesWindow;
using fwfixtures::RandomBytes;
using fwfixtures::RunTool;

class MemoryImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString key = keys.filePath(QStringLiteral("station.pem"));
        const fwfixtures::ToolResult made = RunTool(
            QStringLiteral("openssl"),
            {"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", key});
        ASSERT_EQ(made.exitCode, 0) << made.err.constData();
        QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner);
        QSettings token(app.configureDir() + QStringLiteral("/token.ini"), QSettings::IniFormat);
        token.setValue(QStringLiteral("TOKEN/KEY"), key);
        token.sync();

        QDir().mkpath(app.path() + QStringLiteral("/files"));
        material = RandomBytes(kKeyMaterialSize, 77);
        fwfixtures::WriteBytes(keys.filePath(QStringLiteral("material.bin")), material);
        const fwfixtures::ToolResult wrapped = RunTool(
            QStringLiteral("openssl"), {"pkeyutl", "-encrypt", "-inkey", key, "-in", keys.filePath("material.bin"),
                                        "-out", app.path() + QStringLiteral("/files/k.produce.ciphertext")});
        ASSERT_EQ(wrapped.exitCode, 0) << wrapped.err.constData();
        window = std::make_unique<FilesWindow>(3);
    }

    // An encrypted package of one image; returns its path and the plain package.
    QString EncryptedPackage(const QString& name, const QByteArray& image, QByteArray& plain)
    {
        plain = fwfixtures::EncodePackage(true, {{"img.bin", image, 0x1000, static_cast<uint32_t>(image.size()), 1}});
        const QString plainPath = keys.filePath(QStringLiteral("plain.bin"));
        fwfixtures::WriteBytes(plainPath, plain);
        const QString out = app.path() + QStringLiteral("/files/") + name;
        const fwfixtures::ToolResult r =
            RunTool(QStringLiteral("openssl"), {"enc", "-aes-128-cbc", "-K", material.left(16).toHex(), "-iv",
                                                material.mid(16, 16).toHex(), "-in", plainPath, "-out", out});
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        return out;
    }

    // The controller reads what the window holds, and it is the plain package.
    void ExpectControllerHolds(const QByteArray& plain)
    {
        const filetest::FakeCtrl* ctrl = window->Ctrl();
        ASSERT_NE(window->memoryImage.data, nullptr);
        EXPECT_EQ(ctrl->HeldImage(), window->memoryImage.data);
        EXPECT_EQ(ctrl->HeldImageSize(), static_cast<int>(window->memoryImage.length));
        ASSERT_GE(ctrl->HeldImageSize(), plain.size());
        EXPECT_EQ(std::memcmp(ctrl->HeldImage(), plain.constData(), static_cast<size_t>(plain.size())), 0);
    }

    filetest::ChipAppDir app{3};
    filetest::FakeCtrlCreators creators;
    filetest::PromptScript prompt;
    QTemporaryDir keys;
    QByteArray material;
    std::unique_ptr<FilesWindow> window;
};

TEST_F(MemoryImageTest, ANewerImageReachesTheControllerBeforeTheOlderIsFreed)
{
    QByteArray firstPlain;
    window->AddBurnFileToTable(EncryptedPackage(QStringLiteral("one.fwpkg"), RandomBytes(300, 1), firstPlain), 0);
    ASSERT_EQ(window->Rows().size(), 1) << prompt.Texts().join('\n').toStdString();
    ASSERT_TRUE(window->useMemoryImage);
    ExpectControllerHolds(firstPlain);

    // Replacing the row's file with another encrypted package: the controller follows.
    QByteArray secondPlain;
    prompt.filesAnswers << QStringList{EncryptedPackage(QStringLiteral("two.fwpkg"), RandomBytes(900, 2), secondPlain)};
    window->SlotBnDoubleClickedTableView(window->Cell(0, BurnDlg::kColumnPath));
    EXPECT_TRUE(window->useMemoryImage);
    ExpectControllerHolds(secondPlain);

    // A plain file clears the flag but keeps the held bytes valid for whoever still holds them. It lies
    // in a folder of its own: beside the key file it would be taken as encrypted.
    window->AddBurnFileToTable(app.writeFile(QStringLiteral("plain/plain.bin"), "plain"), 1);
    EXPECT_FALSE(window->useMemoryImage);
    ExpectControllerHolds(secondPlain);

    // Rows still read from the decrypted package: neither build nor split copies their ciphertext.
    prompt.fileCaptions.clear();
    window->CreateNewFwpkgFile(app.path() + QStringLiteral("/files/two.fwpkg"));
    EXPECT_TRUE(prompt.fileCaptions.isEmpty());
    ASSERT_EQ(prompt.messages.size(), 1);
    EXPECT_EQ(prompt.messages.first().text, QStringLiteral("Images of an encrypted package cannot be saved."));
}

// A family whose controllers read the rows' files refuses encrypted packages: by file choice, plus icon
// and double click alike the table stays as it was and nothing decrypted is held or lent.
class NoEncryptedWindow : public FilesWindow {
public:
    using FilesWindow::FilesWindow;
    bool AcceptsEncryptedPackages() const override { return false; }
};

TEST_F(MemoryImageTest, AFamilyThatBurnsFilesRefusesEncryptedPackages)
{
    NoEncryptedWindow refusing(3);
    const QString plainFile = app.writeFile(QStringLiteral("plain/plain.bin"), "plain");
    refusing.AddBurnFileToTable(plainFile, 0);
    ASSERT_EQ(refusing.Rows().size(), 1);

    QByteArray plain;
    const QString encrypted = EncryptedPackage(QStringLiteral("one.fwpkg"), RandomBytes(300, 1), plain);
    refusing.AddBurnFileToTable(encrypted, 0);
    prompt.filesAnswers << QStringList{encrypted};
    refusing.SlotBnDoubleClickedTableView(refusing.Cell(0, BurnDlg::kColumnPath));

    ASSERT_EQ(refusing.Rows().size(), 1);
    EXPECT_EQ(refusing.Rows().first().filePath, plainFile);
    EXPECT_FALSE(refusing.useMemoryImage);
    EXPECT_EQ(refusing.memoryImage.data, nullptr);
    EXPECT_EQ(refusing.Ctrl()->HeldImage(), nullptr);
    ASSERT_EQ(prompt.messages.size(), 2);
    for (const auto& box : prompt.messages) {
        EXPECT_EQ(box.text, QStringLiteral("Encrypted packages cannot be burned with this chip family."));
    }
}

}  // namespace
