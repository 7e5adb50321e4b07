// The program burning through the fake commander from the command line, as a process: a package's
// images land at their addresses and the run exits 0; a commander that keeps failing ends the run
// with status 15 after its retries; one that never answers is ended at its time-out, leaving no
// process behind; jobs the commander route cannot do and encrypted packages are refused before the
// commander runs; a package changed while the run burns changes nothing the board gets.
#include "programrun.h"

#include "common/burnrecords.h"
#include "common/packagechange.h"
#include "common/test_support.h"
#include "common/watchedrun.h"
#include "foundation/data-tools/fwpkg_fixtures.h"
#include "platform/process.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

constexpr int kFlashSize = 0x40000;
constexpr int kBurnFailedStatus = 15;
constexpr int kRejectedStatus = 240;
constexpr int kNothingToBurnStatus = 51;

class JLinkCommandLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        programrun::CopyShippedConfiguration(app.path());
        env = programrun::Environment(app.path(), app.path() + QStringLiteral("/com"));
        env.insert(QStringLiteral("FAKEJLINK_FLASH"), app.path() + QStringLiteral("/flash.bin"));
        env.insert(QStringLiteral("FAKEJLINK_FLASH_SIZE"), QString::number(kFlashSize));
        env.insert(QStringLiteral("FAKEJLINK_JOURNAL"), Journal());
        env.insert(QStringLiteral("FAKEJLINK_STATE"), app.path() + QStringLiteral("/fake.runs"));
        env.insert(QStringLiteral("FAKEJLINK_HANG_LIMIT_MS"), QStringLiteral("60000"));
        entries = {{"loader.bin", fwfixtures::RandomBytes(2048, 1), 0x30000, 2048, 0},
                   {"app.bin", fwfixtures::RandomBytes(20000, 2), 0x0, 20000, 1},
                   {"nv.bin", fwfixtures::RandomBytes(4096, 3), 0x20000, 4096, 1}};
        plainPackage = fwfixtures::EncodePackage(true, entries);
        package = work.filePath(QStringLiteral("fw.fwpkg"));
        fwfixtures::WriteBytes(package, plainPackage);
    }

    QString Journal() const { return app.path() + QStringLiteral("/fake.jsonl"); }
    QString ChipSettings(const QString& chip) const
    {
        return app.path() + QStringLiteral("/configure/config_%1/config.ini").arg(chip);
    }
    programrun::Outcome Burn(const QStringList& extra = {}, const QString& file = QString(),
                             const QString& chip = QStringLiteral("jlink8"))
    {
        return programrun::Run(QStringList{QStringLiteral("-console"), QStringLiteral("-chiptype:") + chip,
                                           QStringLiteral("-jlinkpath:") + QStringLiteral(FAKEJLINK_DIR),
                                           QStringLiteral("-bin:") + (file.isEmpty() ? package : file)} +
                                   extra,
                               env, 150000);
    }
    QList<QJsonObject> Starts(const QString& kind) const
    {
        QList<QJsonObject> starts;
        for (const QByteArray& line : testsupport::ReadAll(Journal()).split('\n')) {
            const QJsonObject event = QJsonDocument::fromJson(line).object();
            if (event.value(QStringLiteral("event")).toString() == QStringLiteral("start") &&
                event.value(QStringLiteral("kind")).toString() == kind) {
                starts.append(event);
            }
        }
        return starts;
    }

    testsupport::TempAppDir app;
    QTemporaryDir work;
    QProcessEnvironment env;
    QVector<fwfixtures::RefEntry> entries;
    QByteArray plainPackage;
    QString package;
};

TEST_F(JLinkCommandLine, APackageBurnsThroughTheCommanderAndTheRunExitsZero)
{
    const programrun::Outcome o = Burn();
    ASSERT_TRUE(o.finished);
    EXPECT_EQ(o.status, 0) << o.out.constData();
    EXPECT_TRUE(o.out.contains("All images burnt successfully.")) << o.out.constData();
    EXPECT_TRUE(o.out.contains("O.K.")) << "the commander's text is shown";

    const QByteArray flash = testsupport::ReadAll(app.path() + QStringLiteral("/flash.bin"));
    ASSERT_EQ(flash.size(), kFlashSize);
    QByteArray expected(kFlashSize, '\xFF');
    for (const fwfixtures::RefEntry& entry : entries) {
        expected.replace(static_cast<int>(entry.burnAddr), entry.data.size(), entry.data);
    }
    EXPECT_TRUE(flash == expected) << "the flash differs from the package's images";
    EXPECT_EQ(Starts(QStringLiteral("erase")).size(), 1);
    EXPECT_EQ(Starts(QStringLiteral("loadbin")).size(), 3);

    // The folder is stored for the chip configured at start-up and for the chip this run burns.
    for (const QString& chip : {QStringLiteral("wifi3"), QStringLiteral("jlink8")}) {
        EXPECT_EQ(QSettings(ChipSettings(chip), QSettings::IniFormat).value(QStringLiteral("JLinkPath/path")).toString(),
                  QStringLiteral(FAKEJLINK_DIR))
            << chip.toStdString();
    }
}

// Chip type 33 shares the J-Link window and gets the J-Link controller: its loaders stay out of the
// flash, as for chip type 15.
TEST_F(JLinkCommandLine, ChipType33BurnsThroughTheCommanderWithoutItsLoaders)
{
    const programrun::Outcome o = Burn({}, QString(), QStringLiteral("jlink33"));
    ASSERT_TRUE(o.finished);
    EXPECT_EQ(o.status, 0) << o.out.constData();
    QByteArray expected(kFlashSize, '\xFF');
    for (const fwfixtures::RefEntry& entry : entries) {
        if (entry.type != 0) {
            expected.replace(static_cast<int>(entry.burnAddr), entry.data.size(), entry.data);
        }
    }
    EXPECT_TRUE(testsupport::ReadAll(app.path() + QStringLiteral("/flash.bin")) == expected);
    EXPECT_EQ(Starts(QStringLiteral("loadbin")).size(), 2);
    EXPECT_EQ(testsupport::ReadAll(app.path() + QStringLiteral("/tempFileJlink/dtcm.bin")), QByteArray(32768, '\xFF'));
}

TEST_F(JLinkCommandLine, ACommanderThatKeepsFailingEndsTheRunAfterItsRetries)
{
    env.insert(QStringLiteral("FAKEJLINK_FAULT"), QStringLiteral("fail@loadbin#*"));
    const programrun::Outcome o = Burn();
    ASSERT_TRUE(o.finished);
    EXPECT_EQ(o.status, kBurnFailedStatus) << o.out.constData();
    EXPECT_TRUE(o.out.contains("Images burn failed")) << o.out.constData();
    EXPECT_FALSE(o.out.contains("All images burnt successfully."));
    EXPECT_EQ(Starts(QStringLiteral("loadbin")).size(), 7);
    EXPECT_FALSE(QDir(app.path() + QStringLiteral("/tempFileJlink")).exists());
}

TEST_F(JLinkCommandLine, AHangingCommanderIsKilledAtTheConfiguredTimeOutWithNothingLeftBehind)
{
    env.insert(QStringLiteral("FAKEJLINK_FAULT"), QStringLiteral("hang-child@loadbin#1-2"));
    {
        QSettings settings(ChipSettings(QStringLiteral("jlink8")), QSettings::IniFormat);
        settings.setValue(QStringLiteral("JLinkTimeout/burnEndMs"), 3000);
    }
    const programrun::Outcome o = Burn();
    ASSERT_TRUE(o.finished);
    EXPECT_EQ(o.status, 0) << o.out.constData();
    // A loaded machine may let a healthy run overstay too; the two hanging ones always do.
    EXPECT_GE(o.out.count("did not end within 3000 ms"), 2) << o.out.constData();
    const QList<QJsonObject> runs = Starts(QStringLiteral("loadbin"));
    EXPECT_GE(runs.size(), 5) << "two hanging attempts, then the three images";
    for (const QJsonObject& run : runs) {
        const qint64 group = run.value(QStringLiteral("group")).toVariant().toLongLong();
        EXPECT_TRUE(testsupport::WaitFor([&] { return platform::GroupMembers(group).isEmpty(); }, 3000))
            << "processes of group " << group << " are left";
    }
    EXPECT_EQ(testsupport::ReadAll(app.path() + QStringLiteral("/flash.bin")).left(20000), entries.at(1).data);
}

// The commander route only burns: these jobs would wait for an end that never comes.
TEST_F(JLinkCommandLine, ExportAndEraseAllAreRefusedAsParameterErrors)
{
    const QList<QStringList> jobs{
        {QStringLiteral("-export"), QStringLiteral("-target:") + work.filePath(QStringLiteral("out.bin")),
         QStringLiteral("-addr:0x0"), QStringLiteral("-size:0x100")},
        {QStringLiteral("-onlyeraseall")},
    };
    for (const QStringList& job : jobs) {
        const programrun::Outcome o = Burn(job);
        ASSERT_TRUE(o.finished) << job.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(o.status, kRejectedStatus) << o.out.constData();
        EXPECT_TRUE(o.out.contains("Parameter error. Check the parameters.")) << o.out.constData();
        EXPECT_FALSE(QFile::exists(Journal())) << "the commander was started";
    }
}

// Decrypted firmware never goes to disk, and the commander can only burn files: refused before the
// commander runs, with the reason.
TEST_F(JLinkCommandLine, AnEncryptedPackageIsRefusedBeforeTheCommanderRuns)
{
    QTemporaryDir keys;
    const QString key = keys.filePath(QStringLiteral("station.pem"));
    ASSERT_EQ(fwfixtures::RunTool(QStringLiteral("openssl"), {"genpkey", "-algorithm", "RSA", "-pkeyopt",
                                                              "rsa_keygen_bits:2048", "-out", key})
                  .exitCode,
              0);
    QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner);
    {
        QSettings token(app.path() + QStringLiteral("/configure/token.ini"), QSettings::IniFormat);
        token.setValue(QStringLiteral("TOKEN/KEY"), key);
    }
    const QByteArray material = fwfixtures::RandomBytes(32, 9);
    fwfixtures::WriteBytes(keys.filePath(QStringLiteral("material.bin")), material);
    ASSERT_EQ(fwfixtures::RunTool(QStringLiteral("openssl"),
                                  {"pkeyutl", "-encrypt", "-inkey", key, "-in", keys.filePath("material.bin"), "-out",
                                   work.filePath(QStringLiteral("k.produce.ciphertext"))})
                  .exitCode,
              0);
    const QString encrypted = work.filePath(QStringLiteral("enc.fwpkg"));
    ASSERT_EQ(fwfixtures::RunTool(QStringLiteral("openssl"),
                                  {"enc", "-aes-128-cbc", "-K", material.left(16).toHex(), "-iv",
                                   material.mid(16, 16).toHex(), "-in", package, "-out", encrypted})
                  .exitCode,
              0);

    const programrun::Outcome o = Burn({}, encrypted);
    ASSERT_TRUE(o.finished);
    EXPECT_EQ(o.status, kNothingToBurnStatus) << o.out.constData();
    EXPECT_TRUE(o.out.contains("Encrypted firmware packages cannot be burned through J-Link")) << o.out.constData();
    EXPECT_FALSE(QFile::exists(Journal())) << "the commander was started";
    EXPECT_FALSE(QDir(app.path() + QStringLiteral("/tempFileJlink")).exists());
}

}  // namespace

namespace {

// The package rebuilt, replaced, deleted or cut short once the first image is in the flash and the
// second is being burnt: the run burns the package as it was when it began, passes, and says so in
// its record.
TEST_F(JLinkCommandLine, APackageChangedDuringTheBurnLeavesTheFlashWithThePackageAsItWas)
{
    const QVector<fwfixtures::RefEntry> others{{"other.bin", fwfixtures::RandomBytes(30000, 7), 0x0, 30000, 1}};
    const QByteArray otherPackage = fwfixtures::EncodePackage(true, others);
    const fwfixtures::RefEntry& last = entries.last();
    const qint64 lastImageAt = plainPackage.indexOf(last.data);
    ASSERT_GT(lastImageAt, 0);
    QByteArray expected(kFlashSize, '\xFF');
    for (const fwfixtures::RefEntry& entry : entries) {
        expected.replace(static_cast<int>(entry.burnAddr), entry.data.size(), entry.data);
    }
    // The second image's commander run takes a while: the change lands during it.
    env.insert(QStringLiteral("FAKEJLINK_FAULT"), QStringLiteral("slow@loadbin#2=600"));
    for (const packagechange::Case& c : packagechange::AllChanges()) {
        SCOPED_TRACE(c.name);
        fwfixtures::WriteBytes(package, plainPackage);
        for (const QString& leftover : {Journal(), app.path() + QStringLiteral("/fake.runs"),
                                        app.path() + QStringLiteral("/flash.bin")}) {
            QFile::remove(leftover);
        }
        QDir(app.path() + QStringLiteral("/optLog")).removeRecursively();
        // The second image's run has begun: the first is in the flash.
        const auto firstImageBurnt = [this](const QByteArray&) {
            return Starts(QStringLiteral("loadbin")).size() >= 2;
        };
        const watchedrun::Outcome o = watchedrun::Run(
            QStringLiteral(EMBERVOX_EXECUTABLE),
            {QStringLiteral("-console"), QStringLiteral("-chiptype:jlink8"),
             QStringLiteral("-jlinkpath:") + QStringLiteral(FAKEJLINK_DIR), QStringLiteral("-bin:") + package},
            env, 150000, firstImageBurnt,
            [&] { packagechange::Apply(c.change, package, lastImageAt + last.data.size() / 2, otherPackage); });
        ASSERT_TRUE(o.finished);
        EXPECT_TRUE(o.acted) << "the package was not changed during the burn";
        EXPECT_EQ(o.status, 0) << o.out.constData();
        EXPECT_TRUE(o.out.contains("All images burnt successfully.")) << o.out.constData();
        EXPECT_TRUE(testsupport::ReadAll(app.path() + QStringLiteral("/flash.bin")) == expected)
            << "the flash is not the package as it was when the burn began";
        const QList<recordstest::BurnRecord> records = recordstest::ReadBurnRecords(app.path());
        ASSERT_EQ(records.size(), 1);
        EXPECT_EQ(records.first().result, QStringLiteral("成功"));
    }
}

}  // namespace
