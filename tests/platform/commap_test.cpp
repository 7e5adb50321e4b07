/*
 * Checks how COM numbers turn into device paths and which COM names are listed, with ports coming
 * from a folder named by EMBERVOX_COM_DIR, from com_map.ini with /dev behind it, or from numbers
 * registered for a service. The fixture unsets the variable before each test body, so a test that
 * wants the folder sets it itself. Tests put real files and symlinks in a temporary folder, then
 * compare the listing with the path lookup. The variable and the service numbers outlive a single
 * test, so the first is restored and the second emptied at the end.
 */
#include "common/test_support.h"
#include "platform/commap.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Each test chooses its own EMBERVOX_COM_DIR (or none); the value before the test comes back after.
class ComMapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // qgetenv gives an empty array both for an unset variable and for an empty one, so this
        // flag is what lets TearDown tell the two apart.
        hadComDir_ = qEnvironmentVariableIsSet("EMBERVOX_COM_DIR");
        savedComDir_ = qgetenv("EMBERVOX_COM_DIR");
        qunsetenv("EMBERVOX_COM_DIR");
    }
    void TearDown() override
    {
        if (hadComDir_) {
            qputenv("EMBERVOX_COM_DIR", savedComDir_);
        } else {
            qunsetenv("EMBERVOX_COM_DIR");
        }
    }

    static void UseComDir(const QString& dir) { qputenv("EMBERVOX_COM_DIR", dir.toLocal8Bit()); }

    // Creates an empty file and returns its path for use inline. The check is EXPECT because a
    // fatal ASSERT needs a function that returns void.
    static QString Touch(const QString& path)
    {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        return path;
    }

    static void ExpectListedPortsResolve()
    {
        for (const QString& name : platform::ListComPortNames()) {
            // mid(3) drops the "COM" prefix, so "COM10" looks up port 10. An empty list passes
            // without checking anything.
            const QString path = platform::ComDevicePath(name.mid(3).toInt());
            EXPECT_TRUE(QFileInfo::exists(path)) << name.toStdString() << " -> " << path.toStdString();
        }
    }

    QTemporaryDir scratch_;

private:
    bool hadComDir_ = false;
    QByteArray savedComDir_;
};

TEST_F(ComMapTest, ComFolderListsExistingDevicesOnly)
{
    const QString dir = scratch_.path();
    // Of these only COM10, COM3 and COM1 count: zero, a leading zero, lower case, letters for the
    // number and a suffix all rule a name out.
    for (const char* name : {"COM10", "COM3", "COM1", "ttyUSB0", "COM0", "COM03", "COMX", "com4", "COM5.lock"}) {
        Touch(dir + QLatin1Char('/') + QString::fromLatin1(name));
    }
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), dir + QStringLiteral("/COM7")));  // a character device
    ASSERT_TRUE(QFile::link(dir + QStringLiteral("/gone"), dir + QStringLiteral("/COM8")));  // dangling
    UseComDir(dir);

    QStringList names = platform::ListComPortNames();
    // The sort is by text, which puts COM10 before COM3; the order of the listing itself is not
    // tested here.
    names.sort();
    EXPECT_EQ(names.join(QLatin1Char(',')), QStringLiteral("COM1,COM10,COM3,COM7"));
    EXPECT_EQ(platform::ComDevicePath(3), dir + QStringLiteral("/COM3"));
    // The lookup only builds the path, so dangling COM8 still gets one although the listing leaves
    // it out.
    EXPECT_EQ(platform::ComDevicePath(8), dir + QStringLiteral("/COM8"));
    ExpectListedPortsResolve();
}

TEST_F(ComMapTest, MissingComFolderListsNothing)
{
    UseComDir(scratch_.path() + QStringLiteral("/absent"));
    EXPECT_TRUE(platform::ListComPortNames().isEmpty());
    EXPECT_EQ(platform::ComDevicePath(2), scratch_.path() + QStringLiteral("/absent/COM2"));
}

TEST_F(ComMapTest, MapFileThenDevFolder)
{
    testsupport::TempAppDir app;
    const QString present = Touch(scratch_.filePath(QStringLiteral("ttyACM0")));
    const QString dangling = scratch_.filePath(QStringLiteral("dangling"));
    ASSERT_TRUE(QFile::link(scratch_.filePath(QStringLiteral("nothing")), dangling));
    // ttyS0 maps to the same existing file as COM4, so only its name can keep it off the list.
    app.writeFile(QStringLiteral("configure/com_map.ini"),
                  QStringLiteral("[com_map]\nCOM4=%1\nCOM5=%2/missing\nCOM6=%3\nCOM9=\nttyS0=%1\n")
                      .arg(present, scratch_.path(), dangling)
                      .toLocal8Bit());

    EXPECT_EQ(platform::ComDevicePath(4), present);
    EXPECT_EQ(platform::ComDevicePath(5), scratch_.path() + QStringLiteral("/missing"));
    EXPECT_EQ(platform::ComDevicePath(9), QStringLiteral("/dev/COM9"));  // an empty mapping does not count
    EXPECT_EQ(platform::ComDevicePath(2), QStringLiteral("/dev/COM2"));

    const QStringList names = platform::ListComPortNames();
    // The machine's own /dev may add ports after the mapped one, so the whole list is not
    // compared. value(0) yields an empty string if the list is empty.
    EXPECT_EQ(names.value(0), QStringLiteral("COM4")) << "mapped ports come first";
    EXPECT_FALSE(names.contains(QStringLiteral("COM5")));
    EXPECT_FALSE(names.contains(QStringLiteral("COM6")));
    EXPECT_FALSE(names.contains(QStringLiteral("ttyS0")));
    EXPECT_EQ(names.count(QStringLiteral("COM4")), 1);
    ExpectListedPortsResolve();
}

// Ports a service answers for (the simulated burn library's boards) join the devices in the list, once
// each, and only those without a device are passed by as having nothing to open.
TEST_F(ComMapTest, ServicePortsAreListedBesideTheDevices)
{
    const QString dir = scratch_.path();
    Touch(dir + QStringLiteral("/COM3"));
    Touch(dir + QStringLiteral("/COM11"));
    UseComDir(dir);
    // The destructor empties the service numbers however the test body is left, so they cannot
    // show up in a later test.
    struct Cleared {
        ~Cleared() { platform::SetServiceComNumbers({}); }
    } cleared;

    // 0 and -4 are dropped, the second 13 is a repeat and 11 already has a device, which leaves 13
    // and 12 in the order given.
    platform::SetServiceComNumbers({13, 11, 12, 0, -4, 13});
    QStringList names = platform::ListComPortNames();
    EXPECT_EQ(names.mid(2).join(QLatin1Char(',')), QStringLiteral("COM13,COM12")) << "devices first, then services";
    names.sort();
    EXPECT_EQ(names.join(QLatin1Char(',')), QStringLiteral("COM11,COM12,COM13,COM3"));
    EXPECT_TRUE(platform::IsServiceOnlyComPort(12));
    EXPECT_TRUE(platform::IsServiceOnlyComPort(13));
    EXPECT_FALSE(platform::IsServiceOnlyComPort(11)) << "a device of its own stands behind COM11";
    EXPECT_FALSE(platform::IsServiceOnlyComPort(3));
    EXPECT_FALSE(platform::IsServiceOnlyComPort(0));

    platform::SetServiceComNumbers({});
    names = platform::ListComPortNames();
    names.sort();
    EXPECT_EQ(names.join(QLatin1Char(',')), QStringLiteral("COM11,COM3"));
    EXPECT_FALSE(platform::IsServiceOnlyComPort(12));
}

TEST_F(ComMapTest, SocatPtyPairAppearsAsTwoPorts)
{
    const QString socat = QStandardPaths::findExecutable(QStringLiteral("socat"));
    if (socat.isEmpty()) {
        GTEST_SKIP() << "socat is not installed";
    }
    const QString dir = scratch_.path();
    QProcess proc;
    proc.start(socat, {QStringLiteral("pty,raw,echo=0,link=%1/COM21").arg(dir),
                       QStringLiteral("pty,raw,echo=0,link=%1/COM22").arg(dir)});
    ASSERT_TRUE(proc.waitForStarted(5000));
    UseComDir(dir);
    // A started process may not have made its links yet, so the list is polled. The result is
    // asserted only after the kill, so a timeout does not leave socat running.
    const bool ready = testsupport::WaitFor([] { return platform::ListComPortNames().size() == 2; }, 5000);
    proc.kill();
    proc.waitForFinished(5000);
    ASSERT_TRUE(ready);
    // Once socat is gone its links dangle, and the ports disappear from the list.
    EXPECT_TRUE(testsupport::WaitFor([] { return platform::ListComPortNames().isEmpty(); }, 5000));
}

}  // namespace
